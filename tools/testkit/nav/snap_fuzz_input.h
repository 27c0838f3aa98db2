// The input layout of the snap engine's fuzz target, written for its seeds.
// Byte 0 chooses the mode:
//   even: operations on the engine, each an opcode byte and its operands:
//     0 fix: x, y (int32), horizontal accuracy, altitude, vertical accuracy,
//       speed, course, compass heading, compass accuracy (float bit
//       patterns) and the timestamp (uint64), little-endian: 44 bytes;
//     1 frame: elapsed microseconds (uint64);
//     2 car mode, 3 pedestrian mode, 4 enter autopilot, 5 exit autopilot,
//     6 route loaded, 7 route unloaded, 8 map unloaded (map id, uint16),
//     9 map loaded, 10 enter tunnel mode, 11 exit tunnel mode;
//     other opcodes are skipped;
//   odd: the rest is a probe trace for kj8host's reader (text, or zlib
//     streams when it starts with 0x78).
// Test-kit class: plain heap.
#ifndef TOOLS_TESTKIT_NAV_SNAP_FUZZ_INPUT_H_
#define TOOLS_TESTKIT_NAV_SNAP_FUZZ_INPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/nav/location_data.h"

namespace testkit {

class SnapFuzzInput {
 public:
  enum Op : uint8_t {
    kFix = 0,
    kFrame = 1,
    kCarMode = 2,
    kPedestrianMode = 3,
    kEnterAutopilot = 4,
    kExitAutopilot = 5,
    kRouteLoaded = 6,
    kRouteUnloaded = 7,
    kMapUnloaded = 8,
    kMapLoaded = 9,
    kEnterTunnel = 10,
    kExitTunnel = 11,
  };
  static constexpr size_t kFixSize = 44;

  SnapFuzzInput() : bytes_{0} {}
  SnapFuzzInput& Fix(const libqeld::nav::LocationData& fix);
  SnapFuzzInput& Frame(uint64_t elapsed);
  SnapFuzzInput& Do(Op op);
  SnapFuzzInput& MapUnloaded(uint16_t map_id);
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // A trace-mode input.
  static std::vector<uint8_t> Trace(const std::string& text);

 private:
  void Put(uint64_t value, int bytes);
  std::vector<uint8_t> bytes_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_SNAP_FUZZ_INPUT_H_
