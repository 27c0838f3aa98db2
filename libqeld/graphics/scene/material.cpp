/*
 * Writes a material to a stream as six 32-bit values, reads it back, and compares two materials.
 * Both directions go through a StandardCoder in the same order, colours first and then the two
 * floats, so a change on one side needs the same change on the other. After an error the remaining
 * steps are skipped.
 */
#include "libqeld/graphics/scene/material.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {
// Widening before the shift keeps a red of 128 or more out of the sign bit of an int. Example:
// {51, 51, 51, 255} packs to 0x333333FF.
uint32_t Pack(const Color& c) {
  return static_cast<uint32_t>(c.red) << 24 | static_cast<uint32_t>(c.green) << 16 |
         static_cast<uint32_t>(c.blue) << 8 | c.alpha;
}
Color Unpack(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
// Keeps the float's bit pattern; a numeric conversion would turn 25.6 into 25.
uint32_t Bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}
}  // namespace

ErrorType Material<float>::Serialize(io::OStreamInterface* out) {
  io::StandardCoder coder(out);
  ErrorType error_ck = kErrNone;
  for (int i = 0; i < kColorCount && error_ck == kErrNone; ++i) error_ck = coder.Encode(Pack(colors_[i]));
  if (error_ck == kErrNone) error_ck = coder.Encode(Bits(first_));
  if (error_ck == kErrNone) error_ck = coder.Encode(Bits(second_));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Material<float>::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder coder(in);
  ErrorType error_ck = kErrNone;
  for (int i = 0; i < kColorCount && error_ck == kErrNone; ++i) {
    uint32_t packed = 0;
    error_ck = coder.Decode(&packed);
    // Colours decoded before a failure keep their new values.
    if (error_ck == kErrNone) colors_[i] = Unpack(packed);
  }
  float value = 0;
  if (error_ck == kErrNone) error_ck = coder.Decode(&value);
  if (error_ck == kErrNone) first_ = value;
  if (error_ck == kErrNone) error_ck = coder.Decode(&value);
  if (error_ck == kErrNone) second_ = value;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The stored place is not compared, so equal materials from different offsets match.
bool Material<float>::operator==(const Material& other) const {
  for (int i = 0; i < kColorCount; ++i) {
    if (colors_[i] != other.colors_[i]) return false;
  }
  return first_ == other.first_ && second_ == other.second_;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
