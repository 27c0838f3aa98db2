#include "tools/kj8host/frame.h"

#include <GLES2/gl2.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/kj8host/engine_library.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/phone_view.h"
#include "tools/kj8host/png_file.h"
#include "tools/formats/content_products.h"
#include "tools/harness/gl/gl_environment.h"
#include "tools/formats/pvr_writer.h"

namespace kj8host {

namespace {

constexpr int kWidth = kPhoneWidth;
constexpr int kHeight = kPhoneHeight;

// One frame as the application draws it: the engine draws over what is
// there, so the host clears colour and depth first (the phone's renderer
// does the same before its native render call).
void RenderFrame(EngineLibrary* engine) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  engine->render();
}

// The frame as an RGB PNG (rows top first); false when nothing was drawn.
bool WriteFrame(const harness::GlEnvironment& surface, const std::string& path, const std::string& attribution) {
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

// Every request gets its status line, on a later frame for map and route
// requests; waiting is bounded only so that an engine that never answers
// cannot hang the demo, far beyond what a loaded machine takes.
constexpr double kAnswerPatienceSeconds = 240;

// Sends one request and renders frames until its status line came; prints
// both. True for kErrNone.
bool Request(EngineLibrary* engine, const std::string& request) {
  engine->process_message((request + "\n").c_str());
  const std::string number = request.substr(0, request.find(',') + 1);
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kAnswerPatienceSeconds);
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

// The position marker's models, flat in the ground plane, in model units
// (16.16 fixed point) about the marker's position: a navigation arrow (its
// tip ahead) and a round dot, each a blue body on a white rim, in colour and
// in grey; the translucent blue accuracy disc; a thin compass ring with a
// red tick at north. Each model samples one 2 x 2 texture, white in its left
// column and the body colour in its right, through texel centres.
using Rgba = std::array<uint8_t, 4>;
constexpr int32_t kUnit = 65536;
constexpr int32_t kRim = kUnit / 4;   // u of the left (rim) texels
constexpr int32_t kBody = 3 * kUnit / 4;  // u of the right (body) texels

std::vector<uint8_t> TwoColourTexture(const Rgba& left, const Rgba& right) {
  formats::PvrImage image;
  image.pixel_format = formats::PvrImage::Channels("rgba", 8, 8, 8, 8);
  image.width = 2;
  image.height = 2;
  image.mip_count = 2;
  std::vector<uint8_t> level;
  for (int row = 0; row < 2; ++row) {
    level.insert(level.end(), left.begin(), left.end());
    level.insert(level.end(), right.begin(), right.end());
  }
  image.levels.push_back(level);
  std::vector<uint8_t> average;
  for (int c = 0; c < 4; ++c) average.push_back(static_cast<uint8_t>((left[c] + right[c]) / 2));
  image.levels.push_back(average);
  return formats::WritePvr(image);
}

// Appends a triangle of three points (model units, floats) sampled at `u`.
void Triangle(formats::ModelRecord* model, const float (&points)[3][2], int32_t u) {
  for (const auto& p : points) {
    const int32_t index = static_cast<int32_t>(model->vertices.size());
    model->vertices.push_back({{static_cast<int32_t>(p[0] * kUnit), static_cast<int32_t>(p[1] * kUnit), 0},
                               {0, 0, kUnit},
                               {u, kUnit / 2}});
    // Indices are stored as the difference to the one before: each vertex
    // is used once, in order.
    model->index_deltas.push_back(index == 0 ? 0 : 1);
  }
}

// A disc (inner radius 0) or ring of `segments` pieces.
void Ring(formats::ModelRecord* model, float inner, float outer, int segments, int32_t u) {
  for (int i = 0; i < segments; ++i) {
    const double a0 = 2 * M_PI * i / segments;
    const double a1 = 2 * M_PI * (i + 1) / segments;
    const float o0[2] = {static_cast<float>(outer * std::cos(a0)), static_cast<float>(outer * std::sin(a0))};
    const float o1[2] = {static_cast<float>(outer * std::cos(a1)), static_cast<float>(outer * std::sin(a1))};
    const float i0[2] = {static_cast<float>(inner * std::cos(a0)), static_cast<float>(inner * std::sin(a0))};
    const float i1[2] = {static_cast<float>(inner * std::cos(a1)), static_cast<float>(inner * std::sin(a1))};
    Triangle(model, {{i0[0], i0[1]}, {o0[0], o0[1]}, {o1[0], o1[1]}}, u);
    if (inner > 0) Triangle(model, {{i0[0], i0[1]}, {o1[0], o1[1]}, {i1[0], i1[1]}}, u);
  }
}

// The arrow, tip along +y, scaled by `k` (the rim a larger copy under the
// body: later triangles draw over earlier ones at the same depth).
void Arrow(formats::ModelRecord* model, float k, int32_t u) {
  const float tip[2] = {0, 7 * k};
  const float right[2] = {5 * k, -5 * k};
  const float notch[2] = {0, -2 * k};
  const float left[2] = {-5 * k, -5 * k};
  // Counter-clockwise from above: back faces are culled.
  Triangle(model, {{tip[0], tip[1]}, {left[0], left[1]}, {notch[0], notch[1]}}, u);
  Triangle(model, {{tip[0], tip[1]}, {notch[0], notch[1]}, {right[0], right[1]}}, u);
}

formats::ModelRecord PointerModel(const Rgba& body) {
  formats::ModelRecord model;
  Arrow(&model, 1.25f, kRim);
  Arrow(&model, 1.0f, kBody);
  model.texture = TwoColourTexture({255, 255, 255, 255}, body);
  return model;
}

formats::ModelRecord DotModel(const Rgba& body) {
  formats::ModelRecord model;
  Ring(&model, 0, 5.5f, 24, kRim);
  Ring(&model, 0, 4.0f, 24, kBody);
  model.texture = TwoColourTexture({255, 255, 255, 255}, body);
  return model;
}

formats::ModelRecord AccuracyModel() {
  formats::ModelRecord model;
  Ring(&model, 0, 5.0f, 32, kBody);
  model.texture = TwoColourTexture({255, 255, 255, 255}, {0, 122, 255, 56});
  return model;
}

formats::ModelRecord CompassModel() {
  formats::ModelRecord model;
  Ring(&model, 8.5f, 9.0f, 48, kRim);
  Triangle(&model, {{-0.8f, 9.0f}, {0.8f, 9.0f}, {0, 11.0f}}, kBody);
  model.texture = TwoColourTexture({90, 90, 90, 160}, {220, 30, 30, 255});
  return model;
}

// The second frame: a route from the place to the destination, calculated
// over the protocol, drawn over the roads, the monitor's marker at its start.
bool DrawRouteFrame(EngineLibrary* engine, const harness::GlEnvironment& surface, const MapFrame& frame) {
  const std::string locator = frame.data_dir + "/map_frame_locator.product";
  const Rgba blue = {0, 122, 255, 255};
  const Rgba grey = {128, 128, 128, 255};
  formats::LocatorProductBuilder models;
  models.Model("locator_base.obj.bin", AccuracyModel())
      .Model("locator_pointer.obj.bin", PointerModel(blue))
      .Model("locator_pointer_grayscale.obj.bin", PointerModel(grey))
      .Model("locator_round.obj.bin", DotModel(blue))
      .Model("locator_round_grayscale.obj.bin", DotModel(grey))
      .Model("compass.obj.bin", CompassModel());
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
  const std::vector<std::string> requests = {
      "21,Routing.CreateItinerary it1",
      std::string("22,Routing.it1.CreateWaypoint wp1,") + from,
      std::string("23,Routing.it1.CreateWaypoint wp2,") + to,
      "24,Routing.CreateProfile car",
      "25,Routing.it1.CreateRoute r1",
      "26,Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}",
      "27,Navigation.CreateNavigationMonitor m1",
      "28,Navigation.m1.FollowRoute Routing.it1.r1",
      "29,Map.CreateRouteLayer RL,Routing.it1.r1,Navigation.m1",
      "30,Map.CreateNavigationLayer NL,Navigation.m1",
      // The marker's models reach the layers that are there when it comes.
      "20,ProductRegistry.AddProducts [[\"locator\",\"" + locator + "\"]]",
      fix[0],
      fix[1],
      fix[2],
      "34,Map.StartRouteOverview [[R,Routing.it1.r1]],[40,80,440,720],None,0",
  };
  bool ok = true;
  for (const std::string& request : requests) ok = ok && Request(engine, request);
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
  if (!engine.Start(frame.data_dir)) return false;
  harness::GlEnvironment surface;
  const std::string failure = surface.Open(kWidth, kHeight);
  bool ok = failure.empty() && engine.init_graphics() == 1;
  if (!failure.empty()) std::printf("  no graphics: %s\n", failure.c_str());

  // As the phone shows it: its screen's dpi and scale, its fonts, the
  // world map under the roads.
  PhoneView phone;
  phone.road_map = frame.road_map;
  phone.data_dir = frame.data_dir;
  phone.lon = frame.lon;
  phone.lat = frame.lat;
  phone.fonts = PhoneFonts();
  const std::vector<std::string> requests = PhoneViewRequests(phone);
  ok = ok && !requests.empty();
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
