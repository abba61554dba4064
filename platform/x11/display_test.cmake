# tavlin_display_test(NAME TARGET [ARGS...]): runs a test program on its own Xvfb server
# with the openbox window manager (tests/with_window_manager.sh), as one CTest test.
include_guard(GLOBAL)
find_program(XVFB_RUN xvfb-run)
function(tavlin_display_test name target)
  if(NOT XVFB_RUN)
    message(WARNING "xvfb-run not found: ${name} is not run")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x800x24"
            ${PROJECT_SOURCE_DIR}/platform/x11/tests/with_window_manager.sh
            $<TARGET_FILE:${target}> ${ARGN})
  # Qt must use the X server here, whatever the test environment says.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 300)
endfunction()
