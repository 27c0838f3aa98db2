# The JNI natives of libkj8, generated from jni/natives.list. Included by the
# directory that defines the deliverable; sets
#   kj8_jni_exports          the exported native names and JNI_OnLoad;
#   kj8_jni_export_sources   the sources that go into the deliverable itself
#                            (the generated forwarders and the load hook); the
#                            implementations are the static library kj8_jni
#                            (jni/CMakeLists.txt).
include(${CMAKE_SOURCE_DIR}/cmake/JniNatives.cmake)
set(KJ8_JNI_GENERATED_DIR ${CMAKE_BINARY_DIR}/jni/generated CACHE INTERNAL "")
project_generate_jni_natives(LIST ${CMAKE_SOURCE_DIR}/jni/natives.list
  OUTPUT_DIR ${KJ8_JNI_GENERATED_DIR} BASENAME kj8_jni NAMESPACE kj8_jni
  SUPPORT_HEADER jni/jni_support.h
  EXPORTS_VAR kj8_jni_exports SOURCES_VAR kj8_jni_export_sources)
list(APPEND kj8_jni_exports JNI_OnLoad)
list(APPEND kj8_jni_export_sources ${CMAKE_SOURCE_DIR}/jni/jni_onload.cpp)
