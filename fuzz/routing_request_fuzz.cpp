// Fuzz target of the routing objects and the navigation monitors that follow
// them: every input line is handed to the
// engine's C request entry point, with one frame of the root (the GL
// thread's task queue) after each line, so that redirected operations,
// calculation notifications and roadbook tasks interleave with the requests.
// The engine serves a small generated road map; the itinerary "Routing.it"
// with waypoints "a" and "b" on it is made before each input and destroyed
// after it; the profile "Routing.car" exists from the start. Calculations
// run on their threads; the itinerary's teardown waits for them.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/map/units.h"
#include "libqeld/qeld.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/road_map_builder.h"

namespace {

using namespace libqeld;       // NOLINT
using namespace libqeld::api;  // NOLINT

void DropReply(const char*, int32_t) {}

std::string At(const roadmapgen::Network& network, uint32_t n) {
  map::WgsPoint2D wgs{};
  map::units::Convert(map::units::Point2D{network.nodes[n].at.x, network.nodes[n].at.y}, &wgs);
  char text[96];
  snprintf(text, sizeof text, "[C,%.7f,%.7f]", static_cast<double>(wgs.lon), static_cast<double>(wgs.lat));
  return text;
}

// The fixed objects every input begins with (lines after the product).
std::string g_fixed;

bool Start() {
  char pattern[] = "/tmp/routing_request_fuzz_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return false;
  const roadmapgen::Network network = roadmapgen::Synthetic(64, 5);
  roadmapgen::AssemblyOptions options;
  options.max_leaf_nodes = 16;
  formats::RoadMapBuilder builder("");
  roadmapgen::Placement placement;
  if (roadmapgen::Assemble(network, options, &builder, &placement) != kErrNone) return false;
  const std::string product = std::string(dir) + "/roads.product";
  if (!builder.Product().WriteFile(product)) return false;
  if (QeldInternalInitialize(&DropReply, nullptr, dir, 64) != 1) return false;
  QeldProcessMessage(("0,ProductRegistry.AddProducts [[\"roads\",\"" + product + "\"]]\n").c_str());
  QeldProcessMessage("0,Routing.CreateProfile car\n");
  g_fixed = "0,Routing.CreateItinerary it\n0,Routing.it.CreateWaypoint a," + At(network, 0) +
            "\n0,Routing.it.CreateWaypoint b," + At(network, 60) + "\n";
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size > (1u << 14)) return 0;
  RootObject* root = Qeld::GetInstance()->GetRoot();
  // Each input starts from the same itinerary, which goes again at its end
  // (with the routes and roadbooks the input made in it), so that the work
  // of one input does not pile up over a run.
  std::string text = g_fixed + std::string(reinterpret_cast<const char*>(data), size) + "\n0,Routing.it.Destroy";
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    // The entry point takes one NUL-terminated request ending in a newline.
    if (line.find('\0') == std::string::npos) QeldProcessMessage((line + "\n").c_str());
    root->Update();
    begin = end + 1;
  }
  root->Update();
  return 0;
}
