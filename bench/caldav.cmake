# Calendar and contacts stores: loading a week from a vdir folder, cold and
# cached, and reading an address book.
if(TARGET tavlin_calendar_store AND TARGET tavlin_contacts_fetch)
  tavlin_bench(caldav_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/caldav_bench.cc
    LIBS tavlin_calendar_store tavlin_contacts_fetch)
endif()
