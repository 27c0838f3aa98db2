// `kj8host --search PRODUCT TEXT` on the test kit's town: the attribution,
// then one line per hit with its kind letter, name, area names up to the
// country and position; exit 0 also without hits, non-zero with the failing
// step's line when the product does not open.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "tools/harness/scratch_dir.h"
#include "tools/testkit/map/town_scenario.h"

namespace {

// Standard output, or with `errors` standard error alone.
std::string RunKj8host(const std::string& arguments, int* status, bool errors = false) {
  std::string command = std::string(KJ8HOST_TOOL) + " " + arguments +
                        (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

class Kj8hostSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    testkit::TownScenario town;
    path_ = dir_.File("town.map");
    ASSERT_TRUE(town.Build().Product().WriteFile(path_));
  }
  harness::ScratchDir dir_{"kj8host_search_"};
  std::string path_;
};

TEST_F(Kj8hostSearchTest, PrintsOneLinePerHit) {
  int status = -1;
  const std::string output = RunKj8host("--search " + path_ + " 'rua au'", &status);
  EXPECT_EQ(0, status) << output;
  EXPECT_EQ(0u, output.find("Map data (c) OpenStreetMap contributors")) << output;
  // The street in Lisboa, at the middle of its first edge there.
  EXPECT_NE(std::string::npos, output.find("\nR | rua augusta | lisboa, portugal | ")) << output;
  EXPECT_NE(std::string::npos, output.find(" | 250 100\n")) << output;
  EXPECT_NE(std::string::npos, output.find("\nR | rua aurea | lisboa, portugal | ")) << output;
  EXPECT_NE(std::string::npos, output.find("\nhits: 2\n")) << output;

  const std::string places = RunKj8host("--search " + path_ + " lisboa", &status);
  EXPECT_EQ(0, status) << places;
  // Lisboa is a settlement and an area: reported once, as the settlement,
  // at its settlement's position.
  EXPECT_NE(std::string::npos, places.find("\nL | lisboa | portugal | ")) << places;
  EXPECT_NE(std::string::npos, places.find(" | 400 250\nhits: 1\n")) << places;
  const std::string postal = RunKj8host("--search " + path_ + " 11", &status);
  EXPECT_EQ(0, status) << postal;
  EXPECT_NE(std::string::npos, postal.find("\nZ | 1100 | baixa, lisboa, portugal | ")) << postal;

  const std::string none = RunKj8host("--search " + path_ + " zzz", &status);
  EXPECT_EQ(0, status) << none;
  EXPECT_NE(std::string::npos, none.find("\nhits: 0\n")) << none;
}

TEST_F(Kj8hostSearchTest, AProductThatDoesNotOpenFails) {
  int status = 0;
  const std::string output = RunKj8host("--search " + dir_.File("missing.map") + " rua", &status, true);
  EXPECT_NE(0, status);
  EXPECT_NE(std::string::npos, output.find("missing.map: does not exist\n")) << output;
}

}  // namespace
