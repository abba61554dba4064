tavlin_bench(code_tools_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/code_tools_bench.cc
  LIBS tavlin_code_tools tavlin_ui_testing tavlin_ui_qt)
