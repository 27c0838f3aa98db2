// Search and reverse geocoding through `kj8host` on a road map that
// roadmapgen makes of a small OpenStreetMap file written here: a country
// with two towns, each with a street of one hyphenated name and a
// "Landstrasse", the capital also a place node, and an unnamed road. The
// search is the engine's full search, as the application runs it. Then the
// countries of a map, from small files of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/roadmapgen/product_check.h"

namespace roadmapgen {
namespace testing {
namespace {

// A closed square way `id` over nodes id*10+1..4.
std::string Square(int id, double south, double west, double north, double east) {
  std::ostringstream out;
  out.precision(9);
  const double lat[4] = {south, south, north, north};
  const double lon[4] = {west, east, east, west};
  for (int i = 0; i < 4; ++i) {
    out << "<node id='" << id * 10 + i + 1 << "' lat='" << lat[i] << "' lon='" << lon[i] << "'/>";
  }
  out << "<way id='" << id << "'>";
  for (int i : {1, 2, 3, 4, 1}) out << "<nd ref='" << id * 10 + i << "'/>";
  out << "</way>";
  return out.str();
}

// A road way `id` from west to east along `lat` over nodes id*10+1..2.
std::string Road(int id, double lat, const std::string& name) {
  std::ostringstream out;
  out.precision(9);
  out << "<node id='" << id * 10 + 1 << "' lat='" << lat << "' lon='9.515'/><node id='" << id * 10 + 2 << "' lat='"
      << lat << "' lon='9.545'/><way id='" << id << "'><nd ref='" << id * 10 + 1 << "'/><nd ref='" << id * 10 + 2
      << "'/><tag k='highway' v='residential'/>";
  if (!name.empty()) out << "<tag k='name' v='" << name << "'/>";
  out << "</way>";
  return out.str();
}

std::string Boundary(int id, int way, int level, const std::string& name, const std::string& iso = "") {
  return "<relation id='" + std::to_string(id) + "'><member type='way' ref='" + std::to_string(way) +
         "' role='outer'/><tag k='type' v='boundary'/><tag k='boundary' v='administrative'/>"
         "<tag k='admin_level' v='" +
         std::to_string(level) + "'/><tag k='name' v='" + name + "'/>" +
         (iso.empty() ? "" : "<tag k='ISO3166-1' v='" + iso + "'/>") + "</relation>";
}

// An OpenStreetMap file of `body`.
std::string OsmFile(const std::string& body) {
  return "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n" + body + "</osm>\n";
}

class RealNamesTest : public ProductCheck {
 protected:
  void SetUp() override {
    ProductCheck::SetUp();
    const std::string input = Scratch("towns.osm");
    std::ofstream(input) << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
                         << Square(1, 47.00, 9.50, 47.10, 9.60) << Square(2, 47.01, 9.51, 47.04, 9.55)
                         << Square(3, 47.06, 9.51, 47.09, 9.55)
                         << "<node id='5' lat='47.025' lon='9.53'><tag k='place' v='town'/>"
                            "<tag k='capital' v='yes'/><tag k='name' v='Vaduz'/></node>"
                            "<node id='6' lat='47.075' lon='9.53'><tag k='place' v='town'/>"
                            "<tag k='name' v='Schaan'/></node>"
                         << Road(101, 47.02, "Fürst-Franz-Josef-Strasse") << Road(102, 47.07, "Fürst-Franz-Josef-Strasse")
                         << Road(103, 47.03, "Landstrasse") << Road(104, 47.08, "Landstrasse")
                         << Road(105, 47.015, "") << Road(106, 47.025, "Bahnhofstraße")
                         << Boundary(201, 1, 2, "Liechtenstein")
                         << Boundary(202, 2, 8, "Vaduz") << Boundary(203, 3, 8, "Schaan") << "</osm>\n";
    product_ = Scratch("towns.map");
    int status = -1;
    const std::string report = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country LIE " + input + " " + product_ +
                                              " 2>&1",
                                          &status);
    ASSERT_EQ(0, status) << report;
  }

  // The lines of `kj8host --search` that name `name`, per kind letter and
  // areas ("R Vaduz, Liechtenstein"), with how often each came.
  std::map<std::string, int> Search(const std::string& text, const std::string& name, std::string* output) {
    int status = -1;
    *output = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --search " + product_ + " " + ShellWord(text) +
                             " 2>/dev/null",
                         &status);
    EXPECT_EQ(0, status) << *output;
    std::map<std::string, int> lines;
    std::istringstream in(*output);
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 4 || line.compare(1, 3, " | ") != 0) continue;
      const size_t a = line.find(" | ", 4);
      const size_t b = line.find(" | ", a + 3);
      if (a == std::string::npos || b == std::string::npos || line.substr(4, a - 4) != name) continue;
      ++lines[line.substr(0, 1) + " " + line.substr(a + 3, b - a - 3)];
    }
    return lines;
  }

  std::string product_;
};

// A street of one name in two towns is found in both, once in each, for
// every text its words begin (the hyphens split the words).
TEST_F(RealNamesTest, AStreetInTwoTownsStaysFoundAsTheTextGrows) {
  const std::map<std::string, int> both{{"R Schaan, Liechtenstein", 1}, {"R Vaduz, Liechtenstein", 1}};
  for (const char* text : {"Fürst", "Fürst-F", "Fürst-Franz", "Fürst-Franz-Josef-Strasse", "furst josef",
                           "Josef Franz"}) {
    SCOPED_TRACE(text);
    std::string output;
    EXPECT_EQ(both, Search(text, "Fürst-Franz-Josef-Strasse", &output)) << output;
  }
  const std::map<std::string, int> landstrasse{{"R Schaan, Liechtenstein", 1}, {"R Vaduz, Liechtenstein", 1}};
  std::string output;
  EXPECT_EQ(landstrasse, Search("Landstrasse", "Landstrasse", &output)) << output;
  // The folding maps one code point to one: "ß" becomes "s", so only the
  // part of the word before it finds "Landstrasse"; its other spelling,
  // a further name of the street, finds it as "Landstraße".
  EXPECT_EQ(landstrasse, Search("Landstra", "Landstrasse", &output)) << output;
  EXPECT_TRUE(Search("Landstraße", "Landstrasse", &output).empty()) << output;
  const std::map<std::string, int> sharp{{"R Schaan, Liechtenstein", 1}, {"R Vaduz, Liechtenstein", 1}};
  EXPECT_EQ(sharp, Search("Landstraße", "Landstraße", &output)) << output;
}

// A street written with "ß" is found written with "ss" too, and one
// written with "ss" with "ß".
TEST_F(RealNamesTest, AStreetIsFoundInEitherSpelling) {
  const struct {
    const char* text;
    const char* name;
    std::map<std::string, int> lines;
  } cases[] = {
      {"Bahnhofstrasse", "Bahnhofstrasse", {{"R Vaduz, Liechtenstein", 1}}},
      {"bahnhofstr", "Bahnhofstrasse", {{"R Vaduz, Liechtenstein", 1}}},
      {"Bahnhofstraße", "Bahnhofstraße", {{"R Vaduz, Liechtenstein", 1}}},
      {"Landstraße Vaduz", "Landstraße", {{"R Vaduz, Liechtenstein", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string output;
    const std::map<std::string, int> found = Search(c.text, c.name, &output);
    for (const auto& line : c.lines) EXPECT_EQ(line.second, found.count(line.first) ? found.at(line.first) : 0) << output;
  }
}

// A street with its town, in either order, with or without a comma, is
// found in that town first.
TEST_F(RealNamesTest, AStreetWithItsTownIsFoundInThatTownFirst) {
  const struct {
    const char* text;
    const char* town;
  } cases[] = {
      {"Landstrasse Schaan", "Schaan"},  {"Schaan Landstrasse", "Schaan"},  {"Landstrasse, Schaan", "Schaan"},
      {"Schaan, Landstrasse", "Schaan"}, {"Landstrasse Vaduz", "Vaduz"},    {"Vaduz, Landstrasse", "Vaduz"},
      {"Fürst-Franz-Josef-Strasse Schaan", "Schaan"}, {"vaduz furst franz josef strasse", "Vaduz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int status = -1;
    const std::string output = RunCommand(
        std::string(ROADMAPGEN_KJ8HOST) + " --search " + product_ + " " + ShellWord(c.text) + " 2>/dev/null", &status);
    EXPECT_EQ(0, status) << output;
    const size_t street = output.find("\nR | ");
    ASSERT_NE(std::string::npos, street) << output;
    const std::string line = output.substr(street + 1, output.find('\n', street + 1) - street - 1);
    EXPECT_NE(std::string::npos, line.find(std::string(" | ") + c.town + ", Liechtenstein | ")) << output;
  }
}

// A town that is an area and a place of the same name is listed once per
// kind, however many words of the index refer to it.
TEST_F(RealNamesTest, ATownIsListedOncePerKind) {
  for (const char* text : {"Vaduz", "vad", "V"}) {
    SCOPED_TRACE(text);
    std::string output;
    for (const auto& [line, count] : Search(text, "Vaduz", &output)) EXPECT_EQ(1, count) << line << "\n" << output;
  }
}

// Reverse geocoding on an unnamed road reports its town and country as on
// a named one.
TEST_F(RealNamesTest, AnUnnamedRoadHasItsAreas) {
  for (const char* at : {"47.015 9.53", "47.02 9.53"}) {
    SCOPED_TRACE(at);
    int status = -1;
    const std::string output =
        RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --reverse " + product_ + " " + at + " 2>/dev/null", &status);
    ASSERT_EQ(0, status) << output;
    EXPECT_NE(std::string::npos, output.find("  area         Vaduz\n")) << output;
    EXPECT_NE(std::string::npos, output.find("  country      Liechtenstein\n")) << output;
  }
}

// The first street line of `kj8host --search PRODUCT TEXT`, "" without one.
std::string FirstStreet(const std::string& product, const std::string& text) {
  int status = -1;
  const std::string output = RunCommand(
      std::string(ROADMAPGEN_KJ8HOST) + " --search " + ShellWord(product) + " " + ShellWord(text) + " 2>/dev/null",
      &status);
  EXPECT_EQ(0, status) << output;
  const size_t street = output.find("\nR | ");
  if (street == std::string::npos) return "";
  return output.substr(street + 1, output.find('\n', street + 1) - street - 1);
}

// A town named like its country (a city state): the town word names the
// country, so the search has no place to look in and reads the query word
// by word. With more streets beginning with "Rue" than a screen holds, the
// street's own words are still read, and the street is found first.
class TownNamedLikeItsCountryTest : public ProductCheck {};

TEST_F(TownNamedLikeItsCountryTest, AStreetWithTheTownIsFoundFirst) {
  std::string body = Square(1, 47.00, 9.50, 47.10, 9.60) + Square(2, 47.00, 9.50, 47.10, 9.60);
  for (int i = 0; i < 60; ++i) {
    body += Road(300 + i, 47.002 + 0.0015 * i,
                 i == 59 ? std::string("Rue des Lilas")
                         : std::string("Rue ") + static_cast<char>('B' + i / 20) + static_cast<char>('a' + i % 20) +
                               "ni");
  }
  body += Boundary(201, 1, 2, "Monaco", "MC") + Boundary(202, 2, 8, "Monaco");
  const std::string input = Scratch("city.osm");
  std::ofstream(input) << OsmFile(body);
  const std::string product = Scratch("city.map");
  int status = -1;
  const std::string report =
      RunCommand(std::string(ROADMAPGEN_TOOL) + " " + ShellWord(input) + " " + ShellWord(product) + " 2>&1", &status);
  ASSERT_EQ(0, status) << report;
  for (const char* text : {"Rue des Lilas Monaco", "Monaco Rue des Lilas", "Rue des Lilas, Monaco", "rue lilas"}) {
    SCOPED_TRACE(text);
    const std::string line = FirstStreet(product, text);
    EXPECT_EQ(0u, line.find("R | Rue des Lilas | Monaco, Monaco | ")) << line;
  }
}

// The countries of a product are those of the extract's level-2
// boundaries: two countries side by side, two roads in the first, one in
// the second and one beyond both. Without --country the dataset's country
// is the one with the most roads; --country picks one by its code; either
// way the road beyond both lies in no country. An extract without a
// country boundary is refused unless --country names its country, which
// then holds every road (named by its code).
class CountriesTest : public ProductCheck {};

TEST_F(CountriesTest, ComeFromTheirBoundaries) {
  const std::string two = Scratch("two.osm");
  std::ofstream(two) << OsmFile(Square(1, 47.00, 9.50, 47.10, 9.60) + Square(2, 47.10, 9.50, 47.20, 9.60) +
                                Road(101, 47.02, "Landstrasse") + Road(102, 47.05, "Feldweg") +
                                Road(103, 47.15, "Hauptstrasse") + Road(104, 47.25, "Grenzweg") +
                                Boundary(201, 1, 2, "Liechtenstein", "LI") + Boundary(202, 2, 2, "Schweiz", "CH"));
  const std::string none = Scratch("none.osm");
  std::ofstream(none) << OsmFile(Road(101, 47.02, "Landstrasse") + Road(102, 47.25, "Grenzweg"));
  struct Case {
    const char* what;
    std::string arguments;
    int status;
    std::string output;  // a line of the report, or the one message
    // Per road, south to north: the country reverse geocoding names ("" none).
    std::vector<std::pair<const char*, std::string>> countries;
  };
  const std::vector<std::pair<const char*, std::string>> bounded{
      {"47.02", "Liechtenstein"}, {"47.15", "Schweiz"}, {"47.25", ""}};
  const Case cases[] = {
      {"the country with the most roads", ShellWord(two), 0,
       "country: Liechtenstein (LIE), from its boundary; roads outside every country boundary carry no country\n",
       bounded},
      {"a country named by its code", "--country CHE " + ShellWord(two), 0,
       "country: Switzerland (CHE), from --country, by its boundary; roads outside every country boundary carry no "
       "country\n",
       bounded},
      {"a code no boundary gives", "--country AND " + ShellWord(two), 0,
       "country: Andorra (AND), from --country: holds what no boundary encloses\n",
       {{"47.02", "Liechtenstein"}, {"47.15", "Schweiz"}, {"47.25", "Andorra"}}},
      {"no country boundary", ShellWord(none), 1,
       "roadmapgen: " + none +
           ": no country boundary (boundary=administrative, admin_level=2) closes in the extract; name the "
           "dataset's country with --country CODE\n",
       {}},
      {"no country boundary, named", "--country LI " + ShellWord(none), 0,
       "country: Liechtenstein (LIE), from --country: holds what no boundary encloses\n",
       {{"47.02", "LIE"}, {"47.25", "LIE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string product = Scratch("countries.map");
    std::remove(product.c_str());
    int status = -1;
    const std::string output = RunCommand(std::string(ROADMAPGEN_TOOL) + " " + c.arguments + " " +
                                              ShellWord(product) + (c.status == 0 ? " 2>&1" : " 2>&1 >/dev/null"),
                                          &status);
    ASSERT_EQ(c.status, status) << output;
    if (c.status != 0) {
      EXPECT_EQ(c.output, output);
      EXPECT_FALSE(std::ifstream(product).good());
      continue;
    }
    EXPECT_NE(std::string::npos, output.find(c.output)) << output;
    for (const auto& [lat, country] : c.countries) {
      SCOPED_TRACE(lat);
      const std::string reverse = RunCommand(std::string(ROADMAPGEN_KJ8HOST) + " --reverse " + ShellWord(product) +
                                                 " " + lat + " 9.53 2>/dev/null",
                                             &status);
      ASSERT_EQ(0, status) << reverse;
      if (country.empty()) {
        EXPECT_EQ(std::string::npos, reverse.find("  country ")) << reverse;
      } else {
        EXPECT_NE(std::string::npos, reverse.find("  country      " + country + "\n")) << reverse;
      }
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
