tavlin_bench(store_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cc LIBS tavlin_store)
