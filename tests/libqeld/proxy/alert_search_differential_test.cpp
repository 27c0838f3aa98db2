// The alert observer's camera search (which keeps decoded leaves and passes
// over those beyond the radius) against the plain way: the leaves the index
// gives for the search square, every camera of each, written at test time,
// through the same tests one after another (testkit::ScanCameras). Both
// must give the same code and the same alert values, at every radius, at
// every heading, inside and outside the map, on the first search of a leaf
// and on every later one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/speedcameras/iterator.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/file.h"
#include "libqeld/proxy/alert_observer_proxy.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/camera_scan.h"
#include "tools/formats/content_products.h"
#include "tools/harness/scratch_dir.h"

namespace libqeld {
namespace proxy {
namespace {

constexpr int32_t kCell = 840;  // map units, about 1 km
constexpr int32_t kColumns = 8;
constexpr int32_t kRows = 8;
constexpr uint32_t kCone = 25;

int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

int32_t LatitudeY(float latitude) {
  map::units::Point2D point{};
  map::units::Convert(map::WgsPoint2D{10.0f, latitude}, &point);
  return point.y;
}

class AlertSearchDifferentialTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    if (HasFatalFailure()) return;
    dir_ = std::make_unique<harness::ScratchDir>("qeld_alert_diff_");
    cache_ = std::make_unique<io::DataCache>();
    ASSERT_EQ(kErrNone, cache_->Construct());
  }
  void TearDown() override {
    delete proxy_;
    proxy_ = nullptr;
    if (plain_file_ != nullptr) plain_file_->Release();
    plain_file_ = nullptr;
    cache_.reset();
    MemoryManagerFixture::TearDown();
  }

  // Writes the product of `leaves` ((column, row) to cameras; a leaf with
  // no camera is written empty) with its lower-left corner at (ox, oy), and
  // loads it into a new search and into the plain way's own file.
  void Make(const std::map<std::pair<int32_t, int32_t>, std::vector<formats::CameraRecord>>& leaves, int32_t ox,
            int32_t oy, const std::pair<int32_t, int32_t>* bad_leaf = nullptr) {
    formats::SpeedCameraProductBuilder builder(kCell, kCell, ox, oy, kColumns, kRows);
    uint32_t id = 1;
    for (const auto& leaf : leaves) {
      const bool bad = bad_leaf != nullptr && leaf.first == *bad_leaf;
      // A stored count past what a leaf may hold.
      builder.Leaf(leaf.first.first, leaf.first.second, "", id++, leaf.second, bad ? 255 : -1);
    }
    const std::string path = dir_->path() + "/cameras" + std::to_string(++made_) + ".product";
    ASSERT_TRUE(builder.Product("cams").WriteFile(path));
    leaves_ = leaves;
    delete proxy_;
    proxy_ = new AlertObserverProxy();
    ASSERT_EQ(kErrNone, proxy_->Construct(nullptr));
    proxy_->SetConeAngle(kCone);
    products::File* file = nullptr;
    ASSERT_EQ(kErrNone, products::File::Create(libutils::VornString<>(path.c_str()), 9, &file));
    ASSERT_EQ(kErrNone, proxy_->Load(file));
    if (plain_file_ != nullptr) plain_file_->Release();
    products::File* plain = nullptr;
    ASSERT_EQ(kErrNone, products::File::Create(libutils::VornString<>(path.c_str()), 9, &plain));
    plain_file_ = dynamic_cast<map::speedcameras::File*>(plain);
    ASSERT_NE(nullptr, plain_file_);
    origin_x_ = ox;
    origin_y_ = oy;
  }

  // The plain way: the leaves meeting the search square, every camera of
  // each (placed from its leaf's corner, as stored) through the tests.
  ErrorType Plain(int32_t px, int32_t py, float heading, uint32_t radius_m, testkit::ScanResult* best) {
    const testkit::ScanQuery query(px, py, heading, radius_m, kCone);
    const int64_t r = query.radius;
    const math::Aabb2D<int> square(Clamp32(px - r), Clamp32(py - r), Clamp32(px + r), Clamp32(py + r));
    map::speedcameras::File::LeafList leaves;
    ErrorType error_ck = leaves.Construct();
    if (error_ck == kErrNone) error_ck = plain_file_->GetLeafSet(square, &leaves);
    if (error_ck != kErrNone) return error_ck;
    for (const map::speedcameras::QuadtreeNode& leaf : leaves) {
      const std::pair<int32_t, int32_t> cell((leaf.box.minX - origin_x_) / kCell, (leaf.box.minY - origin_y_) / kCell);
      std::vector<testkit::ScanCamera> cameras;
      for (const formats::CameraRecord& record : leaves_[cell]) {
        testkit::ScanCamera camera;
        camera.x = leaf.box.minX + record.dx;
        camera.y = leaf.box.minY + record.dy;
        camera.kind = record.kind;
        camera.speed = record.speed;
        camera.heading = record.heading;
        cameras.push_back(camera);
      }
      testkit::ScanCameras(cameras, query, best);
    }
    return kErrNone;
  }

  // One search both ways; every alert value must agree. Returns whether the
  // plain way found a camera.
  bool Compare(int32_t px, int32_t py, float heading, uint32_t radius_m) {
    const std::string where = "at (" + std::to_string(px) + ", " + std::to_string(py) + ") heading " +
                              std::to_string(heading) + " radius " + std::to_string(radius_m) + " m";
    testkit::ScanResult plain;
    const ErrorType want = Plain(px, py, heading, radius_m, &plain);
    proxy_->SetSearchRadius(radius_m);
    const double position[3] = {static_cast<double>(px), static_cast<double>(py), 0.0};
    const ErrorType got = proxy_->UpdateAlertMask(position, heading);
    EXPECT_EQ(want, got) << where;
    if (want != kErrNone || got != kErrNone) return false;
    EXPECT_EQ(plain.Distance(), proxy_->GetAlertDistance()) << where;
    EXPECT_STREQ(plain.Found() ? AlertObserverProxy::CameraTypeText(plain.kind) : "",
                 proxy_->GetAlertCameraType().GetText())
        << where;
    EXPECT_STREQ(plain.Found() ? AlertObserverProxy::InstructionText(plain.kind) : "",
                 proxy_->GetAlertInstruction().GetText())
        << where;
    EXPECT_EQ(plain.speed == 0 ? -1.0f : static_cast<float>(plain.speed) / 100.0f, proxy_->GetAlertSpeedLimit())
        << where;
    return plain.Found();
  }

  // Random cameras in most leaves (a few a little outside their leaf's
  // box, as the format allows), some leaves written empty, some absent.
  static std::map<std::pair<int32_t, int32_t>, std::vector<formats::CameraRecord>> RandomLeaves(uint32_t seed) {
    std::mt19937 random(seed);
    std::map<std::pair<int32_t, int32_t>, std::vector<formats::CameraRecord>> leaves;
    for (int32_t column = 0; column < kColumns; ++column) {
      for (int32_t row = 0; row < kRows; ++row) {
        const uint32_t roll = random() % 10;
        if (roll == 0) continue;  // no leaf
        std::vector<formats::CameraRecord>& cameras = leaves[{column, row}];
        if (roll == 1) continue;  // an empty leaf
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
          formats::CameraRecord record;
          const bool outside = random() % 20 == 0;
          record.dx = outside ? -300 + static_cast<int32_t>(random() % (kCell + 600))
                              : static_cast<int32_t>(random() % kCell);
          record.dy = outside ? -300 + static_cast<int32_t>(random() % (kCell + 600))
                              : static_cast<int32_t>(random() % kCell);
          record.kind = static_cast<uint8_t>(1 + random() % 9);
          record.speed = static_cast<uint16_t>(1000 * (random() % 8));
          // Now and then a stored heading past a full turn.
          const uint32_t modulus = random() % 20 == 0 ? 1000 : 360;
          record.heading = random() % 4 == 0 ? 0xFFFF : static_cast<uint16_t>(random() % modulus);
          // Zone ends within the leaf's position group.
          record.dx2 = static_cast<int32_t>(random() % 100);
          record.dy2 = static_cast<int32_t>(random() % 100);
          cameras.push_back(record);
        }
      }
    }
    return leaves;
  }

  void SameAlertsAsThePlainScan();

  std::unique_ptr<harness::ScratchDir> dir_;
  std::unique_ptr<io::DataCache> cache_;
  AlertObserverProxy* proxy_ = nullptr;
  map::speedcameras::File* plain_file_ = nullptr;
  std::map<std::pair<int32_t, int32_t>, std::vector<formats::CameraRecord>> leaves_;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  int made_ = 0;
};

// Random maps at the equator (where the scale factor is 1024 and the map
// straddles y = 0) and at latitude 60 (where it changes across the map):
// random vehicles inside the map, near its edges and far outside it, every
// radius from 0 (a point: refused by the index inside the map) to more than
// the whole map, eight headings, each search made twice (decoded, then
// cached), with the search's trace channel off and on (traced, every camera
// in the radius is tested and traced).
TEST_F(AlertSearchDifferentialTest, SameAlertsAsThePlainScan) {
  for (const bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "traced" : "untraced");
    platform::android::LogCapture quiet;
    if (tracing) debug::DebugTrace::GetInstance()->RegisterTokens("alert_observer_proxy");
    SameAlertsAsThePlainScan();
    if (tracing) debug::DebugTrace::GetInstance()->UnregisterTokens("alert_observer_proxy");
    if (HasFailure()) return;
  }
}

void AlertSearchDifferentialTest::SameAlertsAsThePlainScan() {
  const struct {
    const char* name;
    int32_t origin_y;
  } kMaps[] = {{"equator", -3 * kCell}, {"latitude 60", LatitudeY(60.0f)}};
  const uint32_t kRadii[] = {0, 1, 50, 100, 400, 1000, 2500, 10000, 100000};
  for (const auto& m : kMaps) {
    SCOPED_TRACE(m.name);
    const int32_t ox = 1000000;
    Make(RandomLeaves(11), ox, m.origin_y);
    if (HasFatalFailure()) return;
    std::mt19937 random(5);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int i = 0; i < 8; ++i) {
      points.emplace_back(ox + static_cast<int32_t>(random() % (kColumns * kCell)),
                          m.origin_y + static_cast<int32_t>(random() % (kRows * kCell)));
    }
    points.emplace_back(ox - 1, m.origin_y - 1);                         // just outside a corner
    points.emplace_back(ox + kColumns * kCell + 500, m.origin_y + 100);  // beside the map
    points.emplace_back(ox - 2000000, m.origin_y - 2000000);             // far away
    int found = 0;
    for (const auto& point : points) {
      for (uint32_t radius : kRadii) {
        for (int heading = 0; heading < 360; heading += 45) {
          for (int pass = 0; pass < 2; ++pass) {
            found += Compare(point.first, point.second, static_cast<float>(heading), radius) ? 1 : 0;
            if (HasFailure()) return;
          }
        }
      }
    }
    // The comparison is not of empty answers only.
    EXPECT_GT(found, 100);
  }
}

// Cameras exactly at the radius (found: only a distance past it is
// refused), one unit past it, and ties at equal distance (the first in the
// index's order wins), at the equator where map units are not scaled.
TEST_F(AlertSearchDifferentialTest, CamerasAtTheRadiusAndTies) {
  const int32_t ox = 1000000;
  const int32_t oy = -3 * kCell;
  const int32_t px = ox + 3 * kCell + 100;
  const int32_t py = oy + 3 * kCell + 30;
  const uint32_t radius_m = 1000;
  const uint32_t r = map::units::MetersToUnitsAtLatitude(&radius_m, &py);
  ASSERT_EQ(1024, map::units::GetLatitudeScaleFactor(py));
  // Ahead of a vehicle heading east: a camera east of it (all directions).
  auto camera = [&](int32_t x, int32_t y, uint8_t kind, uint16_t speed) {
    formats::CameraRecord record;
    const int32_t column = (x - ox) / kCell;
    const int32_t row = (y - oy) / kCell;
    record.dx = x - (ox + column * kCell);
    record.dy = y - (oy + row * kCell);
    record.kind = kind;
    record.speed = speed;
    return std::make_pair(std::make_pair(column, row), record);
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::pair<int32_t, int32_t>, formats::CameraRecord>> cameras;
    const char* type;
  } kCases[] = {
      {"exactly at the radius", {camera(px + static_cast<int32_t>(r), py, 2, 5000)}, "kSpeedCameraRedLight"},
      {"one unit past it", {camera(px + static_cast<int32_t>(r) + 1, py, 2, 5000)}, ""},
      {"a tie across two leaves",
       {camera(px + 500, py + 60, 3, 7000), camera(px + 500, py - 60, 1, 3000)},
       nullptr},
      {"a tie in one leaf", {camera(px + 300, py + 7, 7, 3000), camera(px + 300, py - 7, 1, 5000)}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::map<std::pair<int32_t, int32_t>, std::vector<formats::CameraRecord>> leaves;
    for (const auto& placed : c.cameras) leaves[placed.first].push_back(placed.second);
    leaves[{7, 7}];  // an empty leaf far away
    Make(leaves, ox, oy);
    if (HasFatalFailure()) return;
    for (int pass = 0; pass < 2; ++pass) {
      const bool found = Compare(px, py, 0.0f, radius_m);
      if (c.type != nullptr) {
        EXPECT_STREQ(c.type, proxy_->GetAlertCameraType().GetText());
        EXPECT_EQ(c.type[0] != '\0', found);
      } else {
        EXPECT_TRUE(found);
      }
    }
  }
}

// A leaf whose camera count is out of range fails every search that reaches
// it with the same code and the same error lines, the first time and every
// time after (a failed leaf is never kept), while searches that do not
// reach it still answer.
TEST_F(AlertSearchDifferentialTest, ABrokenLeafFailsEveryTime) {
  const int32_t ox = 1000000;
  const int32_t oy = -3 * kCell;
  auto leaves = RandomLeaves(3);
  const std::pair<int32_t, int32_t> bad(2, 2);
  leaves[bad].resize(3);
  Make(leaves, ox, oy, &bad);
  if (HasFatalFailure()) return;
  const int32_t px = ox + 2 * kCell + kCell / 2;
  const int32_t py = oy + 2 * kCell + kCell / 2;
  // The first search also reads the file's pages into the data cache (and
  // the last, short page writes its own line); the search's lines follow.
  std::vector<std::string> lines;
  for (int pass = 0; pass < 4; ++pass) {
    platform::android::LogCapture capture;
    proxy_->SetSearchRadius(1000);
    const double position[3] = {static_cast<double>(px), static_cast<double>(py), 0.0};
    EXPECT_EQ(kErrOverflow, proxy_->UpdateAlertMask(position, 0.0f)) << "pass " << pass;
    EXPECT_EQ(0, proxy_->GetAlertMask());
    lines.push_back(capture.Texts());
  }
  EXPECT_NE(std::string::npos, lines[1].find("libqeld/map/speedcameras/iterator")) << lines[1];
  ASSERT_GE(lines[0].size(), lines[1].size());
  EXPECT_EQ(lines[1], lines[0].substr(lines[0].size() - lines[1].size()));
  EXPECT_EQ(lines[1], lines[2]);
  EXPECT_EQ(lines[1], lines[3]);
  // Far from the broken leaf the search answers as the plain way does.
  for (int heading = 0; heading < 360; heading += 45) {
    Compare(ox + 7 * kCell + 400, oy + 7 * kCell + 400, static_cast<float>(heading), 300);
  }
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
