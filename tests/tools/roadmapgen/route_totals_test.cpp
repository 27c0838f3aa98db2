// Routes along one street, through kj8host --route on a product roadmapgen
// makes of a small OpenStreetMap file: the route's length is the part of
// the street between its two ends, whether they are the street's two
// junctions (a route of one edge), a junction and a point inside it, or
// two points inside it (which the route search refuses as too close and
// the tool answers with the route along the street).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/tools/roadmapgen/product_check.h"

namespace roadmapgen {
namespace testing {
namespace {

class RouteTotalsTest : public ProductCheck {
 protected:
  // The street's product as roadmapgen makes it.
  void MakeProduct(const std::string& product);
};

// The street runs east along 42.5 N from 1.500 to 1.510 (about 819 m);
// side roads north at both ends make them junctions, and roads go on west
// of its west end and east of its east end.
std::string StreetXml() {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
         "<node id='1' version='1' lat='42.500' lon='1.500'/><node id='2' version='1' lat='42.500' lon='1.510'/>"
         "<node id='3' version='1' lat='42.503' lon='1.500'/><node id='4' version='1' lat='42.503' lon='1.510'/>"
         "<node id='5' version='1' lat='42.500' lon='1.4995'/>"
         "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/>"
         "<tag k='name' v='Carrer Llarg'/></way>"
         "<way id='11' version='1'><nd ref='1'/><nd ref='3'/><nd ref='4'/><nd ref='2'/>"
         "<tag k='highway' v='residential'/></way>"
         "<way id='12' version='1'><nd ref='5'/><nd ref='1'/><tag k='highway' v='residential'/></way>"
         "<node id='6' version='1' lat='42.500' lon='1.515'/>"
         "<way id='13' version='1'><nd ref='2'/><nd ref='6'/><tag k='highway' v='residential'/></way>"
         "</osm>\n";
}

// Metres along the parallel 42.5 N between two longitudes.
double Along(double lon_a, double lon_b) {
  const double kPi = 3.14159265358979323846;
  return std::fabs(lon_b - lon_a) * kPi / 180.0 * 6371008.8 * std::cos(42.5 * kPi / 180.0);
}

void RouteTotalsTest::MakeProduct(const std::string& product) {
  const std::string input = Scratch("street.osm");
  std::ofstream(input) << StreetXml();
  int status = -1;
  const std::string made =
      RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND " + input + " " + product + " 2>&1", &status);
  ASSERT_EQ(0, status) << made;
}

double Value(const std::string& output, const std::string& key) {
  const size_t at = output.find("\n" + key + ": ");
  return at == std::string::npos ? -1.0 : std::strtod(output.c_str() + at + key.size() + 3, nullptr);
}

TEST_F(RouteTotalsTest, RouteAlongOneStreetIsAsLongAsThePartDriven) {
  const std::string product = Scratch("street.map");
  ASSERT_NO_FATAL_FAILURE(MakeProduct(product));
  int status = -1;
  // The ends (latitude, longitude); the street's part between two
  // longitudes is the route.
  const struct {
    const char* what;
    double from[2];
    double to[2];
    double along[2];
  } cases[] = {
      {"junction to junction", {42.5, 1.500}, {42.5, 1.510}, {1.500, 1.510}},
      {"junction to junction, back", {42.5, 1.510}, {42.5, 1.500}, {1.500, 1.510}},
      // Within a few metres of the junctions on the roads beside the
      // street: the ends are the junctions, the route one edge.
      {"junction to junction from the roads beside", {42.5, 1.49995}, {42.50005, 1.510}, {1.500, 1.510}},
      {"junction to junction from the roads beside, back", {42.50005, 1.510}, {42.5, 1.49995}, {1.500, 1.510}},
      {"junction into the street", {42.5, 1.500}, {42.5, 1.506}, {1.500, 1.506}},
      {"from inside the street to a junction", {42.5, 1.503}, {42.5, 1.510}, {1.503, 1.510}},
      {"two points of the street", {42.5, 1.5015}, {42.5, 1.5085}, {1.5015, 1.5085}},
      {"two points of the street, back", {42.5, 1.508}, {42.5, 1.502}, {1.502, 1.508}},
  };
  for (const char* profile : {"fastest", "shortest", "pedestrian"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(profile) + ": " + c.what);
      char ends[128];
      std::snprintf(ends, sizeof(ends), " %.5f %.5f %.5f %.5f", c.from[0], c.from[1], c.to[0], c.to[1]);
      const std::string command =
          std::string(ROADMAPGEN_KJ8HOST) + " --route " + product + ends + " --profile " + profile + " 2>&1";
      const std::string output = "\n" + RunCommand(command, &status);
      EXPECT_EQ(0, status) << output;
      const double expected = Along(c.along[0], c.along[1]);
      EXPECT_NEAR(expected, Value(output, "length"), expected * 0.01) << output;
      EXPECT_GT(Value(output, "time"), 0.0) << output;
    }
  }
}

// kj8host --simulate along the street to its east end, the destination a
// few metres into the road that goes on east (so the route ends at the
// junction): every fix is on the route up to the arrival; the position
// does not glide on into the road beyond the route's end.
TEST_F(RouteTotalsTest, ASimulatedDriveStaysOnItsRouteToTheEnd) {
  const std::string product = Scratch("street.map");
  ASSERT_NO_FATAL_FAILURE(MakeProduct(product));
  int status = -1;
  for (const char* ends : {" 42.5 1.4996 42.5 1.51003", " 42.50005 1.5005 42.5 1.51003"}) {
    SCOPED_TRACE(ends);
    const std::string output =
        RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --simulate " + product + ends + " 2>&1", &status);
    EXPECT_EQ(0, status) << output;
    const size_t arrived = output.find("\narrived: ");
    ASSERT_NE(std::string::npos, arrived) << output;
    EXPECT_EQ(std::string::npos, output.find(" route off ")) << output;
    EXPECT_NE(std::string::npos, output.find("on the route 100.0 %")) << output;
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
