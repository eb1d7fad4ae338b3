# Helpers shared by every area.

# Float discipline for the rules and presentation maths: no silent double promotion or narrowing.
function(brindlemar_strict_floats target)
  target_compile_options(${target} PRIVATE -Wdouble-promotion -Wfloat-conversion
    -Werror=double-promotion -Werror=float-conversion)
endfunction()

# brindlemar_library(name [DEVELOPER] SOURCES ... DEPS ...): a static library included from the
# repository root. A library of the game cannot read the developer tools: its objects are refused when
# the preprocessor opened a file under client/dev/ (cmake/refuse_includes.sh, whatever include form
# reached it). DEVELOPER libraries, those under client/dev/ and the developer programs under tools/ may.
function(brindlemar_library name)
  cmake_parse_arguments(ARG "DEVELOPER" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  file(RELATIVE_PATH here ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_DEVELOPER AND NOT here MATCHES "^(client/dev|tools)(/|$)")
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_SOURCE_DIR}/cmake/refuse_includes.sh
                                                               ${CMAKE_SOURCE_DIR}/client/dev ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# brindlemar_tests(name [PLATFORM_LEAKS] [LABELS ...] SOURCES ... DEPS ...): one GoogleTest executable, cases
# discovered at test time, run headless (see test_support/test_main.cpp). PLATFORM_LEAKS: the tests
# drive the GL driver or SDL, so leak checking is off for them (see test_support/platform_leaks.cpp).
function(brindlemar_tests name)
  if(NOT BRINDLEMAR_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "PLATFORM_LEAKS" "" "SOURCES;DEPS;LABELS" ${ARGN})
  set(support ${CMAKE_SOURCE_DIR}/cmake/test_support)
  add_executable(${name} ${ARG_SOURCES} ${support}/test_main.cpp)
  if(ARG_PLATFORM_LEAKS)
    target_sources(${name} PRIVATE ${support}/platform_leaks.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# brindlemar_review_run(name [SERIAL | ALONE] [EXIT code] [TIMEOUT s] [CWD dir] [ENV NAME=VALUE ...] [ARGS ...] [CHECKS ...]):
# the game program run headless from the source tree (or CWD) as a developer runs a review, then its evidence
# judged by brindlemar-review-check. Each run gets a fresh folder, review-runs/<name> in the build tree, which
# @DIR@ in ENV values and ARGS names; the environment keeps no other BRINDLEMAR_ variable. CHECKS are the
# checker's options (--pngs, --size, --result, --verdict, --schema, --file, --log-has, --log-count ...).
# SERIAL: the run's checks depend on the frame rate of the real clock, so it runs alone, the software
# renderer may use every core, and the match's pipelines are compiled before play (on the software
# renderer a first compile inside the timed window costs a frame of 0.1 s or more).
# ALONE: only the run's own deadline is on the real clock, and it draws enough frames that other runs
# beside it could carry it near that deadline, so it runs alone; what it judges does not follow the
# frame rate, so it keeps the default raster threads and compiles pipelines as it meets them.
function(brindlemar_review_run name)
  if(NOT BRINDLEMAR_TESTS OR NOT BRINDLEMAR_REVIEW_RUNS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL;ALONE" "EXIT;TIMEOUT;CWD" "ENV;ARGS;CHECKS" ${ARGN})
  if(NOT DEFINED ARG_EXIT)
    set(ARG_EXIT 0)
  endif()
  if(NOT DEFINED ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT DEFINED ARG_CWD)
    set(ARG_CWD ${CMAKE_SOURCE_DIR})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/review-runs/${name})
  set(raster_threads 4)
  set(serial_sets "")
  if(ARG_SERIAL)
    cmake_host_system_information(RESULT raster_threads QUERY NUMBER_OF_LOGICAL_CORES)
    set(serial_sets --set BRINDLEMAR_PIPELINE_WARMUP=1)
  endif()
  set(sets --set SDL_VIDEODRIVER=offscreen --set SDL_AUDIODRIVER=dummy --set LP_NUM_THREADS=${raster_threads}
           ${serial_sets})
  foreach(item IN LISTS ARG_ENV)
    string(REPLACE "@DIR@" "${dir}" item "${item}")
    list(APPEND sets --set "${item}")
  endforeach()
  string(REPLACE "@DIR@" "${dir}" args "${ARG_ARGS}")
  add_test(NAME review.${name}
           COMMAND $<TARGET_FILE:brindlemar-review-check> run --dir ${dir} --cwd ${ARG_CWD} --exit ${ARG_EXIT}
                   ${sets} ${ARG_CHECKS} -- $<TARGET_FILE:brindlemar> ${args})
  set_tests_properties(review.${name} PROPERTIES PROCESSORS 4 TIMEOUT ${ARG_TIMEOUT} LABELS review)
  if(ARG_SERIAL OR ARG_ALONE)
    set_tests_properties(review.${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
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

# brindlemar_fuzzer(name SOURCES ... DEPS ... [DICT file]): a libFuzzer target of the fuzz preset,
# whose compile flags already instrument every library. Its seed corpus is fuzz/corpus/<name>/ beside
# the sources; the `fuzzers` target builds them all and fuzzers.tsv lists them for scripts/run-fuzzers.
function(brindlemar_fuzzer name)
  if(NOT BRINDLEMAR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DICT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/fuzz_support/fuzz_main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} spdlog::spdlog)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "fuzzer ${name} has no seed corpus at ${corpus}")
  endif()
  set(dict "")
  if(ARG_DICT)
    set(dict ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT})
  endif()
  set_property(GLOBAL APPEND PROPERTY BRINDLEMAR_FUZZERS "${name}\t$<TARGET_FILE:${name}>\t${corpus}\t${dict}\n")
endfunction()

# Writes fuzzers.tsv (name, program, seed corpus, dictionary) once every area has added its targets.
function(brindlemar_write_fuzzer_list)
  if(NOT BRINDLEMAR_FUZZ)
    return()
  endif()
  get_property(rows GLOBAL PROPERTY BRINDLEMAR_FUZZERS)
  string(JOIN "" content ${rows})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.tsv CONTENT "${content}")
endfunction()
