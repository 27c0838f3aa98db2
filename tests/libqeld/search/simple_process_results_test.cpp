// The receiver of the synchronous lookups: distances from the reference
// point, and sending as an array or one by one with the done status.
#include "libqeld/search/simple_process_results_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/search_result.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/search_replies.h"

namespace libqeld {
namespace search {
namespace {

using Lines = std::vector<std::string>;

class SimpleProcessResultsTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Three streets at 1000, 2000 and 3000 map units east of the origin, on
  // the equator; ranks 1, 2, 3 to tell them apart.
  void Fill(SimpleProcessResultsInterface* lookup) {
    for (int i = 1; i <= 3; ++i) {
      auto* result = new map::search::StreetSearchResult();
      ASSERT_EQ(kErrNone, result->Construct());
      result->SetElementId(i);
      result->rank = i;
      result->location = {1000 * i, 0};
      ASSERT_EQ(kErrNone, lookup->ProcessResult(result));
    }
  }
  testkit::RecordingSearchReplies replies_;
};

TEST_F(SimpleProcessResultsTest, DistancesAreMetresFromTheReferencePoint) {
  SimpleProcessResultsInterface lookup(&replies_, 4);
  ASSERT_EQ(kErrNone, lookup.Construct());
  Fill(&lookup);
  std::vector<float> distances;
  for (map::search::SearchResult* result : lookup.results) distances.push_back(result->distance);
  ASSERT_EQ(3u, distances.size());
  EXPECT_NEAR(1000 * map::units::kMetersPerUnit, distances[0], 0.01);
  EXPECT_NEAR(3000 * map::units::kMetersPerUnit, distances[2], 0.01);
}

TEST_F(SimpleProcessResultsTest, SendingFreesEveryResult) {
  struct Case {
    const char* what;
    bool as_array;
    bool send_done;
    bool fill;
    std::set<size_t> fail_at;
    ErrorType answer;
    Lines expected;
  };
  const Case cases[] = {
      {"an empty list: the done status alone", false, true, false, {}, kErrNone, {"done 4 0"}},
      {"one by one", false, true, true, {}, kErrNone, {"result 4 1 1 2", "result 4 1 2 2", "result 4 1 3 2", "done 4 0"}},
      {"the second send fails: the third never goes, done carries it",
       false,
       true,
       true,
       {1},
       kErrGeneral,
       {"result 4 1 1 2", "result 4 1 2 2", "done 4 1"}},
      {"as an array, no done", true, true, true, {}, kErrNone, {"array 4 1 2 3 2"}},
      {"one by one without done", false, false, true, {}, kErrNone, {"result 4 1 1 2", "result 4 1 2 2",
                                                                     "result 4 1 3 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replies_.Clear();
    replies_.fail_at = c.fail_at;
    SimpleProcessResultsInterface lookup(&replies_, 4);
    ASSERT_EQ(kErrNone, lookup.Construct());
    if (c.fill) Fill(&lookup);
    EXPECT_EQ(c.answer, lookup.SendResults(c.as_array, 2, c.send_done));
    EXPECT_EQ(c.expected, replies_.Lines());
    EXPECT_TRUE(lookup.results.IsEmpty());
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld
