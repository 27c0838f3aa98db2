// The input layout of the probe logger's fuzz target, written for its seeds:
//   byte 0            header comment length n; n bytes of comment;
//   4 bytes LE        maximum file size (signed; -1 keeps the default);
//   4 bytes LE        minimum interval in seconds (signed; -1 keeps it);
//   then per fix      4 bytes LE clock advance in microseconds, then the fix:
//                     x, y (int32), horizontal accuracy, altitude, vertical
//                     accuracy, speed, course, compass heading, compass
//                     accuracy (float bit patterns, 32 bits each) and the
//                     timestamp (64 bits), all little-endian: 48 bytes.
// Test-kit function: plain heap.
#ifndef TOOLS_TESTKIT_NAV_PROBE_LOGGER_INPUT_H_
#define TOOLS_TESTKIT_NAV_PROBE_LOGGER_INPUT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/nav/location_data.h"

namespace testkit {

constexpr size_t kProbeFixRecordSize = 48;

std::vector<uint8_t> ProbeLoggerInput(const std::string& comment, int32_t max_file_size,
                                      int32_t interval_seconds,
                                      const std::vector<std::pair<uint32_t, libqeld::nav::LocationData>>& fixes);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_NAV_PROBE_LOGGER_INPUT_H_
