# Hot paths of tavlin-ai: reading a request line, writing a snapshot reply, counting
# characters, parsing the server's event stream and recognizing a text's language.
tavlin_bench(ai_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_bench.cc LIBS tavlin_ai_server)
