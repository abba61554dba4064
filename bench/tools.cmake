tavlin_bench(tools_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_bench.cc LIBS tavlin_tools)
