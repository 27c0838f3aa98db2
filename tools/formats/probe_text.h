// The probe text of the GPS probe logger: a table of fixes, a comment line
// (';' first) and a header line, then one line of 14 ';'-separated fields
// per fix (fix quality, routing mode, latitude, longitude, snapped position,
// altitude, course, speed in km/h, accuracy, ..., timestamp). Logged drives
// and generated ones are written and read the same way; a ".zgl" probe file
// is the text as zlib streams one after the other.
#ifndef TOOLS_FORMATS_PROBE_TEXT_H_
#define TOOLS_FORMATS_PROBE_TEXT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/nav/location_data.h"

namespace formats {

// Probe text of `fixes` (map units), `comment` first.
std::string ProbeText(const std::string& comment, const std::vector<libqeld::nav::LocationData>& fixes);

// Fixes from probe text (lines that do not parse are skipped; `skipped`
// counts them); from ".zgl" bytes through InflateProbeStreams. Both take
// hostile input.
std::vector<libqeld::nav::LocationData> ParseProbeText(const std::string& text, uint32_t* skipped);

// The concatenated text of every stream; false when a stream is broken (the
// text of the whole streams before it is kept).
bool InflateProbeStreams(const std::string& bytes, std::string* text);

}  // namespace formats

#endif  // TOOLS_FORMATS_PROBE_TEXT_H_
