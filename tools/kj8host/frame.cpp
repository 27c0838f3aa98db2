#include "tools/kj8host/frame.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/png_file.h"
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

}  // namespace

bool DrawMapFrame(const MapFrame& frame) {
  EngineLibrary engine;
  if (!engine.Load()) return false;
  TakeReplies();
  if (engine.initialize(&CollectReply, nullptr, frame.data_dir.c_str(), kMemoryMegabytes) != 1) {
    std::fprintf(stderr, "kj8host: the engine did not start\n");
    return false;
  }
  testkit::GlEnvironment surface;
  const std::string failure = surface.Open(kWidth, kHeight);
  bool ok = failure.empty() && engine.init_graphics() == 1;
  if (!failure.empty()) std::printf("  no graphics: %s\n", failure.c_str());

  // The road-name triangle the names layer draws under each name.
  const std::string textures = frame.data_dir + "/map_frame_textures.product";
  ok = ok && testkit::TexturesProduct("map frame textures",
                                      "1,Map.SetTextureResources {"
                                      "road_name_triangle_day:[\"triangle.pvr\",[0,0,6,4,0,0]],"
                                      "road_name_triangle_night:[\"triangle.pvr\",[0,0,6,4,0,0]]}",
                                      {{"triangle.pvr", testkit::SolidRgbaImage(8, 8, 90)}})
                 .WriteFile(textures);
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
    engine.render();
    const std::string answer = TakeReplies();
    std::printf("    -> %s\n    <- %s", request.c_str(), answer.empty() ? "(none)\n" : answer.c_str());
    ok = answer.find(",S,kErrNone") != std::string::npos && answer.find("kErrFont") == std::string::npos;
  }
  // A few frames: the layers build their content as the view settles.
  for (int i = 0; ok && i < 4; ++i) engine.render();
  std::vector<uint8_t> rgb;
  if (ok) {
    const std::vector<uint8_t> rgba = surface.ReadPixels();
    rgb.resize(static_cast<size_t>(kWidth) * kHeight * 3);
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
    ok = lit > 0 && WriteRgbPng(frame.png_path, kWidth, kHeight, rgb, frame.attribution);
    std::printf("    picture: %s %s\n", frame.png_path.c_str(), ok ? "written" : "FAILED");
  }
  if (failure.empty()) engine.release_graphics();
  engine.release();
  TakeReplies();
  return ok;
}

}  // namespace kj8host
