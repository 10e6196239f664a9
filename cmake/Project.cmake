# Build conventions shared by every component, test, benchmark and tool.

find_program(TL_CCACHE ccache)
if(TL_CCACHE)
  # The test programs' precompiled header is cached only with this sloppiness.
  # Paths below the source root are hashed relative to it, so another clone or
  # work tree of the project (CI's clone too) reuses what one has compiled.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=true ${TL_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

# Float results are fixed by the formats: no fast-math, no contraction.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
# The build is kept free of warnings; TL_WERROR makes a new one fail it.
option(TL_WERROR "Treat compiler warnings as errors" OFF)
if(TL_WERROR)
  add_compile_options(-Werror)
endif()

# Coverage feedback must come from the libraries, not only the fuzz targets.
if(TL_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(TL_SANITIZE=1)
endif()

# The many sanitised test programs link in about half the default linker's
# CPU time with mold (lld sits between); without either the compiler's own
# linker stays.
include(CheckLinkerFlag)
foreach(ld mold lld)
  check_linker_flag(CXX -fuse-ld=${ld} TL_LINKER_${ld})
  if(TL_LINKER_${ld})
    add_link_options(-fuse-ld=${ld})
    break()
  endif()
endforeach()

# The programs' line tables and names go out compressed: they were about a
# fifth of every test and fuzz program, and a full checked build filled the
# disk. The sanitisers' reports still read their file and line from them.
check_linker_flag(CXX -Wl,--compress-debug-sections=zlib TL_LINKER_COMPRESS_DEBUG)
if(TL_LINKER_COMPRESS_DEBUG)
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()

# Static libraries are thin: they name their objects instead of holding a
# second copy of each, which was a quarter of the build folder.
if(CMAKE_AR MATCHES "(^|/)(gcc-)?ar$")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

# A program keeps only the shared libraries it calls into: the platform
# library's video decoder alone loaded about seventy more into every test
# and fuzz process, whose relocation and leak-check scans cost about half a
# CPU-second a start under the sanitisers.
add_link_options(-Wl,--as-needed)

find_package(Threads REQUIRED)

# Tests and fixture builders start Python thousands of times. The system's
# interpreter has every module they use; a version manager's shim found
# first in PATH cost about two CPU-seconds a start.
if(EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python of the tests and fixture builders")
endif()

# tl_test_fixed_address(<target>): a test or fuzz program loaded at a fixed
# address. The sanitisers' metadata made about a million relative
# relocations a program, which the loader applied at every start: each death
# test and each fuzz run paid them again. The program itself stays
# position-independent outside the sanitised build.
function(tl_test_fixed_address name)
  target_link_options(${name} PRIVATE -no-pie)
endfunction()

# tl_library(<target> [DEPS ...]): the static library of the calling folder,
# built from every .cpp in it.
function(tl_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  if(TL_SANITIZE)
    # Checked runs spend their time in the libraries; test files stay
    # unoptimised, as optimising them doubled their build for no gain.
    target_compile_options(${name} PRIVATE -O1)
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  # Sources are built in batches, one unit each: the headers they share are
  # then parsed, and their inline code optimised and instrumented, once per
  # batch instead of once per file. A file whose file-local names clash with
  # a neighbour's is named in tl_library_own_unit.
  if(TL_LIB_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TL_LIB_UNITY_BATCH})
  endif()
endfunction()

# tl_library_own_unit(<file>...): sources of the calling folder's library
# built each in a unit of its own, outside the batches, as a file-local name
# of theirs clashes with a neighbour's, or a type of theirs holds one from an
# anonymous namespace (GCC warns of that in an included file). Prefer giving
# the helpers distinct names.
function(tl_library_own_unit)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# What every test program and the shared precompiled header are built with;
# the header is reused only by targets with the same settings.
function(tl_test_settings name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock Threads::Threads)
  # Tests find fixtures and helper programs through these paths.
  target_compile_definitions(${name} PRIVATE
    TL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TL_TEST_BUILD_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# Settings of a developer's own shell that the program reads and that would
# steer a test elsewhere: every test starts without them and sets what it
# needs itself. (A display test's screen is named by scripts/xvfb-openbox.sh.)
set(TL_TEST_ENV_CLEAR TL_AUDIO TL_AUDIO_CAPTURE TL_AUDIO_MIX TL_AUDIO_EXTRA_ENDPOINTS TL_SYSTEM_VERSION TL_REGISTRY_DIR)

# tl_test_clean_env(<test>...): the tests start without TL_TEST_ENV_CLEAR.
# The oracles' array library multiplies on one thread: its worker threads
# spun for their turn on a loaded machine, costing a reference run ten times
# its own work.
function(tl_test_clean_env)
  set(mods "OPENBLAS_NUM_THREADS=set:1")
  foreach(var ${TL_TEST_ENV_CLEAR})
    list(APPEND mods "${var}=unset:")
  endforeach()
  set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${mods}")
endfunction()

# ctest starts the costliest tests first, by their timing history; a clean
# clone has none, and its run then kept declaration order, so that a long
# program started late ran alone on one core at the end. The longest ones'
# measured seconds stand in for it (cmake/TestCosts.cmake). The display
# programs share one display and run one after another: they start early too.
include(${PROJECT_SOURCE_DIR}/cmake/TestCosts.cmake)

# tl_test_cost(<test>...): gives the tests their listed cost, if any.
function(tl_test_cost)
  foreach(name ${ARGN})
    if(DEFINED TL_TEST_COST_${name})
      set_tests_properties(${name} PROPERTIES COST ${TL_TEST_COST_${name}})
    endif()
  endforeach()
endfunction()

# tl_test(<target> [DEPS ...]): one GoogleTest binary from every *Test.cpp of
# the calling folder, registered with CTest as one test. The macros
# TL_TEST_SOURCE_DIR and TL_TEST_BUILD_DIR name the source and build trees.
function(tl_test name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  add_executable(${name} ${srcs} ${A_SOURCES})
  tl_test_settings(${name})
  tl_test_fixed_address(${name})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  # Parsing the test framework's headers was most of a test file's build.
  target_precompile_headers(${name} REUSE_FROM tl_test_pch)
  # Test files are built in batches, one unit each: the test framework's
  # templates are then instantiated and compiled once per batch instead of
  # once per file. A file that cannot share a unit with its neighbours is
  # named in tl_test_own_unit.
  if(TL_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TL_TEST_UNITY_BATCH})
    # A batch includes its test files, so GCC takes their fixtures in
    # anonymous namespaces for types of an included header and warns.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  # The GL driver's on-disk shader cache, shared by test processes running
  # side by side, now and then handed one of them a wrong program; drawing
  # tests compile their own.
  set(test_env MESA_SHADER_CACHE_DISABLE=true)
  if(TL_SANITIZE)
    # The leak checker's thread tracer can crash at exit beside the software
    # rasteriser's threads (seen with eight, and with two); one keeps the
    # drawing tests on a rasteriser thread of their own.
    list(APPEND test_env LP_NUM_THREADS=1)
  endif()
  # One process runs the whole program, as every program must pass; a
  # process per case spent more on start-up and leak checks than on the cases.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${test_env}" TIMEOUT 3000)
  tl_test_clean_env(${name})
  tl_test_cost(${name})
endfunction()

# tl_test_kit(<target> <source>... [DEPS ...]): a test helper used by several
# test or fuzz programs, built once; they link it.
function(tl_test_kit name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_library(${name} OBJECT ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# tl_test_own_unit(<file>...): test files of the calling folder built each in
# a unit of its own, outside the batches, as their helpers' names clash with
# a neighbour's. Prefer giving the helpers distinct names.
function(tl_test_own_unit)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# tl_fuzz(<target> <source> [DEPS ...] [RUNS n]): a fuzz target exposing
# LLVMFuzzerTestOneInput. With TL_LIBFUZZER and clang it links libFuzzer;
# otherwise a small driver feeds it seeded random inputs and CTest runs that
# short version.
function(tl_fuzz name source)
  cmake_parse_arguments(A "" "RUNS" "DEPS" ${ARGN})
  if(NOT A_RUNS)
    set(A_RUNS 20000)
  endif()
  add_executable(${name} ${source})
  tl_test_fixed_address(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  if(TL_SANITIZE)
    # A target checks its state after every input with the containers' inline
    # code: unoptimised, those checks cost several times the library's work.
    # It stays instrumented, as the library's inline code it instantiates may
    # be the copy the linker keeps (spelled apart from the folder's options,
    # which CMake would fold these into).
    target_compile_options(${name} PRIVATE -O1 -fsanitize=undefined -fsanitize=address -fno-sanitize-recover=all)
  endif()
  if(TL_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # Fatal assertions abort, so that libFuzzer keeps the input.
    if(NOT TARGET tl_fuzz_abort)
      add_library(tl_fuzz_abort OBJECT ${PROJECT_SOURCE_DIR}/tests/FuzzAbort.cpp)
      target_include_directories(tl_fuzz_abort PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(tl_fuzz_abort PUBLIC tl_rtl)
    endif()
    target_link_libraries(${name} PRIVATE tl_fuzz_abort)
  else()
    # The driver is built once for all of them.
    if(NOT TARGET tl_fuzz_driver)
      add_library(tl_fuzz_driver OBJECT ${PROJECT_SOURCE_DIR}/tests/FuzzDriver.cpp)
    endif()
    target_link_libraries(${name} PRIVATE tl_fuzz_driver)
    add_test(NAME ${name} COMMAND ${name} ${A_RUNS})
    tl_test_clean_env(${name})
    tl_test_cost(${name})
  endif()
endfunction()

# tl_bench(<target> [DEPS ...]): one Google Benchmark binary from every .cpp
# of the calling folder. Benchmarks are built, never run by the tests.
function(tl_bench name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark_main Threads::Threads)
endfunction()

# tl_test_code_below(): what the calling folder builds from here on, and its
# later subfolders, is test code: test programs, their kits, test peers and
# fixture builders. The sanitised build compiles it without the sanitisers'
# instrumentation (the programs still link the runtimes, and the libraries
# under test stay checked): a test batch then built three times faster, and
# test files were half of a cold build. Fuzz targets keep it (see tl_fuzz).
macro(tl_test_code_below)
  if(TL_SANITIZE AND NOT TL_LIBFUZZER)
    add_compile_options(-fno-sanitize=all)
  endif()
  if(TL_TESTS AND NOT TARGET tl_test_pch)
    find_package(GTest REQUIRED)
    add_library(tl_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/Pch/TestPch.cpp)
    tl_test_settings(tl_test_pch)
    target_precompile_headers(tl_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <array> <cstdint> <cstdio> <cstring> <functional> <map> <memory>
      <set> <string> <thread> <vector>)
  endif()
endmacro()
