/*
 * Flattens a logger's settings and a list of fixes into one byte string. ProbeLoggerInput writes
 * the comment, then the two settings, then one record per fix, with no record count, so the order
 * and width of the writes are the whole format. The helpers shift bytes out low first, whatever
 * the host's byte order.
 */
#include "tools/testkit/nav/probe_logger_input.h"

#include <cstring>

namespace testkit {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>* out, float value) {
  uint32_t bits;
  // Copies the bits without converting the number, so NaN payloads survive; 1.0f goes out as 00 00
  // 80 3F.
  std::memcpy(&bits, &value, sizeof(bits));
  Put32(out, bits);
}

}  // namespace

std::vector<uint8_t> ProbeLoggerInput(const std::string& comment, int32_t max_file_size,
                                      int32_t interval_seconds,
                                      const std::vector<std::pair<uint32_t, libqeld::nav::LocationData>>& fixes) {
  std::vector<uint8_t> out;
  // The length has one byte, so 300 characters are cut to the first 255.
  const size_t length = comment.size() < 255 ? comment.size() : 255;
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), comment.begin(), comment.begin() + static_cast<long>(length));
  Put32(&out, static_cast<uint32_t>(max_file_size));
  Put32(&out, static_cast<uint32_t>(interval_seconds));
  for (const auto& entry : fixes) {
    const libqeld::nav::LocationData& fix = entry.second;
    Put32(&out, entry.first);
    Put32(&out, static_cast<uint32_t>(fix.x));
    Put32(&out, static_cast<uint32_t>(fix.y));
    PutFloat(&out, fix.horizontalAccuracy);
    PutFloat(&out, fix.altitude);
    PutFloat(&out, fix.verticalAccuracy);
    PutFloat(&out, fix.speed);
    PutFloat(&out, fix.courseOverGround);
    PutFloat(&out, fix.compassHeading);
    PutFloat(&out, fix.compassAccuracy);
    Put32(&out, static_cast<uint32_t>(fix.timestamp));
    Put32(&out, static_cast<uint32_t>(fix.timestamp >> 32));
  }
  return out;
}

}  // namespace testkit
