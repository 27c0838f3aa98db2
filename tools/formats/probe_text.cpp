/*
 * Converts location fixes to semicolon-separated text and back, and unpacks such text from
 * concatenated zlib streams. Writing turns map units into degrees and speed into km/h; parsing
 * reverses both, so the two must keep the same field order and factors. Parsing drops a bad line
 * and counts it, while unpacking stops at the first bad stream. Compressed input goes through
 * InflateProbeStreams first, and its text is then given to ParseProbeText.
 */
#include "tools/formats/probe_text.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "libqeld/map/units.h"

namespace formats {

namespace {

// The largest text the streams of a probe file may hold.
constexpr size_t kMaxProbeText = 64u << 20;

// Accepts a field only if strtod consumes all of it and the value is finite and in range. Empty
// fields fail, so a required column cannot be left blank.
bool ParseDouble(const std::string& field, double* out) {
  if (field.empty() || field.size() > 64) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(field.c_str(), &end);
  if (end != field.c_str() + field.size() || errno != 0 || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Signs are refused up front because strtoull accepts a minus and wraps the value. Twenty digits
// are enough for the largest 64-bit number.
bool ParseUnsigned(const std::string& field, uint64_t* out) {
  if (field.empty() || field.size() > 20 || field[0] == '-' || field[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(field.c_str(), &end, 10);
  if (end != field.c_str() + field.size() || errno != 0) return false;
  *out = v;
  return true;
}

}  // namespace

std::string ProbeText(const std::string& comment, const std::vector<libqeld::nav::LocationData>& fixes) {
  std::string text = ";" + comment + "\n" +
                     "fix;routing_mode;latitude;longitude;snap_latitude;snap_longitude;altitude;"
                     "course_over_ground;speed;hdop;number_of_satelites;compass_heading;compass_accuracy;"
                     "timestamp\n";
  for (const libqeld::nav::LocationData& fix : fixes) {
    // Map units to the metres the conversion takes, about 1.194 per unit.
    const float scale = 40075016.0f / 33554432.0f;
    libqeld::map::WgsPoint2D wgs{};
    libqeld::map::units::ConvertMercatorMetersToWgs(static_cast<float>(fix.x) * scale,
                                                    static_cast<float>(fix.y) * scale, &wgs);
    const int quality = fix.horizontalAccuracy > 0.0f ? 2 : 1;
    char line[512];
    // Fourteen fields, with the snapped position and three later columns left empty. Altitude
    // loses its fraction, and a speed of 10 becomes 36.
    std::snprintf(line, sizeof(line), "%d;%c;%f;%f;;;%d;%f;%f;%f;;;;%llu\n", quality, 'M', wgs.lat,
                  wgs.lon, static_cast<int>(fix.altitude), fix.courseOverGround, fix.speed * 3.6f,
                  fix.horizontalAccuracy, static_cast<unsigned long long>(fix.timestamp));
    text += line;
  }
  return text;
}


std::vector<libqeld::nav::LocationData> ParseProbeText(const std::string& text, uint32_t* skipped) {
  std::vector<libqeld::nav::LocationData> fixes;
  *skipped = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank, comment and header lines are passed over without counting as skipped.
    if (line.empty() || line[0] == ';' || line.compare(0, 4, "fix;") == 0) continue;
    std::vector<std::string> fields;
    size_t begin = 0;
    for (;;) {
      const size_t semicolon = line.find(';', begin);
      fields.push_back(line.substr(begin, semicolon - begin));
      // A fifteenth field already proves the line wrong, so splitting stops there however long the
      // line is.
      if (semicolon == std::string::npos || fields.size() > 14) break;
      begin = semicolon + 1;
    }
    double lat = 0, lon = 0, altitude = 0, course = 0, speed = 0, hdop = 0;
    uint64_t timestamp = 0;
    // The checks run left to right, so a value is compared with its limit only after its field has
    // parsed. The quality, mode and snapped position fields are not looked at.
    if (fields.size() != 14 || !ParseDouble(fields[2], &lat) || !ParseDouble(fields[3], &lon) ||
        !ParseDouble(fields[6], &altitude) || !ParseDouble(fields[7], &course) || !ParseDouble(fields[8], &speed) ||
        !ParseDouble(fields[9], &hdop) || !ParseUnsigned(fields[13], &timestamp) || std::fabs(lat) >= 85.0 ||
        std::fabs(lon) > 180.0 || std::fabs(altitude) > 1e6 || std::fabs(course) > 1e6 || std::fabs(speed) > 1e6 ||
        std::fabs(hdop) > 1e6) {
      ++*skipped;
      continue;
    }
    libqeld::map::units::Point2D point{};
    if (libqeld::map::units::Convert(libqeld::map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)},
                                     &point) != libqeld::kErrNone) {
      ++*skipped;
      continue;
    }
    libqeld::nav::LocationData fix;
    fix.x = point.x;
    fix.y = point.y;
    fix.altitude = static_cast<float>(altitude);
    fix.courseOverGround = static_cast<float>(course);
    // Any negative speed becomes -1, so a fix written with -1, which appears as -3.6, reads back
    // as -1.
    fix.speed = speed < 0.0 ? -1.0f : static_cast<float>(speed / 3.6);
    fix.horizontalAccuracy = static_cast<float>(hdop);
    fix.timestamp = timestamp;
    fixes.push_back(fix);
  }
  return fixes;
}

// Empty input succeeds with empty text. On failure, text holds the streams completed before the
// broken one.
bool InflateProbeStreams(const std::string& bytes, std::string* text) {
  text->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    stream.avail_in = static_cast<uInt>(std::min<size_t>(bytes.size() - at, UINT32_MAX));
    std::string piece;
    int result = Z_OK;
    char out[16384];
    while (result == Z_OK) {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof(out);
      result = inflate(&stream, Z_NO_FLUSH);
      piece.append(out, sizeof(out) - stream.avail_out);
      // Checked after each block of at most 16384 bytes, which bounds the memory a small input can
      // claim. The error value merely ends the loop and makes the call fail.
      if (text->size() + piece.size() > kMaxProbeText) result = Z_MEM_ERROR;
      // With no input left and no progress possible, the stream is cut short and fails the
      // Z_STREAM_END test below.
      if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
    }
    // Input that zlib did not consume belongs to the next stream: with 100 bytes left and 40
    // unread, at moves on by 60.
    const size_t used = bytes.size() - at - stream.avail_in;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
    text->append(piece);
    at += used;
  }
  return true;
}

}  // namespace formats
