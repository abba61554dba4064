# The Calendar and Contacts accessories on the test backend: switching weeks over a
# cached vdir folder, and typing into the contacts search.
if(TARGET tavlin_accessories AND TARGET tavlin_ui_testing)
  tavlin_bench(calendar_contacts_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_contacts_bench.cc
    LIBS tavlin_accessories tavlin_actions tavlin_ui_testing)
endif()
