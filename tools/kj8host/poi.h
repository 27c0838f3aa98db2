// `kj8host --poi PRODUCT LAT LON [CATEGORY]`: registers a point-of-interest
// product and the road map it depends on (the file beside it whose archive
// name is the product's dependency name), asks for the ten POIs nearest to
// the position within 2 km (of the category, when given) and prints each,
// nearest first: name, category, distance in metres, position and address.
// Starts and stops the OS layer, memory manager and data cache itself.
#ifndef TOOLS_KJ8HOST_POI_H_
#define TOOLS_KJ8HOST_POI_H_

#include <string>

namespace kj8host {

// 0 when the products opened and the search ran; 1 after printing the
// failing step.
int ShowNearestPois(const std::string& path, double lat, double lon, int category);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_POI_H_
