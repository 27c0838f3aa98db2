// `kj8host --route` and `roadmapgen --reference-route` agree on the snapped
// ends and the cost of the same points over the same input, and exit 0 with
// a route, 1 without, 2 for bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace command_line_test {

// The output of a command started by popen (nullptr: it did not start);
// `status` its exit status (-1 when it did not exit).
std::string Finish(FILE* pipe, int* status) {
  std::string output;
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

struct Finished {
  std::string output;
  int status = -1;
};

// Runs the commands side by side (each prints a few lines, well within a
// pipe's buffer, so none waits for its output to be read); their outputs and
// exit statuses in the same order.
std::vector<Finished> RunCommandsTogether(const std::vector<std::string>& commands) {
  std::vector<FILE*> pipes;
  for (const std::string& command : commands) pipes.push_back(popen((command + " 2>&1").c_str(), "r"));
  std::vector<Finished> finished(commands.size());
  for (size_t i = 0; i < pipes.size(); ++i) finished[i].output = Finish(pipes[i], &finished[i].status);
  return finished;
}

}  // namespace command_line_test

std::string RunCommand(const std::string& command, int* status) {
  return command_line_test::Finish(popen((command + " 2>&1").c_str(), "r"), status);
}

// The lines both tools print: the ends and the cost on standard output,
// or the sentence on standard error that says why there is no route (last:
// the two streams interleave as they are flushed).
std::string Shared(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  std::string shared;
  std::string no_route;
  while (std::getline(lines, line)) {
    if (line.rfind("start: ", 0) == 0 || line.rfind("end: ", 0) == 0 || line.rfind("cost: ", 0) == 0) {
      shared += line + "\n";
    }
    for (const char* program : {"kj8host: ", "roadmapgen: "}) {
      if (line.rfind(std::string(program) + "no route: ", 0) == 0) no_route += line.substr(std::strlen(program)) + "\n";
    }
  }
  return shared + no_route;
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

// The value after `key` on the line that starts with it ("" when none).
std::string LineAfter(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

// kj8host --route on Andorra between seeded points, most of them inside
// long edges: the length and time lines are the route's totals, and the
// totals agree with the search's own cost: seconds for the fastest profile
// (both from the edges' weights, the end edges' shares measured along their
// drawn shapes); metres for the shortest and pedestrian
// profiles, where the weights are the drawn lengths rounded to the
// generator's table (steps of 8 %, so 4 % at most). A walk takes its length
// at walking speed.
TEST(RouteCommandLineTest, TotalsAgreeWithTheSearchCostOnAndorra) {
  const std::string product = std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map";
  std::mt19937 random(65);
  std::uniform_real_distribution<double> lat(42.45, 42.57), lon(1.45, 1.65);
  int routes = 0;
  double worst = 0.0;
  // Cars find no road within reach of many points in the mountains: twice
  // as many pairs as profiles need.
  for (int i = 0; i < 16; ++i) {
    char points[96];
    std::snprintf(points, sizeof(points), " %.5f %.5f %.5f %.5f", lat(random), lon(random), lat(random), lon(random));
    for (const char* profile : {"fastest", "shortest", "pedestrian"}) {
      SCOPED_TRACE(std::string(points) + " " + profile);
      int status = -1;
      const std::string out = RunCommand(std::string(ROUTE_KJ8HOST) + " --route " + product + points +
                                             " --profile " + profile,
                                         &status);
      if (status == 1) continue;  // no route between these points
      ASSERT_EQ(0, status) << out;
      const double cost = std::atof(LineAfter(out, "cost: ").c_str()) / 100.0;
      const std::string totals = LineAfter(out, "totals: ");
      const double length = std::atof(totals.c_str());
      const double time = std::atof(totals.c_str() + totals.find(',') + 1);
      EXPECT_NEAR(length, std::atof(LineAfter(out, "length: ").c_str()), 0.06);
      EXPECT_NEAR(time, std::atof(LineAfter(out, "time: ").c_str()), 0.06);
      const double total = std::string(profile) == "fastest" ? time : length;
      EXPECT_NEAR(cost, total, (std::string(profile) == "fastest" ? 0.02 : 0.04) * cost + 1.0) << out;
      if (std::string(profile) == "pedestrian") {
        EXPECT_NEAR(length / 1.3888889, time, 0.001 * time + 0.1) << out;
      }
      if (cost > 0.0) worst = std::max(worst, std::abs(total - cost) / cost);
      ++routes;
    }
  }
  EXPECT_GT(routes, 10);
  std::printf("totals against the search cost: %d routes, largest difference %.2f %%\n", routes, 100.0 * worst);
}

// kj8host --reroute on Andorra: no destination there is 100 km away, so each
// re-route is a full calculation from the vehicle's road, whose route is the
// one --route gives from the vehicle's point, unless a heading puts the
// vehicle against the way that route leaves its road. Bad input exits 2, a
// vehicle far from any road 1.
TEST(RouteCommandLineTest, RerouteInAndorraIsAFullRouteFromTheVehicle) {
  const std::string product = std::string(ROUTE_FIXTURE_DIR) + "/andorra_route.map";
  const std::string kj8host = std::string(ROUTE_KJ8HOST);
  const std::string route = " 42.5075 1.5218 42.5440 1.5140";
  const std::string from = " 42.5100 1.5300";
  int status = -1;
  const std::string plain = RunCommand(kj8host + " --route " + product + from + " 42.5440 1.5140", &status);
  ASSERT_EQ(0, status) << plain;
  const std::string expected = "length " + LineAfter(plain, "length: ") + ", time " + LineAfter(plain, "time: ") +
                               ", edges " + LineAfter(plain, "edges: ");
  // Headings: none; along the vehicle's road the way the route leaves it;
  // against it, where the direction fix turns the route round (longer).
  const struct {
    const char* heading;
    bool as_plain;
  } headings[] = {{"", true}, {" --heading 0", true}, {" --heading 180", false}};
  for (const auto& h : headings) {
    SCOPED_TRACE(h.heading);
    const std::string out =
        RunCommand(kj8host + " --reroute " + product + route + " --from" + from + h.heading, &status);
    EXPECT_EQ(0, status) << out;
    // 4.0 km: the great-circle distance from the vehicle to the destination.
    EXPECT_EQ("full (destination 4.0 km within 100 km, patches 0/3)", LineAfter(out, "re-route: ")) << out;
    EXPECT_EQ("", LineAfter(out, "patch costs: ")) << out;
    const std::string new_route = LineAfter(out, "new route: ");
    if (h.as_plain) {
      EXPECT_EQ(expected, new_route) << out;
    } else {
      ASSERT_EQ(0u, new_route.rfind("length ", 0)) << out;
      EXPECT_GT(std::atof(new_route.c_str() + 7), std::atof(LineAfter(plain, "length: ").c_str())) << out;
    }
  }
  const struct {
    std::string arguments;
    int status;
  } refusals[] = {
      {route, 2},                                  // no --from
      {route + " --from 42.51", 2},                // half a point
      {route + " --from" + from + " --heading 400", 2},
      {route + " --from" + from + " --heading east", 2},
      {route + " --from 43.5 1.5300", 1},          // no road near the vehicle
  };
  for (const auto& refusal : refusals) {
    const std::string out = RunCommand(kj8host + " --reroute " + product + refusal.arguments, &status);
    EXPECT_EQ(refusal.status, status) << refusal.arguments << "\n" << out;
    if (refusal.status == 1) {
      EXPECT_EQ("no road near the vehicle (kErrNotFound)", LineAfter(out, "re-route: ")) << out;
      EXPECT_EQ("", LineAfter(out, "new route: ")) << out;
    }
  }
  // A vehicle on a road with no way to the destination (--route from there
  // finds none): the manager retries from the same place, each pass fails as
  // the first did, and the re-route is given up instead of retried for ever.
  // The manager waits between passes, so the two re-routes run side by side.
  const std::string stuck = " 42.5788 1.5156";
  RunCommand(kj8host + " --route " + product + stuck + " 42.5440 1.5140", &status);
  EXPECT_EQ(1, status);
  const char* const stuck_headings[] = {"", " --heading 90"};  // off the route, on it
  std::vector<std::string> stuck_commands;
  for (const char* heading : stuck_headings) {
    stuck_commands.push_back(kj8host + " --reroute " + product + route + " --from" + stuck + heading);
  }
  const std::vector<command_line_test::Finished> stuck_runs = command_line_test::RunCommandsTogether(stuck_commands);
  for (size_t i = 0; i < stuck_runs.size(); ++i) {
    const std::string& out = stuck_runs[i].output;
    EXPECT_EQ(1, stuck_runs[i].status) << stuck_headings[i] << "\n" << out;
    EXPECT_EQ("every pass of the re-route failed from the vehicle's road, so it was given up; exit 1",
              LineAfter(out, "kj8host: no route: "))
        << stuck_headings[i] << "\n" << out;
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
