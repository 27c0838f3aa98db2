// The batches a test binary's cases are split into: every case runs in
// exactly one batch, the cases of one suite and parameter run together,
// batches stay about equal, and cases without a parameter are dealt out in
// turn as GoogleTest's own sharding deals them.
#include "tests/batch_main/batches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qeld_tests {
namespace {

std::vector<std::string> Split(const std::string& filter) {
  std::vector<std::string> names;
  std::stringstream in(filter);
  std::string name;
  while (std::getline(in, name, ':')) names.push_back(name);
  return names;
}

// Plain cases of one suite.
std::vector<BatchCase> Plain(const std::string& suite, int count) {
  std::vector<BatchCase> cases;
  for (int i = 0; i < count; ++i) cases.push_back({suite, "Case" + std::to_string(i), false});
  return cases;
}

// Every test of a value-parameterised suite for every parameter, in the
// order GoogleTest registers them (by test, then by parameter).
std::vector<BatchCase> Parameterised(const std::string& suite, const std::vector<std::string>& tests,
                                     const std::vector<std::string>& parameters) {
  std::vector<BatchCase> cases;
  for (const std::string& test : tests) {
    for (const std::string& parameter : parameters) cases.push_back({suite, test + "/" + parameter, true});
  }
  return cases;
}

std::vector<BatchCase> Join(std::vector<std::vector<BatchCase>> parts) {
  std::vector<BatchCase> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct SplitCase {
  const char* name;
  std::vector<BatchCase> cases;
  size_t batches;
  size_t largest_group;  // the most cases one group holds
};

class BatchSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BatchSplitTest, EveryCaseRunsOnceWithItsGroupInBatchesOfAboutEqualSize) {
  const SplitCase& c = GetParam();
  std::map<std::string, int> runs;
  std::map<std::string, std::set<size_t>> batches_of_group;
  std::vector<size_t> sizes;
  std::map<std::string, const BatchCase*> by_name;
  for (const BatchCase& each : c.cases) by_name[each.suite + "." + each.name] = &each;
  for (size_t batch = 0; batch < c.batches; ++batch) {
    const std::string filter = BatchFilter(c.cases, c.batches, batch);
    const std::vector<std::string> names = Split(filter);
    sizes.push_back(names.size());
    for (const std::string& name : names) {
      ++runs[name];
      ASSERT_EQ(1u, by_name.count(name)) << "batch " << batch << " names an unknown case " << name;
      batches_of_group[BatchGroup(*by_name[name])].insert(batch);
    }
  }
  for (const BatchCase& each : c.cases) EXPECT_EQ(1, runs[each.suite + "." + each.name]) << each.name;
  EXPECT_EQ(c.cases.size(), runs.size());
  for (const auto& group : batches_of_group) EXPECT_EQ(1u, group.second.size()) << group.first;
  const auto [fewest, most] = std::minmax_element(sizes.begin(), sizes.end());
  EXPECT_LE(*most - *fewest, c.largest_group);
}

INSTANTIATE_TEST_SUITE_P(
    Binaries, BatchSplitTest,
    ::testing::Values(
        SplitCase{"plain", Plain("Suite", 20), 9, 1},
        SplitCase{"mixed",
                  Join({Plain("First", 7),
                        Parameterised("Cases/Hierarchy", {"Edges", "Hops", "Query"}, {"0", "1", "2", "3"}),
                        Parameterised("Extracts/Search", {"A", "B", "C", "D", "E"}, {"andorra", "monaco"}),
                        Plain("Last", 5)}),
                  9, 5},
        SplitCase{"moreBatchesThanCases", Join({Plain("Suite", 2), Parameterised("P/S", {"A", "B"}, {"x"})}), 9, 2},
        SplitCase{"oneBatch", Join({Plain("Suite", 3), Parameterised("P/S", {"A", "B"}, {"x", "y"})}), 1, 2},
        // Typed suites ("Suite/0") are not parameterised: their cases are
        // dealt out one by one.
        SplitCase{"typed", Join({Plain("Typed/0", 4), Plain("Typed/1", 4)}), 3, 1}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Without groups the batches are GoogleTest's own: case i in batch i mod n.
TEST(BatchAssignTest, PlainCasesAreDealtOutInTurn) {
  const std::vector<BatchCase> cases = Join({Plain("A", 5), Plain("B", 6)});
  for (size_t batches : {1u, 3u, 9u, 20u}) {
    const std::vector<size_t> got = AssignBatches(cases, batches);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(i % batches, got[i]) << batches << " batches, case " << i;
  }
}

// A group is the suite with the parameter: the same parameter name in
// another suite, or another instantiation of the suite, is another group;
// a plain case whose name holds a slash is its own.
TEST(BatchAssignTest, GroupsAreTheSuiteAndTheParameter) {
  EXPECT_EQ("Cases/Hierarchy/2", BatchGroup({"Cases/Hierarchy", "Hops/2", true}));
  EXPECT_EQ(BatchGroup({"Cases/Hierarchy", "Edges/2", true}), BatchGroup({"Cases/Hierarchy", "Hops/2", true}));
  EXPECT_NE(BatchGroup({"Cases/Hierarchy", "Edges/2", true}), BatchGroup({"Other/Hierarchy", "Edges/2", true}));
  EXPECT_NE(BatchGroup({"Cases/Hierarchy", "Edges/2", true}), BatchGroup({"Cases/Stall", "Edges/2", true}));
  EXPECT_NE(BatchGroup({"Cases/Hierarchy", "Edges/2", true}), BatchGroup({"Cases/Hierarchy", "Edges/3", true}));
  EXPECT_EQ("Typed/0.Case", BatchGroup({"Typed/0", "Case", false}));
  EXPECT_NE(BatchGroup({"Typed/0", "A", false}), BatchGroup({"Typed/0", "B", false}));
}

// A caller's filter chooses the cases the batches share out, read as
// GoogleTest reads it.
struct FilterCase {
  const char* filter;
  const char* full_name;
  bool chosen;
};

TEST(BatchFilterTest, CallersFilterChoosesAsGoogleTestsDoes) {
  const FilterCase cases[] = {
      {"*", "DaemonTest.Start", true},
      {"-DaemonTest.*:VpnTest.*", "DaemonTest.Start", false},
      {"-DaemonTest.*:VpnTest.*", "VpnTest.Start", false},
      {"-DaemonTest.*:VpnTest.*", "DaemonHarness.Group", true},
      {"-DaemonTest.*", "Cases/DaemonTest.Start/0", true},
      {"Daemon*", "DaemonHarness.Group", true},
      {"Daemon*-DaemonTest.*", "DaemonTest.Start", false},
      {"Daemon*-DaemonTest.*", "VpnTest.Start", false},
      {"A.?:B.*", "A.x", true},
      {"A.?:B.*", "A.xy", false},
      {"A.?:B.*", "B.xy", true},
      {"*/1.*", "Typed/1.Case", true},
      {"*/1.*", "Typed/0.Case", false},
      {"Suite.Case", "Suite.Case", true},
      {"Suite.Case", "Suite.CaseTwo", false},
      {"-", "Suite.Case", true},
  };
  for (const FilterCase& c : cases) EXPECT_EQ(c.chosen, FilterChooses(c.filter, c.full_name)) << c.filter << " " << c.full_name;
}

}  // namespace
}  // namespace qeld_tests
