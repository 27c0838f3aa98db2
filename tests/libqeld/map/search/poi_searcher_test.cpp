// The POI searcher: results with names, address parts, category and
// position; category, box and reverse searches; area filters and their
// expansion; stopping from another thread.
#include "libqeld/map/poi_searcher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/map/search_result.h"
#include "tests/libqeld/map/search/poi_fixture.h"
#include "tools/harness/recording_receiver.h"

namespace libqeld {
namespace map {
namespace search {
namespace {

// Indexes into name_words in Open(), so both must keep the same order.
enum Word : uint32_t { kBar, kCafe, kPi };

// Four POIs in two leaves of map 7: leaf 1 holds "cafe pi", one without a name and "bar", leaf 2
// holds a second "cafe". The expected ids and counts in the tests follow from this layout.
class PoiSearcherTest : public testing::PoiFixture {
 protected:
  // The searcher holds a pointer to the receiver, so it is deleted first. The base fixture follows
  // last, since the searcher was constructed from its POI file and road map searcher.
  void TearDown() override {
    delete searcher_;
    delete receiver_;
    testing::PoiFixture::TearDown();
  }
  // Names added to content_ must be in place before this call, as the road map is opened here. The
  // searcher is ready to start afterwards, with receiver_ collecting its results.
  void Open(bool system_language = false) {
    ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
    const uint32_t canillo = content_.AreaId(canillo_);
    formats::PoiSearchModel model;
    model.name_words = {"bar", "cafe", "pi"};
    // Lists for each word the leaves whose records use it, so it has to be kept in step with the
    // records below: "cafe" is in both leaves, "bar" and "pi" only in leaf 1.
    model.word_leaves = {{kBar, {1}}, {kCafe, {1, 2}}, {kPi, {1}}};
    model.address_words = {"7"};
    formats::PoiInfoLeafModel& one = model.info[1];
    one.area_lists = {{canillo}};
    one.has_table[1] = true;
    one.tables[1] = {street_};
    formats::PoiInfoModel cafe;
    // Bit 0x1 goes with the names and bit 0x4 with the categories. The nameless record below sets
    // neither.
    cafe.flags = 0x1 | 0x4;
    cafe.categories = {12};
    cafe.names = {{0, 1, {kCafe, kPi}}};
    cafe.address_flags = 0x1 | 0x4 | 0x100;
    cafe.streets = {{0, 0}};
    // Word 0 of address_words, which is "7", the house number the first test expects.
    cafe.house_words = {0};
    one.records.push_back(cafe);
    formats::PoiInfoModel nameless;  // no names: category hits only
    one.records.push_back(nameless);
    formats::PoiInfoModel bar;
    bar.flags = 0x1 | 0x4;
    bar.categories = {3};
    bar.names = {{0, 1, {kBar}}};
    one.records.push_back(bar);
    formats::PoiInfoLeafModel& two = model.info[2];
    two.area_lists = {{canillo}};
    formats::PoiInfoModel other = cafe;
    // The copy still carries the street and house words of the first POI, but without address bits
    // they do not count. Leaf 2 has no street table they could refer to.
    other.address_flags = 0;
    other.names = {{0, 1, {kCafe}}};
    two.records.push_back(other);
    // The points stand in the same order as the records of their leaf, because a POI's index picks
    // both. Leaf 2's only POI lies at x 1100, well apart from the others, which the box search
    // relies on.
    pois::File* file = OpenPois(model, {{1, {{1, 12, 100, 200}, {1, 12, 110, 200}, {1, 3, 120, 200}}},
                                        {2, {{1, 12, 1100, 200}}}});
    ASSERT_NE(nullptr, file);
    searcher_ = new PoiSearcher(system_language);
    // This class's searcher_ hides the base fixture's member of the same name, so the road map
    // searcher must be named with PoiFixture::.
    ASSERT_EQ(kErrNone, searcher_->Construct(file, PoiFixture::searcher_));
    receiver_ = new harness::RecordingReceiver();
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(receiver_));
  }
  // The cast holds because receiver_ is only given to a PoiSearcher. The receiver is not emptied
  // between searches, so the list runs over all of them, oldest first.
  std::vector<PoiSearchResult*> Results() const {
    std::vector<PoiSearchResult*> results;
    for (SearchResult* result : receiver_->results) results.push_back(static_cast<PoiSearchResult*>(result));
    return results;
  }
  // Being a set, this drops order and repeats. Tests that count deliveries use the size of
  // receiver_->results instead.
  std::set<uint64_t> Ids() const {
    std::set<uint64_t> ids;
    for (PoiSearchResult* result : Results()) ids.insert(result->GetElementId());
    return ids;
  }

  PoiSearcher* searcher_ = nullptr;
  harness::RecordingReceiver* receiver_ = nullptr;
};

TEST_F(PoiSearcherTest, TextHitsBecomeResults) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(kErrNone, searcher_->SetSearchText(PoiSearcher::String("cafe pi")));
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearh());
  // Both words must be in the name, so the "cafe" of leaf 2 is not a hit.
  ASSERT_EQ(1u, receiver_->results.size());
  PoiSearchResult* result = Results()[0];
  EXPECT_EQ(MakePoiId(7, 1, 0), result->GetElementId());
  EXPECT_EQ(7, *result->GetIdentifierMapId());
  EXPECT_EQ(kSearchResultPoi, *result->GetIdentifierType());
  ASSERT_NE(nullptr, result->GetPrimaryName());
  EXPECT_STREQ("cafe pi", result->GetPrimaryName()->text.GetText());
  EXPECT_STREQ("carrer major", result->street.text.GetText());
  EXPECT_STREQ("canillo", result->city.text.GetText());
  EXPECT_STREQ("andorra", result->country.text.GetText());
  EXPECT_STREQ("7", result->houseNumber.text.GetText());
  EXPECT_EQ(12, result->categoryId);
  EXPECT_EQ(100, result->location.x);
  EXPECT_EQ(200, result->location.y);
  EXPECT_EQ(15, result->displayClass);
  EXPECT_FALSE(result->areaNames.IsEmpty());
  // Continued: only new hits.
  ASSERT_EQ(kErrNone, searcher_->SetSearchText(PoiSearcher::String("cafe")));
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearh());
  // The set also holds the first search's hit: POI 0 of leaf 1 came with "cafe pi", POI 0 of leaf
  // 2 comes with "cafe".
  EXPECT_EQ((std::set<uint64_t>{MakePoiId(7, 1, 0), MakePoiId(7, 2, 0)}), Ids());
}

TEST_F(PoiSearcherTest, AddressFormatLanguageModeNamesTheAreasInTheHitsLanguage) {
  // The areas also carry names in the language (1) of the POI's names;
  // the street, and so the first address part, is in language 27.
  content_.AreaNameIn(canillo_, 1, "Kanillo");
  content_.AreaNameIn(andorra_, 1, "Andorre");
  ASSERT_NO_FATAL_FAILURE(Open());
  const struct {
    int32_t mode;
    const char* city;
    std::vector<std::string> areas;
  } cases[] = {
      {0, "canillo", {"canillo", "andorra"}},
      {1, "kanillo", {"kanillo", "andorre"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The mode is read through the fixture's formats_, so the same searcher can run with both
    // values.
    formats_.SetAddressFormatLanguageCodeQuery(c.mode);
    searcher_->ClearAreaFilters();  // the hit again, as new
    ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(receiver_));
    // Results of the earlier mode are still in the receiver, so the new one is counted from here
    // and taken from the back.
    const size_t before = receiver_->results.size();
    ASSERT_EQ(kErrNone, searcher_->SetSearchText(PoiSearcher::String("cafe pi")));
    ASSERT_EQ(kErrNone, searcher_->StartPoiSearh());
    ASSERT_EQ(before + 1, receiver_->results.size());
    PoiSearchResult* result = Results().back();
    EXPECT_STREQ("carrer major", result->street.text.GetText());
    // Only the area names follow the mode; the street is the same in both. "Kanillo" was added
    // with a capital and is read back folded.
    EXPECT_STREQ(c.city, result->city.text.GetText());
    std::vector<std::string> areas;
    for (const AreaSettlementName& name : result->areaNames) areas.push_back(name.text.GetText());
    // The order matters too: the town comes before its country.
    EXPECT_EQ(c.areas, areas);
  }
}

TEST_F(PoiSearcherTest, CategoryBoxAndReverse) {
  ASSERT_NO_FATAL_FAILURE(Open());
  PoiSearcher::IdList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  // Only leaf 1 is given, so the POI of leaf 2 stays out although its category is 12 as well.
  ASSERT_EQ(kErrNone, leaves.PushBack(1));
  PoiSearcher::IdList categories;
  ASSERT_EQ(kErrNone, categories.Construct());
  ASSERT_EQ(kErrNone, categories.PushBack(12));
  ASSERT_EQ(kErrNone, searcher_->SetCategories(categories));
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearhByCategory(leaves));
  // The nameless POI keeps the category of the one before and is
  // delivered with an empty name.
  EXPECT_EQ((std::set<uint64_t>{MakePoiId(7, 1, 0), MakePoiId(7, 1, 1)}), Ids());
  for (PoiSearchResult* result : Results()) {
    if (result->GetElementId() == MakePoiId(7, 1, 1)) {
      EXPECT_TRUE(result->GetPrimaryName()->text.IsEmpty());
    }
  }
  // A box inside the old one starts nothing; a new leaf is searched.
  searcher_->ClearCategoriesFilter();
  // With the category filter gone, "bar" would also count as a hit, so an unchanged number shows
  // that leaf 1 was not searched again.
  const size_t before = receiver_->results.size();
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearhInBox(math::Aabb2D<int>(10, 10, 400, 400),
                                                    math::Aabb2D<int>(0, 0, 500, 500)));
  EXPECT_EQ(before, receiver_->results.size());
  // The box now reaches to x 1500 and takes in the POI at x 1100. The leaf already covered by the
  // old box, the second argument, adds nothing, hence exactly one more result.
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearhInBox(math::Aabb2D<int>(10, 10, 1500, 400),
                                                    math::Aabb2D<int>(0, 0, 500, 500)));
  EXPECT_EQ(before + 1, receiver_->results.size());
  // Reverse geocoding: nothing without the POI bit of the mask.
  const size_t count = receiver_->results.size();
  // 0x7F sets the seven bits below the POI bit 0x80. Asking without that bit is no error, it just
  // delivers nothing.
  ASSERT_EQ(kErrNone, searcher_->ReverseGeocodingPoi(MakePoiId(7, 1, 2), 0x7F));
  EXPECT_EQ(count, receiver_->results.size());
  ASSERT_EQ(kErrNone, searcher_->ReverseGeocodingPoi(MakePoiId(7, 1, 2), 0x80));
  ASSERT_EQ(count + 1, receiver_->results.size());
  EXPECT_STREQ("bar", Results().back()->GetPrimaryName()->text.GetText());
  EXPECT_EQ(3, Results().back()->categoryId);
  // A POI index past the leaf leaves the outputs unchanged.
  int32_t category = -5;
  units::Point2D at{-1, -1};
  ASSERT_EQ(kErrNone, searcher_->GetPoiCategoryAndLocation(MakePoiId(7, 1, 9), &category, &at));
  EXPECT_EQ(-5, category);
  EXPECT_EQ(-1, at.x);
  uint32_t area = 0;
  ASSERT_EQ(kErrNone, searcher_->GetAreaIdForPoi(MakePoiId(7, 1, 0), &area));
  EXPECT_EQ(content_.AreaId(canillo_), area);
}

TEST_F(PoiSearcherTest, AreaFiltersAndExpansion) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t canillo = static_cast<int32_t>(content_.AreaId(canillo_));
  const int32_t andorra = static_cast<int32_t>(content_.AreaId(andorra_));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(canillo));
  bool expanded = false;
  // Widening replaces the filter by the parent area and counts one level up: the town becomes the
  // country, level 0 becomes 1.
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  EXPECT_TRUE(expanded);
  EXPECT_EQ(andorra, searcher_->GetAreaFilterId());
  EXPECT_EQ(1, searcher_->GetExpansionLevel());
  // The country's parent is the root: no further expansion.
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  // The flag was true from the call before, so the call writes it also when it does not widen.
  EXPECT_FALSE(expanded);
  EXPECT_EQ(andorra, searcher_->GetAreaFilterId());
  PoiSearcher::IdSet areas;
  ASSERT_EQ(kErrNone, areas.Construct());
  ASSERT_EQ(kErrNone, areas.Insert(static_cast<uint32_t>(canillo)));
  ASSERT_EQ(kErrNone, areas.Insert(static_cast<uint32_t>(andorra)));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(&areas));
  // A filter given as a set has the fixed level 239 instead of a count of steps, and it cannot be
  // widened.
  EXPECT_EQ(239, searcher_->GetExpansionLevel());
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  EXPECT_FALSE(expanded);
  ASSERT_EQ(kErrNone, searcher_->SetSearchText(PoiSearcher::String("bar")));
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearh());
  ASSERT_EQ(1u, receiver_->results.size());
  // Each result carries the expansion level in force when it was found.
  EXPECT_EQ(239, receiver_->results[0]->expansionLevel);
  // A country code the map does not list: stored, no filter.
  ASSERT_EQ(kErrNone, searcher_->SetCountryCode(999));
  EXPECT_EQ(999, searcher_->GetCountryCode());
  // The set of two areas was in force until here, so an unknown country also removes the filter
  // that was there.
  EXPECT_TRUE(searcher_->base()->GetAreaFilter().IsEmpty());
}

TEST_F(PoiSearcherTest, ClearingTheAreaFilterLeavesNothingToWiden) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const int32_t canillo = static_cast<int32_t>(content_.AreaId(canillo_));
  bool expanded = false;
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(canillo));
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  ASSERT_EQ(1, searcher_->GetExpansionLevel());
  // -1 stands for no area. It undoes the widening as well: the level falls from 1 to 0.
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(-1));
  EXPECT_EQ(-1, searcher_->GetAreaFilterId());
  EXPECT_EQ(0, searcher_->GetExpansionLevel());
  // Cleared straight after a town: the town's country is not brought back
  // as a filter.
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(canillo));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilters(-1));
  ASSERT_EQ(kErrNone, searcher_->ExpandSearchArea(&expanded));
  // The flag was left true by the first widening above, so false comes from this call.
  EXPECT_FALSE(expanded);
  EXPECT_TRUE(searcher_->base()->GetAreaFilter().IsEmpty());
}

TEST_F(PoiSearcherTest, StopFromAnotherThreadEndsTheSearch) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // "c" begins "cafe" in both leaves, so without a stop there would be two results.
  ASSERT_EQ(kErrNone, searcher_->SetSearchText(PoiSearcher::String("c")));
  // The first result stops the search from another thread.
  struct Stopper : harness::RecordingReceiver {
    PoiSearcher* searcher = nullptr;
    ErrorType ProcessResult(SearchResult* result) override {
      // The join makes the stop take effect before the search goes on, so the outcome does not
      // depend on timing. It also means that StopSearch must not wait for anything the search
      // holds while it delivers a result, or both threads would hang.
      std::thread([this] { searcher->StopSearch(); }).join();
      // The result that triggered the stop is still recorded, which gives the one result expected
      // below.
      return RecordingReceiver::ProcessResult(result);
    }
    using RecordingReceiver::ProcessResult;
  } stopper;
  stopper.searcher = searcher_;
  ASSERT_EQ(kErrNone, searcher_->SetSearchReceiverInterface(&stopper));
  // A stopped search ends with kErrNone, so a caller has to ask IsStopped() to tell it from one
  // that ran to its end.
  ASSERT_EQ(kErrNone, searcher_->StartPoiSearh());
  EXPECT_EQ(1u, stopper.results.size());
  EXPECT_TRUE(searcher_->IsStopped());
  // The stop outlasts the search it ended and is lifted only here.
  searcher_->ResetSearch();
  EXPECT_FALSE(searcher_->IsStopped());
}

}  // namespace
}  // namespace search
}  // namespace map
}  // namespace libqeld
