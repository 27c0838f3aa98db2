// The layer framework's background passes, drawn by the real rendering
// engine on Mesa llvmpipe (480 x 800): a layer of the tests only
// (edge_test_layer.h) decodes and tessellates the road edges of the Andorra
// road map (made from the OpenStreetMap extract by roadmapgen once per build
// tree) on the map view's task thread, and the frame is read back. Where its
// band lies is checked against the edges the test decodes itself, projected
// by the camera and, looking straight down, by the plain rule: one pixel is
// altitude / (first x second screen-scale factor) map units, turned by the
// heading about the view centre.
#include <GLES2/gl2.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/map.h"
#include "libqeld/api/map_layers.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/map/units.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/edge_test_layer.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/harness/gl/gl_environment.h"
#include "tests/libqeld/proxy/pass_clock.h"

namespace libqeld {
namespace api {
namespace {

using testing::Ask;
using testing::CollectReply;
using testing::Drain;
using testing::EdgeTestLayer;
using testing::EdgeTestLayerProxy;

// Andorra la Vella.
constexpr float kLongitude = 1.5218f;
constexpr float kLatitude = 42.5063f;
const graphics::Color kBand = {255, 0, 255, 255};

struct Segment {
  double ax, ay, bx, by;  // pixels, GL rows (bottom first)
};

double DistanceToSegment(double px, double py, const Segment& s) {
  const double dx = s.bx - s.ax;
  const double dy = s.by - s.ay;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((px - s.ax) * dx + (py - s.ay) * dy) / length2 : 0;
  t = std::max(0.0, std::min(1.0, t));
  const double x = s.ax + t * dx - px;
  const double y = s.ay + t * dy - py;
  return std::sqrt(x * x + y * y);
}

class BackgroundPassGlTest : public ::testing::Test {
 protected:
  // Every camera move gets its pass in the frame (the pacing has run out).
  libqeld::proxy::testing::SteppingPassClock pass_clock_;
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 800;

  void SetUp() override {
    ASSERT_EQ("", environment_.Open(kWidth, kHeight));
    char pattern[] = "/tmp/qeld_pass_gl_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Drain();
    ASSERT_EQ(1, QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 64));
    ASSERT_EQ(1, QeldInitGraphics());
    ASSERT_EQ("1,S,kErrNone\n", Ask("1,CreateMap Map,[0,0,480,800]"));
    Frame();
    map_ = dynamic_cast<Map*>(Qeld::GetInstance()->GetRoot()->FindObject("Map"));
    ASSERT_NE(nullptr, map_);
    // Only the test layer draws: the map's own layers stay hidden.
    for (AbstractLayer* layer : map_->GetLayers()) {
      AbstractManagedObject* object = layer->GetLayerObject();
      if (object == nullptr) continue;
      Ask("9,Map." + std::string(object->GetName().GetText(), object->GetName().GetByteLength()) +
          ".Set [visible,no]");
    }
    ASSERT_EQ("2,S,kErrNone [kErrNone]\n",
              Ask(std::string("2,ProductRegistry.AddProducts [[\"andorra\",\"") + ANDORRA_VIEW_MAP + "\"]]"));
    layer_ = new EdgeTestLayer();
    ASSERT_EQ(kErrNone, layer_->Construct(map_, libutils::VornString<>("EdgeTest"), map_->GetProxy()));
    layer_->proxy()->SetColor(kBand);
    ASSERT_EQ(kErrNone, map_->AddLayerAfter(layer_, map_->FindLayer(map_->GetSmokeLayer())));
    ASSERT_EQ(kErrNone, map::units::Convert(map::WgsPoint2D{kLongitude, kLatitude}, &centre_));
  }
  void TearDown() override {
    QeldReleaseGraphics();
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  proxy::MapProxyST* View() const { return map_->GetProxy(); }
  EdgeTestLayerProxy* Layer() const { return layer_->proxy(); }

  void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QeldRender();
    pixels_ = environment_.ReadPixels();
  }
  // Frames until the layer's passes have settled: idle, content placed,
  // and no pass posted by the last frames.
  void Settle() {
    uint64_t posted = ~0ull;
    int quiet = 0;
    for (int i = 0; i < 2000 && quiet < 3; ++i) {
      Frame();
      const bool idle = Layer()->IsBackgroundIdle();
      if (idle && Layer()->GetPostedPassCount() == posted && Layer()->GetTessellatedEdges() > 0) {
        ++quiet;
      } else {
        quiet = 0;
      }
      posted = Layer()->GetPostedPassCount();
      if (!idle) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(3, quiet) << "the passes did not settle";
  }
  void Look(double altitude, float heading, float tilt) {
    ASSERT_EQ(kErrNone, View()->SetPerspective3d(false));
    const double target[3] = {static_cast<double>(centre_.x), static_cast<double>(centre_.y), altitude};
    ASSERT_EQ(kErrNone, View()->SetupPositionAnimation(0, target, 0));
    ASSERT_EQ(kErrNone, View()->SetupRotationAnimation(0, heading, tilt, 0));
  }
  bool IsBand(int x, int y) const {
    const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
    return std::abs(pixels_[at] - kBand.red) <= 2 && std::abs(pixels_[at + 1] - kBand.green) <= 2 &&
           std::abs(pixels_[at + 2] - kBand.blue) <= 2;
  }
  std::vector<bool> BandMask() const {
    std::vector<bool> mask(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) mask[static_cast<size_t>(y) * kWidth + x] = IsBand(x, y);
    }
    return mask;
  }

  // The edges of the leaves in view, decoded by the test, projected by
  // `project` (map point to GL pixel).
  template <class Project>
  std::vector<Segment> ProjectedEdges(Project project) {
    std::vector<Segment> out;
    map::LeafSet leaves;
    EXPECT_EQ(kErrNone, leaves.Construct());
    const int32_t kind = 0;
    const uint16_t mask = 0xFFFF;
    EXPECT_EQ(kErrNone, View()->GetMapManager()->GetLeafSet(&kind, *View()->GetCamera(), &mask, &leaves));
    map::geometry::edges::Edge edge;
    uint32_t room = 2;
    for (const map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      room = std::max(room, leaf.layer->GetGeometryHeader()->maxEdgePointCount);
    }
    EXPECT_EQ(kErrNone, edge.Construct(room));
    for (const map::QuadTreeLeaf& leaf : leaves.GetLeaves()) {
      EdgeTestLayerProxy::EdgeIterator iterator;
      EXPECT_EQ(kErrNone, iterator.Construct(leaf.layer));
      EXPECT_EQ(kErrNone, iterator.Prepare(leaf));
      EXPECT_EQ(kErrNone, iterator.Begin(0xFFFF, 0));
      for (;;) {
        const ErrorType error_ck = iterator.Next(&edge);
        if (error_ck == kErrIteratorEnd) break;
        EXPECT_EQ(kErrNone, error_ck);
        if (error_ck != kErrNone) break;
        for (uint32_t i = 0; i + 1 < edge.GetPointCount(); ++i) {
          Segment s;
          if (!project(edge.GetPoint(i).x, edge.GetPoint(i).y, &s.ax, &s.ay) ||
              !project(edge.GetPoint(i + 1).x, edge.GetPoint(i + 1).y, &s.bx, &s.by)) {
            continue;
          }
          out.push_back(s);
        }
      }
    }
    return out;
  }
  std::vector<Segment> CameraProjectedEdges() {
    const graphics::scene::CameraSceneNode* camera = View()->GetCamera();
    return ProjectedEdges([camera](double x, double y, double* px, double* py) {
      float fx = 0;
      float fy = 0;
      // Content is drawn relative to the camera's height (its nodes do not
      // move in z), so it is projected there.
      if (!camera->Project(x, y, camera->GetContext().z, &fx, &fy)) return false;
      *px = fx;
      *py = fy;
      return true;
    });
  }

  // Pixels of the band farther than `limit` from every segment, and the
  // clear mid-segment samples (segments of 8 px or more with no other
  // segment within 4 px of the middle) that are not the band's colour.
  void CheckBand(const std::vector<Segment>& segments, double limit, int* stray, int* sampled, int* missed) {
    *stray = 0;
    *sampled = 0;
    *missed = 0;
    // The pixels within the limit of some segment, segment by segment over
    // its bounding box.
    std::vector<bool> near(static_cast<size_t>(kWidth) * kHeight);
    for (const Segment& s : segments) {
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min(s.ax, s.bx) - limit - 1)));
      const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max(s.ax, s.bx) + limit + 1)));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min(s.ay, s.by) - limit - 1)));
      const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max(s.ay, s.by) + limit + 1)));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          if (DistanceToSegment(x + 0.5, y + 0.5, s) <= limit) near[static_cast<size_t>(y) * kWidth + x] = true;
        }
      }
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (IsBand(x, y) && !near[static_cast<size_t>(y) * kWidth + x]) ++*stray;
      }
    }
    // The one segment within 4 px of a pixel (-1 none, -2 several).
    std::vector<int> owner(static_cast<size_t>(kWidth) * kHeight, -1);
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& s = segments[i];
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min(s.ax, s.bx) - 5)));
      const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max(s.ax, s.bx) + 5)));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min(s.ay, s.by) - 5)));
      const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max(s.ay, s.by) + 5)));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          if (DistanceToSegment(x, y, s) >= 4) continue;
          int& at = owner[static_cast<size_t>(y) * kWidth + x];
          at = at == -1 ? static_cast<int>(i) : -2;
        }
      }
    }
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& s = segments[i];
      if (std::hypot(s.bx - s.ax, s.by - s.ay) < 8) continue;
      const double mx = (s.ax + s.bx) / 2;
      const double my = (s.ay + s.by) / 2;
      if (mx < 4 || my < 4 || mx > kWidth - 4 || my > kHeight - 4) continue;
      if (owner[static_cast<size_t>(my) * kWidth + static_cast<size_t>(mx)] != static_cast<int>(i)) continue;
      ++*sampled;
      if (!IsBand(static_cast<int>(mx), static_cast<int>(my))) ++*missed;
    }
  }

  harness::GlEnvironment environment_;
  std::string dir_;
  Map* map_ = nullptr;
  EdgeTestLayer* layer_ = nullptr;
  map::units::Point2D centre_ = {0, 0};
  std::vector<uint8_t> pixels_;
};

// Straight down: the band lies on the edges as the plain rule places them,
// and the camera's own projection agrees with the rule.
TEST_F(BackgroundPassGlTest, FlatViewsDrawTheEdgesWhereThePlainRulePutsThem) {
  for (float heading : {0.0f, 90.0f}) {
    SCOPED_TRACE(heading);
    Look(15, heading, 0);
    Settle();
    const graphics::scene::CameraSceneNode::Context& c = View()->GetCamera()->GetContext();
    const double u = c.z / (static_cast<double>(c.scale[0]) * c.scale[1]);
    const double turn = heading * M_PI / 180.0;
    const double cx = c.x;
    const double cy = c.y;
    const auto rule = [u, turn, cx, cy](double x, double y, double* px, double* py) {
      const double dx = (x - cx) / u;
      const double dy = (y - cy) / u;
      *px = kWidth / 2.0 + dx * std::cos(turn) + dy * std::sin(turn);
      *py = kHeight / 2.0 - dx * std::sin(turn) + dy * std::cos(turn);
      return true;
    };
    const std::vector<Segment> segments = ProjectedEdges(rule);
    ASSERT_GT(segments.size(), 100u);
    int stray = 0;
    int sampled = 0;
    int missed = 0;
    CheckBand(segments, 2.5, &stray, &sampled, &missed);
    EXPECT_EQ(0, stray);
    EXPECT_GT(sampled, 20);
    EXPECT_EQ(0, missed) << "of " << sampled;
    // The camera's projection and the rule agree within a pixel.
    const std::vector<Segment> projected = CameraProjectedEdges();
    ASSERT_EQ(segments.size(), projected.size());
    for (size_t i = 0; i < segments.size(); i += 97) {
      EXPECT_NEAR(segments[i].ax, projected[i].ax, 1.0);
      EXPECT_NEAR(segments[i].ay, projected[i].ay, 1.0);
    }
  }
}

TEST_F(BackgroundPassGlTest, TiltedViewDrawsTheEdgesWhereTheCameraProjectsThem) {
  Look(15, 30, 45);
  Settle();
  const std::vector<Segment> segments = CameraProjectedEdges();
  ASSERT_GT(segments.size(), 100u);
  int stray = 0;
  int sampled = 0;
  int missed = 0;
  // Near the bottom the band is wider than 3 px (it was built for the
  // centre's scale), so pixels may lie a little farther out there.
  CheckBand(segments, 3.5, &stray, &sampled, &missed);
  EXPECT_EQ(0, stray);
  EXPECT_GT(sampled, 20);
  EXPECT_EQ(0, missed) << "of " << sampled;
}

TEST_F(BackgroundPassGlTest, PanMovesThePictureByThePointerMove) {
  Look(15, 0, 0);
  Settle();
  const std::vector<bool> before = BandMask();
  ASSERT_EQ(kErrNone, View()->StartPan(100, 100));
  ASSERT_EQ(kErrNone, View()->PanChanged(140, 100));
  Frame();
  const std::vector<bool> after = BandMask();
  // The shift that makes most band pixels meet again.
  int best_shift = 0;
  int best = -1;
  for (int dx = -60; dx <= 60; ++dx) {
    int hits = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 60; x < kWidth - 60; ++x) {
        if (before[static_cast<size_t>(y) * kWidth + x] && after[static_cast<size_t>(y) * kWidth + x + dx]) ++hits;
      }
    }
    if (hits > best) {
      best = hits;
      best_shift = dx;
    }
  }
  EXPECT_NEAR(40, best_shift, 1);
}

// Graphics released and brought up again (also after the context was
// dropped) give the same picture; nothing is left of the nodes meanwhile.
TEST_F(BackgroundPassGlTest, ReleaseAndInitGiveTheSamePicture) {
  Look(15, 0, 0);
  Settle();
  const std::vector<bool> first = BandMask();
  ASSERT_GT(std::count(first.begin(), first.end(), true), 1000);
  QeldReleaseGraphics();
  EXPECT_EQ(0u, Layer()->GetNodeCount());
  EXPECT_TRUE(Layer()->IsBackgroundIdle());
  ASSERT_EQ(1, QeldInitGraphics());
  Settle();
  EXPECT_TRUE(first == BandMask());
}

// Passes start only when something changed, at most every 0.5 s on the
// layer's clock unless one was asked for; a view far off stops a running
// pass.
TEST_F(BackgroundPassGlTest, PassesFollowChangesAtTheirPace) {
  Look(15, 0, 0);
  Settle();
  const uint64_t settled = Layer()->GetPostedPassCount();
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(settled, Layer()->GetPostedPassCount()) << "an idle, unchanged layer posted a pass";

  // The pass clock stands still unless the test moves it.
  proxy::testing::ManualPassClock clock;
  // A change asked for by the layer starts a pass at once.
  Layer()->RequestPass();
  Frame();
  EXPECT_EQ(settled + 1, Layer()->GetPostedPassCount());
  while (!Layer()->IsBackgroundIdle()) std::this_thread::yield();
  Frame();
  // A small camera move waits for the pacing.
  const graphics::scene::CameraSceneNode::Context& c = View()->GetCamera()->GetContext();
  const double moved[3] = {c.x + 1, c.y, c.z};
  ASSERT_EQ(kErrNone, View()->SetupPositionAnimation(0, moved, 0));
  clock.Advance(400000);
  Frame();
  Frame();
  EXPECT_EQ(settled + 1, Layer()->GetPostedPassCount());
  clock.Advance(200000);
  Frame();
  EXPECT_EQ(settled + 2, Layer()->GetPostedPassCount());
  Settle();
}

// A product removed while the layer draws it: the passes stop first, the
// next pass drops its leaves' nodes, and nothing of it is drawn.
TEST_F(BackgroundPassGlTest, RemovedProductLeavesNothingDrawn) {
  Look(15, 0, 0);
  Settle();
  ASSERT_GT(Layer()->GetNodeCount(), 0u);
  // Answered once the map view has let go of it, on the GL thread.
  std::string reply = Ask("3,ProductRegistry.RemoveProducts [\"andorra\"]");
  for (int i = 0; i < 5; ++i) Frame();
  reply += Drain();
  EXPECT_EQ("3,S,kErrNone  [kErrNone]\n", reply);
  while (!Layer()->IsBackgroundIdle()) std::this_thread::yield();
  Frame();
  EXPECT_EQ(0u, Layer()->GetNodeCount());
  const std::vector<bool> mask = BandMask();
  EXPECT_EQ(0, std::count(mask.begin(), mask.end(), true));
}

}  // namespace
}  // namespace api
}  // namespace libqeld
