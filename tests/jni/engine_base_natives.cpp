// qeld.testing.EngineBase: starts and stops the parts of the engine that the
// application's natives need without a whole engine start (the platform
// layer, the trace registry, the memory manager), so JVM tests can run them
// against the same objects the deliverable is made of.
#include "engine_base_natives.h"
#include "jni/native_layer.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_init.h"

namespace engine_base_jni {
namespace EngineBase {

jboolean start(JNIEnv*, jclass, jint megabytes) {
  if (megabytes <= 0 || OsalInitialize() != 1) return JNI_FALSE;
  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  if (trace == nullptr || trace->Construct() != libqeld::kErrNone) return JNI_FALSE;
  return libqeld::memory::MemoryManager::GetInstance()->Construct(static_cast<uint32_t>(megabytes), 1024) ==
                 libqeld::kErrNone
             ? JNI_TRUE
             : JNI_FALSE;
}

void stop(JNIEnv*, jclass) {
  kj8_jni::ReleaseNativeLayerAllocations();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
}

}  // namespace EngineBase
}  // namespace engine_base_jni
