// Writes the seed corpus of snap_engine_fuzz with the test kit's input
// writer: a drive on the fuzz network with frames, on its route, with mode
// switches, autopilot and a map unloaded; extreme bit patterns; and probe
// traces of the drive as text and as zlib streams.
#include <zlib.h>

#include <limits>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "fuzz/snap_fuzz_network.h"
#include "tools/testkit/nav/snap_fuzz_input.h"

namespace {

using Input = testkit::SnapFuzzInput;

bool WriteSeeds(const std::string& dir) {
  const roadmapgen::Network network = fuzz::SnapFuzzNetwork();
  const tracegen::Drive drive = fuzz::SnapFuzzDrive(network);
  tracegen::NoiseOptions noise;
  noise.white = 4.0;
  noise.heading = 5.0;
  const std::vector<tracegen::TraceFix> trace = tracegen::MakeTrace(network, drive, noise);
  Input plain;
  Input routed;
  routed.Do(Input::kRouteLoaded);
  for (size_t i = 0; i < trace.size(); ++i) {
    for (Input* input : {&plain, &routed}) {
      input->Fix(trace[i].fix);
      for (int f = 0; f < 10; ++f) input->Frame(100000);
    }
    if (i == 5) routed.Do(Input::kEnterAutopilot).Frame(3000000).Do(Input::kExitAutopilot);
    if (i == 8) plain.Do(Input::kPedestrianMode).Frame(100000).Do(Input::kCarMode);
  }
  routed.Do(Input::kEnterTunnel).Frame(2000000).Do(Input::kExitTunnel).Do(Input::kMapLoaded).MapUnloaded(1);
  routed.Do(Input::kRouteUnloaded);
  Input wild;
  libqeld::nav::LocationData fix;
  fix.x = std::numeric_limits<int32_t>::max();
  fix.y = std::numeric_limits<int32_t>::min();
  fix.horizontalAccuracy = std::numeric_limits<float>::denorm_min();
  fix.speed = std::numeric_limits<float>::max();
  fix.courseOverGround = std::numeric_limits<float>::infinity();
  fix.timestamp = ~0ull;
  wild.Fix(trace[0].fix).Frame(100000).Fix(fix).Frame(~0ull).Frame(0).Fix(trace[1].fix).Frame(100000);
  const std::string text = tracegen::ProbeText("fuzz drive", trace);
  uLongf size = compressBound(text.size());
  std::vector<Bytef> block(size);
  std::string streams;
  if (compress(block.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()) == Z_OK) {
    streams.assign(reinterpret_cast<const char*>(block.data()), size);
  }
  bool ok = true;
  ok &= fuzz::WriteSeed(dir + "/drive", plain.Bytes());
  ok &= fuzz::WriteSeed(dir + "/route", routed.Bytes());
  ok &= fuzz::WriteSeed(dir + "/wild", wild.Bytes());
  ok &= fuzz::WriteSeed(dir + "/text", Input::Trace(text));
  ok &= fuzz::WriteSeed(dir + "/streams", Input::Trace(streams));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(snap_engine_fuzz, WriteSeeds)
