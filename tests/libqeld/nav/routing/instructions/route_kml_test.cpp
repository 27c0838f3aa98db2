// The route's KML export and the factory's debug document: every profile's
// file under HOME, read with pugixml, checked by xmllint and read by
// ogrinfo through both of its KML drivers.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/routing/route_instructions_factory.h"
#include "libqeld/nav/routing/route_path_kml.h"
#include "tests/libqeld/nav/routing/instructions/junction_scenario.h"

namespace libqeld {
namespace nav {
namespace routing {
namespace testing {
namespace {

// A street name that breaks careless XML writing: it holds angle brackets, an ampersand and
// quotes, the "]]>" that ends a CDATA section, and the "--" that XML comments forbid. It has to
// come back unchanged from each reader.
const char kHostile[] = "A<b>&\"c\"]]>--";

// Runs the command through the shell with stderr folded into the returned text, so a failed check
// can print the tool's own message. The status is pclose's raw wait status, or -1 when the pipe
// can't be opened; compare it with 0 only, since it is not the plain exit code.
std::string Shell(const std::string& command, int* status) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  // A longer output line arrives in several pieces, which the appending joins again.
  char line[1024];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) out += line;
  *status = pclose(pipe);
  return out;
}

// Joins the text and CDATA children, because one string may be stored as several nodes, for
// example when a "]]>" inside it forces a CDATA section to be split. A missing node has no
// children and gives an empty string.
std::string Text(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

// Layer name -> feature names, as ogrinfo lists them.
std::map<std::string, std::vector<std::string>> OgrLayers(const std::string& path, bool plain_kml, int* status) {
  // GDAL prefers LIBKML when both drivers are present, so the older KML driver is reached only by
  // skipping that one.
  const std::string command =
      std::string("ogrinfo -ro -al ") + (plain_kml ? "--config OGR_SKIP LIBKML " : "") + path;
  const std::string out = Shell(command, status);
  std::map<std::string, std::vector<std::string>> layers;
  std::istringstream lines(out);
  std::string line;
  std::string layer;
  while (std::getline(lines, line)) {
    if (line.rfind("Layer name: ", 0) == 0) {
      layer = line.substr(12);
      // Creates the entry even for a layer without features, so that callers can tell an empty
      // layer from a missing one.
      layers[layer];
    } else if (line.rfind("  Name (String) = ", 0) == 0) {
      // 18 is the length of the prefix matched above, with its two leading spaces, as 12 is for
      // the layer line.
      layers[layer].push_back(line.substr(18));
    }
  }
  return layers;
}

// Gives each test its own temporary HOME, where the factory puts its debug document, and a loaded
// T junction: "Main" runs west to east and the street with the hostile name leaves south. Tests
// that want the debug document register the trace tokens themselves; TearDown removes all three.
class RouteKmlTest : public InstructionsFixture {
 protected:
  void SetUp() override {
    InstructionsFixture::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/route_kml_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    home_ = pattern;
    const char* old = std::getenv("HOME");
    // Copied before setenv below, which may invalidate the pointer getenv returned. The flag on
    // the next line keeps an unset HOME apart from an empty one, so TearDown can restore either.
    old_home_ = old != nullptr ? old : "";
    had_home_ = old != nullptr;
    setenv("HOME", home_.c_str(), 1);
    x_w = s_.Node(270, 200);
    x_e = s_.Node(90, 200);
    x_s = s_.Node(180, 200);
    s_.Road(x_w, 0, Street("Main"));
    s_.Road(0, x_e, Street("Main"));
    s_.Road(0, x_s, Street(kHostile).Level(4));
    Load(s_);
  }
  void TearDown() override {
    debug::DebugTrace::GetInstance()->UnregisterTokens("ExportToKml,ExportVectorsToKml,ExportTurnInstructionsToKml");
    if (had_home_) {
      setenv("HOME", old_home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    Shell("rm -rf " + home_, &status_);
    InstructionsFixture::TearDown();
  }

  // Checks one exported document against the route.
  void CheckDocument(const std::string& path, const RoutePath& route, bool debug_folder) {
    // The ASSERT macros in here end only this function; the calling test goes on after a failure.
    int status = 0;
    const std::string lint = Shell("xmllint --noout " + path, &status);
    EXPECT_EQ(0, status) << lint;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str())) << path;
    const pugi::xml_node kml = doc.child("kml");
    EXPECT_STREQ("http://www.opengis.net/kml/2.2", kml.attribute("xmlns").value());
    const pugi::xml_node document = kml.child("Document");
    std::map<std::string, pugi::xml_node> folders;
    for (const pugi::xml_node& f : document.children("Folder")) folders[Text(f.child("name"))] = f;
    EXPECT_EQ(debug_folder ? 3u : 2u, folders.size());
    if (debug_folder) {
      EXPECT_EQ(1u, folders.count("InstructionsDebug"));
    }
    // These two must be present before the map is indexed by name below, as operator[] would
    // quietly add an empty node for a missing folder.
    ASSERT_EQ(1u, folders.count("Path"));
    ASSERT_EQ(1u, folders.count("Maneuvers"));
    // Every style reference names a style of the document.
    std::set<std::string> styles;
    for (const pugi::xpath_node& n : doc.select_nodes("//Style")) styles.insert(n.node().attribute("id").value());
    for (const pugi::xpath_node& n : doc.select_nodes("//styleUrl")) {
      const std::string url = Text(n.node());
      // substr(1) drops the leading "#" and would throw on an empty string, hence an ASSERT here.
      ASSERT_FALSE(url.empty());
      EXPECT_EQ(1u, styles.count(url.substr(1))) << url;
    }
    // One maneuver per instruction, with the route's values.
    std::vector<pugi::xml_node> maneuvers;
    for (const pugi::xml_node& p : folders["Maneuvers"].children("Placemark")) maneuvers.push_back(p);
    // Equal counts keep maneuvers[k] in range while the loop walks the route's list and the
    // placemarks in step.
    ASSERT_EQ(route.instructions.Count(), maneuvers.size());
    size_t k = 0;
    // The list ends at its Zero() element, not at a null pointer.
    for (auto* i = route.instructions.First(); i != route.instructions.Zero(); i = i->next, ++k) {
      libutils::VornString<> name;
      libutils::VornString<> street;
      i->element.GetName(&name);
      i->element.GetDestinationStreetName(&street, route);
      const std::string expected_street = street.IsEmpty() ? "Unknown" : street.GetText();
      // A turn named GoRight onto "Main" must read "GoRight to Main", and the destination there
      // "Destination at Main". A street without a name reads "Unknown".
      EXPECT_EQ(std::string(name.GetText()) + (i->element.IsDestination() ? " at " : " to ") + expected_street,
                Text(maneuvers[k].child("name")));
      const std::string description = Text(maneuvers[k].child("description"));
      char distance[64];
      // %g drops trailing zeros, so 200 metres reads "200m"; the export has to format the number
      // the same way for the search to succeed.
      std::snprintf(distance, sizeof(distance), "Total travelled distance: %gm\n",
                    static_cast<double>(route.GetInstructionDistance(i)));
      EXPECT_NE(std::string::npos, description.find(distance)) << description;
      // The closing newline pins the end of the value: without it "Main" would also match a longer
      // name beginning with "Main".
      EXPECT_NE(std::string::npos, description.find("Destination street: " + expected_street + "\n")) << description;
    }
    // ogrinfo through both KML drivers.
    for (const bool plain : {false, true}) {
      SCOPED_TRACE(plain ? "KML driver" : "LIBKML driver");
      int ogr_status = 0;
      auto layers = OgrLayers(path, plain, &ogr_status);
      EXPECT_EQ(0, ogr_status);
      ASSERT_EQ(1u, layers.count("Path"));
      EXPECT_EQ(3u, layers["Path"].size());
      ASSERT_EQ(1u, layers.count("Maneuvers"));
      std::vector<std::string> names;
      for (const pugi::xml_node& m : maneuvers) names.push_back(Text(m.child("name")));
      // Compares order as well as content, so both drivers must decode the hostile name exactly as
      // pugixml does.
      EXPECT_EQ(names, layers["Maneuvers"]);
    }
  }

  JunctionScenario s_;
  // Scenario nodes at the outer ends of the three roads; node 0 is the junction where they meet.
  uint32_t x_w = 0, x_e = 0, x_s = 0;
  std::string home_;
  std::string old_home_;
  bool had_home_ = false;
  int status_ = 0;
};

TEST_F(RouteKmlTest, EachProfileWritesItsDebugDocumentUnderHome) {
  // Registered before the factory runs, since these tokens switch its export on.
  debug::DebugTrace::GetInstance()->RegisterTokens("ExportToKml,ExportVectorsToKml,ExportTurnInstructionsToKml");
  // Indexed by profile number, which starts at 1, so slot 0 is only a filler.
  const char* files[] = {"", "fastest.kml", "shortest.kml", "pedestrian.kml"};
  for (int32_t profile : {1, 2, 3}) {
    SCOPED_TRACE(files[profile]);
    const Lines names = Instructions({x_w, 0, x_s}, profile);
    ASSERT_FALSE(names.empty());
    const std::string path = home_ + "/" + files[profile];
    CheckDocument(path, *route_, true);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    // The path line's colour by profile, the debug styles and vectors.
    const uint32_t colours[] = {0, 0xff0000ffu, 0xffff0000u, 0xffffffffu};
    char colour[16];
    // KML writes colours as alpha, blue, green, red: ff0000ff is opaque red and ffff0000 opaque
    // blue. The eight padded digits match the document's text form.
    std::snprintf(colour, sizeof(colour), "%08x", colours[profile]);
    EXPECT_EQ(colour, Text(doc.select_node("//Style[@id='myPathLineStyle']/LineStyle/color").node()));
    EXPECT_TRUE(doc.select_node("//Style[@id='NeededTurnInstruction']"));
    // For the pedestrian profile nothing is asserted about turn decisions or vectors, neither
    // their presence nor their absence.
    if (profile != 3) {
      // The turn decision at the crossing and its direction vectors.
      EXPECT_TRUE(doc.select_node("//Placemark[styleUrl='#NeededTurnInstruction']"));
      EXPECT_TRUE(doc.select_node("//Placemark[name='route']"));
    }
  }
}

TEST_F(RouteKmlTest, WithoutHomeThereIsNoExport) {
  debug::DebugTrace::GetInstance()->RegisterTokens("ExportToKml");
  // The element type is spelled out because a bare braced list of "" and nullptr has no common
  // type to deduce.
  for (const char* home : std::vector<const char*>{"", nullptr}) {
    if (home == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", home, 1);
    }
    platform::android::LogCapture capture;
    Instructions({x_w, 0, x_s});
    // A failed debug export must not fail the instructions themselves.
    EXPECT_EQ(kErrNone, result_);
    // One error line, and no other.
    const std::string texts = capture.Texts();
    const size_t first = texts.find("Error [");
    ASSERT_NE(std::string::npos, first) << texts;
    EXPECT_EQ(std::string::npos, texts.find("Error [", first + 1)) << texts;
    EXPECT_NE(std::string::npos, texts.find("kErrKmlWriterFileNotExists")) << texts;
    // An empty HOME joined with "/fastest.kml" would name a file in the root directory, so none
    // may appear there.
    std::ifstream root("/fastest.kml");
    EXPECT_FALSE(root.good());
  }
}

TEST_F(RouteKmlTest, TheRouteExportAlone) {
  Instructions({x_w, 0, x_e});
  const std::string path = home_ + "/route.kml";
  {
    // The inner scope destroys the writer before the file is read back.
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path.c_str(), nullptr));
    EXPECT_EQ(kErrNone, ExportToKml(*route_, &writer));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  CheckDocument(path, *route_, false);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path.c_str()));
  // The first maneuver's distance from the previous one is its total.
  const std::string description = Text(doc.select_node("//Folder[name='Maneuvers']/Placemark/description").node());
  const size_t total = description.find("Total travelled distance: ");
  const size_t from = description.find("Distance from previous maneuver: ");
  ASSERT_NE(std::string::npos, total);
  ASSERT_NE(std::string::npos, from);
  // 26 and 33 are the lengths of the two labels, so this compares what follows each label up to
  // its line end.
  EXPECT_EQ(description.substr(total + 26, description.find('\n', total) - total - 26),
            description.substr(from + 33, description.find('\n', from) - from - 33));
}

// The path line begins at the start point and ends at the end point where
// both lie inside a segment: a third of the way along the first and two
// thirds along the last; on a route of one segment, both on that segment
// (the factory cuts its geometry at the end point, the export at the start).
TEST_F(RouteKmlTest, ThePathRunsFromTheStartPointToTheEndPoint) {
  struct Case {
    const char* name;
    std::vector<uint32_t> nodes;
    // Two for each straight segment, so the junction shared by two segments counts twice.
    size_t points;  // of the path line
  } cases[] = {{"two segments", {x_w, 0, x_e}, 4}, {"one segment", {x_w, 0}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built without running the factory, because the start and end points have to be set before
    // Prepare and Run.
    route_ = Route(c.nodes);
    const auto along = [](const RouteSegment& s, int32_t share, int32_t of) {
      const geometry::Path<int>& g = *s.geometry;
      const auto a = g.GetPoint(0);
      const auto b = g.GetPoint(g.GetPointCount() - 1);
      // Multiplies before dividing, as this is integer arithmetic: a third of 200 gives 200 * 1 /
      // 3 = 66, while 1 / 3 first would give 0. The result lies on the road only because these
      // roads are straight.
      return RoutePoint{a.x + (b.x - a.x) * share / of, a.y + (b.y - a.y) * share / of};
    };
    ASSERT_FALSE(route_->IsEmpty());
    route_->startPoint = along(route_->First()->element, 1, 3);
    route_->endPoint = along(route_->Last()->element, 2, 3);
    RouteInstructionsFactory factory;
    ASSERT_EQ(kErrNone, factory.Construct());
    ASSERT_EQ(kErrNone, factory.Prepare(route_.get()));
    ASSERT_EQ(kErrNone, factory.Run());
    const std::string path = home_ + "/ends.kml";
    {
      KmlWriter writer;
      ASSERT_EQ(kErrNone, writer.Construct(path.c_str(), nullptr));
      EXPECT_EQ(kErrNone, ExportToKml(*route_, &writer));
      ASSERT_EQ(kErrNone, writer.closeDocument());
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str()));
    std::istringstream text(Text(doc.select_node("//Placemark[name='my path']/LineString/coordinates").node()));
    std::vector<std::pair<double, double>> line;
    std::string point;
    while (text >> point) {
      double lon = 0.0;
      double lat = 0.0;
      // Reads longitude, then latitude; an altitude after them would be ignored.
      ASSERT_EQ(2, std::sscanf(point.c_str(), "%lf,%lf", &lon, &lat)) << point;
      line.emplace_back(lon, lat);
    }
    ASSERT_EQ(c.points, line.size());
    const RoutePoint ends[2] = {route_->startPoint, route_->endPoint};
    const std::pair<double, double> drawn[2] = {line.front(), line.back()};
    for (int k = 0; k < 2; ++k) {
      // Within one map unit: the cut projects onto the road in whole units.
      float degrees[2];
      float next[2];
      map::geometry::edges::MapPointToGeographic(map::geometry::edges::Edge::MapPoint{ends[k].x, ends[k].y}, degrees);
      map::geometry::edges::MapPointToGeographic(map::geometry::edges::Edge::MapPoint{ends[k].x + 1, ends[k].y + 1},
                                                 next);
      // The size of one map unit in degrees at this spot, taken from the neighbouring point, with
      // half a unit to spare. The small constant keeps the tolerance above zero if both floats
      // round to the same value.
      const double unit[2] = {std::fabs(next[0] - degrees[0]) * 1.5 + 1e-6, std::fabs(next[1] - degrees[1]) * 1.5 + 1e-6};
      EXPECT_NEAR(degrees[0], drawn[k].first, unit[0]) << (k == 0 ? "start" : "end");
      EXPECT_NEAR(degrees[1], drawn[k].second, unit[1]) << (k == 0 ? "start" : "end");
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace routing
}  // namespace nav
}  // namespace libqeld
