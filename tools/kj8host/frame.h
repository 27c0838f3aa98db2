// The map view's frame: the engine deliverable draws a road map (roads and
// street names) as the phone shows it (phone_view.h: its 480 x 800 screen,
// dpi and screen scale, the world map's land under the roads) on a Mesa
// surfaceless context, at a given place, and the frame is written as PNG. A
// second frame shows a route calculated over the protocol from that place,
// drawn by a route layer, with a navigation monitor's position marker (the
// locator's arrow) at its start.
#ifndef TOOLS_KJ8HOST_FRAME_H_
#define TOOLS_KJ8HOST_FRAME_H_

#include <string>

namespace kj8host {

struct MapFrame {
  std::string road_map;     // the road-map product
  std::string data_dir;     // the engine's data folder (scratch products go there)
  std::string png_path;
  double lon;
  double lat;
  std::string attribution;  // of the map data, kept in the picture
  // The route's picture (none when empty) and its destination.
  std::string route_png_path;
  double to_lon = 0;
  double to_lat = 0;
};

// True when every request was answered kErrNone and the picture written;
// prints the replies and what the frame shows.
bool DrawMapFrame(const MapFrame& frame);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_FRAME_H_
