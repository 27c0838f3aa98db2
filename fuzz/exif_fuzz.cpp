// Fuzz target of the EXIF reader: arbitrary bytes as a JPEG file (section
// reader, image information from its EXIF block, the comment reader on that
// block, and a new segment put in its place), and the same bytes as an EXIF
// segment on their own. No input may crash, leak or read outside the bytes.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/jpeg_exif/jpeg_exif.h"
#include "platform/qjzlog/qjzlog.h"
#include "trailmarkdb/exif_jpeg.h"
#include "trailmarkdb/log_tick.h"

namespace jpeg = platform::jpeg_exif;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    qjzlog_set_mask(Vasquil::kLogTag, 0);
    return true;
  }();
  (void)quiet;
  if (size > (1u << 20)) return 0;
  Bstrlib::CBString comment;
  Vasquil::CJpegExif::ReadComment(data, static_cast<unsigned>(size), &comment);
  jpeg::ImageInfo info;
  jpeg::ParseExifInfo(data, size, info);

  jpeg::JpegState state;
  if (!jpeg::ReadJpegBuffer(state, data, size, jpeg::kReadAll)) return 0;
  const jpeg::Section* exif = jpeg::FindSection(state, jpeg::kMarkerExif);
  if (exif != nullptr) {
    Vasquil::CJpegExif::ReadComment(exif->data.data(), static_cast<unsigned>(exif->data.size()), &comment);
  }
  std::vector<Vasquil::CJpegExif::ExifElement> elements = {
      {0x0131, jpeg::kFormatAscii, Vasquil::CJpegExif::EXIF_SOFTWARE, -1, false},
      {0x0002, jpeg::kFormatRational, "1/1,30/1,0/1000", 15, true},
      {0x9286, jpeg::kFormatAscii, Bstrlib::CBString("ASCII   ") + comment, comment.length() + 9, false},
  };
  char date_time[20] = "2000:01:01 00:00:00";
  if (state.image_info.date_time_tag_count > 0) {
    for (int i = 0; i < 19; ++i) date_time[i] = state.image_info.date_time[i];
  }
  std::vector<unsigned char> segment;
  if (Vasquil::CJpegExif::BuildExifSegment(elements, date_time, &segment)) {
    jpeg::RemoveSectionType(state, jpeg::kMarkerExif);
    if (jpeg::CreateSection(state, jpeg::kMarkerExif, segment) == nullptr) __builtin_trap();
    const jpeg::Section* rebuilt = jpeg::FindSection(state, jpeg::kMarkerExif);
    Bstrlib::CBString again;
    // What the builder wrote, the reader must find again.
    if (!Vasquil::CJpegExif::ReadComment(rebuilt->data.data(), static_cast<unsigned>(rebuilt->data.size()),
                                         &again)) {
      __builtin_trap();
    }
  }
  return 0;
}
