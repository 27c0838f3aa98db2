// The receivers of the synchronous lookups: distances from the reference
// point, sending as an array or one by one with the done status, and the
// geocoding's copies of hit records.
#include "libqeld/search/simple_process_results_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/search_result.h"
#include "libqeld/search/base_search_result_holder.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/search_replies.h"

namespace libqeld {
namespace search {
namespace {

using Lines = std::vector<std::string>;

// The lookups under test keep a pointer to replies_, so it sits in the fixture and outlives each
// lookup, which is a local of the test body.
class SimpleProcessResultsTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Three streets at 1000, 2000 and 3000 map units east of the origin, on
  // the equator; ranks 1, 2, 3 to tell them apart.
  void Fill(SimpleProcessResultsInterface* lookup) {
    // Counting from 1 gives ids and ranks 1 to 3 and locations 1000, 2000 and 3000, so a result
    // can be told by its id in the reply lines and by its distance.
    for (int i = 1; i <= 3; ++i) {
      auto* result = new map::search::StreetSearchResult();
      ASSERT_EQ(kErrNone, result->Construct());
      result->SetElementId(i);
      result->rank = i;
      result->location = {1000 * i, 0};
      // The raw pointer is handed over here and the test never deletes it; the lookup's list holds
      // it until the results are sent.
      ASSERT_EQ(kErrNone, lookup->ProcessResult(result));
    }
  }
  harness::RecordingSearchReplies replies_;
};

TEST_F(SimpleProcessResultsTest, DistancesAreMetresFromTheReferencePoint) {
  // The 4 is the number that comes back first in each reply line, as in "done 4 0".
  SimpleProcessResultsInterface lookup(&replies_, 4);
  ASSERT_EQ(kErrNone, lookup.Construct());
  Fill(&lookup);
  std::vector<float> distances;
  // The list is read in the order of the ProcessResult calls, so distances[0] belongs to the
  // street at 1000 units and distances[2] to the one at 3000.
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
    // Zero-based positions of the sends that fail: {1} lets the first result through and fails the
    // second.
    std::set<size_t> fail_at;
    ErrorType answer;
    Lines expected;
  };
  // In "result 4 1 2 2" the first 4 is the lookup's number, the third number is the street's id
  // and the last 2 is the second argument of SendResults. The array form puts the three ids in one
  // line: "array 4 1 2 3 2".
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
    // One recorder serves all the cases, so the lines of the previous case have to go before the
    // next one is compared.
    replies_.Clear();
    replies_.fail_at = c.fail_at;
    SimpleProcessResultsInterface lookup(&replies_, 4);
    ASSERT_EQ(kErrNone, lookup.Construct());
    if (c.fill) Fill(&lookup);
    EXPECT_EQ(c.answer, lookup.SendResults(c.as_array, 2, c.send_done));
    EXPECT_EQ(c.expected, replies_.Lines());
    // Holds for the failing case too: the third street is never sent, yet it leaves the list.
    EXPECT_TRUE(lookup.results.IsEmpty());
  }
}

}  // namespace
}  // namespace search
}  // namespace libqeld

// The geocoding's holder of hit records: house numbers keep their place on
// the road, other records their id, type and area; no leaf, no language.
namespace libqeld {
namespace search {
namespace {

class BaseSearchResultHolderTest : public memory::testing::MemoryManagerFixture {};

TEST_F(BaseSearchResultHolderTest, CopiesWhatTheGeocodingReads) {
  BaseSearchResultHolder holder;
  ASSERT_EQ(kErrNone, holder.Construct());
  map::search::HouseNumberBaseSearchResult number;
  number.id = 7;
  number.type = map::search::kSearchResultHouseNumber;
  number.areaId = 12;
  number.leafId = 40;
  number.languageCode = 3;
  number.text.Assign("12A");
  number.edgeId = 0x1234;
  // rangeIndex and matchScore are given values other than 0, so that the zeros expected in the
  // copy prove these two are left out rather than copied.
  number.rangeIndex = 5;
  number.fraction = 0.25f;
  number.rangeFlags = 0x12;
  number.matchType = 2;
  number.matchScore = 9;
  number.houseNumberKind = map::search::kHouseNumberStandardPoint;
  map::search::BaseSearchResult street;
  street.id = 4;
  street.type = map::search::kSearchResultStreet;
  street.areaId = 12;
  street.leafId = 41;
  ASSERT_EQ(kErrNone, holder.ProcessResult(&number));
  ASSERT_EQ(kErrNone, holder.ProcessResult(&street));
  ASSERT_EQ(2u, holder.results.Count());
  // The cast has no run-time check; it is right because the house number was processed first and
  // First() returns the earliest record.
  const auto* copy = static_cast<const map::search::HouseNumberBaseSearchResult*>(holder.results.First()->element);
  EXPECT_EQ(7u, copy->id);
  EXPECT_EQ(12, copy->areaId);
  // The source had leaf 40 and language 3, so the copy shows the "none" values put in their place.
  EXPECT_EQ(map::search::BaseSearchResult::kNoLeaf, copy->leafId);
  EXPECT_EQ(0xFFFF, copy->languageCode);
  EXPECT_STREQ("12A", copy->text.GetText());
  EXPECT_EQ(0x1234u, copy->edgeId);
  EXPECT_FLOAT_EQ(0.25f, copy->fraction);
  EXPECT_EQ(0x12, copy->rangeFlags);
  EXPECT_EQ(2u, copy->matchType);
  EXPECT_EQ(0u, copy->rangeIndex);
  EXPECT_EQ(0, copy->matchScore);
  EXPECT_EQ(static_cast<uint32_t>(map::search::kHouseNumberStandardPoint), copy->houseNumberKind);
  const map::search::BaseSearchResult* other = holder.results.Last()->element;
  EXPECT_EQ(4u, other->id);
  EXPECT_EQ(map::search::kSearchResultStreet, other->type);
  EXPECT_EQ(map::search::BaseSearchResult::kNoLeaf, other->leafId);
}

}  // namespace
}  // namespace search
}  // namespace libqeld
