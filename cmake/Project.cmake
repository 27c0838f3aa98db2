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

# project_add_gtest(NAME exe SOURCES ... LIBS ... [LABELS ...]
#                   [RESOURCE_LOCK ...] [PROPERTIES key value ...])
function(project_add_gtest)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Test bodies are mostly assertion macros, which the sanitizer presets
  # compile many times slower with optimisation on; the code under test
  # keeps the preset's level.
  if(QELD_TEST_COMPILE_OPTIONS)
    target_compile_options(${T_NAME} PRIVATE ${QELD_TEST_COMPILE_OPTIONS})
  endif()
  if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
    # Each case runs as its own process, and a position-independent test
    # binary spends about half its start-up applying millions of relocations
    # to its data; tests need no address randomisation.
    target_link_options(${T_NAME} PRIVATE -no-pie)
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under a user-mode emulator a test cannot re-execute itself (the
    # "threadsafe" death-test style); tests that need to know check this.
    target_compile_definitions(${T_NAME} PRIVATE QELD_TESTS_UNDER_EMULATOR=1)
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
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # Discovery passes property values on as flat lists, so a second label
  # would become a property name: set the whole label list afterwards.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    project_set_discovered_test_property(${T_NAME} LABELS "${T_LABELS}")
  endif()
endfunction()

# project_set_discovered_test_property(target property value-list)
# Sets a list-valued property on every case discovered from a gtest target,
# after the discovery script has run.
function(project_set_discovered_test_property target property)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${property}_property.cmake)
  set(value "${ARGN}")
  file(WRITE ${script}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${property} \"${value}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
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
  target_link_options(${D_NAME} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  # A library's calls to its own exported functions (and the addresses it
  # takes of them) bind inside it: libvocalbridge exports the speech
  # engines' names, and neither it nor an engine it loads may reach the
  # other's function of the same name.
  if(NOT WIN32)
    target_link_options(${D_NAME} PRIVATE -Wl,-Bsymbolic-functions)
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
  cmake_parse_arguments(T "" "NAME" "LIBS;LABELS;RESOURCE_LOCK;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT sources)
  if(NOT sources)
    return()
  endif()
  set(extra)
  foreach(key LABELS RESOURCE_LOCK PROPERTIES)
    if(T_${key})
      list(APPEND extra ${key} ${T_${key}})
    endif()
  endforeach()
  project_add_gtest(NAME ${T_NAME} SOURCES ${sources} LIBS ${T_LIBS} ${extra})
endfunction()
