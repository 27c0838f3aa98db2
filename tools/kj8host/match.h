// `kj8host --match PRODUCT TRACE`: replays a recorded drive through the snap
// engine on a road-map product. The trace is probe text (the GPS probe
// logger's table) or a ".zgl" probe file (zlib streams one after the
// other). Each fix is posted to the GL-thread queue and the frame pump runs
// frames of 100 ms until the next fix is due (the fixes' own time steps,
// at most 10 s of frames between two fixes); after the frame that took a
// fix one line is printed:
//   "<timestamp> state <s> street "<name>" snap <metres> m trackers <g2r> <r2g> <replace> <invert> <lost>"
// (street and snap distance "-" without an active road). At the end, the
// seconds of frames spent in each snap state. One thread.
#ifndef TOOLS_KJ8HOST_MATCH_H_
#define TOOLS_KJ8HOST_MATCH_H_

#include <string>

namespace kj8host {

// 0 after the replay; 1 when the product or the trace cannot be read (or
// holds no fix).
int MatchTrace(const std::string& product, const std::string& trace);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_MATCH_H_
