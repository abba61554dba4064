# Clip history: filtering a full history by a typed text; the watcher looking when the
# clipboard has not changed.
tavlin_bench(clipboard_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/clipboard_bench.cc
  LIBS tavlin_accessories tavlin_clip_search tavlin_ui_testing)
