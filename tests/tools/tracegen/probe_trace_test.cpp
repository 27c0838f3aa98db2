// Probe traces: the generator's probe text read back, the reader's
// refusals, and drives replayed by `kj8host --match` on a generated product:
// a trace written by the generator, the same as zlib streams, and a probe
// file the GPS probe logger wrote.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/nav/monitor/navigation_logger.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/testkit/nav/test_clock.h"
#include "tools/formats/probe_text.h"
#include "tools/harness/scratch_dir.h"
#include "tools/tracegen/trace_generator.h"

namespace tracegen {
namespace {

using libqeld::kErrNone;
using roadmapgen::testing::RunCommand;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Independent zlib streams of `pieces`, one compress call each.
std::string Streams(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (const std::string& piece : pieces) {
    uLongf size = compressBound(piece.size());
    std::vector<Bytef> block(size);
    EXPECT_EQ(Z_OK, compress(block.data(), &size, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
    bytes.append(reinterpret_cast<const char*>(block.data()), size);
  }
  return bytes;
}

uint32_t CountLines(const std::string& text, const std::string& marker) {
  uint32_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(marker) != std::string::npos ? 1 : 0;
  return n;
}

class ProbeTraceTest : public libqeld::map::testing::RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    network_ = roadmapgen::Synthetic(400, 31);
    roadmapgen::AssemblyOptions options;
    options.max_leaf_nodes = 64;
    formats::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network_, options, &builder, nullptr));
    product_ = Write(builder.Product(), "roads.map");
    uint32_t first = 0;
    while (!(CarMay(network_.edges[first], true) && network_.edges[first].level == 2)) ++first;
    drive_ = RandomDrive(network_, first, 1500.0, 3);
    NoiseOptions noise;
    noise.seed = 5;
    noise.white = 3.0;
    trace_ = MakeTrace(network_, drive_, noise);
  }
  // What --match says on standard error (its output dropped).
  std::string MatchErrors(const std::string& trace, int* status) {
    return RunCommand(std::string(TRACEGEN_KJ8HOST) + " --match " + product_ + " " + trace + " 2>&1 >/dev/null", status);
  }

  std::string Match(const std::string& trace, int* status) {
    return RunCommand(std::string(TRACEGEN_KJ8HOST) + " --match " + product_ + " " + trace + " 2>/dev/null", status);
  }

  roadmapgen::Network network_;
  Drive drive_;
  std::vector<TraceFix> trace_;
  std::string product_;
  harness::ScratchDir scratch_{"trace_"};
};

TEST_F(ProbeTraceTest, TextReadsBackAsWritten) {
  ASSERT_GT(trace_.size(), 50u);
  const std::string text = ProbeText("drive 3", trace_);
  EXPECT_EQ(0u, text.find(";drive 3\nfix;routing_mode;latitude;"));
  uint32_t skipped = 7;
  const std::vector<libqeld::nav::LocationData> fixes = formats::ParseProbeText(text, &skipped);
  EXPECT_EQ(0u, skipped);
  ASSERT_EQ(trace_.size(), fixes.size());
  for (size_t i = 0; i < fixes.size(); ++i) {
    const libqeld::nav::LocationData& a = trace_[i].fix;
    const libqeld::nav::LocationData& b = fixes[i];
    // The text goes through single-precision Mercator metres (0.5 m steps
    // 5,000 km from the equator) and six decimals of single-precision
    // degrees: a few units.
    EXPECT_NEAR(a.x, b.x, 3) << i;
    EXPECT_NEAR(a.y, b.y, 3) << i;
    EXPECT_NEAR(a.speed, b.speed, 1e-4) << i;
    EXPECT_NEAR(a.courseOverGround, b.courseOverGround, 1e-4) << i;
    EXPECT_EQ(a.horizontalAccuracy, b.horizontalAccuracy) << i;
    EXPECT_EQ(a.timestamp, b.timestamp) << i;
  }
}

TEST_F(ProbeTraceTest, ReaderSkipsWhatDoesNotParse) {
  const struct {
    const char* line;
    bool taken;
  } cases[] = {
      {"2;M;42.500000;1.500000;;;0;90.000000;36.000000;5.000000;;;;1000", true},
      {"2;M;42.500000;1.500000;;;0;-1.000000;-3.600000;5.000000;;;;1001\r", true},
      {"2;M;42.5;1.5;;;0;90;36;5;;;;", false},                // no timestamp
      {"2;M;nan;1.500000;;;0;90.000000;36.000000;5.000000;;;;1002", false},
      {"2;M;89.000000;1.500000;;;0;90.000000;36.000000;5.000000;;;;1003", false},  // off the plane
      {"2;M;42.500000;181.000000;;;0;90.000000;36.000000;5.000000;;;;1004", false},
      {"2;M;42.500000;1.500000;;;0;90.000000;36.000000;5.000000;;;;-5", false},
      {"2;M;42.500000;1.500000;;;0;90.000000;36.000000;5.000000;;;;99999999999999999999999", false},
      {"2;M;42.500000;1.500000;;;0;90.000000;36.000000;5.000000;;;;1005;extra", false},
      {"2;M;42.500000;1.500000;;;0;1e400;36.000000;5.000000;;;;1006", false},
      {"garbage", false},
  };
  for (const auto& c : cases) {
    uint32_t skipped = 0;
    const std::vector<libqeld::nav::LocationData> fixes = formats::ParseProbeText(c.line, &skipped);
    EXPECT_EQ(c.taken ? 1u : 0u, fixes.size()) << c.line;
    EXPECT_EQ(c.taken ? 0u : 1u, skipped) << c.line;
  }
  uint32_t skipped = 0;
  const std::vector<libqeld::nav::LocationData> two = formats::ParseProbeText(std::string(cases[0].line) + "\n" + cases[1].line, &skipped);
  ASSERT_EQ(2u, two.size());
  EXPECT_FLOAT_EQ(10.0f, two[0].speed);
  EXPECT_EQ(-1.0f, two[1].speed);
  EXPECT_EQ(-1.0f, two[1].courseOverGround);
  // Streams: whole ones kept, a broken one reported.
  std::string text;
  const std::string bytes = Streams({"a;", "b\n"});
  EXPECT_TRUE(formats::InflateProbeStreams(bytes, &text));
  EXPECT_EQ("a;b\n", text);
  EXPECT_FALSE(formats::InflateProbeStreams(bytes + "\x78\x9c\x01", &text));
  EXPECT_EQ("a;b\n", text);
  EXPECT_FALSE(formats::InflateProbeStreams(bytes.substr(0, bytes.size() - 1), &text));
}

TEST_F(ProbeTraceTest, KjHostMatchReplaysTextAndStreams) {
  const std::string text = ProbeText("drive", trace_);
  const std::string text_path = scratch_.path() + "/drive.txt";
  const std::string zgl_path = scratch_.path() + "/drive.zgl";
  WriteFile(text_path, text);
  const size_t middle = text.find('\n', text.size() / 2) + 1;
  WriteFile(zgl_path, Streams({text.substr(0, middle), text.substr(middle)}));
  int status = -1;
  const std::string out = Match(text_path, &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ(trace_.size(), CountLines(out, " trackers "));
  EXPECT_GT(CountLines(out, " state 2 street \""), trace_.size() / 2) << out;
  EXPECT_NE(std::string::npos, out.find("fixes " + std::to_string(trace_.size()) + ", refused 0")) << out;
  EXPECT_NE(std::string::npos, out.find("time in state 0: ")) << out;
  const std::string from_streams = Match(zgl_path, &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(out, from_streams);
  // Nothing to replay.
  WriteFile(text_path, ";empty\n");
  EXPECT_NE(std::string::npos, MatchErrors(text_path, &status).find("no fix"));
  EXPECT_EQ(1, status);
  // A trace that is not there is a wrong input.
  EXPECT_NE(std::string::npos, MatchErrors(scratch_.path() + "/missing.txt", &status).find("missing.txt: does not exist"));
  EXPECT_EQ(2, status);
}

TEST_F(ProbeTraceTest, AProbeFileTheLoggerWroteReplays) {
  namespace fs = std::filesystem;
  const std::string work = scratch_.path() + "/work";
  const std::string upload = scratch_.path() + "/upload";
  fs::create_directories(work);
  fs::create_directories(upload);
  testkit::TestClock clock(1700000000000000ull);
  {
    libqeld::nav::monitor::NavigationLogger logger;
    ASSERT_EQ(kErrNone, logger.Construct());
    logger.rootDirectory.Assign(scratch_.path().c_str());
    logger.workingDirectory.Assign(work.c_str());
    logger.uploadDirectory.Assign(upload.c_str());
    logger.extraText.Assign("extra");
    logger.headerComment.Assign("logged drive");
    ASSERT_EQ(kErrNone, logger.SetMaxFileSize(1 << 20));
    ASSERT_EQ(kErrNone, logger.Start());
    for (const TraceFix& f : trace_) {
      ASSERT_EQ(kErrNone, logger.ReceiveLocation(f.fix));
      clock.Advance(1000000);
    }
    ASSERT_EQ(kErrNone, logger.Stop());
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(upload)) files.push_back(entry.path().string());
  ASSERT_EQ(1u, files.size());
  int status = -1;
  const std::string out = Match(files[0], &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ(trace_.size(), CountLines(out, " trackers "));
  EXPECT_GT(CountLines(out, " state 2 street \""), trace_.size() / 2) << out;
}

// A fast drive through kj8host between points inside edges (the middle of
// the generated drive's first edge, the middle of its last): the drive ends
// with a fix at the destination, and no fix after it goes back to the
// start.
TEST_F(ProbeTraceTest, KjHostSimulateEndsAtTheDestination) {
  auto middle = [this](const Step& step) {
    const roadmapgen::Edge& edge = network_.edges[step.edge];
    const roadmapgen::Point a = network_.nodes[edge.from].at;
    const roadmapgen::Point b = network_.nodes[edge.to].at;
    const std::vector<roadmapgen::Point>& shape = edge.shape;
    // A middle inner point, or the middle of a straight edge.
    if (!shape.empty()) return shape[shape.size() / 2];
    return roadmapgen::Point{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2};
  };
  double lon[2];
  double lat[2];
  roadmapgen::ToDegrees(middle(drive_.front()), &lon[0], &lat[0]);
  roadmapgen::ToDegrees(middle(drive_.back()), &lon[1], &lat[1]);
  char points[128];
  std::snprintf(points, sizeof(points), " %.7f %.7f %.7f %.7f", lat[0], lon[0], lat[1], lon[1]);
  for (const char* speed : {"3", "20"}) {
    SCOPED_TRACE(speed);
    int status = -1;
    const std::string out = RunCommand(std::string(TRACEGEN_KJ8HOST) + " --simulate " + product_ + points +
                                           " --interval 20 --speed " + speed + " 2>/dev/null",
                                       &status);
    ASSERT_EQ(0, status) << out;
    const size_t arrived = out.find("\narrived: the last fix ");
    ASSERT_NE(std::string::npos, arrived) << out;
    EXPECT_LT(std::atof(out.c_str() + arrived + 24), 2.0) << out.substr(arrived);
    // At a car's speed the snap engine keeps the last fix on the route (at
    // 20 times that speed it may lose the road between fixes).
    const size_t last = out.rfind(" state ", arrived);
    ASSERT_NE(std::string::npos, last) << out;
    const std::string line = out.substr(last, out.find('\n', last) - last);
    if (std::string(speed) == "3") {
      EXPECT_NE(std::string::npos, line.find(" route on ")) << line;
    }
  }
}

// The simulator's drive through kj8host on the generated product, along the
// route the route calculation manager calculates: every fix line names the
// next instruction while on the route, a detour off the route, a re-route
// through the manager back onto it, recorded by the probe logger, and the
// record replayed.
TEST_F(ProbeTraceTest, KjHostSimulateDrivesDetoursAndLogsAReplayableFile) {
  namespace fs = std::filesystem;
  const std::string log = scratch_.path() + "/log";
  // From the start of the generated drive to its node farthest away: car
  // roads join them.
  const roadmapgen::Edge& first = network_.edges[drive_.front().edge];
  const roadmapgen::Point start = network_.nodes[drive_.front().forward ? first.from : first.to].at;
  roadmapgen::Point end = start;
  double farthest = 0.0;
  for (const Step& step : drive_) {
    const roadmapgen::Point at = network_.nodes[StepEnd(network_, step)].at;
    const double d = std::hypot(static_cast<double>(at.x) - start.x, static_cast<double>(at.y) - start.y);
    if (d > farthest) {
      farthest = d;
      end = at;
    }
  }
  double lon[2];
  double lat[2];
  roadmapgen::ToDegrees(start, &lon[0], &lat[0]);
  roadmapgen::ToDegrees(end, &lon[1], &lat[1]);
  char points[128];
  std::snprintf(points, sizeof(points), " %.7f %.7f %.7f %.7f", lat[0], lon[0], lat[1], lon[1]);
  int status = -1;
  const std::string out = RunCommand(std::string(TRACEGEN_KJ8HOST) + " --simulate " + product_ + points +
                                         " --interval 20 --speed 3 --detour 15 --record " + log + " 2>/dev/null",
                                     &status);
  ASSERT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("progress: route_instructions_progress 100 %")) << out;
  EXPECT_NE(std::string::npos, out.find("\nroute: ")) << out;
  EXPECT_NE(std::string::npos, out.find("\ndetour: kErrNone\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\nre-routed: ")) << out;
  EXPECT_NE(std::string::npos, out.find(" route off ")) << out;
  const size_t summary = out.find("\nfixes ");
  ASSERT_NE(std::string::npos, summary) << out;
  const uint32_t fixes = static_cast<uint32_t>(std::stoul(out.substr(summary + 7)));
  EXPECT_GT(fixes, 20u);
  EXPECT_EQ(fixes, CountLines(out, " state "));
  // On the route each line names the next instruction and its distance.
  const uint32_t on = CountLines(out, " route on next \"");
  EXPECT_GT(on, fixes / 2) << out;
  EXPECT_EQ(0u, CountLines(out, " route on next \"\" ")) << out;
  EXPECT_GT(CountLines(out, " next \"Destination\" "), 0u) << out;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(log + "/upload")) files.push_back(entry.path().string());
  ASSERT_EQ(1u, files.size());
  const std::string replay = Match(files[0], &status);
  ASSERT_EQ(0, status) << replay;
  EXPECT_EQ(fixes, CountLines(replay, " trackers "));
  // Wrong command lines, and a product that is not there.
  RunCommand(std::string(TRACEGEN_KJ8HOST) + " --simulate " + product_ + " 42.5 1.5 2>/dev/null", &status);
  EXPECT_EQ(2, status);
  RunCommand(std::string(TRACEGEN_KJ8HOST) + " --simulate " + scratch_.path() + "/none.map" + points + " 2>/dev/null",
             &status);
  EXPECT_EQ(2, status);
}

}  // namespace
}  // namespace tracegen
