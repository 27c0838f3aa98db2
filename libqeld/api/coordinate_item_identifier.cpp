/*
 * Reads, writes, compares and converts a coordinate held as two float degrees. Reading and writing
 * handle longitude before latitude through one pair of helpers, which differ only in the letters
 * passed in. Text and comparison both work in whole millionths, so two coordinates that write
 * alike also compare equal.
 */
#include "libqeld/api/coordinate_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// Degrees in millionths, cut toward zero (as the token and the comparison
// take them).
int64_t Millionths(float degrees) { return static_cast<int64_t>(static_cast<double>(degrees) * 1000000.0); }

// The letter alone selects the sign: "W13500000" gives -13.5, and "E13500000" gives 13.5. On
// failure *degrees is left untouched.
ErrorType ReadHalf(InputMessage* in, char positive, char negative, float* degrees) {
  char letter = 0;
  ErrorType error_ck = ItemIdentifier::ReadLetter(in, &letter);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A wrong hemisphere letter is refused without a line.
  if (letter != positive && letter != negative) return kErrArgument;
  int64_t value = 0;
  error_ck = in->ReadInt64(&value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Negated as a double: the wrapped decimal may be INT64_MIN, whose
  // negation has no int64.
  double millionths = static_cast<double>(value);
  if (letter == negative) millionths = -millionths;
  *degrees = static_cast<float>(millionths / 1000000.0);
  return kErrNone;
}

// The letter follows the cut value, not the float, so -0.0000004 becomes 0 and is written as "E0"
// rather than "W0". The digits carry no sign.
ErrorType WriteHalf(OutputText* out, char positive, char negative, float degrees) {
  const int64_t value = Millionths(degrees);
  ErrorType error_ck = ItemIdentifier::Put(out->PutChar(value < 0 ? negative : positive));
  if (error_ck == kErrNone) error_ck = ItemIdentifier::Put(out->PutUint64(static_cast<uint64_t>(value < 0 ? -value : value)));
  return error_ck;
}

}  // namespace

// Longitude is stored as soon as it is read, so a bad latitude leaves the new longitude beside the
// old latitude.
ErrorType CoordinateItemIdentifier::Read(InputMessage* in) {
  float longitude = 0;
  float latitude = 0;
  ErrorType error_ck = ReadHalf(in, 'E', 'W', &longitude);
  if (error_ck == kErrNone) longitude_ = longitude;
  if (error_ck == kErrNone) error_ck = ReadHalf(in, 'N', 'S', &latitude);
  if (error_ck == kErrNone) latitude_ = latitude;
  return error_ck;
}

ErrorType CoordinateItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = ItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = WriteHalf(out, 'E', 'W', longitude_);
  if (error_ck == kErrNone) error_ck = WriteHalf(out, 'N', 'S', latitude_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t CoordinateItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t generic = GenericMapItemIdentifier::Compare(a, b);
  const auto* ca = dynamic_cast<const CoordinateItemIdentifier*>(&a);
  const auto* cb = dynamic_cast<const CoordinateItemIdentifier*>(&b);
  if (generic != 0 || ca == nullptr || cb == nullptr) return generic;
  const int64_t values[4] = {Millionths(ca->longitude_), Millionths(cb->longitude_), Millionths(ca->latitude_),
                             Millionths(cb->latitude_)};
  // Each step compares one pair, a against b: longitude at 0 and 1, then latitude at 2 and 3.
  // Latitude counts only when the longitudes match.
  for (int i = 0; i < 4; i += 2) {
    if (values[i] != values[i + 1]) return values[i] > values[i + 1] ? 1 : -1;
  }
  return 0;
}

ErrorType CoordinateItemIdentifier::GetMapPoint(map::units::Point2D* point) const {
  const map::WgsPoint2D wgs = {longitude_, latitude_};
  ErrorType error_ck = map::units::Convert(wgs, point);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
