// Fuzz target: the PVR container loaders over arbitrary bytes, from memory
// (with the input's length) and from a stream over the same bytes. Every
// input must end in an error code or a texture whose levels lie within its
// pixel block; the seeds are containers written by the test kit.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine_memory.h"
#include "libqeld/graphics/scene/texture.h"
#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using libqeld::graphics::scene::Texture;

// Touches every byte of every level, so a level outside the block shows.
uint32_t Walk(const Texture* texture) {
  const Texture::Resource* resource = texture->GetResource();
  uint32_t sum = 0;
  for (uint32_t i = 0; i < resource->level_count; ++i) {
    const Texture::Level& level = resource->levels[i];
    for (uint32_t b = 0; b < level.size; ++b) sum += level.data[b];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size > 0xFFFFFFFFu) return 0;
  platform::android::LogCapture quiet(false);
  const uint32_t length = static_cast<uint32_t>(size);
  volatile uint32_t sink = 0;

  Texture* from_memory = new Texture();
  if (from_memory != nullptr && from_memory->Construct() == kErrNone &&
      from_memory->LoadPVRTCFromMemory(data, length) == kErrNone) {
    sink = sink + Walk(from_memory);
  }
  if (from_memory != nullptr) from_memory->Release();

  libqeld::io::MemoryIStream stream;
  if (size > 0 && stream.Construct(data, length) == kErrNone) {
    Texture* from_stream = new Texture();
    if (from_stream != nullptr && from_stream->Construct() == kErrNone && from_stream->LoadPVRTC(&stream) == kErrNone) {
      sink = sink + Walk(from_stream);
    }
    if (from_stream != nullptr) from_stream->Release();
  }
  (void)sink;
  return 0;
}
