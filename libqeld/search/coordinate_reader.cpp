#include "libqeld/search/coordinate_reader.h"

#include <cstring>

namespace libqeld {
namespace search {

namespace {

// The bytes the leading skip stops at: digits, hemisphere letters, signs,
// the apostrophe, the point, and the bytes of the UTF-8 forms of the
// ordinal and degree signs, the right single quote and the acute accent.
bool StopsSkip(uint8_t byte) {
  static const char kStops[] = "1234567890WwEeNnSs+-'.\xC2\xBA\xB0\xE2\x80\x99\xB4";
  return byte != 0 && std::strchr(kStops, byte) != nullptr;
}

enum CoordinateStage { kDegrees = 0, kMinutes = 1, kSeconds = 2, kAfterSeconds = 3 };

// Twenty fraction digits are more than a double resolves.
constexpr double kFractionScaleLimit = 1e20;

}  // namespace

bool ReadCoordinateComponent(const libutils::VornString<>& text, int32_t* end_position, float* value,
                             uint8_t* axis) {
  *axis = kAxisNone;
  if (text.GetCharacterCount() == 0) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.GetText());
  const uint32_t length = text.GetByteLength();
  uint32_t at = 0;
  while (at < length && !StopsSkip(bytes[at])) ++at;

  int stage = kDegrees;
  bool have_number = false;
  bool minus = false;
  int hemisphere = 1;
  double sum = 0;
  libutils::VornString<>::Iterator cursor(&text, at, 0);
  while (cursor.GetBytePosition() < length) {
    uint32_t size = 0;
    const uint32_t c = cursor.GetCharacter(&size);
    if (c == 0 || size == 0) break;
    bool stop = false;
    switch (c) {
      case ' ':
        break;
      case '+':
      case '-':
        if (stage != kDegrees || have_number) {
          stop = true;
        } else if (c == '-') {
          minus = true;
        }
        break;
      case 0x00B0:
      case 0x00BA:
        if (stage != kDegrees) {
          stop = true;
        } else {
          stage = kMinutes;
        }
        break;
      case '\'':
      case 0x00B4:
      case 0x2019:
      case 0x2032:
        if (stage > kMinutes) {
          stop = true;
        } else {
          stage = kSeconds;
        }
        break;
      case '"':
      case 0x2033:
        if (stage > kSeconds) {
          stop = true;
        } else {
          stage = kAfterSeconds;
        }
        break;
      case 'E':
      case 'e':
      case 'W':
      case 'w':
      case 'N':
      case 'n':
      case 'S':
      case 's': {
        const bool longitude = c == 'E' || c == 'e' || c == 'W' || c == 'w';
        const uint8_t mine = longitude ? kAxisLongitude : kAxisLatitude;
        if (*axis == mine) return false;
        if (*axis != kAxisNone) {
          stop = true;
          break;
        }
        *axis = mine;
        hemisphere = (c == 'W' || c == 'w' || c == 'S' || c == 's') ? -1 : 1;
        cursor = libutils::VornString<>::Iterator(&text, cursor.GetBytePosition() + size, 0);
        size = 0;
        if (have_number) stop = true;
        break;
      }
      default:
        // An overlong encoding of a digit is no digit: the number is read
        // from the bytes, so the byte itself must be the digit.
        if (c >= '0' && c <= '9' && bytes[cursor.GetBytePosition()] == c) {
          if (stage == kAfterSeconds || (have_number && stage == kDegrees)) {
            stop = true;
            break;
          }
          // Integer and fraction digits are summed in double. Fraction
          // digits past what a double can hold add nothing and are skipped:
          // summed, a few hundred of them would take the fraction and its
          // scale to infinity and their quotient to NaN.
          uint32_t position = cursor.GetBytePosition();
          double number = 0;
          while (position < length && bytes[position] >= '0' && bytes[position] <= '9') {
            number = number * 10 + (bytes[position++] - '0');
          }
          if (position < length && bytes[position] == '.') {
            ++position;
            double fraction = 0;
            double scale = 1;
            while (position < length && bytes[position] >= '0' && bytes[position] <= '9') {
              if (scale < kFractionScaleLimit) {
                fraction = fraction * 10 + (bytes[position] - '0');
                scale *= 10;
              }
              ++position;
            }
            number += fraction / scale;
          }
          if (stage == kDegrees) {
            sum = number;
          } else if (stage == kMinutes) {
            sum += number / 60;
          } else {
            sum += number / 3600;
            stage = kSeconds;
          }
          have_number = true;
          cursor = libutils::VornString<>::Iterator(&text, position, 0);
          size = 0;
        } else {
          stop = true;
        }
        break;
    }
    if (stop) break;
    if (size != 0) cursor = libutils::VornString<>::Iterator(&text, cursor.GetBytePosition() + size, 0);
  }
  if (!have_number) return false;
  double result = minus ? -sum : sum;
  if (hemisphere < 0 && result > 0) result = -result;
  *value = static_cast<float>(result);
  *end_position = static_cast<int32_t>(cursor.GetBytePosition());
  return true;
}

}  // namespace search
}  // namespace libqeld
