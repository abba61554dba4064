tavlin_bench(calculator_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/calculator_bench.cc
  LIBS tavlin_accessories tavlin_ui_testing tavlin_ui_qt)
