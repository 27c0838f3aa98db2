# Helpers shared by every directory of the tree.

# Adds each named directory that has a CMakeLists.txt. A directory without one
# is searched one level further, so new components only need their own
# CMakeLists.txt to join the build.
function(project_add_subdirectories base)
  foreach(dir IN LISTS ARGN)
    set(path ${base}/${dir})
    if(NOT IS_DIRECTORY ${path})
      continue()
    endif()
    if(EXISTS ${path}/CMakeLists.txt)
      add_subdirectory(${path})
    else()
      file(GLOB children RELATIVE ${path} ${path}/*)
      list(SORT children)
      set(sub)
      foreach(child IN LISTS children)
        if(IS_DIRECTORY ${path}/${child})
          list(APPEND sub ${dir}/${child})
        endif()
      endforeach()
      if(sub)
        project_add_subdirectories(${base} ${sub})
      endif()
    endif()
  endforeach()
endfunction()

# Inside a directory's own CMakeLists.txt: add every child directory that has
# one (recursively through directories that do not).
function(project_add_child_directories)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child})
      project_add_subdirectories(${CMAKE_CURRENT_SOURCE_DIR} ${child})
    endif()
  endforeach()
endfunction()

# The precompiled headers the test binaries share (made once per tree, with
# the test binaries' own compile options, so that each can read them; an
# executable, since the compiler refuses headers compiled as a library's
# position-independent code in an executable's).
function(project_test_precompiled_headers)
  if(TARGET qeld_test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/qeld_test_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// The precompiled headers' own program.\nint main() { return 0; }\n")
  endif()
  add_executable(qeld_test_pch ${source})
  target_link_libraries(qeld_test_pch PRIVATE GTest::gtest GTest::gmock)
  if(QELD_TEST_COMPILE_OPTIONS)
    target_compile_options(qeld_test_pch PRIVATE ${QELD_TEST_COMPILE_OPTIONS})
  endif()
  target_precompile_headers(qeld_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  project_cache_precompiled_header_users(qeld_test_pch)
endfunction()

# ccache passes compiles that read precompiled headers straight to the
# compiler unless told that the headers' macros and time stamps may be
# trusted (CMake writes the headers without time stamps).
function(project_cache_precompiled_header_users target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
endfunction()

# project_add_gtest(NAME exe SOURCES ... LIBS ... [LABELS ...]
#                   [RESOURCE_LOCK ...] [PROPERTIES key value ...]
#                   [NOT_UNDER_EMULATOR suite...] [OWN_PROCESS pattern...])
# NOT_UNDER_EMULATOR names suites whose cases need what a user-mode emulator
# does not give the process it runs: a cross build with an emulator does not
# register them. OWN_PROCESS gives GoogleTest patterns of cases that each
# need a process of their own: in batches they run one process per case.
function(project_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;PROPERTIES;NOT_UNDER_EMULATOR;OWN_PROCESS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # In batches, the project's main picks each batch's cases
  # (tests/batch_main); GoogleTest's own main otherwise.
  if(QELD_TEST_BATCHES)
    set(main qeld_test_batch_main)
  else()
    set(main GTest::gtest_main)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest ${main} GTest::gmock Threads::Threads)
  # Test bodies are mostly assertion macros, which the sanitizer presets
  # compile many times slower with optimisation on, and the cross compiler
  # up to twice as slow at -O2 as at -Og; the code under test keeps the
  # preset's level.
  if(QELD_TEST_COMPILE_OPTIONS)
    target_compile_options(${T_NAME} PRIVATE ${QELD_TEST_COMPILE_OPTIONS})
  endif()
  # Every test source parses GoogleTest, GoogleMock and the headers of what it
  # tests again; compiled together in batches they are parsed once per batch,
  # which takes well over half the test binaries' compile time away.
  if(QELD_TEST_UNITY_BUILD)
    set_target_properties(${T_NAME} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QELD_TEST_UNITY_BATCH_SIZE})
    # What is left of that parse, about 2-3 s per binary under the
    # sanitizers, is paid once: every test binary reads the same
    # precompiled GoogleTest and GoogleMock.
    project_test_precompiled_headers()
    target_precompile_headers(${T_NAME} REUSE_FROM qeld_test_pch)
    project_cache_precompiled_header_users(${T_NAME})
  else()
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD OFF)
  endif()
  if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    # Each case runs as its own process, and a position-independent test
    # binary spends about half its start-up applying millions of relocations
    # to its data; tests need no address randomisation.
    target_link_options(${T_NAME} PRIVATE -no-pie)
  endif()
  # The patterns of the cases the emulator cannot run.
  set(left_out)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under a user-mode emulator a test cannot re-execute itself (the
    # "threadsafe" death-test style); tests that need to know check this.
    target_compile_definitions(${T_NAME} PRIVATE QELD_TESTS_UNDER_EMULATOR=1)
    set(left_out ${T_NOT_UNDER_EMULATOR})
    list(TRANSFORM left_out APPEND ".*")
  endif()
  if(QELD_TEST_BATCHES)
    # Registered once the directory is read, when every property the
    # directory sets on the cases is known.
    set_property(TARGET ${T_NAME} PROPERTY QELD_TEST_LABELS "${T_LABELS}")
    set_property(TARGET ${T_NAME} PROPERTY QELD_TEST_RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    set_property(TARGET ${T_NAME} PROPERTY QELD_TEST_PROPERTIES "${T_PROPERTIES}")
    set_property(TARGET ${T_NAME} PROPERTY QELD_TEST_LEFT_OUT "${left_out}")
    set_property(TARGET ${T_NAME} PROPERTY QELD_TEST_OWN_PROCESS "${T_OWN_PROCESS}")
    cmake_language(EVAL CODE "cmake_language(DEFER CALL project_register_gtest_batches [[${T_NAME}]])")
    return()
  endif()
  set(props)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_PROPERTIES)
    list(APPEND props ${T_PROPERTIES})
  endif()
  # Cases are listed at test time, so cross builds list them under the emulator.
  project_gtest_filter(filter "" "${left_out}")
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    TEST_FILTER "${filter}" PROPERTIES ${props})
  # Discovery passes property values on as flat lists, so a second label
  # would become a property name: set the whole label list afterwards.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    project_set_discovered_test_property(${T_NAME} LABELS "${T_LABELS}")
  endif()
endfunction()

# project_set_discovered_test_property(target property value-list)
# Sets a list-valued property on every case discovered from a gtest target,
# after the discovery script has run (on every batch of its cases, when the
# cases run in batches).
function(project_set_discovered_test_property target property)
  if(QELD_TEST_BATCHES)
    set_property(TARGET ${target} APPEND PROPERTY QELD_TEST_SET_PROPERTIES ${property} "${ARGN}")
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${property}_property.cmake)
  set(value "${ARGN}")
  file(WRITE ${script}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${property} \"${value}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# What every GL test runs with. They draw with llvmpipe, which compiles every
# shader with LLVM, and they run one process per case: with Mesa's shader
# cache kept in the build tree (never the user's home) each shader is
# compiled once per tree instead of once per case; the cache holds what the
# compiler made, so frames are the same either way. Under ThreadSanitizer
# the races inside Mesa's own rasteriser threads are suppressed (nothing of
# this project is), and its LLVM holds more locks at once than the deadlock
# detector tracks.
set(QELD_GL_TEST_ENVIRONMENT MESA_SHADER_CACHE_DISABLE=false
    MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/mesa_shader_cache
    TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/libqeld/graphics/renderer/gl_tsan.supp:detect_deadlocks=0)

# Test binaries whose cases take minutes under the sanitizers get three times
# the batches, started first, so that none is left running alone at the end;
# under qemu-arm so do those whose differential cases (the geometry's and the
# graph's decoders, the POI and house-number searches) take a minute or more.
set(QELD_TEST_HEAVY_BINARIES
  qeld_nav_routing_search_test qeld_nav_routing_instructions_test qeld_nav_routing_test
  roadmapgen_test tracegen_snap_test speech_vocrel_test)
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(APPEND QELD_TEST_HEAVY_BINARIES qeld_map_geometry_test qeld_map_graph_test qeld_map_search_test)
endif()

# project_gtest_filter(<var> <patterns> <left-out patterns>): the GoogleTest
# filter that chooses `patterns` (every case when empty) but the left-out
# ones; empty when it chooses every case.
function(project_gtest_filter var chosen left_out)
  list(JOIN chosen ":" filter)
  # Lists joined by the caller may hold empty items (an empty list on one
  # side): they are no patterns.
  list(REMOVE_ITEM left_out "")
  if(left_out)
    list(JOIN left_out ":" negative)
    string(APPEND filter "-${negative}")
  endif()
  set(${var} "${filter}" PARENT_SCOPE)
endfunction()

# With QELD_TEST_BATCHES each test binary runs as QELD_TEST_SHARDS processes,
# each taking its share of the cases (given as GoogleTest's sharding
# variables; the project's main keeps the cases of one suite parameter in
# one batch, tests/batch_main), instead of one process per case: starting a sanitized test binary costs a good
# part of a second, more than most cases, and so does starting qemu-arm and
# a cross-built one. Binaries that draw through EGL
# keep one process per case, since their cases share the process's one GL
# context and driver state, and so do a binary's OWN_PROCESS cases.
function(project_register_gtest_batches target)
  get_property(labels TARGET ${target} PROPERTY QELD_TEST_LABELS)
  get_property(lock TARGET ${target} PROPERTY QELD_TEST_RESOURCE_LOCK)
  get_property(given TARGET ${target} PROPERTY QELD_TEST_PROPERTIES)
  get_property(later TARGET ${target} PROPERTY QELD_TEST_SET_PROPERTIES)
  get_property(left_out TARGET ${target} PROPERTY QELD_TEST_LEFT_OUT)
  get_property(own TARGET ${target} PROPERTY QELD_TEST_OWN_PROCESS)
  # Property lists arrive flattened: a name is an upper-case word, and the
  # values after it up to the next name are its list.
  set(keys)
  set(key)
  foreach(item IN LISTS given later)
    if(item MATCHES "^[A-Z][A-Z_]*$")
      set(key ${item})
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(value_${key})
      endif()
    elseif(key)
      list(APPEND value_${key} "${item}")
    endif()
  endforeach()
  set(isolated FALSE)
  if(value_ENVIRONMENT MATCHES "EGL_PLATFORM=")
    set(isolated TRUE)
  endif()
  # The cases that run one process each: listed at test time, with the
  # directory's properties set on them once listed.
  set(single)
  if(isolated)
    project_gtest_filter(single "" "${left_out}")
    set(single_name ${target})
  elseif(own)
    project_gtest_filter(single "${own}" "${left_out}")
    set(single_name ${target}_own_process)
  endif()
  if(isolated OR own)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${single}" TEST_LIST ${single_name}_TESTS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${single_name}_properties.cmake)
    set(body "if(DEFINED ${single_name}_TESTS)\n")
    if(labels)
      string(APPEND body "  set_tests_properties(\${${single_name}_TESTS} PROPERTIES LABELS \"${labels}\")\n")
    endif()
    if(lock)
      string(APPEND body "  set_tests_properties(\${${single_name}_TESTS} PROPERTIES RESOURCE_LOCK \"${lock}\")\n")
    endif()
    foreach(key IN LISTS keys)
      string(APPEND body "  set_tests_properties(\${${single_name}_TESTS} PROPERTIES ${key} \"${value_${key}}\")\n")
    endforeach()
    string(APPEND body "endif()\n")
    file(WRITE ${script} "${body}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    if(isolated)
      return()
    endif()
  endif()
  set(count ${QELD_TEST_SHARDS})
  set(cost 0)
  if(target IN_LIST QELD_TEST_HEAVY_BINARIES)
    math(EXPR count "${QELD_TEST_SHARDS} * 3")
    set(cost 1000)
  endif()
  math(EXPR last "${count} - 1")
  set(names)
  set(arguments)
  project_gtest_filter(filter "" "${left_out};${own}")
  if(filter)
    set(arguments --gtest_filter=${filter})
  endif()
  foreach(index RANGE ${last})
    add_test(NAME ${target}.batch${index} COMMAND ${target} ${arguments})
    list(APPEND names ${target}.batch${index})
    set_property(TEST ${target}.batch${index} PROPERTY ENVIRONMENT
      GTEST_TOTAL_SHARDS=${count} GTEST_SHARD_INDEX=${index})
  endforeach()
  # A batch carries many cases: the per-case time limit does not apply.
  # Under the emulator a batch that hangs is run once more
  # (scripts/test-armhf), so the limit is what such a hang may cost a run:
  # twice the per-case limit, over three times what the longest batch (one of
  # qeld_map_geometry_test's) took on two cores of a busy machine.
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set_property(TEST ${names} PROPERTY TIMEOUT 600)
  else()
    set_property(TEST ${names} PROPERTY TIMEOUT 1800)
  endif()
  if(cost)
    set_property(TEST ${names} PROPERTY COST ${cost})
  endif()
  if(labels)
    set_property(TEST ${names} PROPERTY LABELS ${labels})
  endif()
  if(lock)
    set_property(TEST ${names} PROPERTY RESOURCE_LOCK ${lock})
  endif()
  foreach(key IN LISTS keys)
    if(key STREQUAL "TIMEOUT")
      continue()
    endif()
    set_property(TEST ${names} APPEND PROPERTY ${key} ${value_${key}})
  endforeach()
endfunction()

# project_compile_uninstrumented(<-O level> target...): in a sanitizer (or
# fuzz) build, compiles the targets' own sources at that optimisation level
# without instrumentation. For build-time tools that only prepare data (table
# generators, the fuzz corpora's seed writers): the engine libraries they
# link stay instrumented and are checked by their own tests and fuzz targets,
# and what the tools write is the same either way (the generators'
# up_to_date checks compare it byte for byte).
function(project_compile_uninstrumented level)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(options ${level} -fno-sanitize=all)
    # Coverage asked for on its own (the asan preset's counters for its fuzz
    # targets) is not a sanitizer, so -fno-sanitize=all leaves it on.
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize-coverage=([^ ]+)")
      list(APPEND options -fno-sanitize-coverage=${CMAKE_MATCH_1})
    endif()
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE ${options})
    endforeach()
  endif()
endfunction()

# project_add_benchmark(NAME exe SOURCES ... LIBS ...)
function(project_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT QELD_BUILD_BENCHMARKS)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QELD_BENCHMARKS ${B_NAME})
endfunction()

# project_test_program(<var> <target>): the path by which a test starts the
# program `target`. Under a user-mode emulator a test process cannot start a
# target program itself (the kernel runs only the host's binaries), so the
# path is a host script that starts the program under the emulator, with the
# program's argv[0] the script's path, as the test gave it.
function(project_test_program var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_BINARY_DIR}/emulated/${target})
  get_property(made GLOBAL PROPERTY QELD_EMULATED_${target})
  if(NOT made)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    file(GENERATE OUTPUT ${script}
      CONTENT "#!/bin/sh\nexec ${emulator} -0 \"$0\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL PROPERTY QELD_EMULATED_${target} TRUE)
  endif()
  set(${var} ${script} PARENT_SCOPE)
endfunction()

# project_add_deliverable(NAME target OUTPUT_NAME name SOURCES ... LIBS ...
#                         EXPORTS sym...)
# A shared library that exports exactly EXPORTS; a test checks the list.
function(project_add_deliverable)
  cmake_parse_arguments(D "" "NAME;OUTPUT_NAME" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${D_NAME} SHARED ${D_SOURCES})
  target_link_libraries(${D_NAME} PRIVATE ${D_LIBS})
  if(D_OUTPUT_NAME)
    set_target_properties(${D_NAME} PROPERTIES OUTPUT_NAME ${D_OUTPUT_NAME})
  endif()
  # Symbols of the static components and libraries linked in stay hidden.
  target_link_options(${D_NAME} PRIVATE -Wl,--exclude-libs,ALL)
  # Every name a deliverable uses must resolve when it is linked, except in a
  # clang sanitizer build: clang links its sanitizer runtime into programs
  # only, and a library's calls into the runtime bind to the copy in the
  # program that loads it (or the one preloaded into java for the JNI tests).
  if(NOT (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize="))
    target_link_options(${D_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  # A library's calls to its own exported functions (and the addresses it
  # takes of them) bind inside it: libvocalbridge exports the speech
  # engines' names, and neither it nor an engine it loads may reach the
  # other's function of the same name.
  if(NOT WIN32)
    target_link_options(${D_NAME} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  # The exported names are fixed by the link, not by what the compiler
  # happened to leave out of line: a template instantiated from a header that
  # declares default visibility (std::min, std::max) would otherwise be
  # exported whenever a compiler does not inline it.
  if(D_EXPORTS AND NOT WIN32)
    list(JOIN D_EXPORTS ";\n    " globals)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${D_NAME}.exports.map)
    # Rewritten only when the list changes, so a new configure relinks nothing.
    file(WRITE ${script}.new "{\n  global:\n    ${globals};\n  local: *;\n};\n")
    file(COPY_FILE ${script}.new ${script} ONLY_IF_DIFFERENT)
    target_link_options(${D_NAME} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${D_NAME} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
  if(QELD_BUILD_TESTS AND D_EXPORTS)
    list(JOIN D_EXPORTS "," exports)
    add_test(NAME ${D_NAME}.exports
      COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${D_NAME}> "-DEXPECTED=${exports}"
              -DNM=${CMAKE_NM} -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
    set_tests_properties(${D_NAME}.exports PROPERTIES LABELS ${D_NAME})
  endif()
endfunction()

find_package(Threads REQUIRED)

# project_add_directory_gtest(NAME exe LIBS ... [LABELS ...] ...): one test
# executable from every *_test.cpp of the current directory, so several
# components' tests can be added to one directory without editing this file.
function(project_add_directory_gtest)
  cmake_parse_arguments(T "" "NAME" "LIBS;LABELS;RESOURCE_LOCK;PROPERTIES;NOT_UNDER_EMULATOR;OWN_PROCESS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT sources)
  if(NOT sources)
    return()
  endif()
  set(extra)
  foreach(key LABELS RESOURCE_LOCK PROPERTIES NOT_UNDER_EMULATOR OWN_PROCESS)
    if(T_${key})
      list(APPEND extra ${key} ${T_${key}})
    endif()
  endforeach()
  project_add_gtest(NAME ${T_NAME} SOURCES ${sources} LIBS ${T_LIBS} ${extra})
endfunction()
