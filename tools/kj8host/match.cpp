/*
 * Plays recorded position fixes into a snap engine and prints what the engine made of each
 * accepted one. MatchTrace parses the trace first, then opens the road map and hands both to
 * Replay, which stacks a map registry, a candidate source, the engine and a frame pump on one
 * another. An accepted fix goes into the engine, then frames carry it up to the time of the next
 * fix. The first error from the setup or from a frame ends the loop and makes the result 1.
 */
#include "tools/kj8host/match.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "tools/kj8host/messages.h"
#include "tools/kj8host/session.h"
#include "tools/harness/nav/frame_pump.h"
#include "tools/formats/probe_text.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::nav::snap::SnapEngine;

// Ten frames make one second. The factor 10 on the time steps and the division by 10.0 in the
// final totals both rest on this length and have to change with it.
constexpr uint64_t kFrame = 100000;     // microseconds
constexpr uint64_t kMaxFramesBetween = 100;

bool ReadTrace(const std::string& path, std::vector<libqeld::nav::LocationData>* fixes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(Messages(), "kj8host: %s: cannot be read\n", path.c_str());
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text = bytes;
  // Only a name ending in ".zgl" is inflated; for other traces the text stays the raw bytes. The
  // size test keeps the subtraction from wrapping on a shorter name.
  const bool zgl = path.size() >= 4 && path.compare(path.size() - 4, 4, ".zgl") == 0;
  if (zgl && !formats::InflateProbeStreams(bytes, &text)) {
    std::printf("%s: a zlib stream is broken; the whole streams before it are replayed\n", path.c_str());
  }
  uint32_t skipped = 0;
  *fixes = formats::ParseProbeText(text, &skipped);
  if (skipped > 0) std::printf("%s: %u lines skipped\n", path.c_str(), skipped);
  if (fixes->empty()) {
    std::fprintf(Messages(), "kj8host: %s: no fix\n", path.c_str());
    return false;
  }
  return true;
}

// Metres between two map points on the ground.
double Metres(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  // Widened to double before the subtraction, since the difference of two int32_t values can
  // overflow.
  const double dx = static_cast<double>(bx) - ax;
  const double dy = static_cast<double>(by) - ay;
  // One scale factor, taken at the first point's latitude, serves both axes, so the result suits
  // points that lie near each other.
  return std::sqrt(dx * dx + dy * dy) * libqeld::map::units::kMetersPerUnit *
         libqeld::map::units::GetLatitudeScaleFactor(ay) / 1024.0;
}

void PrintFix(const SnapEngine& engine, const libqeld::nav::LocationData& fix) {
  std::printf("%llu state %d", static_cast<unsigned long long>(fix.timestamp), engine.GetSnapState());
  libqeld::map::SnapCandidate active;
  if (engine.GetActiveSnappedRoad(&active, nullptr) == kErrNone) {
    const libqeld::map::StreetNameReader::NameList* names = nullptr;
    const char* street = "";
    if (engine.GetActiveRoadStreetNames(&names) == kErrNone && !names->IsEmpty()) {
      street = names->First()->element.text.GetText();
    }
    std::printf(" street \"%s\" snap %.1f m", street,
                Metres(fix.x, fix.y, active.snapPoint.x, active.snapPoint.y));
  } else {
    std::printf(" street - snap - m");
  }
  std::printf(" trackers %u %u %u %u %u\n", engine.GetTracker(SnapEngine::kLimitTrackerIndexGpsToRoad).count,
              engine.GetTracker(SnapEngine::kLimitTrackerIndexRoadToGps).count,
              engine.GetTracker(SnapEngine::kLimitTrackerIndexReplaceSnappedRoad).count,
              engine.GetTracker(SnapEngine::kLimitTrackerIndexInversion).count,
              engine.GetTracker(SnapEngine::kLimitTrackerIndexGpsLost).count);
}

int Replay(libqeld::map::MapFile* map, const std::vector<libqeld::nav::LocationData>& fixes) {
  libqeld::nav::snap::MapCandidateSource::Registry maps;
  ErrorType error = maps.Construct();
  if (error == kErrNone) error = maps.Load(map);
  if (error != kErrNone) {
    std::printf("map registry: %s\n", libqeld::ErrorTypeName(error));
    return 1;
  }
  int result = 0;
  {
    // The inner block ends the lives of source, engine and pump before the map is unloaded below:
    // the source was given the registry, and the engine the source.
    libqeld::nav::snap::MapCandidateSource source(&maps);
    SnapEngine engine;
    harness::FramePump pump;
    error = engine.Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1});
    if (error == kErrNone) error = pump.Construct(&engine);
    engine.SetCandidateSource(&source);
    uint64_t frames_in[3] = {0, 0, 0};
    uint32_t refused = 0;
    for (size_t i = 0; i < fixes.size() && error == kErrNone; ++i) {
      const libqeld::nav::LocationData& fix = fixes[i];
      if (engine.ReceiveLocationUpdate(fix) != kErrNone) {
        // A refused fix gets no frames and no line, and the time up to its successor is not played
        // either.
        ++refused;
        continue;
      }
      // One second of frames for the last fix, and for one whose successor is not later; that test
      // also keeps the unsigned difference from wrapping. Otherwise timestamps 5 and 8 give 3 * 10
      // = 30 frames, while 5 and 65 give 600, cut to 100.
      uint64_t frames = 10;
      if (i + 1 < fixes.size() && fixes[i + 1].timestamp > fix.timestamp) {
        frames = std::min<uint64_t>((fixes[i + 1].timestamp - fix.timestamp) * 10, kMaxFramesBetween);
      }
      for (uint64_t f = 0; f < frames && error == kErrNone; ++f) {
        error = pump.Frame(kFrame);
        const int32_t state = engine.GetSnapState();
        // The range test guards the array index; time spent in another state is missing from the
        // totals.
        if (state >= 0 && state < 3) ++frames_in[state];
        if (f == 0) PrintFix(engine, fix);
      }
    }
    if (error != kErrNone) {
      std::printf("frame: %s\n", libqeld::ErrorTypeName(error));
      result = 1;
    }
    std::printf("fixes %zu, refused %u\n", fixes.size(), refused);
    std::printf("time in state 0: %.1f s, state 1: %.1f s, state 2: %.1f s\n", frames_in[0] / 10.0,
                frames_in[1] / 10.0, frames_in[2] / 10.0);
  }
  maps.Unload(map);
  return result;
}

}  // namespace

int MatchTrace(const std::string& product, const std::string& trace) {
  return RunWithEngine([&] {
    std::vector<libqeld::nav::LocationData> fixes;
    // A trace without a fix ends the command before the map is opened.
    if (!ReadTrace(trace, &fixes)) return 1;
    MapProducts products;
    const ErrorType error = products.OpenRoadMap(product);
    if (error != kErrNone) return Failed(product, error);
    return Replay(products.road_map(), fixes);
  });
}

}  // namespace kj8host
