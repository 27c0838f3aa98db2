// `kj8host --inspect PRODUCT`: opens a road-map product through the engine
// (product registry, map registry) and prints its maps, leaves, nodes, base
// edges per geometry level and a sample of its street names. Starts and
// stops the OS layer, memory manager and data cache itself. One thread.
#ifndef TOOLS_KJ8HOST_INSPECT_H_
#define TOOLS_KJ8HOST_INSPECT_H_

#include <string>

namespace kj8host {

// 0 when the product opened and every leaf decoded; else 1 after printing
// the error line of the step that failed.
int InspectProduct(const std::string& path);

// What the demo adds to the inspection: the snap of a point (WGS-84
// degrees) to its street, and the network the engine decodes drawn to a
// PNG (libpng) carrying `attribution` in a tEXt chunk. A point outside the
// box of the map's roads is moved to the box's centre first (`moved`), so
// the demo works on any road map; `street` is the snapped street's name.
struct RoadMapDemo {
  double lon;
  double lat;
  std::string png_path;
  std::string attribution;
  bool moved = false;
  double span_lon = 0.0;  // the box of the map's roads, in degrees
  double span_lat = 0.0;
  std::string street;
};

// The inspection (and, with `demo`, the snap and the picture) with the OS
// layer, memory manager and data cache already running; true when all
// succeeded.
bool ShowRoadMap(const std::string& path, RoadMapDemo* demo);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_INSPECT_H_
