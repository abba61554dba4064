tavlin_bench(editor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cc
  ${CMAKE_CURRENT_LIST_DIR}/editor_frame_bench.cc
  LIBS tavlin_editor tavlin_ui_testing tavlin_ui_qt)
