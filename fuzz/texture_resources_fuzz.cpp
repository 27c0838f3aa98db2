// Fuzz target: the texture manager taking a textures product from arbitrary
// bytes. The input is written to an in-memory file and opened twice: through
// the product factory (validation refuses nearly every mutated archive at
// its seal) and directly as a textures product, so the archive header, the
// defaults entry and its descriptions are reached. The manager then loads
// the resources the seeds name, which decodes their images out of the
// archive. Everything must end in a result code or a texture whose levels
// lie within its pixel block, never a crash, an out-of-bounds access or a
// leak. The seeds are products written by the test kit's textures product
// builder; the data cache lives for one input only (see product_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/base/error_type.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/textures_file.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

namespace {

using libqeld::kErrNone;
using libqeld::graphics::scene::Texture;
using libqeld::graphics::scene::TextureManager;

// The resource names the seeds describe.
const char *const kNames[] = {"arrow", "small", "a", "b", "empty"};

uint32_t Walk(const Texture *texture) {
  const Texture::Resource *resource = texture->GetResource();
  uint32_t sum = 0;
  for (uint32_t i = 0; i < resource->level_count; ++i) {
    const Texture::Level &level = resource->levels[i];
    for (uint32_t b = 0; b < level.size; ++b)
      sum += level.data[b];
  }
  return sum;
}

// A fresh manager takes `file` and loads every named resource from it.
void TakeProduct(libqeld::products::File *file) {
  TextureManager *manager = TextureManager::GetInstance();
  if (manager != nullptr && manager->Construct(nullptr) == kErrNone &&
      manager->Load(file) == kErrNone) {
    volatile uint32_t sink = 0;
    for (const char *name : kNames) {
      Texture *texture =
          manager->LoadFromResourceID(libutils::VornString<>(name));
      if (texture == nullptr)
        continue;
      sink = sink + Walk(texture) + texture->image_width;
      texture->Release();
    }
    (void)sink;
    manager->Unload(file);
  }
  TextureManager::DestroyInstance();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool started =
      fuzz::ProductInput::Start("texture_resources_fuzz");
  if (!started)
    return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok())
    return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);

  const libutils::VornString<> path(fuzz::ProductInput::Path());
  libqeld::products::File *product = nullptr;
  if (libqeld::products::File::Create(path, 1, &product) == kErrNone) {
    TakeProduct(product);
    product->Release();
  }
  auto *direct = new libqeld::resources::TexturesFile(2);
  if (direct->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary,
                   0) == kErrNone)
    TakeProduct(direct);
  direct->Release();
  return 0;
}
