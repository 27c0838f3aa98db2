/*
 * Turns dotted version texts into numbers. IsVersionLower splits both texts with SplitVersion and
 * decides at the first part that differs, while ReadMajorMinor makes its own single pass and
 * returns a double.
 */
#include "brevant/portable/version.h"

#include <vector>

namespace brevant {

namespace {

std::vector<uint32_t> SplitVersion(const std::string& text) {
  std::vector<uint32_t> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('.', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      uint64_t value = 0;
      for (size_t i = start; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Clamping after each digit keeps the value at 4294967295 or less, so the next
        // multiplication by 10 fits in 64 bits however many digits follow.
        if (value > UINT32_MAX) value = UINT32_MAX;
      }
      parts.push_back(static_cast<uint32_t>(value));
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool IsVersionLower(const std::string& a, const std::string& b) {
  std::vector<uint32_t> left = SplitVersion(a);
  std::vector<uint32_t> right = SplitVersion(b);
  size_t count = left.size() > right.size() ? left.size() : right.size();
  for (size_t i = 0; i < count; ++i) {
    uint32_t x = i < left.size() ? left[i] : 0;
    uint32_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

double ReadMajorMinor(const std::string& text) {
  size_t i = 0;
  double major = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && major < 1e9) {
    major = major * 10 + (text[i++] - '0');
  }
  if (i == 0) return 0;
  double minor = 0;
  double scale = 1;
  if (i < text.size() && text[i] == '.') {
    // The digits after the dot are read as a decimal fraction, not as a number of their own:
    // "11.10" gives 11 + 0.1 + 0, about 11.1, which is below "11.9".
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && scale > 1e-9; ++i) {
      scale /= 10;
      minor += (text[i] - '0') * scale;
    }
  }
  return major + minor;
}

}  // namespace brevant
