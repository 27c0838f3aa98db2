// The routing objects' test ground: the engine started through its C entry
// points with a generated road map (400 nodes) registered as a product, the
// itinerary it1 (wp1 at node 0, wp2 at node 350, profile car, route r1),
// and the test thread as the GL thread: it runs the root's frames until the
// answer it waits for has arrived. Plus the reply-text helpers.
#ifndef TESTS_LIBQELD_API_ROUTE_FIXTURE_H_
#define TESTS_LIBQELD_API_ROUTE_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/route.h"
#include "libqeld/map/units.h"
#include "tests/libqeld/api/engine_fixture.h"
#include "tools/roadmapgen/pipeline.h"
#include "tools/roadmapgen/synthetic.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace api {
namespace testing {

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The value of `key` in a reply dictionary ("{a:1,b:\"x\"}"), up to the
// next ',' or '}' outside quotes; empty when absent.
inline std::string Value(const std::string& line, const std::string& key) {
  const size_t at = line.find(key + ":");
  if (at == std::string::npos) return "";
  size_t i = at + key.size() + 1;
  std::string out;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == '}')) break;
    out.push_back(c);
  }
  return out;
}

class RouteFixture : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    network_ = roadmapgen::Synthetic(400, 11);
    roadmapgen::AssemblyOptions options;
    options.max_leaf_nodes = 64;
    formats::RoadMapBuilder builder("");
    roadmapgen::Placement placement;
    ASSERT_EQ(kErrNone, roadmapgen::Assemble(network_, options, &builder, &placement));
    const std::string path = dir_ + "/roads.product";
    ASSERT_TRUE(builder.Product().WriteFile(path));
    ASSERT_EQ("1,S,kErrNone [kErrNone]\n", Ask("1,ProductRegistry.AddProducts [[\"roads\",\"" + path + "\"]]"));
  }
  void TearDown() override {
    Frames(3);
    EngineFixture::TearDown();
  }

  // "[C,lon,lat]" of model node `n`.
  std::string At(uint32_t n) const {
    map::WgsPoint2D wgs{};
    map::units::Convert(map::units::Point2D{network_.nodes[n].at.x, network_.nodes[n].at.y}, &wgs);
    char text[96];
    std::snprintf(text, sizeof text, "[C,%.7f,%.7f]", static_cast<double>(wgs.lon), static_cast<double>(wgs.lat));
    return text;
  }

  // Sends one request; its replies are collected by Wait.
  void Send(const std::string& line) { QeldProcessMessage((line + "\n").c_str()); }
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      root_->Update();
      log_ += Drain();
    }
  }
  // Runs frames until a status line of request `number` has come (at most
  // about 30 s); answers every line collected so far.
  std::string Wait(uint32_t number) {
    const std::string prefix = std::to_string(number) + ",S,";
    for (int i = 0; i < 30000; ++i) {
      Frames(1);
      for (const std::string& line : SplitLines(log_)) {
        if (StartsWith(line, prefix)) return log_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no answer to request " << number << " in:\n" << log_;
    return log_;
  }
  // The lines of request `number`, in order.
  std::vector<std::string> LinesOf(uint32_t number) const {
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(log_)) {
      if (StartsWith(line, std::to_string(number) + ",")) out.push_back(line);
    }
    return out;
  }
  std::string StatusOf(uint32_t number) {
    Wait(number);
    for (const std::string& line : LinesOf(number)) {
      if (StartsWith(line, std::to_string(number) + ",S,")) return line.substr(std::to_string(number).size() + 3);
    }
    return "";
  }

  // Routing.it1 with waypoints wp1 (node 0) and wp2 (node 350), profile car.
  void MakeItinerary() {
    ASSERT_EQ("10,S,kErrNone\n", Ask("10,Routing.CreateItinerary it1"));
    ASSERT_EQ("11,S,kErrNone\n", Ask("11,Routing.it1.CreateWaypoint wp1," + At(0)));
    ASSERT_EQ("12,S,kErrNone\n", Ask("12,Routing.it1.CreateWaypoint wp2," + At(350)));
    ASSERT_EQ("13,S,kErrNone\n", Ask("13,Routing.CreateProfile car"));
    ASSERT_EQ("14,S,kErrNone\n", Ask("14,Routing.it1.CreateRoute r1"));
  }
  Route* FindRoute(const char* path) { return dynamic_cast<Route*>(root_->FindObject(path)); }

  static constexpr const char* kCalculate = "Routing.it1.r1.Calculate {from:wp1,to:wp2,profile:Routing.car}";

  roadmapgen::Network network_;
  std::string log_;
};

}  // namespace testing
}  // namespace api
}  // namespace libqeld

#endif  // TESTS_LIBQELD_API_ROUTE_FIXTURE_H_
