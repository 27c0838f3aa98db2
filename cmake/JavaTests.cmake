# JNI builds and the JVM test harness.
#
# Include this file from any CMakeLists.txt that builds JNI natives or tests
# them from Java:
#   include(${CMAKE_SOURCE_DIR}/cmake/JavaTests.cmake)
#
# It provides
#   jni_headers        an INTERFACE target with the JDK's <jni.h> (also for the
#                      armhf cross build: the headers do not depend on the CPU);
#   jni_jvm            an INTERFACE target linking the JDK's libjvm, for host
#                      programs that embed a JVM (benchmarks); defined only for
#                      native builds that found libjvm;
#   project_add_java_classes(TARGET <t> CLASSES_DIR <dir> SOURCES <java...>
#                            [DEPENDS <targets...>])
#                      compiles Java sources with javac at build time;
#   project_add_java_test(NAME <test> [CLASSES_DIR <dir>] SOURCES <java...>
#                         MAIN <class> LIBRARY_DIRS <dirs...>
#                         DEPENDS <native targets...> [LABELS ...]
#                         [JVM_ARGS ...])
#                      compiles SOURCES together with the harness (tests/java/
#                      qeld/testing) and registers a ctest that runs
#                        java -Xcheck:jni -Djava.library.path=<dirs>
#                             -cp <classes> qeld.testing.TestRunner <MAIN>
#                      The runner calls every method of MAIN whose name begins
#                      with "test" (a fresh instance per test for instance
#                      methods), prints "N passed, N failed" and exits non-zero
#                      when a test fails or none ran. The test carries the label
#                      "jvm" besides LABELS; a complaint of -Xcheck:jni in the
#                      output fails it too.
#
# Where JVM tests are not registered:
#   - cross builds (armhf, mingw): the JVM here cannot load the target's
#     libraries; those builds test their natives from C++ instead;
#   - ThreadSanitizer builds: TSan must own the process from its start and
#     reports the JVM's own lock-free code; the asan preset covers the natives.
#
# AddressSanitizer builds: the natives are instrumented but java is not, and
# the ASan runtime must come first in the process's library list. The tests
# therefore run with
#   LD_PRELOAD=<libasan.so>:<libubsan.so>   (from `$CXX -print-file-name=...`)
#   ASAN_OPTIONS=detect_leaks=0:handle_segv=0:...
# The JVM catches SIGSEGV itself (implicit null checks, safepoint polls), so
# ASan must not install its own SEGV handler; leak checking is off because the
# JVM keeps memory until exit that LeakSanitizer would report. Programs a test
# starts from Java (ProcessBuilder) are launched with vfork: the JVM's default
# way starts each through its spawn helper, a program of its own that inherits
# the preloaded runtime and spends about a tenth of a second setting up ASan
# before it runs the real program, which is most of the time of a test that
# checks its work with an outside tool after each step.
include_guard(GLOBAL)

set(PROJECT_JAVA_HARNESS_DIR ${CMAKE_SOURCE_DIR}/tests/java/qeld/testing)
set(PROJECT_JAVA_HARNESS_SOURCES
  ${PROJECT_JAVA_HARNESS_DIR}/Assert.java
  ${PROJECT_JAVA_HARNESS_DIR}/TestRunner.java)

# The JDK: JAVA_HOME when set, otherwise the one behind javac on the PATH.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_program(PROJECT_JAVAC_ON_PATH javac)
  if(PROJECT_JAVAC_ON_PATH)
    file(REAL_PATH ${PROJECT_JAVAC_ON_PATH} javac_real)
    get_filename_component(javac_bin ${javac_real} DIRECTORY)
    get_filename_component(JAVA_HOME ${javac_bin} DIRECTORY)
  endif()
endif()
find_package(Java COMPONENTS Development Runtime)
find_package(JNI COMPONENTS JVM)

if(NOT TARGET jni_headers)
  add_library(jni_headers INTERFACE)
  if(JAVA_INCLUDE_PATH AND JAVA_INCLUDE_PATH2)
    target_include_directories(jni_headers SYSTEM INTERFACE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  else()
    message(WARNING "JDK headers (jni.h) not found: JNI natives will not build")
  endif()
endif()
# Plain targets rather than FindJNI's imported ones: those are visible only in
# the directory that ran find_package first.
if(NOT TARGET jni_jvm AND JAVA_JVM_LIBRARY AND NOT CMAKE_CROSSCOMPILING)
  add_library(jni_jvm INTERFACE)
  target_link_libraries(jni_jvm INTERFACE ${JAVA_JVM_LIBRARY} jni_headers)
endif()

set(PROJECT_JAVA_TESTS_ENABLED OFF)
set(PROJECT_JAVA_TEST_ENVIRONMENT)
set(PROJECT_JAVA_TEST_JVM_ARGS)
if(Java_JAVAC_EXECUTABLE AND Java_JAVA_EXECUTABLE AND QELD_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  set(PROJECT_JAVA_TESTS_ENABLED ON)
endif()
set(project_sanitize_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
if(project_sanitize_flags MATCHES "-fsanitize=[^ ]*thread")
  set(PROJECT_JAVA_TESTS_ENABLED OFF)
elseif(project_sanitize_flags MATCHES "-fsanitize=[^ ]*address")
  set(preload)
  set(runtimes libasan.so)
  if(project_sanitize_flags MATCHES "-fsanitize=[^ ]*undefined")
    list(APPEND runtimes libubsan.so)
  endif()
  foreach(runtime IN LISTS runtimes)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(WARNING "${runtime} not found: JVM tests are not registered in this build")
      set(PROJECT_JAVA_TESTS_ENABLED OFF)
    endif()
    file(REAL_PATH ${runtime_path} runtime_path)
    list(APPEND preload ${runtime_path})
  endforeach()
  list(JOIN preload ":" preload)
  set(PROJECT_JAVA_TEST_ENVIRONMENT
    "LD_PRELOAD=${preload}"
    "ASAN_OPTIONS=detect_leaks=0:handle_segv=0:allow_user_segv_handler=1:abort_on_error=1")
  set(PROJECT_JAVA_TEST_JVM_ARGS -Djdk.lang.Process.launchMechanism=VFORK)
endif()
# The functions below run in the scope of whichever directory calls them.
set(PROJECT_JAVA_HARNESS_SOURCES "${PROJECT_JAVA_HARNESS_SOURCES}" CACHE INTERNAL "")
set(PROJECT_JAVA_TESTS_ENABLED ${PROJECT_JAVA_TESTS_ENABLED} CACHE INTERNAL "")
set(PROJECT_JAVA_TEST_ENVIRONMENT "${PROJECT_JAVA_TEST_ENVIRONMENT}" CACHE INTERNAL "")
set(PROJECT_JAVA_TEST_JVM_ARGS "${PROJECT_JAVA_TEST_JVM_ARGS}" CACHE INTERNAL "")

# project_add_java_classes(TARGET <t> CLASSES_DIR <dir> SOURCES <java...>
#                          [DEPENDS <targets...>])
function(project_add_java_classes)
  cmake_parse_arguments(C "" "TARGET;CLASSES_DIR" "SOURCES;DEPENDS" ${ARGN})
  if(NOT Java_JAVAC_EXECUTABLE)
    return()
  endif()
  set(sources)
  foreach(source IN LISTS C_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  set(stamp ${C_CLASSES_DIR}.stamp)
  # javac runs for a few seconds per test, too short for its JVM's optimising
  # compiler and parallel collector to pay for themselves: the quick compiler
  # and the serial collector take half the CPU time for the same classes.
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${C_CLASSES_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${C_CLASSES_DIR}
    COMMAND ${Java_JAVAC_EXECUTABLE} -J-XX:TieredStopAtLevel=1 -J-XX:+UseSerialGC
            -encoding UTF-8 -Xlint:all -Werror -d ${C_CLASSES_DIR} ${sources}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources}
    COMMENT "Compiling Java classes of ${C_TARGET}"
    VERBATIM)
  add_custom_target(${C_TARGET} ALL DEPENDS ${stamp})
  if(C_DEPENDS)
    add_dependencies(${C_TARGET} ${C_DEPENDS})
  endif()
endfunction()

function(project_add_java_test)
  cmake_parse_arguments(J "" "NAME;CLASSES_DIR;MAIN" "SOURCES;LIBRARY_DIRS;DEPENDS;LABELS;JVM_ARGS" ${ARGN})
  if(NOT PROJECT_JAVA_TESTS_ENABLED)
    return()
  endif()
  if(NOT J_CLASSES_DIR)
    set(J_CLASSES_DIR ${CMAKE_CURRENT_BINARY_DIR}/${J_NAME}_classes)
  endif()
  project_add_java_classes(TARGET ${J_NAME}_classes CLASSES_DIR ${J_CLASSES_DIR}
    SOURCES ${J_SOURCES} ${PROJECT_JAVA_HARNESS_SOURCES} DEPENDS ${J_DEPENDS})
  list(JOIN J_LIBRARY_DIRS ":" library_path)
  add_test(NAME ${J_NAME}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni ${PROJECT_JAVA_TEST_JVM_ARGS} ${J_JVM_ARGS}
            -Djava.library.path=${library_path}
            -cp ${J_CLASSES_DIR} qeld.testing.TestRunner ${J_MAIN})
  set_tests_properties(${J_NAME} PROPERTIES
    LABELS "jvm;${J_LABELS}"
    FAIL_REGULAR_EXPRESSION "WARNING in native method|FATAL ERROR in native method"
    ENVIRONMENT "${PROJECT_JAVA_TEST_ENVIRONMENT}")
endfunction()
