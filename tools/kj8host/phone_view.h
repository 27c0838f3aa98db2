// The phone the demo's map frames stand for, and the requests that set a
// map view up as that phone shows it: a 480 x 800 screen of 240 dots per
// inch (a common handset of the engine's target class), given to the map
// view through its own "SetDpi" (which sets the display scheme's dpi and the
// screen scale, floor(dpi x 4 / 72 + 0.5) = 13), the three fonts, the road
// map, the textures product with the road-name triangles, and a world map.
//
// The phone always carries the world map, and the land around a road map
// is drawn from its country areas: without one the world layer's sea
// colour is all there is under the roads. The demo has no world map of its
// own, so it writes a stand-in: one country area (the day scheme's land
// colour) reaching well past the view on every side.
//
// Used by kj8host's frame step and by the test that looks at that frame;
// no engine state of its own, one thread at a time.
#ifndef TOOLS_KJ8HOST_PHONE_VIEW_H_
#define TOOLS_KJ8HOST_PHONE_VIEW_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kj8host {

constexpr int kPhoneWidth = 480;
constexpr int kPhoneHeight = 800;
constexpr uint32_t kPhoneDpi = 240;

struct PhoneView {
  std::string road_map;  // the road-map product
  std::string data_dir;  // where the textures and world map products are written
  double lon = 0;
  double lat = 0;
  // The fonts (first, second, third); none loaded when a path is empty.
  std::vector<std::string> fonts;
};

// The fonts of the names (first, second, third), or none when the
// system's DejaVu and Liberation fonts are not installed.
std::vector<std::string> PhoneFonts();

// Writes the textures and world map products into the data folder and
// returns the requests, numbered from 1, that make "Map" show the place as
// the phone does; empty when a product could not be written.
std::vector<std::string> PhoneViewRequests(const PhoneView& view);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_PHONE_VIEW_H_
