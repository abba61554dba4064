# tavlin_display_test(NAME TARGET [NO_WINDOW_MANAGER] [ARGS...]): runs a test program on a
# fresh Xvfb server, with the openbox window manager unless NO_WINDOW_MANAGER is given
# (tests/on_xvfb.sh), as one CTest test.
include_guard(GLOBAL)
find_program(XVFB Xvfb)
find_program(OPENBOX openbox)
function(tavlin_display_test name target)
  if(NOT TAVLIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(D "NO_WINDOW_MANAGER" "" "" ${ARGN})
  if(NOT XVFB OR NOT OPENBOX)
    message(WARNING "Xvfb or openbox not found: ${name} is not run")
    return()
  endif()
  set(flags)
  if(D_NO_WINDOW_MANAGER)
    set(flags --no-window-manager)
  endif()
  add_test(NAME ${name}
    COMMAND ${TAVLIN_SESSION_BUS} ${PROJECT_SOURCE_DIR}/platform/x11/tests/on_xvfb.sh ${flags}
            $<TARGET_FILE:${target}> ${D_UNPARSED_ARGUMENTS})
  # Qt must use the X server here, whatever the test environment says.
  # One X server at a time (see TavlinOnX11): starts stay quick and displays never collide.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb" TIMEOUT 300
                                          RESOURCE_LOCK x_server)
endfunction()
