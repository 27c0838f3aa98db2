// Fuzz target: road-shield libraries from arbitrary bytes. The input is
// opened as a shield library product (directly, past the archive seal, so
// the entries are reached), its reader built, every shield up to a bound
// read and each graphic deserialised with its text box looked up. Every
// damaged index or graphic must end in a result code, never a crash, an
// access outside the file or a leak. Seeds come from the test kit's
// ShieldLibBuilder.
#include <cstddef>
#include <cstdint>

#include "fuzz/product_input.h"
#include "libqeld/geometry/svg.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/resources/shield_lib_file.h"
#include "libqeld/resources/shieldlib_reader.h"
#include "platform/android/log_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::ProductInput::Start("shield_lib_fuzz");
  if (!started) return 0;
  fuzz::ProductInput::Scope input(data, size);
  if (!input.ok()) return 0;
  platform::android::LogCapture quiet(false);
  auto* file = new libqeld::resources::ShieldLibFile(1);
  if (file->Open(fuzz::ProductInput::Path(), libqeld::io::kFileModeReadBinary, 0) == libqeld::kErrNone) {
    auto* reader = new libqeld::resources::ShieldLibReader();
    if (reader->Construct(file) == libqeld::kErrNone) {
      const uint32_t last = reader->max_index() < 64 ? reader->max_index() : 64;
      for (uint32_t index = 0; index <= last; ++index) {
        libqeld::resources::ShieldInfo info;
        if (reader->GetShieldInfo(index, &info) != libqeld::kErrNone) continue;
        auto* svg = new libqeld::geometry::Svg();
        if (reader->LoadSvg(info, svg) == libqeld::kErrNone) svg->FindTextBox("TEXTBOX");
        delete svg;
      }
    }
    delete reader;
  }
  file->Release();
  return 0;
}
