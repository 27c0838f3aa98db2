// Fuzz target: the texture description reader over arbitrary text, bound to
// an API message as the textures product's defaults are (a header up to the
// first blank, then the description). Every input must end in an error code
// or definitions, never a crash; the seeds are descriptions as the test
// kit's textures products carry them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/engine_memory.h"
#include "libqeld/api/input_message.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/memory/memory_manager.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size > (1u << 20)) return 0;
  platform::android::LogCapture quiet(false);
  using libqeld::graphics::scene::TextureManager;
  TextureManager* manager = TextureManager::GetInstance();
  if (manager == nullptr || manager->Construct(nullptr) != libqeld::kErrNone) return 0;
  char* text = static_cast<char*>(libqeld::memory::MemoryManager::GetInstance()->Alloc(size + 1));
  if (text == nullptr) return 0;
  std::memcpy(text, data, size);
  text[size] = '\0';
  {
    libqeld::api::InputMessage message;
    message.Parse(text, static_cast<uint32_t>(size));
    manager->AddTextureResources(&message);
  }
  libqeld::memory::MemoryManager::GetInstance()->Free(text);
  TextureManager::DestroyInstance();
  return 0;
}
