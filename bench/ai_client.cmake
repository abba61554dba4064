# The model client's round trip through the real tavlin-ai and a model server on
# loopback that answers at once: from the request to its first "text" reply.
if(TAVLIN_BENCH)
  tavlin_bench(ai_client_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_client_bench.cc
    LIBS tavlin_ai_client tavlin_ui_testing tavlin_test_server)
  target_compile_definitions(ai_client_bench PRIVATE TAVLIN_AI_PROGRAM="$<TARGET_FILE:tavlin-ai>")
  add_dependencies(ai_client_bench tavlin-ai)
endif()
