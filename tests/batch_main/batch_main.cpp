// The main of the test binaries when they run in batches (one process per
// batch of cases; the batch given by GTEST_SHARD_INDEX of
// GTEST_TOTAL_SHARDS, as for GoogleTest's own sharding).
//
// GoogleTest deals the cases out one by one (case i to batch i mod n), so
// the cases of one parameter of a value-parameterised suite - which often
// share what the process builds once for that parameter: an imported
// extract, a product with its hierarchy - land in different batches, and
// each batch builds it again. Here the cases of one suite and parameter go
// to one batch together; other cases are dealt out as before. The batches
// together still run every case the filter chooses (every case, without
// one) exactly once, and each batch holds about as many cases as the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/batch_main/batches.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* total_text = std::getenv("GTEST_TOTAL_SHARDS");
  const char* index_text = std::getenv("GTEST_SHARD_INDEX");
  // No batches asked for: GoogleTest decides as it always does.
  if (total_text == nullptr || index_text == nullptr) return RUN_ALL_TESTS();
  const long total = std::strtol(total_text, nullptr, 10);
  const long index = std::strtol(index_text, nullptr, 10);
  if (total < 1 || index < 0 || index >= total) return RUN_ALL_TESTS();
  // A filter of the caller's own (the suites a build leaves out) chooses the
  // cases the batches share out, as it does for GoogleTest's own sharding.
  const std::string given_filter = GTEST_FLAG_GET(filter);
  std::vector<qeld_tests::BatchCase> cases;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!qeld_tests::FilterChooses(given_filter, std::string(suite.name()) + "." + info.name())) continue;
      cases.push_back({suite.name(), info.name(), info.value_param() != nullptr});
    }
  }
  const std::string batch_filter = qeld_tests::BatchFilter(cases, static_cast<size_t>(total), static_cast<size_t>(index));
  // This process runs its batch alone: GoogleTest must not split it again.
  unsetenv("GTEST_TOTAL_SHARDS");
  unsetenv("GTEST_SHARD_INDEX");
  if (batch_filter.empty()) {
    std::printf("This batch holds no case.\n");
    return 0;
  }
  GTEST_FLAG_SET(filter, batch_filter);
  return RUN_ALL_TESTS();
}
