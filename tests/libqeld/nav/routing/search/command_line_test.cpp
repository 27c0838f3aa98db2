// `kj8host --route` and `roadmapgen --reference-route` agree on the snapped
// ends and the cost of the same points over the same input, and exit 0 with
// a route, 1 without, 2 for bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, got);
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// The lines both tools print: the ends, the cost, or why there is none.
std::string Shared(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::string shared;
  while (std::getline(lines, line)) {
    if (line.rfind("start: ", 0) == 0 || line.rfind("end: ", 0) == 0 || line.rfind("cost: ", 0) == 0 ||
        line.rfind("no route: ", 0) == 0) {
      shared += line + "\n";
    }
  }
  return shared;
}

struct Case {
  const char* points;
  const char* options;
  int status;
};

TEST(RouteCommandLineTest, EngineAndReferenceAgreeOnAndorra) {
  const std::string product = std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map";
  const std::string input = std::string(ROUTE_OSM_DIR) + "/andorra.osm.pbf";
  const Case cases[] = {
      {"42.5075 1.5218 42.5440 1.5140", "", 0},
      {"42.5075 1.5218 42.5440 1.5140", "--profile shortest --avoid toll,motorway,ferry", 0},
      {"42.5075 1.5218 42.5100 1.5300", "--profile pedestrian", 0},
      {"42.5075 1.5218 42.4700 1.4900", "--profile pedestrian", 1},  // no way on foot, on both sides
      {"42.5075 1.5218 43.5 1.5140", "", 1},  // no road within 1000 m of the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.points) + " " + c.options);
    int engine_status = -1;
    int reference_status = -1;
    const std::string engine =
        RunCommand(std::string(ROUTE_KJ8HOST) + " --route " + product + " " + c.points + " " + c.options, &engine_status);
    const std::string reference = RunCommand(
        std::string(ROUTE_ROADMAPGEN) + " --reference-route " + c.options + " " + input + " " + c.points,
        &reference_status);
    EXPECT_EQ(c.status, engine_status) << engine;
    EXPECT_EQ(c.status, reference_status) << reference;
    EXPECT_EQ(Shared(reference), Shared(engine));
    EXPECT_NE(std::string::npos, Shared(engine).find(c.status == 0 ? "cost: " : "no route: "));
  }
}

TEST(RouteCommandLineTest, BadInputExitsTwo) {
  const std::string product = std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map";
  const std::vector<std::string> arguments = {
      product + " 42.5 1.5 42.5",               // a coordinate missing
      product + " 42.5 x 42.5 1.5",             // not a number
      product + " 42.5 1.5 42.5 1.6 --profile fastest --avoid tolls",
      product + " 42.5 1.5 42.5 1.6 --profile quickest",
      "/nonexistent.map 42.5 1.5 42.5 1.6",
  };
  for (const std::string& args : arguments) {
    int status = -1;
    RunCommand(std::string(ROUTE_KJ8HOST) + " --route " + args, &status);
    EXPECT_EQ(2, status) << args;
  }
  int status = -1;
  RunCommand(std::string(ROUTE_ROADMAPGEN) + " --reference-route --profile quickest synthetic:50 42.5 1.5 42.5 1.6", &status);
  EXPECT_EQ(2, status);
}

}  // namespace
