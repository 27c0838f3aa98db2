# The stand-in JVM of the test kit (stand_in_jvm.h), for C-level tests of a
# JNI library's JNI_OnLoad and natives. Include this file from the tests'
# CMakeLists.txt and link `testkit_stand_in_jvm`:
#   include(${CMAKE_SOURCE_DIR}/tools/testkit/jni/stand_in_jvm.cmake)
# It is included rather than added with the other test-kit libraries so that
# it builds wherever the JDK's <jni.h> is found (also the armhf cross build)
# and pulls in nothing else.
include_guard(GLOBAL)
include(${CMAKE_SOURCE_DIR}/cmake/JavaTests.cmake)

add_library(testkit_stand_in_jvm STATIC ${CMAKE_CURRENT_LIST_DIR}/stand_in_jvm.cpp)
target_link_libraries(testkit_stand_in_jvm PUBLIC jni_headers)
