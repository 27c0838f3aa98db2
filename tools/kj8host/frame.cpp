#include "tools/kj8host/frame.h"

#include <GLES2/gl2.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/png_file.h"
#include "tools/testkit/content_products.h"
#include "tools/testkit/gl/gl_environment.h"
#include "tools/testkit/pvr_writer.h"

namespace kj8host {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 800;
constexpr uint32_t kMemoryMegabytes = 64;
constexpr const char* kFonts[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"};

std::mutex replies_mutex;
std::string replies;

void CollectReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(replies_mutex);
  replies.append(bytes, static_cast<size_t>(count));
}

std::string TakeReplies() {
  std::lock_guard<std::mutex> hold(replies_mutex);
  std::string out;
  out.swap(replies);
  return out;
}

// One frame as the application draws it: the engine draws over what is
// there, so the host clears colour and depth first (the phone's renderer
// does the same before its native render call).
void RenderFrame(EngineLibrary* engine) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  engine->render();
}

// The frame as an RGB PNG (rows top first); false when nothing was drawn.
bool WriteFrame(const testkit::GlEnvironment& surface, const std::string& path, const std::string& attribution) {
  const std::vector<uint8_t> rgba = surface.ReadPixels();
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  size_t lit = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // GL rows come bottom first.
      const uint8_t* from = &rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
      uint8_t* to = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      lit += (from[0] | from[1] | from[2]) != 0 ? 1 : 0;
    }
  }
  std::printf("    %zu of %d pixels drawn\n", lit, kWidth * kHeight);
  const bool ok = lit > 0 && WriteRgbPng(path, kWidth, kHeight, rgb, attribution);
  std::printf("    picture: %s %s\n", path.c_str(), ok ? "written" : "FAILED");
  return ok;
}

// Sends one request and renders frames until its status line came (or
// `seconds` passed); prints both. True for kErrNone.
bool Request(EngineLibrary* engine, const std::string& request, double seconds = 2) {
  engine->process_message((request + "\n").c_str());
  const std::string number = request.substr(0, request.find(',') + 1);
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    // Map and route requests are answered by a later frame.
    RenderFrame(engine);
    answer += TakeReplies();
    if (answer.find(number + "S,") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  const size_t status = answer.find(number + "S,");
  const std::string line = status == std::string::npos ? "(none)" : answer.substr(status, answer.find('\n', status) - status);
  std::printf("    -> %s\n    <- %s\n", request.c_str(), line.c_str());
  return line.find(",S,kErrNone") != std::string::npos;
}

// A flat triangle about the model's origin in opaque red: the position
// marker's models.
testkit::ModelRecord MarkerModel() {
  constexpr int32_t kHalf = 5 * 65536;
  // RGBA 8888, 2 x 2 and its 1 x 1 level, as model textures sample.
  testkit::PvrImage red;
  red.pixel_format = testkit::PvrImage::Channels("rgba", 8, 8, 8, 8);
  red.width = 2;
  red.height = 2;
  red.mip_count = 2;
  for (uint32_t pixels : {4u, 1u}) {
    std::vector<uint8_t> level;
    for (uint32_t i = 0; i < pixels; ++i) level.insert(level.end(), {255, 0, 0, 255});
    red.levels.push_back(level);
  }
  testkit::ModelRecord model;
  model.vertices = {{{-kHalf, -kHalf, 0}, {0, 0, 65536}, {0, 0}},
                    {{kHalf, -kHalf, 0}, {0, 0, 65536}, {65536, 0}},
                    {{0, kHalf, 0}, {0, 0, 65536}, {32768, 65536}}};
  model.index_deltas = {0, 1, 1};
  model.texture = testkit::WritePvr(red);
  return model;
}

// The second frame: a route from the place to the destination, calculated
// over the protocol, drawn over the roads, the monitor's marker at its start.
bool DrawRouteFrame(EngineLibrary* engine, const testkit::GlEnvironment& surface, const MapFrame& frame) {
  const std::string locator = frame.data_dir + "/map_frame_locator.product";
  testkit::LocatorProductBuilder models;
  for (const char* entry : {"locator_base.obj.bin", "locator_pointer.obj.bin", "locator_pointer_grayscale.obj.bin",
                            "locator_round.obj.bin", "locator_round_grayscale.obj.bin", "compass.obj.bin"}) {
    models.Model(entry, MarkerModel());
  }
  if (!models.Product("locator").WriteFile(locator)) return false;
  char from[64];
  char to[64];
  std::snprintf(from, sizeof from, "[C,%.5f,%.5f]", frame.lon, frame.lat);
  std::snprintf(to, sizeof to, "[C,%.5f,%.5f]", frame.to_lon, frame.to_lat);
  // Three fixes a second apart, a few metres from the start towards the
  // destination at walking pace, so that the monitor matches a position to
  // show.
  char fix[3][192];
  const double course = std::atan2(frame.to_lon - frame.lon, frame.to_lat - frame.lat) * 180.0 / M_PI;
  for (int i = 0; i < 3; ++i) {
    const double f = 0.002 * i;
    std::snprintf(fix[i], sizeof fix[i], "%d,Navigation.m1.UpdateToLocation [%.7f,%.7f,5,0,-1,3,%.1f,-1,-1,%d]",
                  31 + i, frame.lon + f * (frame.to_lon - frame.lon), frame.lat + f * (frame.to_lat - frame.lat),
                  course < 0 ? course + 360 : course, 1700000000 + i);
  }
  const std::vector<std::pair<std::string, double>> requests = {
      {"21,Routing.CreateItinerary it1", 2},
      {std::string("22,Routing.it1.CreateWaypoint wp1,") + from, 2},
      {std::string("23,Routing.it1.CreateWaypoint wp2,") + to, 2},
      {"24,Routing.CreateProfile car", 2},
      {"25,Routing.it1.CreateRoute r1", 2},
      {"26,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}", 60},
      {"27,Navigation.CreateNavigationMonitor m1", 2},
      {"28,Navigation.m1.FollowRoute Routing.it1.r1", 2},
      {"29,Map.CreateRouteLayer RL,Routing.it1.r1,Navigation.m1", 2},
      {"30,Map.CreateNavigationLayer NL,Navigation.m1", 2},
      // The marker's models reach the layers that are there when it comes.
      {"20,ProductRegistry.AddProducts [[\"locator\",\"" + locator + "\"]]", 2},
      {fix[0], 2},
      {fix[1], 2},
      {fix[2], 2},
      {"34,Map.StartRouteOverview [[R,Routing.it1.r1]],[40,80,440,720],None,0", 2},
  };
  bool ok = true;
  for (const auto& request : requests) ok = ok && Request(engine, request.first, request.second);
  // A few frames: the layers build their content as the view settles.
  for (int i = 0; ok && i < 10; ++i) {
    RenderFrame(engine);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  TakeReplies();
  return ok && WriteFrame(surface, frame.route_png_path, frame.attribution);
}

}  // namespace

bool DrawMapFrame(const MapFrame& frame) {
  EngineLibrary engine;
  if (!engine.Load()) return false;
  TakeReplies();
  if (engine.initialize(&CollectReply, nullptr, frame.data_dir.c_str(), kMemoryMegabytes) != 1) {
    std::fprintf(Messages(), "kj8host: the engine did not start\n");
    return false;
  }
  testkit::GlEnvironment surface;
  const std::string failure = surface.Open(kWidth, kHeight);
  bool ok = failure.empty() && engine.init_graphics() == 1;
  if (!failure.empty()) std::printf("  no graphics: %s\n", failure.c_str());

  // The road-name triangle the names layer draws under each name.
  const std::string textures = frame.data_dir + "/map_frame_textures.product";
  ok = ok && testkit::RoadNameTrianglesProduct("map frame textures", 6, 4, 90).WriteFile(textures);
  const bool fonts = access(kFonts[0], R_OK) == 0 && access(kFonts[1], R_OK) == 0;
  const std::vector<std::string> requests = {
      "1,CreateMap Map,[0,0,480,800]",
      fonts ? std::string("2,Environment.LoadFonts [\"") + kFonts[0] + "\",\"" + kFonts[1] + "\",\"" + kFonts[0] +
                  "\"]"
            : std::string(),
      "3,ProductRegistry.AddProducts [[\"roads\",\"" + frame.road_map + "\"],[\"textures\",\"" + textures + "\"]]",
      "4,Map.Set {perspective3d:no}",
      "5,Map.SetWorldPosition " + std::to_string(frame.lon) + "," + std::to_string(frame.lat) + ",None,0",
      "6,Map.Zoom 2.0,None,0",
  };
  for (const std::string& request : requests) {
    if (!ok || request.empty()) continue;
    engine.process_message((request + "\n").c_str());
    // Map requests are answered by the next frame.
    RenderFrame(&engine);
    const std::string answer = TakeReplies();
    std::printf("    -> %s\n    <- %s", request.c_str(), answer.empty() ? "(none)\n" : answer.c_str());
    ok = answer.find(",S,kErrNone") != std::string::npos && answer.find("kErrFont") == std::string::npos;
  }
  // A few frames: the layers build their content as the view settles.
  for (int i = 0; ok && i < 4; ++i) RenderFrame(&engine);
  if (ok) ok = WriteFrame(surface, frame.png_path, frame.attribution);
  if (ok && !frame.route_png_path.empty()) {
    std::printf("  a route from there, calculated over the protocol, and the monitor's marker at its start:\n");
    ok = DrawRouteFrame(&engine, surface, frame);
  }
  if (failure.empty()) engine.release_graphics();
  engine.release();
  TakeReplies();
  return ok;
}

}  // namespace kj8host
