// Fuzz target: MaterialManager::Load over arbitrary bytes. The first byte
// picks up to eight offsets (from the following bytes) to load from one
// stream; every load must give a material or null, never a crash, and every
// material handed out is given back so the manager ends empty.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine_memory.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/graphics/scene/material_manager.h"
#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size < 2 || size > 0xFFFFFFFFu) return 0;
  platform::android::LogCapture quiet(false);
  libqeld::io::MemoryIStream stream;
  if (stream.Construct(data, static_cast<uint32_t>(size)) != libqeld::kErrNone) return 0;
  libqeld::graphics::scene::MaterialManager manager;
  if (manager.Construct() != libqeld::kErrNone) return 0;
  libqeld::graphics::scene::Material<float>* loaded[8] = {};
  const size_t loads = data[0] % 8 + 1;
  for (size_t i = 0; i < loads; ++i) {
    const uint32_t offset = data[1 + i % (size - 1)];
    loaded[i] = manager.Load(&stream, offset);
  }
  for (size_t i = 0; i < loads; ++i) {
    if (loaded[i] != nullptr) manager.Release(loaded[i]);
  }
  QELD_ASSERT_FATAL(manager.GetCount() == 0, "materials left in the manager");
  return 0;
}
