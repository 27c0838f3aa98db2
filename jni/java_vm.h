// The Java VM of the process, kept by the library's load hook so that
// threads the library serves Java from can obtain a JNI environment. Written
// once at load time, read from any thread afterwards.
#ifndef JNI_JAVA_VM_H_
#define JNI_JAVA_VM_H_

#include <jni.h>

namespace kj8_jni {

void SetJavaVm(JavaVM* vm);
// Null before the library was loaded by a JVM.
JavaVM* GetJavaVm();

}  // namespace kj8_jni

#endif  // JNI_JAVA_VM_H_
