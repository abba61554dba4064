tavlin_bench(editor_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cc LIBS tavlin_editor)
