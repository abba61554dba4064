# A copy in a native Wayland program until its clip is stored, in a headless sway session:
# a program, not Google Benchmark, as it needs a compositor.
if(TAVLIN_BENCH AND TARGET tavlin_sway_session)
  find_package(SQLite3 REQUIRED)
  add_executable(wayland_clip_bench ${CMAKE_CURRENT_LIST_DIR}/wayland_clip.cc)
  target_link_libraries(wayland_clip_bench PRIVATE tavlin_sway_session
    tavlin_platform_wayland_clipboard SQLite::SQLite3)
  target_compile_definitions(wayland_clip_bench PRIVATE TAVLIN_PROGRAM="$<TARGET_FILE:Tavlin>"
    WL_OFFER="$<TARGET_FILE:wl_offer>")
  add_dependencies(wayland_clip_bench Tavlin wl_offer)
endif()
