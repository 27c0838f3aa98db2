// Writes the seed corpus of probe_logger_fuzz with the test kit's input
// writer: a short drive at the defaults, a drive that rolls files over at a
// small size with no interval, unknown values, extreme bit patterns, and a
// comment that fills the buffer.
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/nav/probe_logger_input.h"

namespace {

using libqeld::nav::LocationData;
using Fixes = std::vector<std::pair<uint32_t, LocationData>>;

LocationData Fix(int32_t x, int32_t y, float speed) {
  LocationData fix;
  fix.x = x;
  fix.y = y;
  fix.horizontalAccuracy = 5.0f;
  fix.speed = speed;
  fix.courseOverGround = 90.0f;
  fix.altitude = 1023.0f;
  return fix;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  return fuzz::WriteSeed(path, bytes.data(), bytes.size());
}

bool WriteSeeds(const std::string& dir) {
  Fixes drive;
  for (int i = 0; i < 20; ++i) drive.push_back({1000000, Fix(17400 + i * 10, 4968000 + i * 3, 12.0f)});
  Fixes rolling;
  for (int i = 0; i < 200; ++i) rolling.push_back({0, Fix(17400 + i * 7919 % 9000, 4968000 + i * 104729 % 9000, 30.0f)});
  Fixes unknown = {{2000000, LocationData()}};
  LocationData wild;
  wild.x = std::numeric_limits<int32_t>::min();
  wild.y = std::numeric_limits<int32_t>::max();
  wild.altitude = std::numeric_limits<float>::infinity();
  wild.speed = std::numeric_limits<float>::quiet_NaN();
  wild.courseOverGround = -std::numeric_limits<float>::max();
  wild.horizontalAccuracy = std::numeric_limits<float>::denorm_min();
  wild.timestamp = ~0ull;
  Fixes extreme = {{0xFFFFFFFFu, wild}, {1, wild}};
  bool ok = true;
  ok &= Write(dir + "/drive", testkit::ProbeLoggerInput("drive", -1, -1, drive));
  ok &= Write(dir + "/rolling", testkit::ProbeLoggerInput("rollover", 600, 0, rolling));
  ok &= Write(dir + "/unknown", testkit::ProbeLoggerInput("unknown", -1, 1, unknown));
  ok &= Write(dir + "/extreme", testkit::ProbeLoggerInput("extreme", 0, 2147483647, extreme));
  ok &= Write(dir + "/long_comment", testkit::ProbeLoggerInput(std::string(255, 'c'), 100, 0, drive));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(probe_logger_fuzz, WriteSeeds)
