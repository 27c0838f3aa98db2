// The POI base searcher: text search through the POI dictionary's leaf
// lists, the vicinity pass, area and category filters, stopping and
// continued searches.
#include "libqeld/map/poi_base_searcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "libqeld/map/poi_search_arrays.h"
#include "tests/libqeld/map/search/poi_fixture.h"

namespace libqeld {
namespace map {
namespace {

// Keeps every POI hit.
class PoiHits : public search::AbstractSearchInterface {
 public:
  // Copies the hit before on_hit runs, so a callback that stops the search still leaves this hit
  // recorded.
  ErrorType ProcessResult(const search::BaseSearchResult* result) override {
    EXPECT_EQ(search::kSearchResultPoi, result->type);
    hits.push_back(*static_cast<const search::PoiBaseSearchResult*>(result));
    if (on_hit) on_hit();
    return kErrNone;
  }
  std::set<uint64_t> Ids() const {
    std::set<uint64_t> ids;
    for (const auto& hit : hits) ids.insert(hit.poiId);
    return ids;
  }
  std::vector<search::PoiBaseSearchResult> hits;
  std::function<void()> on_hit;
};

// The values are indexes into name_words as SetUp lists them, so the two must change together.
enum Word : uint32_t { kBar, kCafe, kDel, kPi, kPlaca };

uint64_t Poi(uint32_t leaf, uint32_t index) { return MakePoiId(7, leaf, index); }

class PoiBaseSearcherTest : public testing::PoiFixture {
 protected:
  void SetUp() override {
    testing::PoiFixture::SetUp();
    model_.name_words = {"bar", "cafe", "del", "pi", "placa"};
    // These leaf lists must agree with the names given to Leaf below: "cafe" occurs in leaves 1, 2
    // and 3.
    model_.word_leaves = {{kBar, {1, 3}}, {kCafe, {1, 2, 3}}, {kDel, {1}}, {kPi, {1, 2}}, {kPlaca, {1}}};
    Leaf(1, 10, {{{kCafe, kDel, kPi}, 4}, {{kBar, kPi}, 5}, {{kPlaca}, 0}});
    Leaf(2, 20, {{{kCafe}, 6}, {{kPi}, 6}});
    Leaf(3, 10, {{{kBar, kCafe}, 7}});
  }
  void TearDown() override {
    delete ranges_;
    // The searcher goes before the arrays it was constructed with, and both before the fixture
    // releases the POI file.
    delete searcher_;
    delete arrays_;
    testing::PoiFixture::TearDown();
  }
  // A leaf in area `area` whose POIs have the names (words) and a
  // category each (0: carried from the POI before).
  void Leaf(uint32_t leaf, uint32_t area, const std::vector<std::pair<std::vector<uint32_t>, uint32_t>>& pois) {
    formats::PoiInfoLeafModel& info = model_.info[leaf];
    info.area_lists = {{area}};
    for (const auto& poi : pois) {
      formats::PoiInfoModel record;
      // 0x4 is set just when a category list is written; without it the category of the POI before
      // carries on.
      record.flags = 0x1 | (poi.second != 0 ? 0x4 : 0) | 0x20;
      // The leaf number doubles as the name's language code and, plus 3, as the display class, so
      // a hit shows which leaf its record came from.
      record.names = {{0, static_cast<uint16_t>(leaf), poi.first}};
      if (poi.second != 0) record.categories = {poi.second};
      record.display_class = static_cast<uint8_t>(leaf + 3);
      info.records.push_back(record);
      points_[leaf].push_back({1, 0, 100 + static_cast<int32_t>(leaf), 100});
    }
  }
  // Writes the product from model_ and points_ as they stand, so a test changes them before this
  // call. A failed ASSERT leaves only this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
    pois::File* file = OpenPois(model_, points_);
    ASSERT_NE(nullptr, file);
    arrays_ = new PoiSearchArrayLoiFiles();
    ASSERT_EQ(kErrNone, arrays_->Construct(file));
    searcher_ = new PoiBaseSearcher();
    ASSERT_EQ(kErrNone, searcher_->Construct(file, arrays_));
  }
  // Takes a fresh range list but does not clear the searched leaves, so a second call with the
  // same text continues the first.
  std::set<uint64_t> Text(const char* text, PoiHits* hits) {
    delete ranges_;
    ranges_ = new search::WordRangeList();
    EXPECT_EQ(kErrNone, ranges_->Construct());
    EXPECT_EQ(kErrNone, searcher_->GetPoisForTextInName(PoiBaseSearcher::String(text), ranges_, hits));
    return hits->Ids();
  }
  std::set<uint64_t> Text(const char* text) {
    PoiHits hits;
    return Text(text, &hits);
  }

  formats::PoiSearchModel model_;
  std::map<uint32_t, std::vector<formats::PoiPointModel>> points_;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  // Hides the fixture's searcher_, the address searcher, which the base class still creates and
  // deletes itself.
  PoiBaseSearcher* searcher_ = nullptr;
  search::WordRangeList* ranges_ = nullptr;
};

TEST_F(PoiBaseSearcherTest, TextSearches) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(5u, searcher_->GetDictionaryWordCount());
  const struct {
    const char* text;
    std::set<uint64_t> hits;
  } cases[] = {
      {"cafe pi", {Poi(1, 0)}},  // leaf 2 has both words, in different POIs
      {"pi", {Poi(1, 0), Poi(1, 1), Poi(2, 1)}},
      {"PI CAF", {Poi(1, 0)}},
      {"pla", {Poi(1, 2)}},
      {"zzz", {}},
      {"cafe zzz", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    // Without this, leaves searched for one row would be skipped in the next: "cafe pi" and "pi"
    // both need leaf 1.
    searcher_->ClearSearchedLeaves();
    EXPECT_EQ(row.hits, Text(row.text));
  }
  searcher_->ClearSearchedLeaves();
  PoiHits hits;
  Text("bar", &hits);
  ASSERT_EQ(2u, hits.hits.size());
  for (const auto& hit : hits.hits) {
    // The POI index takes the low 20 bits of the id and the leaf the next 28. For leaf 3 the
    // language code is then 3 and the display class 6.
    const uint32_t leaf = static_cast<uint32_t>(hit.poiId >> 20) & 0xFFFFFFF;
    EXPECT_EQ(leaf, hit.languageCode);
    EXPECT_EQ(leaf + 3, hit.displayClass);
    EXPECT_EQ(search::BaseSearchResult::kNoLeaf, hit.leafId);
  }
  EXPECT_EQ(kErrArgument, searcher_->GetPoisForTextInName(PoiBaseSearcher::String("pi"), ranges_, nullptr));
}

TEST_F(PoiBaseSearcherTest, StoppedSearchContinuesWithNewHitsOnly) {
  ASSERT_NO_FATAL_FAILURE(Open());
  PoiHits first;
  first.on_hit = [&] { searcher_->Stop(); };
  // Each leaf has one POI with "cafe", and which comes first is left open, so the expectations
  // below follow from the id that was reported.
  EXPECT_EQ(1u, Text("ca", &first).size());
  const uint64_t stopped = first.hits[0].poiId;
  const uint32_t leaf = static_cast<uint32_t>(stopped >> 20) & 0xFFFFFFF;
  EXPECT_TRUE(searcher_->IsLeafSearched(leaf));
  // The rest, without the stopped leaf's other POIs or anything seen.
  std::set<uint64_t> rest = Text("ca");
  std::set<uint64_t> all = {Poi(1, 0), Poi(2, 0), Poi(3, 0)};
  all.erase(stopped);
  EXPECT_EQ(all, rest);
  EXPECT_TRUE(Text("ca").empty());
}

TEST_F(PoiBaseSearcherTest, AreaFilterVicinityAndCategories) {
  model_.has_vicinity = true;
  model_.first_area = 10;
  model_.vicinity[10] = {{2, 0}};  // leaf 2's first POI is near area 10
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilter(10, 10));
  // Leaves 1 and 3 lie in area 10; Poi(2, 0) comes in only through the vicinity list.
  EXPECT_EQ((std::set<uint64_t>{Poi(1, 0), Poi(2, 0), Poi(3, 0)}), Text("ca"));
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilter(20, 20));
  // Only leaf 2 lies in area 20. Its POI is expected a second time without ClearSearchedLeaves, so
  // a changed filter must not count it as already seen.
  EXPECT_EQ((std::set<uint64_t>{Poi(2, 0)}), Text("ca"));

  PoiBaseSearcher::IdList categories;
  ASSERT_EQ(kErrNone, categories.Construct());
  ASSERT_EQ(kErrNone, categories.PushBack(5));
  ASSERT_EQ(kErrNone, searcher_->SetCategories(categories));
  searcher_->ClearAreaFilter();
  PoiBaseSearcher::IdList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  for (uint32_t leaf : {1u, 2u, 3u}) ASSERT_EQ(kErrNone, leaves.PushBack(leaf));
  PoiHits hits;
  ASSERT_EQ(kErrNone, searcher_->GetPoisForCategoties(leaves, &hits));
  // The third POI of leaf 1 keeps the category of the second.
  EXPECT_EQ((std::set<uint64_t>{Poi(1, 1), Poi(1, 2)}), hits.Ids());
  // A category hit matched no name and carries 0xFFFF as its language; display class 4 is leaf 1
  // plus 3.
  EXPECT_EQ(0xFFFF, hits.hits[0].languageCode);
  EXPECT_EQ(4, hits.hits[0].displayClass);
  // Continued: nothing new.
  PoiHits again;
  ASSERT_EQ(kErrNone, searcher_->GetPoisForCategoties(leaves, &again));
  EXPECT_TRUE(again.hits.empty());
  // An empty leaf list and no area filter report nothing.
  searcher_->ClearSearchState();
  PoiBaseSearcher::IdList none;
  ASSERT_EQ(kErrNone, none.Construct());
  ASSERT_EQ(kErrNone, searcher_->GetPoisForCategoties(none, &again));
  EXPECT_TRUE(again.hits.empty());
}

}  // namespace
}  // namespace map
}  // namespace libqeld
