// What roadmapgen does with the files it is given: an output that is the
// input (by name, another path or a hard link) or another output is
// refused and the input kept as it was; a failed run leaves no file
// behind; --country takes ISO 3166-1 codes only; the exit status follows
// kj8host's rule (2 for a wrong command line or an input that is not what
// the command reads).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "libqeld/products/file.h"
#include "tests/tools/roadmapgen/product_check.h"
#include "tools/roadmapgen/product_file.h"
#include "tools/roadmapgen/country.h"

namespace roadmapgen {
namespace testing {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// A small street grid, a valid input.
std::string GridXml() {
  std::string xml = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
  for (int i = 0; i < 4; ++i) {
    xml += "<node id='" + std::to_string(i + 1) + "' version='1' lat='42.50" + std::to_string(i) +
           "' lon='1.50" + std::to_string(i % 2) + "'/>\n";
  }
  xml += "<way id='10' version='1'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/>"
         "<tag k='highway' v='residential'/></way>\n</osm>\n";
  return xml;
}

class ToolFilesTest : public ProductCheck {};

TEST_F(ToolFilesTest, AnOutputThatIsTheInputIsRefused) {
  const std::string input = Scratch("grid.osm");
  std::ofstream(input) << GridXml();
  const std::string original = Read(input);
  ASSERT_EQ(0, ::mkdir(Scratch("sub").c_str(), 0755));
  ASSERT_EQ(0, ::link(input.c_str(), Scratch("linked.osm").c_str()));
  struct Case {
    const char* what;
    std::string arguments;
  };
  const Case cases[] = {
      {"the same name", ShellWord(input) + " " + ShellWord(input)},
      {"another path to it", ShellWord(input) + " " + ShellWord(Scratch("sub/../grid.osm"))},
      {"a hard link to it", ShellWord(input) + " " + ShellWord(Scratch("linked.osm"))},
      {"the POI product on the input", "--poi " + ShellWord(input) + " " + ShellWord(input) + " " +
                                           ShellWord(Scratch("grid.map"))},
      {"the address product on the road map", "--apt " + ShellWord(Scratch("grid.map")) + " " + ShellWord(input) +
                                                  " " + ShellWord(Scratch("grid.map"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    const std::string errors =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " " + c.arguments + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(2, status) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
    EXPECT_NE(std::string::npos, errors.find("refusing") == std::string::npos ? errors.find("two products")
                                                                              : errors.find("refusing"))
        << errors;
    EXPECT_EQ(original, Read(input));
    EXPECT_EQ((std::set<std::string>{"grid.osm", "linked.osm", "sub"}), Entries(Scratch("")));
  }
}

// The outputs are checked before the input is read: an output in a folder
// that is not there, or one that is a directory, is refused with one line
// that names it, even for an input the import would refuse, and leaves no
// file behind.
TEST_F(ToolFilesTest, OutputsAreCheckedBeforeTheImport) {
  const std::string input = Scratch("broken.osm");
  std::ofstream(input) << "<osm version='0.6'><node id='1' lat='x'";  // the import refuses it
  ASSERT_EQ(0, ::mkdir(Scratch("out.map").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(Scratch("out.map/inside").c_str(), 0755));
  struct Case {
    std::string outputs;
    std::string message;
  };
  const Case cases[] = {
      {ShellWord(Scratch("missing/grid.map")), Scratch("missing/grid.map") + ": its folder " + Scratch("missing") +
                                                    " does not exist"},
      {"--poi " + ShellWord(Scratch("missing/grid.poi")) + " " + ShellWord(Scratch("grid.map")),
       Scratch("missing/grid.poi") + ": its folder"},
      {ShellWord(Scratch("out.map")), Scratch("out.map") + ": is a directory, not a product file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs);
    int status = 0;
    const std::string arguments = c.outputs.rfind("--", 0) == 0
                                      ? c.outputs.substr(0, c.outputs.rfind(' ')) + " " + ShellWord(input) +
                                            c.outputs.substr(c.outputs.rfind(' '))
                                      : ShellWord(input) + " " + c.outputs;
    const std::string errors =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " " + arguments + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(2, status) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
    EXPECT_NE(std::string::npos, errors.find(c.message)) << errors;
    EXPECT_EQ((std::set<std::string>{"broken.osm", "out.map"}), Entries(Scratch("")));
  }
}

// An input that is no extract, or a wrong command line, ends with status 2
// (as kj8host's bad files do) and one line on standard error naming what is
// wrong, for the generator and its reference-route subcommand alike; a
// failed step ends with 1. No product is left behind.
TEST_F(ToolFilesTest, ExitStatusOfInputsThatAreNotExtracts) {
  ASSERT_EQ(0, ::mkdir(Scratch("adir.osm").c_str(), 0755));
  ASSERT_EQ(0, ::mkfifo(Scratch("fifo.osm").c_str(), 0600));
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::ofstream(Scratch("random.osm.pbf"), std::ios::binary) << noise;
  // An extract of one node: OpenStreetMap data without a highway.
  std::ofstream(Scratch("nothing.osm")) << "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n"
                                           "<node id='1' version='1' lat='42.5' lon='1.5'/>\n</osm>\n";
  const std::string route = " 42.5 1.5 42.501 1.501";
  struct Case {
    std::string arguments;  // @ for the scratch folder
    int status;
    std::string message;    // a part of the one line on standard error
  };
  const Case cases[] = {
      {"@/adir.osm @/out.map", 2, "adir.osm: is a directory, not a file"},
      {"/dev/null @/out.map", 2, "/dev/null: is a device, not a file"},
      {"/dev/zero @/out.map", 2, "/dev/zero: is a device, not a file"},
      {"@/fifo.osm @/out.map", 2, "fifo.osm: is a pipe (FIFO), not a file"},
      {"@/random.osm.pbf @/out.map", 2, "random.osm.pbf: not readable as OpenStreetMap data"},
      {"@/missing.osm.pbf @/out.map", 2, "missing.osm.pbf: does not exist"},
      {"--no-such-option synthetic:50 @/out.map", 2, "unknown option or extra argument: --no-such-option"},
      {"synthetic:0 @/out.map", 2, "a synthetic network needs at least 1 node"},
      {"synthetic:many @/out.map", 2, "the node count 'many' is not a whole number"},
      {"synthetic:4294967296 @/out.map", 2, "the node count '4294967296' is not a whole number"},
      {"--leaf-nodes 0 synthetic:50 @/out.map", 2, "--leaf-nodes: the count must be at least 1, not 0"},
      {"synthetic:50", 2, "OUTPUT is required"},
      {"--country AND @/nothing.osm @/out.map", 1, "nothing.osm: no highway could be imported"},
      {"--reference-route @/adir.osm" + route, 2, "adir.osm: is a directory, not a file"},
      {"--reference-route /dev/zero" + route, 2, "/dev/zero: is a device, not a file"},
      {"--reference-route @/fifo.osm" + route, 2, "fifo.osm: is a pipe (FIFO), not a file"},
      {"--reference-route @/random.osm.pbf" + route, 2, "random.osm.pbf: not readable as OpenStreetMap data"},
      {"--reference-route synthetic:0" + route, 2, "a synthetic network needs at least 1 node"},
      {"--reference-route --no-such-option synthetic:50" + route, 2, "unknown option or extra argument"},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    for (size_t at; (at = arguments.find('@')) != std::string::npos;) arguments.replace(at, 1, Scratch(""));
    SCOPED_TRACE(arguments);
    int status = 0;
    const std::string errors =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " " + arguments + " 2>&1 >/dev/null", &status);
    EXPECT_EQ(c.status, status) << errors;
    EXPECT_EQ(1, std::count(errors.begin(), errors.end(), '\n')) << errors;
    EXPECT_EQ(0u, errors.find("roadmapgen: ")) << errors;
    EXPECT_NE(std::string::npos, errors.find(c.message)) << errors;
  }
  EXPECT_EQ((std::set<std::string>{"adir.osm", "fifo.osm", "random.osm.pbf", "nothing.osm"}), Entries(Scratch("")));
}

// The rule is stated in --help, in the words kj8host's help has.
TEST_F(ToolFilesTest, HelpStatesTheExitRule) {
  int status = 0;
  std::string help = RunCommand(std::string(ROADMAPGEN_TOOL) + " --help 2>&1", &status);
  EXPECT_EQ(0, status) << help;
  for (size_t at; (at = help.find('\n')) != std::string::npos;) help.replace(at, 1, " ");
  for (size_t at; (at = help.find("  ")) != std::string::npos;) help.erase(at, 1);
  EXPECT_NE(std::string::npos,
            help.find("Exit 0 when every product is written; 1 when the run found nothing to make or a step of it "
                      "failed; 2 for a wrong command line or an input file that is not what the command reads"))
      << help;
}

// Every product is named after its output file, so that two networks'
// products share a folder: each POI and address-point product names its
// own road map, and the road map carries its file's name.
TEST_F(ToolFilesTest, ProductsAreNamedAfterTheirOutputFiles) {
  for (const char* name : {"north", "south"}) {
    int status = 0;
    const std::string base = Scratch(name);
    const std::string report =
        RunCommand(std::string(ROADMAPGEN_TOOL) + " --seed " + (name[0] == 'n' ? "1" : "2") + " --poi " +
                       ShellWord(base + ".poi") + " --apt " + ShellWord(base + ".apt") + " synthetic:300 " +
                       ShellWord(base + ".map") + " 2>&1",
                   &status);
    ASSERT_EQ(0, status) << report;
  }
  uint16_t id = 1;
  for (const char* name : {"north", "south"}) {
    for (const char* extension : {".map", ".poi", ".apt"}) {
      SCOPED_TRACE(std::string(name) + extension);
      libqeld::products::File* file = nullptr;
      ASSERT_EQ(kErrNone, libqeld::products::File::Create(libutils::VornString<>((Scratch(name) + extension).c_str()),
                                                          id++, &file));
      if (std::string(extension) == ".map") {
        EXPECT_STREQ(name, file->GetName().GetText());
      } else {
        EXPECT_STREQ(name, file->GetDependencyName().GetText());
      }
      file->Release();
    }
  }
  EXPECT_EQ("north", ProductName("maps/north.map"));
  EXPECT_EQ("north.v2", ProductName("north.v2.map"));
  EXPECT_EQ("roads", ProductName("maps/"));
}

// A good run replaces an old product and leaves only the product.
TEST_F(ToolFilesTest, AGoodRunReplacesTheOldProduct) {
  const std::string input = Scratch("grid.osm");
  std::ofstream(input) << GridXml();
  std::ofstream(Scratch("good.map")) << "old";
  int status = 0;
  const std::string report = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country AND " + ShellWord(input) + " " +
                                            ShellWord(Scratch("good.map")) + " 2>&1",
                                        &status);
  EXPECT_EQ(0, status) << report;
  EXPECT_NE("old", Read(Scratch("good.map")));
  EXPECT_EQ((std::set<std::string>{"grid.osm", "good.map"}), Entries(Scratch("")));
}

TEST(CountryTest, IsoCodesAreCheckedAndNormalized) {
  struct Case {
    const char* code;
    const char* alpha3;  // nullptr: refused
    const char* name;
  };
  const Case cases[] = {
      {"AND", "AND", "Andorra"}, {"and", "AND", "Andorra"}, {"AD", "AND", "Andorra"},
      {"MCO", "MCO", "Monaco"},  {"lie", "LIE", "Liechtenstein"}, {"LI", "LIE", "Liechtenstein"},
      {"XXX", nullptr, nullptr}, {"", nullptr, nullptr},         {"A", nullptr, nullptr},
      {"ANDORRA", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Country country;
    std::string message;
    const bool found = FindCountry(c.code, kIso3166Table, &country, &message);
    EXPECT_EQ(c.alpha3 != nullptr, found) << message;
    if (c.alpha3 == nullptr) {
      EXPECT_NE(std::string::npos, message.find("not an ISO 3166-1 country code")) << message;
      continue;
    }
    EXPECT_EQ(c.alpha3, country.alpha3);
    EXPECT_EQ(c.name, country.name);
  }
}

TEST_F(ToolFilesTest, CountryCodesOutsideIsoAreRefused) {
  const std::string input = Scratch("grid.osm");
  std::ofstream(input) << GridXml();
  for (const char* code : {"XXX", "Q", "ANDORRA"}) {
    SCOPED_TRACE(code);
    int status = 0;
    const std::string errors = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country " + code + " " +
                                              ShellWord(input) + " " + ShellWord(Scratch("grid.map")) +
                                              " 2>&1 >/dev/null",
                                          &status);
    EXPECT_EQ(2, status);
    EXPECT_EQ("roadmapgen: --country " + std::string(code) +
                  ": not an ISO 3166-1 country code (alpha-3 as AND, or alpha-2 as AD)\n",
              errors);
    const std::string reference = RunCommand(std::string(ROADMAPGEN_TOOL) + " --reference-route --country " + code +
                                                 " " + ShellWord(input) + " 42.5 1.5 42.503 1.501 2>&1",
                                             &status);
    EXPECT_EQ(2, status) << reference;
  }
  int status = 0;
  const std::string report = RunCommand(std::string(ROADMAPGEN_TOOL) + " --country li " + ShellWord(input) + " " +
                                            ShellWord(Scratch("grid.map")) + " 2>&1",
                                        &status);
  EXPECT_EQ(0, status) << report;
}

}  // namespace
}  // namespace testing
}  // namespace roadmapgen
