// The snap engine on generated products: the map source over the map
// registry against the network model, and seeded drives (2,000+ fixes a
// second each) replayed through the GL-thread queue and the frame pump, the
// matched share beside a brute-force nearest-edge matcher's.
//
// A fix is matched when the active road right after the frame that took it
// is the true edge (within 10 m of a node, either edge of the drive there).
// The floors hold from the fourth fix after each turn over 45 degrees (the
// replacement limit is 4 fixes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libqeld/map/map_layer.h"
#include "libqeld/map/map_manager.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/monitor/follow_route_simulator.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/snap/map_candidate_source.h"
#include "libqeld/nav/snap/snap.h"
#include "osal/osal_init.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/roadmapgen/osm_import.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/harness/nav/frame_pump.h"
#include "tools/harness/nav/route_path_builder.h"
#include "tools/tracegen/trace_generator.h"

namespace tracegen {
namespace {

using libqeld::kErrNone;
using libqeld::map::NodeId;
using libqeld::nav::snap::SnapEngine;

constexpr uint64_t kFrame = 100000;
constexpr uint16_t kMapId = 1;

struct Share {
  uint32_t fixes = 0;
  uint32_t matched = 0;
  uint32_t eligible = 0;
  uint32_t eligibleMatched = 0;
  uint32_t selected = 0;  // eligible fixes whose road selection alone took the true edge
  uint32_t bruteMatched = 0;
  uint32_t turns = 0;
  uint32_t turnsRecovered = 0;  // true edge within 4 fixes after the turn
  double Of(uint32_t part, uint32_t whole) const { return whole == 0 ? 1.0 : static_cast<double>(part) / whole; }
  std::string Text() const {
    char line[256];
    std::snprintf(line, sizeof(line),
                  "%u fixes: matched %.1f %% (brute force %.1f %%), from the 4th fix after turns %.1f %%, "
                  "by the selection alone %.1f %%, true edge within 4 fixes of a turn %.1f %% of %u",
                  fixes, 100.0 * Of(matched, fixes), 100.0 * Of(bruteMatched, fixes),
                  100.0 * Of(eligibleMatched, eligible), 100.0 * Of(selected, eligible),
                  100.0 * Of(turnsRecovered, turns), turns);
    return line;
  }
};

class SnapTraceTest : public libqeld::map::testing::RoadMapFixture {
 protected:
  // The platform layer first (threads, the simulator's timers), then the
  // engine memory on its thread registry.
  void SetUp() override {
    ASSERT_EQ(1, OsalInitialize());
    RoadMapFixture::SetUp();
  }
  void TearDown() override {
    TearDownEngine();
    RoadMapFixture::TearDown();
    OsalRelease();
  }
  void TearDownEngine() {
    pump_.reset();
    engine_.reset();
    source_.reset();
    manager_.reset();
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
  }

  void Open(const roadmapgen::Network& network, uint32_t max_leaf_nodes) {
    network_ = network;
    roadmapgen::AssemblyOptions options;
    options.max_leaf_nodes = max_leaf_nodes;
    formats::RoadMapBuilder builder("");
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network_, options, &builder, &placement_));
    map_ = OpenMap(builder, kMapId);
    ASSERT_NE(nullptr, map_);
    manager_ = std::make_unique<libqeld::nav::snap::MapCandidateSource::Registry>();
    ASSERT_EQ(kErrNone, manager_->Construct());
    ASSERT_EQ(kErrNone, manager_->Load(map_));
    source_ = std::make_unique<libqeld::nav::snap::MapCandidateSource>(manager_.get());
    nodes_ = EngineNodes(placement_, kMapId);
  }

  void NewEngine() {
    engine_ = std::make_unique<SnapEngine>();
    ASSERT_EQ(kErrNone, engine_->Construct(libqeld::nav::snap::SnapConfiguration(), SnapEngine::InitialMode{1}));
    engine_->SetCandidateSource(source_.get());
    pump_ = std::make_unique<harness::FramePump>();
    ASSERT_EQ(kErrNone, pump_->Construct(engine_.get()));
  }

  void Frame() { ASSERT_EQ(kErrNone, pump_->Frame(kFrame)); }
  void Animate() { ASSERT_EQ(kErrNone, pump_->Animate(kFrame)); }

  // Whether the road (stored from `a` to `b`) is the edge of drive step `i`.
  bool IsStep(const Drive& drive, size_t i, const NodeId& a, const NodeId& b) const {
    if (i >= drive.size()) return false;
    const roadmapgen::Edge& e = network_.edges[drive[i].edge];
    return nodes_[e.from] == a && nodes_[e.to] == b;
  }
  bool IsTrue(const Drive& drive, const TraceFix& f, const NodeId& a, const NodeId& b) const {
    if (IsStep(drive, f.step, a, b)) return true;
    if (f.along < 10.0 && f.step > 0 && IsStep(drive, f.step - 1, a, b)) return true;
    return f.length - f.along < 10.0 && IsStep(drive, f.step + 1, a, b);
  }

  // The model edge nearest the fix, by plain map-unit distance (Mercator is
  // conformal: locally every direction scales alike).
  uint32_t Nearest(const libqeld::nav::LocationData& fix) {
    if (segments_.empty()) {
      for (uint32_t e = 0; e < network_.edges.size(); ++e) {
        const std::vector<roadmapgen::Point> points = StepPoints(network_, {e, true});
        for (size_t i = 1; i < points.size(); ++i) segments_.push_back({e, points[i - 1], points[i]});
      }
    }
    double best = 1e300;
    uint32_t nearest = 0;
    for (const Segment& g : segments_) {
      const double ax = g.a.x, ay = g.a.y;
      const double vx = g.b.x - ax, vy = g.b.y - ay;
      const double wx = fix.x - ax, wy = fix.y - ay;
      const double vv = vx * vx + vy * vy;
      const double t = vv > 0.0 ? std::max(0.0, std::min(1.0, (vx * wx + vy * wy) / vv)) : 0.0;
      const double dx = wx - t * vx, dy = wy - t * vy;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        nearest = g.edge;
      }
    }
    return nearest;
  }

  // Replays the trace: each fix posted, then ten frames of 100 ms.
  Share Replay(const Drive& drive, const std::vector<TraceFix>& trace, bool brute) {
    Share share;
    int64_t since_turn = 1000;
    int64_t turn_open = -1;  // fixes since the last turn while the true edge is not yet met
    for (size_t i = 0; i < trace.size(); ++i) {
      const TraceFix& f = trace[i];
      if (f.turned) {
        since_turn = 0;
        ++share.turns;
        turn_open = 0;
      } else {
        ++since_turn;
      }
      if (f.present) {
        EXPECT_EQ(kErrNone, engine_->ReceiveLocationUpdate(f.fix));
      }
      // The frame that takes the fix: its task, then the animation.
      pump_->RunTasks();
      libqeld::map::SnapCandidate active;
      const bool selected = f.present && engine_->GetActiveSnappedRoad(&active, nullptr) == kErrNone &&
                            IsTrue(drive, f, active.edge->source, active.edge->target);
      Animate();
      if (f.present) {
        const bool ok = engine_->GetActiveSnappedRoad(&active, nullptr) == kErrNone &&
                        IsTrue(drive, f, active.edge->source, active.edge->target);
        ++share.fixes;
        share.matched += ok ? 1 : 0;
        if (since_turn >= 3 && i >= 3) {
          ++share.eligible;
          share.eligibleMatched += ok ? 1 : 0;
          share.selected += selected ? 1 : 0;
        }
        if (turn_open >= 0) {
          if (ok) {
            ++share.turnsRecovered;
            turn_open = -1;
          } else if (++turn_open >= 4) {
            turn_open = -1;
          }
        }
        if (brute) {
          const uint32_t e = Nearest(f.fix);
          share.bruteMatched += IsTrue(drive, f, nodes_[network_.edges[e].from], nodes_[network_.edges[e].to]) ? 1 : 0;
        }
      }
      for (int k = 0; k < 9; ++k) Frame();
    }
    return share;
  }

  // The trace replayed off the route, then on the route of its drive; the
  // two shares, printed under `label`.
  std::vector<Share> ReplayOffAndOnTheRoute(const Drive& drive, const std::vector<TraceFix>& trace, const char* label) {
    std::vector<Share> shares;
    for (bool on_route : {false, true}) {
      NewEngine();
      libqeld::nav::routing::RoutePath route;
      if (on_route) {
        EXPECT_EQ(kErrNone, BuildRoute(network_, placement_, kMapId, drive, &route));
        EXPECT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
      }
      shares.push_back(Replay(drive, trace, true));
      std::printf("%s, %s: %s\n", label, on_route ? "on the route" : "off the route", shares.back().Text().c_str());
      if (on_route) engine_->OnRouteUnloaded(&route);
    }
    return shares;
  }

  // The first edge a car may drive forward.
  uint32_t FirstDrivable() const {
    for (uint32_t e = 0; e < network_.edges.size(); ++e) {
      if (CarMay(network_.edges[e], true) && network_.edges[e].level >= 2) return e;
    }
    return 0;
  }

  struct Segment {
    uint32_t edge;
    roadmapgen::Point a;
    roadmapgen::Point b;
  };
  roadmapgen::Network network_;
  std::vector<Segment> segments_;  // the brute-force matcher's, made once
  roadmapgen::Placement placement_;
  std::vector<NodeId> nodes_;
  libqeld::map::MapFile* map_ = nullptr;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource::Registry> manager_;
  std::unique_ptr<libqeld::nav::snap::MapCandidateSource> source_;
  std::unique_ptr<SnapEngine> engine_;
  std::unique_ptr<harness::FramePump> pump_;
};

TEST_F(SnapTraceTest, MapSourceAnswersAsTheModel) {
  roadmapgen::Network network = roadmapgen::Synthetic(400, 11);
  Open(network, 32);
  // The roads at a node: every model edge with that end, across leaves.
  libqeld::map::geometry::edges::Edge* scratch = nullptr;
  ASSERT_EQ(kErrNone, source_->SetUpGraph(kMapId));
  ASSERT_EQ(kErrNone, source_->AllocateEdge(&scratch));
  for (uint32_t n = 0; n < network_.nodes.size(); n += 7) {
    std::multiset<std::pair<uint64_t, uint64_t>> expected, found;
    for (const roadmapgen::Edge& e : network_.edges) {
      if (e.from == n || e.to == n) expected.insert({nodes_[e.from].GetValue(), nodes_[e.to].GetValue()});
    }
    ASSERT_EQ(kErrNone, source_->BeginNodeEdges(nodes_[n]));
    libqeld::ErrorType error;
    while ((error = source_->NextNodeEdge(scratch)) == kErrNone) {
      found.insert({scratch->source.GetValue(), scratch->target.GetValue()});
    }
    EXPECT_EQ(libqeld::kErrIteratorEnd, error);
    EXPECT_EQ(expected, found) << "node " << n;
  }
  source_->ReleaseGraph();
  EXPECT_EQ(libqeld::kErrNotConstructed, source_->BeginNodeEdges(nodes_[0]));
  delete scratch;
  // The snap search finds a named street at its middle, with its name.
  uint32_t named = 0;
  while (network_.edges[named].name < 0) ++named;
  const roadmapgen::Edge& e = network_.edges[named];
  const libqeld::map::units::Point2D middle{(network_.nodes[e.from].at.x + network_.nodes[e.to].at.x) / 2,
                                            (network_.nodes[e.from].at.y + network_.nodes[e.to].at.y) / 2};
  libqeld::map::SnapCandidate candidates[10];
  uint32_t count = 0;
  ASSERT_EQ(kErrNone, source_->FindSnapCandidates(middle, 40, SnapEngine::kRoadClassMask, candidates, 10, &count));
  ASSERT_GE(count, 1u);
  const libqeld::map::SnapCandidate* hit = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (candidates[i].edge->source == nodes_[e.from] && candidates[i].edge->target == nodes_[e.to]) hit = &candidates[i];
  }
  ASSERT_NE(nullptr, hit);
  EXPECT_LE(hit->squaredDistance, 4u);
  libqeld::map::StreetNameReader::NameList names;
  ASSERT_EQ(kErrNone, names.Construct());
  ASSERT_EQ(kErrNone, source_->GetStreetNames(*hit->edge, &names));
  ASSERT_FALSE(names.IsEmpty());
  EXPECT_EQ(network_.names[static_cast<size_t>(e.name)], names.First()->element.text.GetText());
}

TEST_F(SnapTraceTest, NoiseFreeDriveOffTheRoute) {
  Open(roadmapgen::Synthetic(2500, 21), 128);
  const Drive drive = RandomDrive(network_, FirstDrivable(), 30000.0, 5);
  NoiseOptions noise;
  noise.accuracy = 3.0;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  ASSERT_GE(trace.size(), 2000u);
  NewEngine();
  const Share share = Replay(drive, trace, true);
  std::printf("noise-free, off the route: %s\n", share.Text().c_str());
  RecordProperty("share", share.Text());
  // The selection takes the true road; after the frame's animation the
  // active road is, off the route, the animation's guess at the next road
  // once the next second's glide crosses the junction (the best direction
  // ahead), a second before the vehicle gets there: at a turn that guess is
  // the wrong road until the next fix.
  EXPECT_GE(share.Of(share.selected, share.eligible), 0.99);
  EXPECT_GE(share.Of(share.eligibleMatched, share.eligible), 0.92);
}

// A drive's every frame, off and on its route, with the road layer decoding
// every leaf and with it keeping the leaves it decodes, from which the
// animation then takes the roads at each junction: the same positions,
// directions, active roads and log records.
TEST_F(SnapTraceTest, FramesFromKeptLeavesAreTheDecodedOnes) {
  Open(roadmapgen::Synthetic(2500, 23), 1024);
  const Drive drive = RandomDrive(network_, FirstDrivable(), 5000.0, 9);
  NoiseOptions noise;
  noise.seed = 11;
  noise.white = 5.0;
  noise.heading = 5.0;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  ASSERT_GE(trace.size(), 200u);
  libqeld::nav::routing::RoutePath route;
  ASSERT_EQ(kErrNone, BuildRoute(network_, placement_, kMapId, drive, &route));
  const auto frame_text = [this]() {
    double at[3] = {0.0, 0.0, 0.0};
    libqeld::nav::routing::IntVector2D direction{0, 0};
    const libqeld::ErrorType placed = engine_->GetAnimationPosition(at);
    const libqeld::ErrorType turned = engine_->GetDirectionVector(&direction);
    char line[160];
    std::snprintf(line, sizeof(line), "%d %.6f %.6f %d %d %d %d", placed, at[0], at[1], turned, direction.x,
                  direction.y, engine_->IsSnappedToRoad() ? 1 : 0);
    std::string text = line;
    libqeld::map::SnapCandidate active;
    bool along = false;
    if (engine_->GetActiveSnappedRoad(&active, &along) == kErrNone && active.edge) {
      text += " road " + std::to_string(active.edge->id) + " " + std::to_string(active.edge->source.GetValue()) +
              ">" + std::to_string(active.edge->target.GetValue()) + (along ? " along" : " against");
    }
    return text;
  };
  for (bool on_route : {false, true}) {
    std::vector<std::string> frames[2];
    for (int keeping = 0; keeping < 2; ++keeping) {
      map_->GetComplexLayer()->SetKeepingEdges(keeping == 1);
      NewEngine();
      if (on_route) {
        ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
      }
      platform::android::LogCapture log;
      for (const TraceFix& f : trace) {
        if (f.present) {
          EXPECT_EQ(kErrNone, engine_->ReceiveLocationUpdate(f.fix));
        }
        pump_->RunTasks();
        Animate();
        frames[keeping].push_back(frame_text());
        for (int k = 0; k < 9; ++k) {
          Frame();
          frames[keeping].push_back(frame_text());
        }
      }
      frames[keeping].push_back(log.Texts());
      if (on_route) engine_->OnRouteUnloaded(&route);
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    const auto differs = std::mismatch(frames[0].begin(), frames[0].end(), frames[1].begin());
    EXPECT_TRUE(differs.first == frames[0].end())
        << (on_route ? "on" : "off") << " the route, frame " << (differs.first - frames[0].begin()) << ": "
        << *differs.first << " / " << *differs.second;
  }
}

TEST_F(SnapTraceTest, FiveMetresAndFiveDegreesOnAndOffTheRoute) {
  Open(roadmapgen::Synthetic(2500, 22), 128);
  const Drive drive = RandomDrive(network_, FirstDrivable(), 30000.0, 6);
  NoiseOptions noise;
  noise.seed = 7;
  noise.white = 5.0;
  noise.heading = 5.0;
  noise.speed = 0.5;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  ASSERT_GE(trace.size(), 2000u);
  const std::vector<Share> shares = ReplayOffAndOnTheRoute(drive, trace, "5 m and 5 degrees");
  for (int on_route = 0; on_route < 2; ++on_route) {
    const Share& share = shares[on_route];
    // Off the route the animation guesses the road after each junction (see
    // above); on it the route names it.
    EXPECT_GE(share.Of(share.selected, share.eligible), 0.95) << on_route;
    EXPECT_GE(share.Of(share.eligibleMatched, share.eligible), on_route ? 0.95 : 0.90) << on_route;
  }
}

// The arterial with the frontage road 15 m beside it, driven as part of a
// straight run of arterial roads, there and back again (a U-turn at each
// end).
TEST_F(SnapTraceTest, BesideTheFrontageRoadAndUTurns) {
  roadmapgen::Network network = roadmapgen::Synthetic(2500, 23);
  const uint32_t arterial = AddFrontageRoad(&network);
  Open(network, 128);
  // The straight run: arterial roads continuing within 20 degrees.
  Drive line{{arterial, true}};
  for (int side = 0; side < 2; ++side) {
    for (int n = 0; n < 4; ++n) {
      const Step& end = side == 0 ? line.back() : line.front();
      const uint32_t node = side == 0 ? StepEnd(network_, end) : StepStart(network_, end);
      const std::vector<roadmapgen::Point> here = StepPoints(network_, end);
      bool found = false;
      for (uint32_t e = 0; e < network_.edges.size() && !found; ++e) {
        const roadmapgen::Edge& edge = network_.edges[e];
        if (e == end.edge || edge.level != 2 || (edge.from != node && edge.to != node)) continue;
        const Step step{e, side == 0 ? edge.from == node : edge.to == node};
        const std::vector<roadmapgen::Point> next = StepPoints(network_, step);
        const double ax = here.back().x - here.front().x, ay = here.back().y - here.front().y;
        const double bx = next.back().x - next.front().x, by = next.back().y - next.front().y;
        if ((ax * bx + ay * by) / std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by)) < 0.94) continue;
        if (side == 0) {
          line.push_back(step);
        } else {
          line.insert(line.begin(), step);
        }
        found = true;
      }
      if (!found) break;
    }
  }
  ASSERT_GE(line.size(), 3u);
  Drive drive;
  Drive back;
  for (auto it = line.rbegin(); it != line.rend(); ++it) back.push_back({it->edge, !it->forward});
  while (drive.size() < 400) {
    drive.insert(drive.end(), line.begin(), line.end());
    drive.insert(drive.end(), back.begin(), back.end());
  }
  NoiseOptions noise;
  noise.seed = 9;
  noise.white = 5.0;
  noise.heading = 5.0;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  ASSERT_GE(trace.size(), 2000u);
  NewEngine();
  // Beside the frontage road: the fixes on the arterial it runs along.
  uint32_t beside = 0;
  uint32_t beside_matched = 0;
  uint32_t u_turns = 0;
  uint32_t u_turns_flipped = 0;
  int64_t u_turn_open = -1;
  int64_t since_turn = 1000;
  for (size_t i = 0; i < trace.size(); ++i) {
    const TraceFix& f = trace[i];
    const bool u_turn = f.step > 0 && drive[f.step].edge == drive[f.step - 1].edge && f.turned;
    since_turn = f.turned ? 0 : since_turn + 1;
    if (u_turn) {
      u_turn_open = 0;
      ++u_turns;
    }
    ASSERT_EQ(kErrNone, engine_->ReceiveLocationUpdate(f.fix));
    Frame();
    libqeld::map::SnapCandidate active;
    bool along = false;
    const bool has = engine_->GetActiveSnappedRoad(&active, &along) == kErrNone;
    const bool ok = has && IsTrue(drive, f, active.edge->source, active.edge->target);
    if (drive[f.step].edge == arterial && since_turn >= 3) {
      ++beside;
      beside_matched += ok ? 1 : 0;
    }
    // The direction flips within 3 fixes once the vehicle is above 2 m/s.
    if (u_turn_open >= 0 && f.speed > 2.0) {
      const bool flipped = has && IsStep(drive, f.step, active.edge->source, active.edge->target) &&
                           along == drive[f.step].forward;
      if (flipped) {
        ++u_turns_flipped;
        u_turn_open = -1;
      } else if (++u_turn_open >= 3) {
        u_turn_open = -1;
      }
    }
    for (int k = 0; k < 9; ++k) Frame();
  }
  std::printf("beside the frontage road: %u of %u fixes matched (%.1f %%); U-turns flipped within 3 fixes: %u of %u\n",
              beside_matched, beside, 100.0 * beside_matched / std::max(beside, 1u), u_turns_flipped, u_turns);
  // Two rules hold the shares below what a nearest-road matcher would reach
  // here. A road that agrees with the direction of travel is kept while it
  // stays within the search radius, however much nearer another road lies:
  // once a noisy fix hands the frontage road the lead, the engine stays on
  // it for the rest of the pass. And off the route the animation takes the
  // road straight ahead when the next second's glide crosses the junction:
  // at a U-turn that road, lying straight on from the one driven back on,
  // agrees with the new direction too and is kept until it leaves the
  // radius, so the inversion on the true road comes late.
  ASSERT_GT(beside, 100u);
  EXPECT_GE(static_cast<double>(beside_matched) / beside, 0.75);
  ASSERT_GT(u_turns, 50u);
  EXPECT_GE(static_cast<double>(u_turns_flipped) / u_turns, 0.45);
}

// The motorway tunnel on the route: fixes stop a second into it; the
// engine enters tunnel mode, the position runs on at the route's speed and
// the mode ends at the exit.
TEST_F(SnapTraceTest, TunnelOnTheRoute) {
  Open(roadmapgen::Synthetic(900, 24), 128);
  uint32_t tunnel = 0;
  while (!network_.edges[tunnel].tunnel) ++tunnel;
  uint32_t before = 0;
  while (!(network_.edges[before].level == 0 && network_.edges[before].to == network_.edges[tunnel].from)) ++before;
  Drive drive{{before, true}, {tunnel, true}};
  const Drive after = RandomDrive(network_, tunnel, 800.0, 3);
  drive.insert(drive.end(), after.begin() + 1, after.end());
  NoiseOptions noise;
  noise.seed = 4;
  noise.white = 3.0;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  NewEngine();
  libqeld::nav::routing::RoutePath route;
  ASSERT_EQ(kErrNone, BuildRoute(network_, placement_, kMapId, drive, &route));
  ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
  bool entered = false;
  bool left = false;
  double exit_error = -1.0;
  double moved_in_dropout = 0.0;
  for (size_t i = 0; i < trace.size(); ++i) {
    const TraceFix& f = trace[i];
    const double x0 = engine_->GetAnimationPath().GetX();
    if (f.present) {
      ASSERT_EQ(kErrNone, engine_->ReceiveLocationUpdate(f.fix));
    } else if (entered) {
      moved_in_dropout = std::max(moved_in_dropout, 0.0);
    }
    for (int k = 0; k < 10; ++k) Frame();
    entered = entered || engine_->IsInTunnelMode();
    if (!f.present && entered) moved_in_dropout += std::fabs(engine_->GetAnimationPath().GetX() - x0);
    if (entered && !left && !engine_->IsInTunnelMode()) {
      left = true;
      // Along-route error where the mode ends: the displayed position
      // against the truth, in metres.
      double p[3];
      ASSERT_EQ(kErrNone, engine_->GetAnimationPosition(p));
      exit_error = std::hypot(p[0] - f.truth.x, p[1] - f.truth.y) * libqeld::map::units::kMetersPerUnit *
                   libqeld::map::units::GetLatitudeScaleFactor(f.truth.y) / 1024.0;
    }
  }
  std::printf("tunnel: entered %d, left %d, moved %.0f units through the dropout, error at the exit %.1f m\n",
              entered, left, moved_in_dropout, exit_error);
  EXPECT_TRUE(entered);
  EXPECT_TRUE(left);
  EXPECT_GT(moved_in_dropout, 0.0);
  engine_->OnRouteUnloaded(&route);
}

// The follow-route simulator driving routes of the model (there is no
// route calculation to ask yet: the routes are built from model paths),
// one frame of 20 ms per fix, at multipliers 1, 3 and 10; then detours off
// the route, a new route from the detour road, and back on it.
TEST_F(SnapTraceTest, SimulatedDrivesStayOnTheRouteAndDetoursLeaveIt) {
  Open(roadmapgen::Synthetic(900, 25), 128);
  // Across the grid corner to corner, the fastest way (the arterials), as a
  // route calculation would choose.
  const Drive drive = ShortestDrive(network_, 0, 30 * 30 - 1, true);
  ASSERT_FALSE(drive.empty());
  libqeld::nav::routing::RoutePath route;
  ASSERT_EQ(kErrNone, BuildRoute(network_, placement_, kMapId, drive, &route));
  // The turns over 45 degrees at the end of each segment.
  std::vector<bool> sharp(drive.size(), false);
  for (size_t i = 0; i + 1 < drive.size(); ++i) {
    const std::vector<roadmapgen::Point> a = StepPoints(network_, drive[i]);
    const std::vector<roadmapgen::Point> b = StepPoints(network_, drive[i + 1]);
    const double ax = a.back().x - a[a.size() - 2].x, ay = a.back().y - a[a.size() - 2].y;
    const double bx = b[1].x - b[0].x, by = b[1].y - b[0].y;
    sharp[i] = (ax * bx + ay * by) / std::sqrt((ax * ax + ay * ay) * (bx * bx + by * by)) < 0.7071;
  }
  for (float multiplier : {1.0f, 3.0f, 10.0f}) {
    NewEngine();
    ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
    libqeld::nav::monitor::FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(&route, engine_.get(), multiplier, 20));
    uint32_t frames = 0, on = 0, checked = 0, near = 0, near_or_ahead = 0;
    uint32_t previous = 0;
    int32_t quiet = 0;  // fixes left in the window after a sharp turn or the wrap
    for (uint32_t i = 0; i < 400; ++i) {
      ASSERT_EQ(kErrNone, simulator.GenerateNextLocationUpdate());
      Frame();
      const uint32_t index = harness::SegmentIndex(route, simulator.GetRouteInterpolation()->GetCurrentSegment());
      if (index < previous) quiet = 4;
      for (uint32_t k = previous; k < index && k < sharp.size(); ++k) quiet = sharp[k] ? 4 : quiet;
      previous = index;
      if (i < 3) continue;
      ++frames;
      libqeld::nav::routing::RoutePath::Segment segment = nullptr;
      const bool on_route = engine_->IsSnappedToRoad() && engine_->GetActiveRouteSegment(&segment) == kErrNone;
      on += on_route ? 1 : 0;
      if (quiet > 0) {
        --quiet;
        continue;
      }
      ++checked;
      const libqeld::nav::snap::MotionData& m = engine_->GetMotion();
      const bool on_segment = on_route && segment->element.geometry != nullptr &&
                              DistanceToPath(*segment->element.geometry, m.x, m.y) <= 1.0;
      near += on_segment ? 1 : 0;
      // The animation takes the route's next road once the next glide
      // reaches the junction: the fix may still be on the road before.
      const bool ahead = on_route && !on_segment && segment->prev != route.Zero() &&
                         DistanceToPath(*segment->prev->element.geometry, m.x, m.y) <= 1.0;
      near_or_ahead += on_segment || ahead ? 1 : 0;
    }
    std::printf("simulated drive x%.0f: state 2 on the route in %.1f %% of %u frames, on a segment within 1 m of "
                "the fix in %.1f %% of %u (%.1f %% with the segment before the engine's)\n",
                multiplier, 100.0 * on / frames, frames, 100.0 * near / checked, checked,
                100.0 * near_or_ahead / checked);
    // The rules bound the second share. The animation takes the route's
    // next road as soon as the next glide reaches the junction, while the
    // fix is still on the road before. And at x10 each fix lies 139 m on,
    // past a junction nearly every time: the road found there replaces the
    // active one only on the second fix (a road missing on the route counts
    // the replacement tracker up by 2), so the engine stays a road behind.
    EXPECT_GE(static_cast<double>(on) / frames, multiplier < 10.0f ? 0.99 : 0.9) << multiplier;
    EXPECT_GE(static_cast<double>(near_or_ahead) / checked, multiplier < 10.0f ? 0.9 : 0.15) << multiplier;
    engine_->OnRouteUnloaded(&route);
  }
  // Detours at multipliers 3 and 10 (above 2 m/s), onto roads over 45
  // degrees off the route.
  libqeld::nav::snap::MapCandidateSource walker(manager_.get());
  for (float multiplier : {3.0f, 10.0f}) {
    NewEngine();
    ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
    libqeld::nav::monitor::FollowRouteSimulator simulator;
    ASSERT_EQ(kErrNone, simulator.Construct(&route, engine_.get(), multiplier, 20));
    simulator.SetMapSource(&walker);
    auto fix = [&] {
      ASSERT_EQ(kErrNone, simulator.GetMode() == 0 ? simulator.GenerateNextLocationUpdate()
                                                   : simulator.GenerateNextDetourLocationUpdate());
      Frame();
    };
    bool detoured = false;
    libqeld::nav::routing::RoutePath rerouted;
    for (int attempt = 0; attempt < 20 && !detoured; ++attempt) {
      // Further along the route at each attempt (a refused one starts over).
      for (int k = 0; k < 8 + 10 * attempt; ++k) fix();
      ASSERT_TRUE(engine_->IsOnRoute());
      if (simulator.SimulateRouteDetour() != kErrNone) continue;
      const libqeld::nav::RoadInterpolation* road = simulator.GetDetourInterpolation();
      const uint32_t n = road->GetPointCount();
      Step detour;
      ASSERT_TRUE(FindStep(network_, {road->GetPoint(0).x, road->GetPoint(0).y},
                           {road->GetPoint(n - 1).x, road->GetPoint(n - 1).y}, &detour));
      // Over 45 degrees off the route's road on from the junction, and long
      // enough to leave the route on it.
      const libqeld::nav::routing::RoutePath::Segment at = simulator.GetRouteInterpolation()->GetCurrentSegment();
      libqeld::nav::routing::RoutePath::Segment next = at;
      while (next != route.Zero() && !(next->element.endNode == nodes_[StepStart(network_, detour)])) next = next->next;
      // A road back to the route's own previous node (the other carriageway
      // of a dual road, say) is a U-turn, not a detour.
      bool back = false;
      for (const Step& step : drive) back = back || network_.nodes[StepStart(network_, step)].at == network_.nodes[StepEnd(network_, detour)].at;
      bool sharp_enough = !back && StepLength(network_, detour) > 60.0 && next != route.Zero() && next->next != route.Zero();
      if (sharp_enough) {
        // Over 45 degrees off both route roads at the junction: the one
        // leaving it, and the line of the one arriving (a two-way road
        // agrees with travel either way along it).
        const double bx = road->GetPoint(1).x - road->GetPoint(0).x, by = road->GetPoint(1).y - road->GetPoint(0).y;
        const libqeld::geometry::Path<int>& out = *next->next->element.geometry;
        const libqeld::geometry::Path<int>& in = *next->element.geometry;
        const uint32_t m = in.GetPointCount();
        const double vectors[2][2] = {{static_cast<double>(out.GetPoint(1).x - out.GetPoint(0).x),
                                       static_cast<double>(out.GetPoint(1).y - out.GetPoint(0).y)},
                                      {static_cast<double>(in.GetPoint(m - 2).x - in.GetPoint(m - 1).x),
                                       static_cast<double>(in.GetPoint(m - 2).y - in.GetPoint(m - 1).y)}};
        for (int k = 0; k < 2; ++k) {
          const double* v = vectors[k];
          double c = (v[0] * bx + v[1] * by) / std::sqrt((v[0] * v[0] + v[1] * v[1]) * (bx * bx + by * by));
          if (k == 1) c = std::fabs(c);
          sharp_enough = sharp_enough && c < 0.7071;
        }
      }
      if (!sharp_enough) {
        ASSERT_EQ(kErrNone, simulator.UpdateRoute(&route));
        engine_->OnRouteUnloaded(&route);
        ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&route));
        continue;
      }
      detoured = true;
      uint32_t to_leave = 0;
      while (engine_->IsOnRoute() && to_leave < 30) {
        fix();
        ++to_leave;
      }
      // A new route from the detour road to the old destination.
      const float along = simulator.GetDetourInterpolation()->GetCurrentDistance();
      Drive again{detour};
      const Drive rest = ShortestDrive(network_, StepEnd(network_, detour), StepEnd(network_, drive.back()));
      again.insert(again.end(), rest.begin(), rest.end());
      ASSERT_EQ(kErrNone, BuildRoute(network_, placement_, kMapId, again, &rerouted, along));
      ASSERT_EQ(kErrNone, simulator.UpdateRoute(&rerouted));
      engine_->OnRouteUnloaded(&route);
      ASSERT_EQ(kErrNone, engine_->OnRouteLoaded(&rerouted));
      uint32_t to_rejoin = 0;
      do {
        fix();
        ++to_rejoin;
      } while (!engine_->IsOnRoute() && to_rejoin < 30);
      std::printf("detour x%.0f: off the route after %u fixes, on the new route after %u\n", multiplier, to_leave,
                  to_rejoin);
      EXPECT_LE(to_leave, 5u) << multiplier;
      EXPECT_LE(to_rejoin, 5u) << multiplier;
      engine_->OnRouteUnloaded(&rerouted);
    }
    EXPECT_TRUE(detoured) << multiplier;
  }
}

// A drive of 10+ km from Sant Julia de Loria through Andorra la Vella to
// Encamp on the Andorra extract (OpenStreetMap data, (c) OpenStreetMap
// contributors, ODbL), 8 m of error with a drifting bias.
TEST_F(SnapTraceTest, AndorraThroughAndorraLaVella) {
  roadmapgen::Network network;
  roadmapgen::ImportReport report;
  std::string message;
  ASSERT_TRUE(roadmapgen::ImportOsm(TRACEGEN_OSM_DIR "/andorra.osm.pbf", "AND", &network, &report, &message))
      << message;
  Open(network, 512);
  // There, back and there again: 2,000+ fixes.
  // Ends on the main roads (levels 0 to 3).
  const uint32_t south = NearestRoadNode(network_, 1.4913, 42.4637, 3);
  const uint32_t north = NearestRoadNode(network_, 1.5796, 42.5343, 3);
  const Drive there = ShortestDrive(network_, south, north);
  const Drive back = ShortestDrive(network_, north, south);
  double metres = 0.0;
  for (const Step& step : there) metres += StepLength(network_, step);
  ASSERT_GT(metres, 10000.0);
  ASSERT_FALSE(back.empty());
  Drive drive = there;
  drive.insert(drive.end(), back.begin(), back.end());
  drive.insert(drive.end(), there.begin(), there.end());
  NoiseOptions noise;
  noise.seed = 12;
  noise.white = 5.0;
  noise.bias = 6.0;
  noise.heading = 5.0;
  noise.speed = 0.5;
  noise.accuracy = 8.0;
  const std::vector<TraceFix> trace = MakeTrace(network_, drive, noise);
  ASSERT_GE(trace.size(), 2000u);
  char label[64];
  std::snprintf(label, sizeof(label), "Andorra, %.1f km each way, 8 m with drift", metres / 1000.0);
  for (const Share& share : ReplayOffAndOnTheRoute(drive, trace, label)) {
    EXPECT_GE(share.Of(share.eligibleMatched, share.eligible), 0.85);
  }
}

}  // namespace
}  // namespace tracegen
