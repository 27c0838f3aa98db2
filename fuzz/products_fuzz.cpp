// Fuzz target: opening a map product from arbitrary bytes. The input is
// written to an in-memory file (the engine opens products by path), then
// validated and created through the factory, and opened directly as the
// classes that look their sections up (validation refuses nearly every
// mutated archive at its seal, so the direct opens reach the header and the
// section table). Every section a product locates is read a little through
// both stream forms. Everything must end in a result code, never a crash, an
// out-of-bounds access or a leak. The seeds are products written by the test
// kit.
// The data cache lives for one input only (see product_input.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/base/error_type.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/poi_file.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::BaseMapFile;

void ReadALittle(libqeld::io::IStreamInterface* stream) {
  uint8_t buffer[32];
  uint32_t read = 0;
  stream->ReadBytes(buffer, sizeof(buffer), &read);
  uint32_t size = 0;
  if (stream->Size(&size) == kErrNone && size > 0) {
    stream->Seek(size - 1);
    stream->ReadByte(buffer);
  }
}

// Reads from every section the file located, through both stream forms.
void ReadSections(BaseMapFile* file) {
  for (int32_t id = 0; id < BaseMapFile::kSectionCount; ++id) {
    if (file->GetSectionOffset(id) == BaseMapFile::kNoSection) continue;
    libqeld::io::IStreamInterface* cached = nullptr;
    if (file->StreamFactory(&cached, id) == kErrNone) ReadALittle(cached);
    delete cached;
    libqeld::io::FileIStream* own = nullptr;
    if (file->StreamFactory(&own, id) == kErrNone) ReadALittle(own);
    delete own;
  }
}

// Opens the input as `file` (bypassing validation) and reads its sections.
void OpenDirectly(BaseMapFile* file) {
  if (file == nullptr) return;
  if (file->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary, 0) == kErrNone) ReadSections(file);
  file->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("products_fuzz");
  if (!started) return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok()) return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);

  const libutils::VornString<> path(fuzz::ProductInput::Path());
  int32_t type = 0;
  libqeld::products::File::ValidateProductAndGetType(path, &type);
  libqeld::products::File* product = nullptr;
  if (libqeld::products::File::Create(path, 1, &product) == kErrNone) {
    if (BaseMapFile* map_file = dynamic_cast<BaseMapFile*>(product)) ReadSections(map_file);
    product->Release();
  }

  OpenDirectly(new libqeld::map::apt::File(2));
  OpenDirectly(new libqeld::map::pois::File(3));
  OpenDirectly(new libqeld::resources::PoiFile(4));
  OpenDirectly(new libqeld::map::MapFile(5));
  return 0;
}
