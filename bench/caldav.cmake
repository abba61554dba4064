# Calendar and contacts stores: loading a week from a vdir folder, cold and
# cached, and reading an address book.
if(TARGET tavlin_platform_calendar AND TARGET tavlin_platform_contacts)
  tavlin_bench(caldav_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/caldav_bench.cc
    LIBS tavlin_platform_calendar tavlin_platform_contacts)
endif()
