// ShieldLibReader: reads the road-shield library - the colours of each
// shield number and, when it has one, its vector graphic with the "TEXTBOX"
// the number is written into.
//
// "shieldlib.idx" (little-endian): a header word (kept, not interpreted),
// maxIndex, recordSize (at least 18), then maxIndex + 1 records of
// recordSize bytes. A record's first 18 bytes: firstCode (u8), secondCode
// (u8), fillColor, textColor, borderColor (each a u32 0xRRGGBBAA), svgOffset
// (i32: the graphic's offset in "shieldlib.data", -1 for none); the rest of
// the record is skipped. Offsets are formed in 64 bits and checked against
// the entries, so a damaged index cannot send a read elsewhere.
//
// Owner: the names layer, one per registered library; it reads through the
// product's shared stream, so one thread at a time and the product stays
// open while the reader lives.
#ifndef LIBQELD_RESOURCES_SHIELDLIB_READER_H_
#define LIBQELD_RESOURCES_SHIELDLIB_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/graphics/color.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace geometry {
class Svg;
}  // namespace geometry

namespace resources {

class ShieldLibFile;

struct ShieldInfo {
  uint32_t index = 0;
  uint8_t firstCode = 0;
  graphics::Color fillColor = {0, 0, 0, 0};
  graphics::Color textColor = {0, 0, 0, 0};
  graphics::Color borderColor = {0, 0, 0, 0};
  uint8_t secondCode = 0;
  int32_t svgOffset = -1;
};

class ShieldLibReader : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kMinimumRecordSize = 18;

  ShieldLibReader() = default;
  ~ShieldLibReader() = default;
  ShieldLibReader(const ShieldLibReader&) = delete;
  ShieldLibReader& operator=(const ShieldLibReader&) = delete;

  // kErrArgument for null; the entry lookups' and reads' codes;
  // kErrBadStream for a record size below 18.
  ErrorType Construct(ShieldLibFile* file);
  // kErrNotFound above maxIndex; kErrInvalidSize for a record outside the
  // index entry; kErrBadStream for an svgOffset below -1.
  ErrorType GetShieldInfo(uint32_t index, ShieldInfo* info);
  // kErrNotFound without a graphic; kErrInvalidSize for an offset outside
  // "shieldlib.data"; else the graphic's Deserialize.
  ErrorType LoadSvg(const ShieldInfo& info, geometry::Svg* svg);

  uint32_t header() const { return header_; }
  uint32_t max_index() const { return maxIndex_; }
  uint32_t record_size() const { return recordSize_; }
  int64_t records_offset() const { return recordsOffset_; }

 private:
  ErrorType ReadWords(uint64_t offset, uint32_t* words, uint32_t count);

  ShieldLibFile* file_ = nullptr;
  int64_t recordsOffset_ = -1;
  int64_t dataOffset_ = -1;
  uint32_t header_ = 0;
  uint32_t recordSize_ = 0;
  uint32_t maxIndex_ = 0;
  uint64_t indexEnd_ = 0;
  uint32_t dataSize_ = 0;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_SHIELDLIB_READER_H_
