tavlin_bench(notes_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/notes_bench.cc
  LIBS tavlin_notepad_files tavlin_store)
