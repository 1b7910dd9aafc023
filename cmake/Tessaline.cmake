# Build conventions shared by every target of the project.

# Module model: the platform libraries are shared libraries (one copy of the process-wide state)
# and export their API (what their public headers declare); everything else is compiled with
# hidden visibility into each program or extension library, so that each module keeps its own
# copy of it. Programs export nothing.

# The product's version as its version resource and its installer package give it: the project
# version, missing parts 0.
set(TESS_VERSION_PATCH_NUMBER 0)
set(TESS_VERSION_BUILD_NUMBER 0)
if(PROJECT_VERSION_PATCH)
  set(TESS_VERSION_PATCH_NUMBER ${PROJECT_VERSION_PATCH})
endif()
if(PROJECT_VERSION_TWEAK)
  set(TESS_VERSION_BUILD_NUMBER ${PROJECT_VERSION_TWEAK})
endif()

# Warnings, visibility and sanitizers for our own targets.
function(tess_target_defaults target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  get_target_property(platform_objects ${target} TESS_PLATFORM_OBJECTS)
  if(type STREQUAL "SHARED_LIBRARY" OR platform_objects)
    # Exported: the public headers' declarations (platform/base/api.hpp). Inline functions keep
    # default visibility, so that their static data stays one per process.
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN OFF)
    target_compile_definitions(${target} PRIVATE TESS_PLATFORM_LIBRARY)
    if(NOT TESS_SANITIZE AND type STREQUAL "SHARED_LIBRARY")
      # Every symbol a platform library uses comes from a library below it.
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
  else()
    set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(TESS_SANITIZE STREQUAL "thread")
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  elseif(TESS_SANITIZE)
    # g++ 12 cannot evaluate constexpr string searches under the null-pointer checks of
    # UBSan (they make the checks non-constant); AddressSanitizer still traps null accesses.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize=null,nonnull-attribute,returns-nonnull-attribute)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
    if(type STREQUAL "EXECUTABLE")
      # UBSan's data for its checks makes a program's table of relocations millions long: a
      # position-dependent program has them resolved at link time, not at every start.
      target_link_options(${target} PRIVATE -no-pie)
    endif()
  endif()
endfunction()

# Where a library of ours links a platform library: none for a program that carries the platform
# objects itself (tess_link_platform_statically).
function(tess_platform_links out)
  set(links)
  foreach(item IN LISTS ARGN)
    if(TARGET ${item}_objects)
      list(APPEND links "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:TESS_STATIC_PLATFORM>>>:${item}>")
    else()
      list(APPEND links "${item}")
    endif()
  endforeach()
  set(${out} "${links}" PARENT_SCOPE)
endfunction()

# tess_add_library(name [STATIC|SHARED] SOURCES ... [LIBS ...] [PRIVATE_LIBS ...])
# A library of ours; headers are included from the repository root ("vorn/core/..."). SHARED is
# for the platform libraries only; the others are static and compiled into each module. A
# platform library's code is the object library <name>_objects, which the shared library links
# and a program that must run alone links in its place (tess_link_platform_statically).
function(tess_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  tess_platform_links(libs ${ARG_LIBS})
  tess_platform_links(private_libs ${ARG_PRIVATE_LIBS})
  if(ARG_SHARED)
    add_library(${name}_objects OBJECT ${ARG_SOURCES})
    set_property(TARGET ${name}_objects PROPERTY TESS_PLATFORM_OBJECTS ON)
    tess_target_defaults(${name}_objects)
    target_link_libraries(${name}_objects PUBLIC ${libs} PRIVATE ${private_libs})
    add_library(${name} SHARED)
    tess_target_defaults(${name})
    target_link_libraries(${name} PUBLIC ${name}_objects)
    return()
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ${libs} PRIVATE ${private_libs})
endfunction()

# tess_link_platform_statically(program platform_library...): the program carries the code of
# these platform libraries (all that it uses) instead of loading their shared libraries, so that
# it runs as one file.
function(tess_link_platform_statically target)
  set_property(TARGET ${target} PROPERTY TESS_STATIC_PLATFORM ON)
  foreach(library IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE ${library}_objects)
  endforeach()
endfunction()

# tess_add_extension(name SOURCES ... [LIBS ...])
# An extension library: a MODULE loaded at run time that carries its own copy of everything but
# the platform libraries. Its only dynamic export is "DllGetClassObject4", which the source
# defines as extern "C" with __attribute__((visibility("default"))).
set(TESS_EXTENSION_EXPORTS "${CMAKE_CURRENT_LIST_DIR}/extension_exports.map")
function(tess_add_extension name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${TESS_EXTENSION_EXPORTS}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${TESS_EXTENSION_EXPORTS}")
  if(NOT TESS_SANITIZE)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# tess_add_executable(name SOURCES ... [LIBS ...])
function(tess_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # The tests' and benchmarks' own programs are builds for the tests.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/(tests|bench)(/|$)")
    target_link_libraries(${name} PRIVATE platform_test_switches)
  endif()
endfunction()

# tess_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT seconds] [SHARDS n])
# A GoogleTest executable; each TEST becomes one ctest test. Registered as whole programs, one with
# SHARDS runs as n tests of a share of its tests each, so that a long program runs in parallel.
function(tess_add_test name)
  if(NOT TESS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} platform_test_switches GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests show no windows on a desktop, except those labelled x11. Tests without labels of their
  # own are labelled with their program, so that CI can pick whole programs (ctest -L); one
  # label only, as gtest_discover_tests passes PROPERTIES on as a flat list.
  set(display headless)
  if("x11" IN_LIST ARG_LABELS)
    set(display x11)
  endif()
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels ${name})
  endif()
  if(TESS_TEST_WHOLE_PROGRAMS)
    # The program's tests run one after another: its time limit is the sum of theirs.
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES TIMEOUT 2700 ENVIRONMENT "TESS_DISPLAY=${display}"
        LABELS "${labels}")
      return()
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}_${shard} COMMAND ${name} --gtest_brief=1)
      # A high cost starts the long programs' shards first, before the short programs fill in.
      set_tests_properties(${name}_${shard} PROPERTIES TIMEOUT 2700 COST 1000
        ENVIRONMENT "TESS_DISPLAY=${display};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}"
        LABELS "${labels}")
    endforeach()
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TESS_DISPLAY=${display}" LABELS "${labels}")
endfunction()

# tess_add_fuzzer(name SOURCES ... [LIBS ...] [RUNS n])
# A fuzz target defining LLVMFuzzerTestOneInput. With clang it is a real libFuzzer binary;
# with g++ it links our small mutation driver. Either way ctest runs it for RUNS inputs (libFuzzer:
# or one minute) (label "fuzz"), starting from the corpus folder <source dir>/fuzz_corpus/<name>
# if present.
function(tess_add_fuzzer name)
  if(NOT TESS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 20000)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_link_libraries(${name} PRIVATE tess_fuzz_driver)
  endif()
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name}")
  set(args -runs=${ARG_RUNS} -seed=1)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # libFuzzer adds what it finds to its first corpus folder: keep that in the build tree.
    set(found "${CMAKE_CURRENT_BINARY_DIR}/${name}.found")
    file(MAKE_DIRECTORY "${found}")
    # One minute at most in a build's test run: longer searches are run by hand.
    list(APPEND args -max_total_time=60 "-artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}." "${found}")
  endif()
  if(EXISTS "${corpus}")
    list(APPEND args "${corpus}")
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# tess_add_benchmark(name SOURCES ... [LIBS ...]) : a Google Benchmark program, never run by ctest.
function(tess_add_benchmark name)
  if(NOT TESS_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  tess_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
