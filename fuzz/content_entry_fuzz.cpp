// Fuzz target: buildings and landmarks products as the test kit's builders
// write them, with one entry replaced by the input (see content_entry.h), so
// that mutations reach the leaves past the archive's seal. The product is
// created through the factory and every building and landmark of every leaf
// is read (no graphics). Everything must end in a result code, never a
// crash, an out-of-bounds access or a leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/content_entry.h"
#include "fuzz/content_readers.h"
#include "fuzz/product_input.h"
#include "libqeld/products/file.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("content_entry_fuzz");
  if (!started) return 0;
  testkit::ProductBuilder product("", "");
  if (!fuzz::ContentEntryProduct(data, size, &product)) return 0;
  const std::vector<uint8_t> archive = product.Build();
  fuzz::ProductInput::Scope input(archive.data(), archive.size());
  if (!input.ok()) return 0;
  platform::android::LogCapture quiet(false);

  const libutils::VornString<> path(fuzz::ProductInput::Path());
  libqeld::products::File* file = nullptr;
  if (libqeld::products::File::Create(path, 1, &file) != libqeld::kErrNone) return 0;
  if (auto* buildings = dynamic_cast<libqeld::map::buildings::File*>(file)) fuzz::ReadBuildings(buildings);
  if (auto* landmarks = dynamic_cast<libqeld::map::landmarks::File*>(file)) fuzz::ReadLandmarks(landmarks);
  file->Release();
  return 0;
}
