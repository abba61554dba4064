tavlin_bench(notepad_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/notepad_bench.cc
  LIBS tavlin_accessories tavlin_ui_testing)
