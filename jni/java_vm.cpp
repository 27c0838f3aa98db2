/*
 * An atomic pointer, null until stored, lets threads read it without a lock.
 */
#include "jni/java_vm.h"

#include <atomic>

namespace kj8_jni {
namespace {

std::atomic<JavaVM*> g_java_vm{nullptr};

}  // namespace

void SetJavaVm(JavaVM* vm) { g_java_vm.store(vm); }

JavaVM* GetJavaVm() { return g_java_vm.load(); }

}  // namespace kj8_jni
