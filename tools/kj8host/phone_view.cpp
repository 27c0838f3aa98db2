/*
 * Prepares the files and the request lines for a phone-sized map view. PhoneViewRequests writes
 * two products into the data folder and then builds requests that name them by path, so the files
 * are there before a request can be sent. The order of the requests matters: the map is created
 * first, the products are registered next, and position and zoom come after them.
 */
#include "tools/kj8host/phone_view.h"

#include <unistd.h>

#include <cstdio>

#include "libqeld/map/units.h"
#include "tools/formats/pvr_writer.h"
#include "tools/formats/world_map_builder.h"

namespace kj8host {

namespace {

// Half the side of the stand-in country, in map units (about 60 km).
constexpr int32_t kCountryHalfSide = 50000;

// One country area centred on the place, the same in both levels of detail.
bool WriteWorldMap(const std::string& path, double lon, double lat) {
  libqeld::map::units::Point2D centre = {0, 0};
  if (libqeld::map::units::Convert(libqeld::map::WgsPoint2D{static_cast<float>(lon), static_cast<float>(lat)},
                                   &centre) != libqeld::kErrNone) {
    return false;
  }
  const int32_t h = kCountryHalfSide;
  const formats::MapPoints square = {{centre.x - h, centre.y - h},
                                     {centre.x + h, centre.y - h},
                                     {centre.x + h, centre.y + h},
                                     {centre.x - h, centre.y + h}};
  formats::WorldMapBuilder builder("worldmap");
  for (int32_t layer : {0, 1}) {
    // The grid is a single cell of side 4h, 200000 units, that starts 2h before the centre, while
    // the country reaches only h from it. The square thus lies in the middle with a margin of h on
    // every side.
    builder.LayerAt(layer)
        .Grid(4 * h, 4 * h, centre.x - 2 * h, centre.y - 2 * h, 1, 1)
        .AddPolygon(0, 0, 1, 1, formats::kPolygonFan,
                    formats::TriangulateStar({centre.x, centre.y}, square, formats::kPolygonFan));
  }
  return builder.Product().WriteFile(path);
}

}  // namespace

std::vector<std::string> PhoneFonts() {
  const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  // Unless both files are readable there are no fonts at all, since the list is used whole or not
  // at all. The third font repeats the first.
  if (access(kSans, R_OK) != 0 || access(kLiberation, R_OK) != 0) return {};
  return {kSans, kLiberation, kSans};
}

std::vector<std::string> PhoneViewRequests(const PhoneView& view) {
  // The road-name triangle the names layer draws under each name.
  const std::string textures = view.data_dir + "/map_frame_textures.product";
  const std::string world = view.data_dir + "/map_frame_world.product";
  if (!formats::RoadNameTrianglesProduct("map frame textures", 6, 4, 90).WriteFile(textures) ||
      !WriteWorldMap(world, view.lon, view.lat)) {
    return {};
  }
  // The font list is indexed below only while this holds, so a list of another length is not read
  // past its end.
  bool fonts = view.fonts.size() == 3;
  for (const std::string& font : view.fonts) fonts = fonts && !font.empty();
  char position[96];
  std::snprintf(position, sizeof position, "%.6f,%.6f", view.lon, view.lat);
  char size[48];
  std::snprintf(size, sizeof size, "[0,0,%d,%d]", kPhoneWidth, kPhoneHeight);
  // Without fonts the second entry is an empty string, not left out, so request n stays at index n
  // - 1 and the sender has to expect a blank entry.
  return {
      std::string("1,CreateMap Map,") + size,
      fonts ? "2,Environment.LoadFonts [\"" + view.fonts[0] + "\",\"" + view.fonts[1] + "\",\"" + view.fonts[2] + "\"]"
            : std::string(),
      "3,ProductRegistry.AddProducts [[\"roads\",\"" + view.road_map + "\"],[\"textures\",\"" + textures +
          "\"],[\"worldmap\",\"" + world + "\"]]",
      "4,Map.SetDpi " + std::to_string(kPhoneDpi),
      "5,Map.Set {perspective3d:no}",
      std::string("6,Map.SetWorldPosition ") + position + ",None,0",
      // From the reset altitude 6 to 18: a few streets across the screen.
      "7,Map.Zoom 3.0,None,0",
  };
}

}  // namespace kj8host
