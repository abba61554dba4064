# Shared build settings and helpers for every module.

add_compile_options(-Wall -Wextra)
if(TAVLIN_WERROR)
  add_compile_options(-Werror)
endif()

if(TAVLIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(TAVLIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVLIN_FUZZ needs clang: configure with CXX=clang++ CC=clang")
  endif()
  # Coverage feedback and sanitizers in every library the fuzzers reach, not only
  # in the entry points.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
    # Clang 14 cannot emit the function check's prologue data for coroutines
    # with coverage on ("Cannot represent a difference across sections").
    add_compile_options(-fno-sanitize=function)
  endif()
endif()

# The X tests run the program on a session bus of their own, as a desktop session would.
# Without one, libdbus forks a bus launcher from inside the program when Qt asks for the
# bus, and a fork while another thread holds ASan's allocator lock can hang the child.
# The bus reads no service folders: a service installed on the machine (the desktop's
# portal) would otherwise be started on it and race the test's stand-ins.
set(TAVLIN_TEST_BUS_CONFIG ${PROJECT_SOURCE_DIR}/testing/session-bus.conf)
find_program(DBUS_RUN_SESSION dbus-run-session)
set(TAVLIN_SESSION_BUS)
if(DBUS_RUN_SESSION)
  set(TAVLIN_SESSION_BUS ${DBUS_RUN_SESSION} --config-file=${TAVLIN_TEST_BUS_CONFIG} --)
endif()

# The X server xvfb-run starts for a test program. It must not reset when its last client
# leaves, as X servers do by default: a program that connects meanwhile (the next test's window
# manager, on a loaded machine) is refused.
set(TAVLIN_XVFB_SERVER_ARGS "-screen 0 1600x900x24 -noreset")

# tavlin_test(NAME SOURCES a.cc b.cc LIBS lib1 lib2 [ENV VAR=value ...])
# A GoogleTest program whose cases become CTest tests.
function(tavlin_test name)
  if(NOT TAVLIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${T_ENV}")
endfunction()

# tavlin_fuzz(NAME SOURCE fuzz.cc CORPUS dir LIBS lib1 ...)
# With TAVLIN_FUZZ (clang) a libFuzzer program; otherwise a program that replays
# the corpus once through the same entry point, registered as a test.
function(tavlin_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(TAVLIN_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  elseif(TAVLIN_TESTS)
    add_executable(${name}_replay ${F_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cc)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${F_CORPUS})
  endif()
endfunction()

# tavlin_bench(NAME SOURCES a.cc LIBS lib1 ...): a Google Benchmark program.
function(tavlin_bench name)
  if(NOT TAVLIN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
