#include "jni/native_layer.h"

#include "src/util/file_operations.h"

namespace kj8_jni {

void ReleaseNativeLayerAllocations() { kj8::util::ReleaseFileWriter(); }

}  // namespace kj8_jni
