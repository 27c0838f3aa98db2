// AptGenericPointReader: the generic part of an address-point product -
// the address entries ("features") and address formats of
// "aptgenericfeatures" (116) and the address points of "aptgenericpoints"
// (115).
//
// 116, byte-wise: value A, value B (multi-byte), the table offset (uint32
// LE); the formats: the largest format id L (multi-byte; 0xFFFFFFFF none),
// then formats 0 .. L, each a run of elements {tag byte (not 0), one byte
// not interpreted, text up to a NUL} ended by a 0 byte; at the table
// offset nine width bytes w0..w8, the feature count, x and y origin (uint32
// LE each), then from the next byte one entry per feature id 1 .. count,
// w0 + ... + w8 + 1 bits: lowest_id, parent_id, level, format_id,
// name_source, name_id, has_points (1 bit), points_offset, x, y (sign and
// magnitude), origin added to x and y.
// 115: value A, value B (multi-byte), eight group descriptors; a feature's
// points run from its points_offset to the next feature's, each one
// PointDecoder's point (generic rules) relative to the one before, the
// first relative to the feature. The points of the highest feature end at
// the end of the section.
//
// Hostile data: widths above 32, a format text above 255 bytes, formats
// reaching past the table offset and a point coded in no bits give
// kErrBadStream.
//
// Owns its streams, coders and formats; the file belongs to the caller and
// must outlive it. One thread at a time.
#ifndef LIBQELD_MAP_APT_GENERIC_POINT_READER_H_
#define LIBQELD_MAP_APT_GENERIC_POINT_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/apt/apt_struct.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/point_decoder.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

// One element of an address format: the level it shows, its text, and
// whether it follows an earlier element of its format.
struct AptAddressFormat : public libcommon::base::Base<> {
  virtual ~AptAddressFormat() = default;
  uint32_t tag = 0;
  libutils::VornString<> text;
  bool follows = false;
};

// An element as handed to the formatter: `value` is left empty for it.
struct AptAddressFormatEntry : public libcommon::base::Base<> {
  virtual ~AptAddressFormatEntry() = default;
  libutils::VornString<> value;
  libutils::VornString<> text;
  bool follows = false;
  uint32_t tag = 0;
};

using AptAddressFormatList = AutoReleasePointerList<AptAddressFormat>;
using AptAddressFormatEntryList = AutoReleasePointerList<AptAddressFormatEntry>;

struct FeatureAddressEntry {
  uint32_t lowest_id = 0;
  uint32_t parent_id = 0;
  uint32_t level = 0;
  uint32_t format_id = 0;
  uint32_t name_source = 0;
  uint32_t name_id = 0;
  bool has_points = false;
  uint32_t points_offset = 0;
  int32_t x = 0;
  int32_t y = 0;
};

class AptGenericPointReader : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kWidthCount = 9;
  static constexpr uint32_t kMaxFormatText = 255;
  static constexpr uint32_t kNoFormats = 0xFFFFFFFFu;
  // Name sources of a feature.
  static constexpr uint32_t kNameOwn = 0;
  static constexpr uint32_t kNameArea = 1;
  static constexpr uint32_t kNameStreet = 2;
  static constexpr uint32_t kNamePostalCode = 3;

  AptGenericPointReader();
  virtual ~AptGenericPointReader();
  AptGenericPointReader(const AptGenericPointReader&) = delete;
  AptGenericPointReader& operator=(const AptGenericPointReader&) = delete;

  // kErrNoMemory without a file; kErrNotFound (no error line) without the
  // generic part; section, codebook and header codes.
  virtual ErrorType Construct(apt::File* file);
  // kErrNotFound (no error line) for id 0 or above the feature count.
  ErrorType GetFeatureAddressEntry(uint32_t id, FeatureAddressEntry* entry);
  // Appends the feature's address points (index 0, 1, ...) to `holder`.
  ErrorType GetAPTs(uint32_t id, apt::APTHolder* holder);
  // The position and access point of the feature's point `index`; the
  // feature's position (access untouched) when it has no points; nothing
  // written when `index` is past its points.
  ErrorType GetAPTLocation(uint32_t id, uint32_t index, units::Point2D* position, units::Point2D* access);
  // The elements of format `format_id` (the list emptied first);
  // kErrNotFound (no error line) for an unknown id.
  ErrorType GetAddressFormat(uint32_t format_id, AptAddressFormatEntryList* out);

  uint32_t GetFeatureCount() const { return featureCount_; }
  uint32_t GetFormatCount() const { return formats_.Zero() != nullptr ? formats_.Count() : 0; }

 private:
  ErrorType LoadAddressFormat(uint32_t table_offset);
  // The bit range of the feature's points; *has false without points.
  ErrorType PointRange(uint32_t id, FeatureAddressEntry* entry, uint64_t* end, bool* has);
  // Calls `visit(index, bits before)` after every point of the range.
  template <class Read>
  ErrorType WalkPoints(uint64_t end, Read read);

  io::IStreamInterface* featureStream_ = nullptr;
  io::BitIStreamAdapter* featureBits_ = nullptr;
  uint8_t widths_[kWidthCount] = {};
  uint32_t featureCount_ = 0;
  int32_t originX_ = 0;
  int32_t originY_ = 0;
  uint32_t entryWidth_ = 0;
  uint64_t firstEntry_ = 0;
  AutoReleasePointerList<AptAddressFormatList> formats_;
  io::IStreamInterface* pointStream_ = nullptr;
  io::BitIStreamAdapter* pointBits_ = nullptr;
  apt::File* file_ = nullptr;
  uint32_t valueA_ = 0;
  uint32_t valueB_ = 0;
  apt::PointDecoder points_;
  uint64_t pointSectionBits_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_GENERIC_POINT_READER_H_
