// PointDecoder: the address-point coding that the standard part and the
// generic part of an address-point product share - the flags, position
// offsets, type, running numbers and house-number text of one address
// point, then its points. The two parts differ only in the rules of the
// points (PointRules), so both readers decode through one object.
//
// One address point, at the adapter's position:
//   flags         one symbol of the flags coder (16 bits);
//   dx, dy        signed multi-bit values (groups 1 and 2), added to the
//                 base the caller gives;
//   type          one symbol of the type coder; 1 to 13, else
//                 kErrGeocodingNotFound;
//   numbers       R1 (and R2 for types 7, 10, 13): a signed step (groups 7
//                 and 8) when the type equals the previous one, else an
//                 absolute value (groups 5 and 6); 32-bit wrap;
//   text          types 2-6, 8, 9, 11, 12: text-coder symbols up to a NUL,
//                 at most 512 with the NUL (kErrOverflow);
//   extra points  (dx, dy) in groups 3 and 4 relative to the address
//                 point, each followed by a continuation bit when flags bit
//                 3 is set, else exactly one.
// Standard rules: bit 4 - no points; else flags & 9 == 1 - the position
// only; else the position first when bit 0 is set, then extra points.
// Generic rules: bit 4 - the position only; else flags & 9 == 1 - no
// points; else as the standard rules.
//
// The coders and groups belong to the decoder; the adapter to its owner.
// One thread at a time.
#ifndef LIBQELD_MAP_APT_POINT_DECODER_H_
#define LIBQELD_MAP_APT_POINT_DECODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/apt/apt_struct.h"
#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {
namespace apt {

// A field of `width` bits (at most 32; 0 reads nothing and gives 0) at the
// adapter's position.
inline ErrorType ReadBitField(io::BitIStreamAdapter* bits, uint8_t width, uint32_t* value) {
  *value = 0;
  if (width == 0) return kErrNone;
  return bits->ReadBits(value, width);
}

// a + b with 32-bit wrap-around instead of signed overflow.
inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

class PointDecoder {
 public:
  using ByteCoder = compression::HuffmanCoder<uint8_t, io::StandardCoder>;
  using FlagsCoder = compression::HuffmanCoder<uint16_t, io::StandardCoder>;
  using TextCoder = compression::HuffmanCoder<char, io::StandardCoder>;

  enum class PointRules { kStandard, kGeneric };
  static constexpr uint32_t kGroupCount = 8;
  // Text symbols a house number may take, its NUL included.
  static constexpr uint32_t kMaxTextSymbols = 512;

  // The running state of one group (standard) or one feature (generic).
  struct Run {
    uint32_t previousType = 0;  // 0: none yet
    uint32_t r1 = 0;
    uint32_t r2 = 0;
  };

  explicit PointDecoder(PointRules rules) : rules_(rules) {}
  PointDecoder(const PointDecoder&) = delete;
  PointDecoder& operator=(const PointDecoder&) = delete;

  // The three codebooks from the file's sections.
  ErrorType LoadCodebooks(BaseMapFile* file, int32_t flags_section, int32_t type_section, int32_t text_section);
  // The eight group descriptors at the adapter's position.
  ErrorType ReadGroups(io::BitIStreamAdapter* bits);
  void SetStream(io::BitIStreamAdapter* bits) { bits_ = bits; }

  // One address point relative to `base` into `record` (its points list
  // emptied first; with `discard` points are read and dropped). The type,
  // numbers and text fields of `record` change only as its type says.
  ErrorType ReadPoint(const units::Point2D& base, bool discard, Run* run, APTStruct* record);
  // The same without a record: the position and, when it has one, the
  // access point (its first point).
  ErrorType SkipPoint(const units::Point2D& base, Run* run, units::Point2D* position, units::Point2D* access,
                      bool* has_access);
  // Type, numbers and text (the part between the offsets and the points).
  ErrorType ReadParsedAPT(Run* run, APTStruct* record);
  // Text symbols up to the NUL; kErrOverflow after 512 without one.
  ErrorType GetString(libutils::VornString<>* text);

 private:
  ErrorType ReadOffset(uint32_t x_group, uint32_t y_group, int32_t* dx, int32_t* dy);
  // Reads the points after the type part; calls `take` for each point
  // (null: dropped).
  template <class Take>
  ErrorType ReadPoints(uint16_t flags, const units::Point2D& position, Take take);

  const PointRules rules_;
  io::BitIStreamAdapter* bits_ = nullptr;
  io::MultiBitGroup groups_[kGroupCount];
  FlagsCoder flagsCoder_;
  ByteCoder typeCoder_;
  TextCoder textCoder_;
};

}  // namespace apt
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_APT_POINT_DECODER_H_
