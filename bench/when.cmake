tavlin_bench(when_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/when_bench.cc LIBS tavlin_when)
