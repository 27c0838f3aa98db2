// Fuzz target of the snap engine: raw operations (fixes with any bit pattern
// in every field, frames of any elapsed time, modes, route and map events)
// on a small generated road-map product read through the map registry, or a
// probe trace through kj8host's reader (layout in
// tools/testkit/nav/snap_fuzz_input.h). Every run ends by destroying the
// engine with fixes still queued and running the queue: nothing may touch
// it (ASan). Everything must end in a result code, never a crash, an
// out-of-bounds access, undefined behaviour or a leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/road_map_common.h"
#include "fuzz/snap_fuzz_network.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "platform/android/log_capture.h"
#include "tools/harness/nav/frame_pump.h"
#include "tools/formats/probe_text.h"
#include "tools/testkit/nav/snap_fuzz_input.h"

namespace {

using libqeld::nav::snap::SnapEngine;
using Input = testkit::SnapFuzzInput;

constexpr uint32_t kMaxOperations = 4096;
constexpr uint32_t kMaxFrames = 2048;

uint64_t Read(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

float ReadFloat(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(Read(p, 4));
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// The product, its registry and a route over it, made once per process.
struct World {
  bool Start() {
    if (!input.Start("snap_engine_fuzz")) return false;
    const roadmapgen::Network network = fuzz::SnapFuzzNetwork();
    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    if (roadmapgen::Assemble(network, fuzz::SnapFuzzAssembly(), &builder, &placement) != libqeld::kErrNone) return false;
    const std::vector<uint8_t> bytes = builder.Product().Build();
    if (!input.Write(bytes.data(), bytes.size())) return false;
    map = new libqeld::map::MapFile(1);
    if (map == nullptr || map->Open(input.Path(), libqeld::io::kFileModeReadBinary, 0) != libqeld::kErrNone) return false;
    if (maps.Construct() != libqeld::kErrNone || maps.Load(map) != libqeld::kErrNone) return false;
    source = std::make_unique<libqeld::nav::snap::MapCandidateSource>(&maps);
    return route.Construct() == libqeld::kErrNone &&
           tracegen::BuildRoute(network, placement, 1, fuzz::SnapFuzzDrive(network), &route) == libqeld::kErrNone;
  }
  fuzz::RoadMapInput input;
  libqeld::map::MapFile* map = nullptr;
  libqeld::nav::snap::MapCandidateSource::Registry maps;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource> source;
  libqeld::nav::routing::RoutePath route;
};

void RunOperations(World* world, const uint8_t* data, size_t size) {
  harness::FramePump pump;
  auto engine = std::make_unique<SnapEngine>();
  if (engine->Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1}) != libqeld::kErrNone ||
      pump.Construct(engine.get()) != libqeld::kErrNone) {
    return;
  }
  engine->SetCandidateSource(world->source.get());
  bool route_loaded = false;
  uint32_t frames = 0;
  size_t at = 1;
  for (uint32_t n = 0; n < kMaxOperations && at < size; ++n) {
    const uint8_t op = data[at++];
    switch (op) {
      case Input::kFix: {
        if (size - at < Input::kFixSize) return;
        libqeld::nav::LocationData fix;
        fix.x = static_cast<int32_t>(Read(data + at, 4));
        fix.y = static_cast<int32_t>(Read(data + at + 4, 4));
        float* fields[] = {&fix.horizontalAccuracy, &fix.altitude,       &fix.verticalAccuracy,
                           &fix.speed,              &fix.courseOverGround, &fix.compassHeading,
                           &fix.compassAccuracy};
        for (int i = 0; i < 7; ++i) *fields[i] = ReadFloat(data + at + 8 + 4 * i);
        fix.timestamp = Read(data + at + 36, 8);
        at += Input::kFixSize;
        engine->ReceiveLocationUpdate(fix);
        break;
      }
      case Input::kFrame:
        if (size - at < 8) return;
        if (++frames <= kMaxFrames) pump.Frame(Read(data + at, 8));
        at += 8;
        break;
      case Input::kCarMode: engine->EnterCarNavigationMode(); break;
      case Input::kPedestrianMode: engine->EnterPedestrianMode(); break;
      case Input::kEnterAutopilot: engine->EnterAutopilotMode(); break;
      case Input::kExitAutopilot: engine->ExitAutopilotMode(); break;
      case Input::kRouteLoaded:
        engine->OnRouteLoaded(&world->route);
        route_loaded = true;
        break;
      case Input::kRouteUnloaded:
        if (route_loaded) engine->OnRouteUnloaded(&world->route);
        route_loaded = false;
        break;
      case Input::kMapUnloaded:
        if (size - at < 2) return;
        engine->OnMapUnloaded(static_cast<uint16_t>(Read(data + at, 2)));
        at += 2;
        break;
      case Input::kMapLoaded: engine->OnMapLoaded(); break;
      case Input::kEnterTunnel: engine->EnterTunnelMode(); break;
      case Input::kExitTunnel: engine->ExitTunnelMode(); break;
      default: break;
    }
  }
  // Fixes still queued outlive the engine; running them must touch nothing.
  engine.reset();
  pump.RunTasks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  static const bool started = world.Start();
  if (!started || size == 0) return 0;
  platform::android::LogCapture quiet(false);
  if ((data[0] & 1) != 0) {
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text = bytes;
    if (!bytes.empty() && static_cast<uint8_t>(bytes[0]) == 0x78) formats::InflateProbeStreams(bytes, &text);
    uint32_t skipped = 0;
    formats::ParseProbeText(text, &skipped);
    return 0;
  }
  RunOperations(&world, data, size);
  return 0;
}
