/*
 * Releases the process's file writer first, then the engine allocations of its sound context.
 */
#include "jni/native_layer.h"

#include "src/sound_manager/sound_context.h"
#include "src/util/file_operations.h"

namespace kj8_jni {

void ReleaseNativeLayerAllocations() {
  kj8::util::ReleaseFileWriter();
  kj8::sound_manager::SoundContext::ProcessContext()->ReleaseEngineAllocations();
}

}  // namespace kj8_jni
