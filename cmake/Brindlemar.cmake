# Helpers shared by every area.

# Float discipline for the rules and presentation maths: no silent double promotion or narrowing.
function(brindlemar_strict_floats target)
  target_compile_options(${target} PRIVATE -Wdouble-promotion -Wfloat-conversion
    -Werror=double-promotion -Werror=float-conversion)
endfunction()

# brindlemar_library(name SOURCES ... DEPS ...): a static library included from the repository root.
function(brindlemar_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# brindlemar_tests(name SOURCES ... DEPS ...): one GoogleTest executable, cases discovered at test time.
function(brindlemar_tests name)
  if(NOT BRINDLEMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
endfunction()

# brindlemar_bench(name SOURCES ... DEPS ...): a Google Benchmark program, run by hand.
function(brindlemar_bench name)
  if(NOT BRINDLEMAR_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
