// `kj8host --reverse PRODUCT LAT LON`: registers a road map and the
// address-point products beside it that belong to it, snaps the position
// to the nearest road edge (one candidate within 2 km) and prints what the
// address searcher's reverse geocoding reports for that point of the edge:
// street, house number, postal code, areas, states and countries. Starts
// and stops the OS layer, memory manager and data cache itself.
//
// `kj8host --house-number PRODUCT STREET NUMBER`: on the same registered
// products, the streets whose name has the words of STREET (a whole-word
// street search), then a house-number search for NUMBER on each; one line
// per house number found:
//
//   KIND NUMBER (match M), street ID NAME | lon lat | x y | access lon lat | x y
//
// KIND "range" (a number placed on a house-number range of the road map),
// "point" (an address point beside a street) or "generic point"; M the
// search's match type (0 the number itself, else a near one); the
// position and the access point on the road in WGS-84 degrees and in map
// units; then the count.
#ifndef TOOLS_KJ8HOST_REVERSE_H_
#define TOOLS_KJ8HOST_REVERSE_H_

#include <string>

namespace kj8host {

// 0 when the map opened and the position was geocoded; 1 after printing the
// failing step.
int ReverseGeocode(const std::string& path, double lat, double lon);

// 0 when the map opened and the searches ran (also with no house number
// found); 1 after printing the failing step.
int FindHouseNumber(const std::string& path, const std::string& street, const std::string& number);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_REVERSE_H_
