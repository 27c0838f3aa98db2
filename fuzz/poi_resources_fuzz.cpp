// Fuzz target: point-of-interest resources products from arbitrary bytes,
// as far as they are read today: the product opened directly (past the
// archive seal) and its address formats read into a formats map. Counts,
// offsets and string lengths of the section are hostile: every input must
// end in a result code, never a crash, an access outside the section or a
// leak. Seeds are products with "address_formats" sections written by the
// test kit's AddressFormatsWriter.
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/resources/address_format_reader.h"
#include "libqeld/resources/poi_file.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("poi_resources_fuzz");
  if (!started) return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok()) return 0;
  platform::android::LogCapture quiet(false);
  auto* file = new libqeld::resources::PoiFile(1);
  if (file->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone) {
    auto* reader = new libqeld::resources::AddressFormatReader();
    auto* formats = new libqeld::resources::CountryFormatsMap();
    if (reader->Construct(file) == libqeld::kErrNone) reader->GetAllFormats(formats);
    delete formats;
    delete reader;
  }
  file->Release();
  return 0;
}
