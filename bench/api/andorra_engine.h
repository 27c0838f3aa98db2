// The engine over Andorra for the map view benchmarks: the Andorra extract
// made into a road map by roadmapgen, a textures product with the road-name
// triangles, an EGL surfaceless llvmpipe context, the engine started with
// its replies collected, a map view "Map" of the context's size with both
// products and the system's DejaVu and Liberation fonts, the camera
// straight down over Andorra la Vella.
#ifndef BENCH_API_ANDORRA_ENGINE_H_
#define BENCH_API_ANDORRA_ENGINE_H_

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "bench/bench_main.h"
#include "libqeld/api/map.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/map/units.h"
#include "libqeld/qeld.h"
#include "tools/harness/gl/gl_environment.h"
#include "tools/formats/pvr_writer.h"

namespace bench {

class AndorraEngine {
 public:
  static constexpr float kLon = 1.5218f;
  static constexpr float kLat = 42.5063f;
  // The map view's first font (the names layer's).
  static constexpr const char* kFirstFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  AndorraEngine() { instance_ = this; }
  ~AndorraEngine() { Stop(); }
  AndorraEngine(const AndorraEngine&) = delete;
  AndorraEngine& operator=(const AndorraEngine&) = delete;

  // Everything above; false (with what failed on stderr) when any step fails.
  bool Start(const char* tool, const std::string& osm_dir, const std::string& bench_name, int width, int height) {
    std::string product;
    if (!GenerateAndorra(tool, osm_dir, bench_name, &dir_, &product)) return false;
    return StartOn(product, width, height);
  }

  // The same over the road map `product` made beforehand (the textures
  // product goes to a new temporary directory named after `bench_name`).
  bool StartWith(const std::string& product, const std::string& bench_name, int width, int height) {
    std::string pattern = "/tmp/" + bench_name + "_XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    dir_ = pattern;
    return StartOn(product, width, height);
  }

 private:
  bool StartOn(const std::string& product, int width, int height) {
    // The names layer draws no name without the road-name triangles.
    const std::string textures = dir_ + "/textures.product";
    if (!formats::RoadNameTrianglesProduct("textures").WriteFile(textures)) return false;
    environment_ = new harness::GlEnvironment();
    const std::string failure = environment_->Open(width, height);
    if (!failure.empty()) {
      std::fprintf(stderr, "GL environment: %s\n", failure.c_str());
      return false;
    }
    if (QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 128) != 1) return false;
    engine_up_ = true;
    if (QeldInitGraphics() != 1) return false;
    QeldProcessMessage(
        ("1,CreateMap Map,[0,0," + std::to_string(width) + "," + std::to_string(height) + "]\n").c_str());
    QeldProcessMessage(("2,ProductRegistry.AddProducts [[\"andorra\",\"" + product + "\"],[\"textures\",\"" +
                        textures + "\"]]\n")
                           .c_str());
    QeldProcessMessage((std::string("3,Environment.LoadFonts [\"") + kSans + "\",\"" + kSans2 + "\",\"" + kSans +
                        "\"]\n")
                           .c_str());
    Frame();
    if (!Replied("1,S,kErrNone") || !Replied("2,S,kErrNone") ||
        !Replied("3,S,kErrNone [kErrNone,kErrNone,kErrNone]")) {
      std::fprintf(stderr, "engine replies: %s\n", Replies().c_str());
      return false;
    }
    return true;
  }

 public:
  // The camera straight down over Andorra la Vella at `altitude`.
  bool LookAtTown(double altitude) {
    libqeld::api::Map* map = GetMap();
    libqeld::map::units::Point2D centre{};
    if (map == nullptr ||
        libqeld::map::units::Convert(libqeld::map::WgsPoint2D{kLon, kLat}, &centre) != libqeld::kErrNone) {
      return false;
    }
    const double target[3] = {static_cast<double>(centre.x), static_cast<double>(centre.y), altitude};
    return map->GetProxy()->SetupPositionAnimation(0, target, 0) == libqeld::kErrNone;
  }

  void Stop() {
    if (engine_up_) {
      QeldReleaseGraphics();
      QeldInternalRelease();
      engine_up_ = false;
    }
    delete environment_;
    environment_ = nullptr;
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    dir_.clear();
  }

  // One frame: cleared, rendered, finished.
  static void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QeldRender();
    glFinish();
  }

  libqeld::api::Map* GetMap() const {
    return dynamic_cast<libqeld::api::Map*>(libqeld::api::Qeld::GetInstance()->GetRoot()->FindObject("Map"));
  }
  harness::GlEnvironment* environment() const { return environment_; }

  // Whether a reply starting with `start` has come.
  bool Replied(const std::string& start) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_.find(start) != std::string::npos;
  }
  std::string Replies() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return replies_;
  }

 private:
  static constexpr const char* kSans = kFirstFont;
  static constexpr const char* kSans2 = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

  static void CollectReply(const char* bytes, int32_t count) {
    std::lock_guard<std::mutex> hold(instance_->mutex_);
    instance_->replies_.append(bytes, static_cast<size_t>(count));
  }

  static inline AndorraEngine* instance_ = nullptr;
  std::string dir_;
  harness::GlEnvironment* environment_ = nullptr;
  bool engine_up_ = false;
  mutable std::mutex mutex_;
  std::string replies_;
};

}  // namespace bench

#endif  // BENCH_API_ANDORRA_ENGINE_H_
