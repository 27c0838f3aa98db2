# project_generate_jni_natives(LIST <natives.list> OUTPUT_DIR <dir> BASENAME <name>
#                              NAMESPACE <ns> SUPPORT_HEADER <header>
#                              [CLASS <dotted Java class>] [CATCH <statement>]
#                              [REGISTRATION_TABLE]
#                              EXPORTS_VAR <var> SOURCES_VAR <var>)
#
# Reads a list of JNI natives and writes, at configure time:
#   <dir>/<name>_natives.h    the implementation functions, with the C types
#       that each Java signature fixes (the compiler checks the hand-written
#       implementations against them);
#   <dir>/<name>_exports.cpp  one exported function per native under its JNI
#       name, forwarding to the implementation; with REGISTRATION_TABLE also a
#       RegisterNatives table over the same functions.
#
# List lines: "<native name> <Java type signature> [overloaded]"; "#" starts a
# comment. An overloaded native's JNI name carries "__" and its mangled
# argument signature (specifyLanguage__S, specifyLanguage__BB); its
# implementations are C++ overloads of one name.
# A line "class <dotted Java class>" makes the natives below it belong to that
# class; their implementations are declared in the nested namespace named
# after the class's simple name (<ns>::<Simple>::<native>), so two classes may
# have natives of the same name. Lines before any class line belong to CLASS,
# with implementations directly in <ns>.
#
# A C++ exception (an allocation failure in a standard container) never
# unwinds into the JVM: the forwarder catches it, runs CATCH (a statement with
# `env` in scope; empty by default) and returns the result type's zero.
# EXPORTS_VAR receives the exported names, SOURCES_VAR the generated source.
include_guard(GLOBAL)

# The C type of one Java type code.
function(project_jni_ctype code out)
  if(code STREQUAL "Ljava/lang/String;")
    set(type jstring)
  elseif(code MATCHES "^L")
    set(type jobject)
  elseif(code STREQUAL "[I")
    set(type jintArray)
  elseif(code STREQUAL "[B")
    set(type jbyteArray)
  elseif(code STREQUAL "[S")
    set(type jshortArray)
  elseif(code STREQUAL "[C")
    set(type jcharArray)
  elseif(code STREQUAL "[J")
    set(type jlongArray)
  elseif(code STREQUAL "[D")
    set(type jdoubleArray)
  elseif(code MATCHES "^\\[")
    set(type jobjectArray)
  elseif(code STREQUAL "Z")
    set(type jboolean)
  elseif(code STREQUAL "B")
    set(type jbyte)
  elseif(code STREQUAL "S")
    set(type jshort)
  elseif(code STREQUAL "C")
    set(type jchar)
  elseif(code STREQUAL "I")
    set(type jint)
  elseif(code STREQUAL "J")
    set(type jlong)
  elseif(code STREQUAL "F")
    set(type jfloat)
  elseif(code STREQUAL "D")
    set(type jdouble)
  elseif(code STREQUAL "V")
    set(type void)
  else()
    message(FATAL_ERROR "natives list: unsupported Java type ${code}")
  endif()
  set(${out} ${type} PARENT_SCOPE)
endfunction()

# The JNI name prefix of a dotted class name ("_" written as "_1").
function(project_jni_prefix class out)
  string(REPLACE "_" "_1" mangled "${class}")
  string(REPLACE "." "_" mangled "${mangled}")
  set(${out} "Java_${mangled}_" PARENT_SCOPE)
endfunction()

function(project_generate_jni_natives)
  # PARSE_ARGV keeps the ";" of a CATCH statement.
  cmake_parse_arguments(PARSE_ARGV 0 G "REGISTRATION_TABLE"
    "LIST;OUTPUT_DIR;BASENAME;NAMESPACE;SUPPORT_HEADER;CLASS;CATCH;EXPORTS_VAR;SOURCES_VAR" "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_LIST})
  # Signatures hold ";", CMake's list separator, and "[", which stops list
  # splitting until a matching "]": lines are split with the two stood in by
  # "|" and "{" (which no signature holds), then restored.
  file(READ ${G_LIST} content)
  string(REPLACE ";" "|" content "${content}")
  string(REPLACE "[" "{" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(prefix "")
  if(G_CLASS)
    project_jni_prefix(${G_CLASS} prefix)
  endif()
  set(scope "")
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
    set(overloaded FALSE)
    if(line MATCHES "^(.+) overloaded$")
      set(line "${CMAKE_MATCH_1}")
      set(overloaded TRUE)
    endif()
    if(line MATCHES "^class ([A-Za-z0-9_.]+)$")
      set(class ${CMAKE_MATCH_1})
      project_jni_prefix(${class} prefix)
      string(REGEX REPLACE "^.*\\." "" scope "${class}")
      if(declarations MATCHES "namespace [A-Za-z0-9_]+ {\n[^}]*$")
        string(APPEND declarations "}\n")
      endif()
      string(APPEND declarations "namespace ${scope} {\n")
      continue()
    endif()
    if(prefix STREQUAL "")
      message(FATAL_ERROR "natives list: '${line}' before any class line and no CLASS given")
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9_]+) \\(([^)]*)\\)(.+)$")
      message(FATAL_ERROR "natives list: malformed line '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(arguments "${CMAKE_MATCH_2}")
    set(result "${CMAKE_MATCH_3}")
    set(signature "(${CMAKE_MATCH_2})${CMAKE_MATCH_3}")
    project_jni_ctype("${result}" result_type)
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
      project_jni_ctype("${code}" type)
      string(APPEND parameters ", ${type} a${index}")
      string(APPEND forward ", a${index}")
      math(EXPR index "${index} + 1")
    endwhile()
    string(REPLACE "_" "_1" mangled ${name})
    if(overloaded)
      set(mangled_arguments "${signature}")
      string(REGEX REPLACE "^\\((.*)\\).*$" "\\1" mangled_arguments "${mangled_arguments}")
      string(REPLACE "_" "_1" mangled_arguments "${mangled_arguments}")
      string(REPLACE ";" "_2" mangled_arguments "${mangled_arguments}")
      string(REPLACE "[" "_3" mangled_arguments "${mangled_arguments}")
      string(REPLACE "/" "_" mangled_arguments "${mangled_arguments}")
      string(APPEND mangled "__${mangled_arguments}")
    endif()
    set(symbol ${prefix}${mangled})
    list(APPEND export_names ${symbol})
    string(APPEND declarations "${result_type} ${name}(${parameters});\n")
    if(scope STREQUAL "")
      set(qualified ${G_NAMESPACE}::${name})
    else()
      set(qualified ${G_NAMESPACE}::${scope}::${name})
    endif()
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
      "    ${return_word}${qualified}(${forward});\n"
      "  } catch (...) {\n"
      "    ${G_CATCH}\n"
      "  }\n"
      "${fallback}}\n")
    string(APPEND table
      "    {const_cast<char*>(\"${name}\"), const_cast<char*>(\"${signature}\"),\n"
      "     reinterpret_cast<void*>(&${symbol})},\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(NOT scope STREQUAL "")
    string(APPEND declarations "}\n")
  endif()

  string(TOUPPER "${G_BASENAME}" guard)
  set(table_declaration "")
  set(table_definition "")
  if(G_REGISTRATION_TABLE)
    set(table_declaration "constexpr int kNativeMethodCount = ${count};
extern const JNINativeMethod kNativeMethods[kNativeMethodCount];
")
    set(table_definition "namespace ${G_NAMESPACE} {

const JNINativeMethod kNativeMethods[kNativeMethodCount] = {
${table}};

}  // namespace ${G_NAMESPACE}
")
  endif()
  file(RELATIVE_PATH list_name ${CMAKE_SOURCE_DIR} ${G_LIST})
  set(header ${G_OUTPUT_DIR}/${G_BASENAME}_natives.h)
  set(source ${G_OUTPUT_DIR}/${G_BASENAME}_exports.cpp)
  file(CONFIGURE OUTPUT ${header} CONTENT
"// Generated from ${list_name} by cmake/JniNatives.cmake.
#ifndef ${guard}_NATIVES_H_
#define ${guard}_NATIVES_H_

#include <jni.h>

namespace ${G_NAMESPACE} {

${declarations}
${table_declaration}
}  // namespace ${G_NAMESPACE}

#endif  // ${guard}_NATIVES_H_
" @ONLY)
  file(CONFIGURE OUTPUT ${source} CONTENT
"// Generated from ${list_name} by cmake/JniNatives.cmake.
#include \"platform/visibility.h\"
#include \"${G_SUPPORT_HEADER}\"
#include \"${G_BASENAME}_natives.h\"

extern \"C\" {

${exports_code}
}  // extern \"C\"

${table_definition}" @ONLY)
  set(${G_EXPORTS_VAR} ${export_names} PARENT_SCOPE)
  set(${G_SOURCES_VAR} ${source} PARENT_SCOPE)
endfunction()
