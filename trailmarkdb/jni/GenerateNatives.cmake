# trailmarkdb_generate_natives(LIST <natives.list> OUTPUT_DIR <dir>
#                              EXPORTS_VAR <var> SOURCES_VAR <var>)
#
# Reads the list of natives (lines "<name> <Java type signature>", "#" starts
# a comment) and writes, at configure time:
#   <dir>/trailmarkdb_jni_natives.h    the implementation functions
#       trailmarkdb_jni::<name>(JNIEnv*, jclass, <arguments>), with the C types
#       that the signature fixes, and the registration table's declaration;
#   <dir>/trailmarkdb_jni_exports.cpp  one exported function per native under
#       its JNI name (package prefix, "_" written as "_1"), forwarding to the
#       implementation, and the RegisterNatives table over the same functions.
#       A C++ exception (an allocation failure inside a standard container)
#       never unwinds into the JVM: the forwarder turns it into the matching
#       Java exception.
# The implementations are written by hand; the generated declarations make the
# compiler check them against the Java signatures. EXPORTS_VAR receives the
# exported names, SOURCES_VAR the generated source.
set(TRAILMARKDB_JNI_PREFIX "Java_com_qjz_vasquil_lb_jni_libtrailmarkdbJNI_")

# The C type of one Java type code.
function(trailmarkdb_jni_ctype code out)
  if(code STREQUAL "Ljava/lang/String;")
    set(type jstring)
  elseif(code MATCHES "^L")
    set(type jobject)
  elseif(code STREQUAL "[I")
    set(type jintArray)
  elseif(code STREQUAL "[B")
    set(type jbyteArray)
  elseif(code MATCHES "^\\[")
    set(type jobjectArray)
  elseif(code STREQUAL "Z")
    set(type jboolean)
  elseif(code STREQUAL "I")
    set(type jint)
  elseif(code STREQUAL "J")
    set(type jlong)
  elseif(code STREQUAL "D")
    set(type jdouble)
  elseif(code STREQUAL "V")
    set(type void)
  else()
    message(FATAL_ERROR "natives list: unsupported Java type ${code}")
  endif()
  set(${out} ${type} PARENT_SCOPE)
endfunction()

function(trailmarkdb_generate_natives)
  cmake_parse_arguments(G "" "LIST;OUTPUT_DIR;EXPORTS_VAR;SOURCES_VAR" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_LIST})
  # Signatures hold ";", CMake's list separator, and "[", which stops list
  # splitting until a matching "]": lines are split with the two stood in by
  # "|" and "{" (which no signature holds), then restored.
  file(READ ${G_LIST} content)
  string(REPLACE ";" "|" content "${content}")
  string(REPLACE "[" "{" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(declarations "")
  set(exports_code "")
  set(table "")
  set(export_names)
  set(count 0)
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REPLACE "|" ";" line "${line}")
    string(REPLACE "{" "[" line "${line}")
    if(NOT line MATCHES "^([A-Za-z0-9_]+) \\(([^)]*)\\)(.+)$")
      message(FATAL_ERROR "natives list: malformed line '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(arguments "${CMAKE_MATCH_2}")
    set(result "${CMAKE_MATCH_3}")
    set(signature "(${CMAKE_MATCH_2})${CMAKE_MATCH_3}")
    trailmarkdb_jni_ctype("${result}" result_type)
    set(parameters "JNIEnv* env, jclass cls")
    set(forward "env, cls")
    set(index 0)
    while(NOT arguments STREQUAL "")
      if(NOT arguments MATCHES "^(\\[*(L[^;]+;|[ZBCSIJFD]))")
        message(FATAL_ERROR "natives list: bad signature of ${name}")
      endif()
      set(code "${CMAKE_MATCH_1}")
      string(LENGTH "${code}" length)
      string(SUBSTRING "${arguments}" ${length} -1 arguments)
      trailmarkdb_jni_ctype("${code}" type)
      string(APPEND parameters ", ${type} a${index}")
      string(APPEND forward ", a${index}")
      math(EXPR index "${index} + 1")
    endwhile()
    string(REPLACE "_" "_1" mangled ${name})
    set(symbol ${TRAILMARKDB_JNI_PREFIX}${mangled})
    list(APPEND export_names ${symbol})
    string(APPEND declarations "${result_type} ${name}(${parameters});\n")
    if(result_type STREQUAL "void")
      set(return_word "")
      set(fallback "")
    else()
      set(return_word "return ")
      set(fallback "  return ${result_type}();\n")
    endif()
    string(APPEND exports_code
      "PLATFORM_EXPORT ${result_type} JNICALL ${symbol}(${parameters}) {\n"
      "  try {\n"
      "    ${return_word}trailmarkdb_jni::${name}(${forward});\n"
      "  } catch (...) {\n"
      "    trailmarkdb_jni::ThrowForCppException(env);\n"
      "  }\n"
      "${fallback}}\n")
    string(APPEND table
      "    {const_cast<char*>(\"${name}\"), const_cast<char*>(\"${signature}\"),\n"
      "     reinterpret_cast<void*>(&${symbol})},\n")
    math(EXPR count "${count} + 1")
  endforeach()

  set(header ${G_OUTPUT_DIR}/trailmarkdb_jni_natives.h)
  set(source ${G_OUTPUT_DIR}/trailmarkdb_jni_exports.cpp)
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Generated from trailmarkdb/jni/natives.list by GenerateNatives.cmake.
#ifndef TRAILMARKDB_JNI_NATIVES_H_
#define TRAILMARKDB_JNI_NATIVES_H_

#include <jni.h>

namespace trailmarkdb_jni {

${declarations}
constexpr int kNativeMethodCount = ${count};
extern const JNINativeMethod kNativeMethods[kNativeMethodCount];

}  // namespace trailmarkdb_jni

#endif  // TRAILMARKDB_JNI_NATIVES_H_
" @ONLY)
  file(CONFIGURE OUTPUT ${source} CONTENT
"// Generated from trailmarkdb/jni/natives.list by GenerateNatives.cmake.
#include \"platform/visibility.h\"
#include \"trailmarkdb/jni/jni_support.h\"
#include \"trailmarkdb_jni_natives.h\"

extern \"C\" {

${exports_code}
}  // extern \"C\"

namespace trailmarkdb_jni {

const JNINativeMethod kNativeMethods[kNativeMethodCount] = {
${table}};

}  // namespace trailmarkdb_jni
" @ONLY)
  set(${G_EXPORTS_VAR} ${export_names} PARENT_SCOPE)
  set(${G_SOURCES_VAR} ${source} PARENT_SCOPE)
endfunction()
