// `kj8host --reverse PRODUCT LAT LON`: registers a road map and the
// address-point products beside it that belong to it, snaps the position
// to the nearest road edge (one candidate within 2 km) and prints what the
// address searcher's reverse geocoding reports for that point of the edge:
// street, house number, postal code, areas, states and countries. Starts
// and stops the OS layer, memory manager and data cache itself.
#ifndef TOOLS_KJ8HOST_REVERSE_H_
#define TOOLS_KJ8HOST_REVERSE_H_

#include <string>

namespace kj8host {

// 0 when the map opened and the position was geocoded; 1 after printing the
// failing step.
int ReverseGeocode(const std::string& path, double lat, double lon);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_REVERSE_H_
