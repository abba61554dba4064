# What a start costs (ready line, memory before and after the first show) against the bare
# Qt window: bench/start_cost.sh runs it. A program, not Google Benchmark: it needs a display.
if(TAVLIN_BENCH AND PROBE_XCB_FOUND)
  add_executable(start_probe ${CMAKE_CURRENT_LIST_DIR}/start_probe.cc)
  target_link_libraries(start_probe PRIVATE PkgConfig::PROBE_XCB)
endif()
