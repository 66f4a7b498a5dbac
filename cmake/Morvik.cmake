# Project-wide build helpers: warnings, sanitizer modes, tests and fuzz targets.
include_guard(GLOBAL)

option(MORVIK_BUILD_TESTS "Build unit tests" ON)
option(MORVIK_THREADED_ONLY "Register only tests marked THREADED (ThreadSanitizer build)" OFF)
option(MORVIK_FUZZ "Also build the fuzz targets with clang's libFuzzer" OFF)
option(MORVIK_BUILD_BENCH "Build benchmarks" OFF)
set(MORVIK_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs under ctest")

add_compile_options(-Wall -Wextra)

# A faster linker where one is installed: linking dominates a rebuild from a warm ccache.
find_program(MORVIK_MOLD mold)
if(MORVIK_MOLD)
  add_link_options(-fuse-ld=mold)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(-fuse-ld=lld)
endif()

find_package(Threads REQUIRED)
if(MORVIK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# ccache and precompiled headers: the cache keys on the header's content, not its time.
if(CMAKE_CXX_COMPILER_LAUNCHER STREQUAL "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER env
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ccache)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# One precompiled header for every test executable: GoogleTest and GoogleMock are the
# heaviest part of most test files. Test targets share compile definitions for this.
option(MORVIK_PCH "Precompile the test framework headers" ON)
function(morvik_make_test_pch)
  if(NOT MORVIK_BUILD_TESTS OR NOT MORVIK_PCH OR TARGET morvik_test_pch)
    return()
  endif()
  add_library(morvik_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  # Compiled as the executables that reuse it are (position-independent executable code).
  set_target_properties(morvik_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(morvik_test_pch PRIVATE -fPIE)
  target_link_libraries(morvik_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(morvik_test_pch PRIVATE
    MORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVIK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MORVIK_DATA_DIR="${MORVIK_DATA_DIR}")
  target_precompile_headers(morvik_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <thread> <chrono>
    <functional> <filesystem>)
endfunction()
if(MORVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORVIK_FUZZ needs clang (the asan preset uses clang-14)")
  endif()
  # One build serves the sanitizer tests and the fuzz targets: everything carries the
  # coverage instrumentation, and only the fuzz targets link libFuzzer's driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The shared AddressSanitizer runtime, for interpreters (python3 ctypes) that load our
# sanitized libraries and must have it preloaded. Empty in builds without ASan.
set(MORVIK_ASAN_RUNTIME "")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=address")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(asan_name libclang_rt.asan-${CMAKE_SYSTEM_PROCESSOR}.so)
  else()
    set(asan_name libasan.so)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${asan_name}
    OUTPUT_VARIABLE MORVIK_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang's shared sanitizer runtime (-shared-libsan) lives outside the loader's path.
    get_filename_component(asan_dir ${MORVIK_ASAN_RUNTIME} DIRECTORY)
    add_link_options(LINKER:-rpath,${asan_dir})
  endif()
endif()

# Test code can find its fixtures and the build tree's generated data.
set(MORVIK_DATA_DIR ${CMAKE_BINARY_DIR}/data CACHE INTERNAL "")
file(MAKE_DIRECTORY ${MORVIK_DATA_DIR})

# morvik_add_gtest(name SOURCES ... [LIBS ...] [THREADED] [LABELS ...] [ENV VAR=VALUE ...])
# One executable with gtest_main; each test case becomes its own ctest entry.
# THREADED tests also run under ThreadSanitizer.
function(morvik_add_gtest name)
  cmake_parse_arguments(T "THREADED" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  if(NOT MORVIK_BUILD_TESTS)
    return()
  endif()
  if(MORVIK_THREADED_ONLY AND NOT T_THREADED)
    return()
  endif()
  morvik_make_test_pch()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    MORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    MORVIK_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MORVIK_DATA_DIR="${MORVIK_DATA_DIR}")
  if(TARGET morvik_test_pch)
    target_precompile_headers(${name} REUSE_FROM morvik_test_pch)
  endif()
  # Discovered tests take properties only as single words, so each test gets one label
  # ("threaded" or "unit", or the first of LABELS) and the environment reaches the test
  # through `cmake -E env` as the executor, which also serves the discovery run.
  set(label unit)
  if(T_LABELS)
    list(GET T_LABELS 0 label)
  endif()
  if(T_THREADED)
    set(label threaded)
  endif()
  if(T_ENV)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${T_ENV}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} TIMEOUT 120)
  set_property(GLOBAL APPEND PROPERTY MORVIK_TEST_TARGETS ${name})
endfunction()

# morvik_add_test(name [THREADED] [LABELS ...] [ENV ...] [DEPENDS targets...] COMMAND ...)
# A non-gtest test (script, black-box run). Honours the same modes as gtests.
function(morvik_add_test name)
  cmake_parse_arguments(T "THREADED" "WORKING_DIRECTORY" "LABELS;ENV;DEPENDS;COMMAND" ${ARGN})
  if(NOT MORVIK_BUILD_TESTS)
    return()
  endif()
  if(MORVIK_THREADED_ONLY AND NOT T_THREADED)
    return()
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set(labels script ${T_LABELS})
  if(T_THREADED)
    list(APPEND labels threaded)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT 300 ENVIRONMENT "${T_ENV}")
  if(T_DEPENDS)
    set_property(GLOBAL APPEND PROPERTY MORVIK_TEST_TARGETS ${T_DEPENDS})
  endif()
endfunction()

# morvik_add_fuzzer(name SOURCES ... [LIBS ...] CORPUS dir)
# The source defines LLVMFuzzerTestOneInput. In every test build the same source is
# linked with a replay driver that feeds every corpus file once ("<name>_replay"), so the
# seeds are a regression test. With MORVIK_FUZZ it is also linked with libFuzzer and runs
# for MORVIK_FUZZ_SECONDS from the seed corpus (label "fuzz").
function(morvik_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT MORVIK_BUILD_TESTS OR MORVIK_THREADED_ONLY)
    return()
  endif()
  add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
  set_tests_properties(${name}_replay PROPERTIES LABELS "unit;fuzz-replay" TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY MORVIK_TEST_TARGETS ${name}_replay)
  if(MORVIK_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    # libFuzzer pulls in the C++ library ahead of a shared sanitizer runtime, which ASan
    # refuses; the fuzz targets link only static libraries, so they take the static one.
    target_link_options(${name} PRIVATE -fsanitize=fuzzer -static-libsan)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              $<TARGET_FILE:${name}> -max_total_time=${MORVIK_FUZZ_SECONDS} -timeout=10
              -rss_limit_mb=2048 -print_final_stats=1 ${work} ${F_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120
      FIXTURES_REQUIRED ${name}_dir)
    add_test(NAME ${name}_mkdir COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
    set_tests_properties(${name}_mkdir PROPERTIES LABELS fuzz FIXTURES_SETUP ${name}_dir)
    set_property(GLOBAL APPEND PROPERTY MORVIK_FUZZ_TARGETS ${name})
    set_property(GLOBAL APPEND PROPERTY MORVIK_TEST_TARGETS ${name})
  endif()
endfunction()

# Called once at the end of the top-level list: aggregate targets for the scripts.
function(morvik_finish)
  get_property(tests GLOBAL PROPERTY MORVIK_TEST_TARGETS)
  get_property(fuzzers GLOBAL PROPERTY MORVIK_FUZZ_TARGETS)
  add_custom_target(morvik_tests)
  if(tests)
    add_dependencies(morvik_tests ${tests})
  endif()
  add_custom_target(morvik_fuzzers)
  if(fuzzers)
    add_dependencies(morvik_fuzzers ${fuzzers})
  endif()
  # What a user runs: every target of the default build outside bench/ and the tests/
  # folders that is not a test or fuzz target (the demo and the README examples need no
  # more).
  morvik_collect_programs(${PROJECT_SOURCE_DIR} programs)
  if(tests OR fuzzers)
    list(REMOVE_ITEM programs ${tests} ${fuzzers})
  endif()
  add_custom_target(morvik_programs)
  if(programs)
    add_dependencies(morvik_programs ${programs})
  endif()
endfunction()

function(morvik_collect_programs dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT excluded)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${subdir})
    if(NOT relative MATCHES "^bench(/|$)" AND NOT relative MATCHES "(^|/)tests(/|$)")
      morvik_collect_programs(${subdir} below)
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# morvik_version_script(target file): export only what the map file lists.
function(morvik_version_script target file)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${file}" "LINKER:--no-undefined")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()

# Adds every direct child folder that has a CMakeLists.txt (standins/, tools/, tests/, bench/).
function(morvik_add_child_dirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# morvik_glob_gtests(LIBS ... [THREADED]): every tests/*_test.cpp of the current folder
# becomes its own test executable named <folder>_<file>.
function(morvik_glob_gtests)
  cmake_parse_arguments(G "THREADED" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(parent ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  get_filename_component(folder ${parent} NAME)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    if(G_THREADED)
      morvik_add_gtest(${folder}_${stem} SOURCES ${src} LIBS ${G_LIBS} THREADED)
    else()
      morvik_add_gtest(${folder}_${stem} SOURCES ${src} LIBS ${G_LIBS})
    endif()
  endforeach()
endfunction()
