// The category tree over a resources product the test kit writes and map
// POI products with their available categories and hierarchy changes: the
// filters and visibilities, the records sent to the API, and the category
// searches by query words.
#include "libqeld/resources/poi_resources_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/pois/file.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/poi_resource_searcher.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/poi_search_writer.h"

namespace libqeld {
namespace resources {
namespace {

using Ids = std::vector<uint32_t>;
using formats::PoiResourcesBuilder;

// 1 Food (main) with Cafe (2, Espresso 7 under it) and a hidden Bakery (3);
// a hidden main Fuel (4) with Diesel (5); Orphan (6) has no parent.
PoiResourcesBuilder Tree() {
  // Ids follow the order of the calls, and the Raw record takes a number too. Espresso must
  // therefore come after Orphan to become 7.
  PoiResourcesBuilder resources;
  resources.Category(0, 1, 5, "food.png");
  resources.Category(1, 1, 6, "cafe.png");
  resources.Category(1, 0, 7, "bakery.png");
  resources.Category(0, 0, 3, "fuel.png");
  resources.Category(4, 1, 4, "diesel.png");
  PoiResourcesBuilder::CategoryRecord orphan;
  // Raw keeps parent 0 as it stands, while Category with parent 0 makes a main category that is
  // its own parent. That difference is what makes Orphan parentless and not main.
  orphan.parent = 0;
  orphan.visible = 1;
  orphan.level = 2;
  orphan.ui_icon = "orphan.png";
  resources.Raw(orphan);
  resources.Category(2, 1, 8, "espresso.png");
  // The empty first element lets ids, which start at 1, index the array directly; the icon array
  // below does the same.
  const char* names[] = {"", "Food", "Cafe", "Bakery", "Fuel station", "Diesel", "Orphan", "Espresso cafe"};
  for (uint32_t id = 1; id <= 7; ++id) resources.Name("en", id, names[id]);
  const char* icons[] = {"", "food.png", "cafe.png", "bakery.png", "fuel.png", "diesel.png", "orphan.png",
                         "espresso.png"};
  // An icon's length is its id plus 2, from 3 bytes for Food to 9 for Espresso, so a record's icon
  // length tells which category it came from.
  for (uint32_t id = 1; id <= 7; ++id) resources.Icon("ui", 32, icons[id], std::vector<uint8_t>(id + 2, id));
  // Disabled icons exist just for Food and Fuel, the two main categories.
  resources.Icon("ui", 32, "food.png_disabled", std::vector<uint8_t>(20, 9));
  resources.Icon("ui", 32, "fuel.png_disabled", std::vector<uint8_t>(21, 9));
  return resources;
}

// Keeps the list's order and duplicates, so comparisons with the result check both.
Ids ToIds(const PoiResourcesManager::IdList& list) {
  Ids ids;
  for (uint32_t id : list) ids.push_back(id);
  return ids;
}

class PoiResourcesManagerTest : public products::testing::ProductFixture {
 protected:
  // The size is passed through so that a derived fixture can ask for more memory than the default.
  explicit PoiResourcesManagerTest(uint32_t megabytes = kDefaultMegabytes) : ProductFixture(megabytes) {}
  void SetUp() override {
    ProductFixture::SetUp();
    ASSERT_EQ(kErrNone, files_.Construct());
    ASSERT_EQ(kErrNone, out_.Construct());
  }
  void TearDown() override {
    // The list is emptied before the files it points to are released, and the files go before the
    // base fixture is torn down.
    files_.Clear();
    for (products::File* file : opened_) file->Release();
    opened_.clear();
    ProductFixture::TearDown();
  }
  // Successful opens are recorded in opened_ for TearDown to release, so tests can hold several
  // files at once and must not release them themselves.
  PoiFile* OpenResources(const PoiResourcesBuilder& resources) {
    auto* file = dynamic_cast<PoiFile*>(CreateOk(Write(resources.Product("resources")), 4));
    EXPECT_NE(nullptr, file);
    if (file != nullptr) opened_.push_back(file);
    return file;
  }
  // A map POI product: (level byte, flags) of ids 1..N and hierarchy changes.
  map::pois::File* OpenPois(uint16_t id, const std::vector<std::pair<uint8_t, uint8_t>>& categories,
                            const std::vector<formats::PoiCategoryChangeModel>& changes = {}) {
    formats::PoiSearchModel model;
    model.categories = categories;
    model.category_changes = changes;
    // The id is part of the product's name, so maps 11 and 12 are written as pois11 and pois12 and
    // can be open together.
    auto* file = dynamic_cast<map::pois::File*>(CreateOk(Write(model.OneLeafProduct("pois" + std::to_string(id))), id));
    EXPECT_NE(nullptr, file);
    if (file != nullptr) opened_.push_back(file);
    return file;
  }

  PoiResourcesManager::FileList files_;
  PoiResourcesManager::IdList out_;
  // Holds the references that TearDown gives back, for the resources product and the maps alike.
  std::vector<products::File*> opened_;
};

// Map P holds POIs of Bakery (3) and Espresso (7), and lowers their levels.
const std::vector<std::pair<uint8_t, uint8_t>> kMapP = {{9, 0}, {9, 0}, {1, 1}, {9, 0}, {9, 0}, {9, 0}, {2, 1}};
// Map Q holds Diesel (5) only.
const std::vector<std::pair<uint8_t, uint8_t>> kMapQ = {{9, 0}, {9, 0}, {9, 0}, {9, 0}, {9, 1}, {9, 0}, {9, 0}};

TEST_F(PoiResourcesManagerTest, TheTreeOfTheProductAndTheMaps) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  PoiResourcesManager manager;
  ASSERT_EQ(kErrNone, manager.Construct(resources));
  // A constructed manager refuses a second Construct, and the checks below show that it stays
  // usable.
  EXPECT_EQ(kErrAlreadyConstructed, manager.Construct(resources));
  EXPECT_EQ(7u, manager.max_id());
  map::pois::File* p = OpenPois(11, kMapP);
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(kErrNone, files_.PushBack(p));
  ASSERT_EQ(kErrNone, manager.LoadCategoriesInfo(files_));
  // Levels come from the map where it has POIs of the category: Bakery goes from 7 to 1 and
  // Espresso from 8 to 2. Entries with flags 0 change nothing, so Food keeps 5 and not the map's
  // 9. Fuel and Diesel stay out of maps because P holds neither.
  const struct {
    uint32_t id, parent;
    uint8_t visible, in_maps, level;
    Ids children;
  } cases[] = {
      // Food is marked by Bakery; Espresso marks Cafe, but Food was passed
      // before Cafe's mark.
      {1, 1, 1, 1, 5, {2, 3}}, {2, 1, 1, 1, 6, {7}}, {3, 1, 0, 1, 1, {}}, {4, 4, 0, 0, 3, {5}},
      {5, 4, 1, 0, 4, {}},     {6, 0, 1, 0, 2, {}},  {7, 2, 1, 1, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const PoiResourcesManager::Category* record = manager.category(c.id);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.parent, record->parentId);
    EXPECT_EQ(c.visible, record->visible);
    EXPECT_EQ(c.in_maps, record->inMaps);
    EXPECT_EQ(c.level, record->level);
    EXPECT_EQ(c.children, ToIds(record->children));
  }
  // Valid ids run from 1 to max_id(), here 7; on either side the result is null.
  EXPECT_EQ(nullptr, manager.category(0));
  EXPECT_EQ(nullptr, manager.category(8));

  // A hierarchy change of a later map moves Orphan under Fuel, visible and
  // in maps with the change's four level bits; reloading starts afresh.
  map::pois::File* q = OpenPois(12, kMapQ, {{6, 4, 0x5A}});
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(kErrNone, files_.PushBack(q));
  ASSERT_EQ(kErrNone, manager.LoadCategoriesInfo(files_));
  // Orphan is appended behind Diesel, the child that Fuel already had.
  EXPECT_EQ((Ids{5, 6}), ToIds(manager.category(4)->children));
  EXPECT_EQ(4u, manager.category(6)->parentId);
  // Q's own entry for category 6 has flags 0, so this mark comes from the hierarchy change and not
  // from the list of available categories.
  EXPECT_EQ(1, manager.category(6)->inMaps);
  EXPECT_EQ(0xA, manager.category(6)->level);
  EXPECT_EQ(1, manager.category(4)->inMaps);
  // Food's children are still 2 and 3 once. Had the second load added to the first tree, they
  // would be listed twice.
  EXPECT_EQ((Ids{2, 3}), ToIds(manager.category(1)->children));
}

TEST_F(PoiResourcesManagerTest, FiltersByVisibility) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  PoiResourcesManager manager;
  ASSERT_EQ(kErrNone, manager.Construct(resources));
  map::pois::File* p = OpenPois(11, kMapP);
  map::pois::File* q = OpenPois(12, kMapQ);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(kErrNone, files_.PushBack(p));
  // Just P is loaded into the tree. Q is handed over separately, so the in-maps filters and the
  // specific-map filter must give different ids.
  ASSERT_EQ(kErrNone, manager.LoadCategoriesInfo(files_));
  PoiResourcesManager::FileList only_q;
  ASSERT_EQ(kErrNone, only_q.Construct());
  ASSERT_EQ(kErrNone, only_q.PushBack(q));
  // Per filter: visible, invisible, all.
  const struct {
    int32_t filter;
    uint32_t id;
    Ids ids[3];
  } cases[] = {
      {kPoiAllResources, 0, {{1, 2, 5, 6, 7}, {3, 4}, {1, 2, 3, 4, 5, 6, 7}}},
      {kPoiAllInMaps, 0, {{1, 2, 7}, {3}, {1, 2, 3, 7}}},
      {kPoiSpecificMap, 0, {{5}, {4}, {4, 5}}},
      {kPoiChildren, 1, {{2}, {3}, {2, 3}}},
      {kPoiCategory, 3, {{3}, {3}, {3}}},
      {kPoiMainCategories, 0, {{1}, {4}, {1, 4}}},
      {kPoiMainCategoriesInMaps, 0, {{1}, {}, {1}}},
  };
  for (const auto& c : cases) {
    // The visibility value also picks the column of expected ids, so the columns must stay in the
    // order visible, invisible, all.
    for (int32_t visibility = 0; visibility < 3; ++visibility) {
      SCOPED_TRACE(std::to_string(c.filter) + " visibility " + std::to_string(visibility));
      // The leftover 99 proves that the call clears the list, also where the expected result is
      // empty.
      ASSERT_EQ(kErrNone, out_.PushBack(99));
      ASSERT_EQ(kErrNone, manager.GetCategories(c.filter, visibility, c.id, &only_q, &out_, true));
      EXPECT_EQ(c.ids[visibility], ToIds(out_));
    }
  }
  // Without clearing the ids are appended.
  ASSERT_EQ(kErrNone, manager.GetCategories(kPoiCategory, kPoiVisible, 2, nullptr, &out_, false));
  EXPECT_EQ((Ids{1, 2}), ToIds(out_));

  // An empty list of maps is a valid request that finds nothing, while a null list for the same
  // filter is an argument error, as the next table shows.
  PoiResourcesManager::FileList none;
  ASSERT_EQ(kErrNone, none.Construct());
  ASSERT_EQ(kErrNone, manager.GetCategories(kPoiSpecificMap, kPoiVisibilityAll, 0, &none, &out_, true));
  EXPECT_TRUE(out_.IsEmpty());
  // Ids 0 and 8 lie just outside 1 to 7. Filter 7 is not treated as an error: the call succeeds
  // and gives no ids.
  const struct {
    int32_t filter;
    uint32_t id;
    ErrorType error;
  } errors[] = {{kPoiSpecificMap, 0, kErrArgument}, {kPoiChildren, 0, kErrArgument}, {kPoiChildren, 8, kErrArgument},
                {kPoiCategory, 8, kErrArgument},    {7, 0, kErrNone}};
  for (const auto& e : errors) {
    SCOPED_TRACE(e.filter);
    EXPECT_EQ(e.error, manager.GetCategories(e.filter, kPoiVisibilityAll, e.id, nullptr, &out_, true));
    EXPECT_TRUE(out_.IsEmpty());
  }
}

TEST_F(PoiResourcesManagerTest, RecordsCarryNamesIconsAndChildren) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  PoiResourcesManager manager;
  ASSERT_EQ(kErrNone, manager.Construct(resources));
  // files_ is empty, so no category is in maps here; the records are built all the same.
  ASSERT_EQ(kErrNone, manager.LoadCategoriesInfo(files_));
  // A reader of its own supplies the expected icon offsets, which depend on how the product was
  // laid out.
  PoiReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(resources));
  PoiResourcesManager::IdList ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  // Id 99 does not exist and is skipped without an error, which is why four ids give three
  // records. The other records keep the order of the ids.
  for (uint32_t id : {1u, 3u, 99u, 4u}) ASSERT_EQ(kErrNone, ids.PushBack(id));
  PoiResourcesManager::ResultList records;
  ASSERT_EQ(kErrNone, records.Construct());
  ASSERT_EQ(kErrNone, manager.GetCategoriesInfo(ids, 32, &records));
  ASSERT_EQ(3u, records.Count());
  // Fuel is hidden itself but has the visible child Diesel, so its visible_child is true: the flag
  // looks at the children and not at the category.
  const struct {
    uint32_t id;
    const char* name;
    bool children, visible_child, main;
  } cases[] = {
      {1, "Food", true, true, true}, {3, "Bakery", false, false, false}, {4, "Fuel station", true, true, true}};
  // The table drives the loop and the list is followed by hand. The assertion on Count above keeps
  // node from running past the end.
  auto* node = records.First();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const PoiCategoryResourceResult& record = node->element;
    node = node->next;
    EXPECT_EQ(c.id, record.id);
    EXPECT_STREQ(c.name, record.name.GetText());
    EXPECT_EQ(c.children, record.hasChildren);
    EXPECT_EQ(c.visible_child, record.hasVisibleChild);
    EXPECT_EQ(c.main, record.isMain);
    uint32_t offset = 0;
    uint32_t length = 0;
    ASSERT_EQ(kErrNone, reader.GetCategoryIconOffset(c.id, 32, &offset, &length));
    EXPECT_EQ(offset, record.iconOffset);
    EXPECT_EQ(c.id + 2, record.iconLength);
    // For a category that is not main, the disabled icon's place is zero and its absence is no
    // error.
    if (c.main) {
      ASSERT_EQ(kErrNone, reader.GetCategoryDisabledIconOffset(c.id, 32, &offset, &length));
      EXPECT_EQ(offset, record.disabledIconOffset);
      EXPECT_NE(0u, record.disabledIconLength);
    } else {
      EXPECT_EQ(0u, record.disabledIconOffset);
      EXPECT_EQ(0u, record.disabledIconLength);
    }
  }
  // A size without icons stops at the first record.
  records.Clear();
  // Unlike an unknown id, a missing icon ends the call with an error. Food comes first and has no
  // icon of size 64, so no record is added.
  EXPECT_EQ(kErrNotFound, manager.GetCategoriesInfo(ids, 64, &records));
  EXPECT_TRUE(records.IsEmpty());
}

TEST_F(PoiResourcesManagerTest, ChildrenAreAddedOneLevelAndRemovedUnderTheirParents) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  PoiResourcesManager manager;
  ASSERT_EQ(kErrNone, manager.Construct(resources));
  ASSERT_EQ(kErrNone, manager.LoadCategoriesInfo(files_));
  PoiResourcesManager::IdList list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, list.PushBack(1));
  // Bakery is hidden, so Cafe is the one child of Food that is added.
  ASSERT_EQ(kErrNone, manager.AppendChildCategories(kPoiVisible, &list));
  EXPECT_EQ((Ids{1, 2}), ToIds(list));
  // The list starts as 1, 2. Food adds 2 and 3, then Cafe adds 7. Duplicates stay, and the entries
  // added during the call are not expanded; otherwise the second 2 would bring in another 7.
  ASSERT_EQ(kErrNone, manager.AppendChildCategories(kPoiVisibilityAll, &list));
  EXPECT_EQ((Ids{1, 2, 2, 3, 7}), ToIds(list));

  PoiResourcesManager::IdSet set;
  ASSERT_EQ(kErrNone, set.Construct());
  ASSERT_EQ(kErrNone, set.Insert(1));
  ASSERT_EQ(kErrNone, set.Insert(6));
  // Food adds 2 and 3, Orphan has no children. A set has no duplicates, so the count is exact.
  ASSERT_EQ(kErrNone, manager.AppendChildCategories(kPoiVisibilityAll, &set));
  EXPECT_EQ(4u, set.Count());  // 1, 2, 3, 6: Espresso is two levels down
  EXPECT_FALSE(set.Contains(7));
  ASSERT_EQ(kErrNone, set.Insert(7));
  // Cafe and Bakery go because Food is in the set. Espresso goes because of Cafe, even though Cafe
  // is itself being removed. Orphan stays, as its parent 0 is no member.
  ASSERT_EQ(kErrNone, manager.RemoveChildCategories(&set));
  EXPECT_EQ(2u, set.Count());
  EXPECT_TRUE(set.Contains(1));
  EXPECT_TRUE(set.Contains(6));
}

TEST_F(PoiResourcesManagerTest, ConstructNeedsAFileAndANameTable) {
  PoiResourcesManager manager;
  // A refused Construct does not count as done: the same manager is tried again below and fails
  // for a different reason.
  EXPECT_EQ(kErrArgument, manager.Construct(nullptr));
  PoiResourcesBuilder no_names;
  no_names.Category(0, 1, 0, "food.png");
  // The names are in Portuguese only. The manager's Construct is given no locale here and does not
  // settle for that table, so it fails.
  no_names.Name("pt", 1, "Comida");
  PoiFile* resources = OpenResources(no_names);
  ASSERT_NE(nullptr, resources);
  EXPECT_EQ(kErrNotFound, manager.Construct(resources));
  // After a failed Construct the manager stays unconstructed, and loading is refused before the
  // maps matter.
  EXPECT_EQ(kErrNotConstructed, manager.LoadCategoriesInfo(files_));
}

// The searcher over the tree, with P's categories in maps and Q's too.
class PoiResourceSearcherTest : public PoiResourcesManagerTest {
 protected:
  explicit PoiResourceSearcherTest(uint32_t megabytes = kDefaultMegabytes) : PoiResourcesManagerTest(megabytes) {}
  // "<words>: <ids>" per result, in order.
  std::vector<std::string> Search(PoiResourceSearcher* searcher, const char* text, bool exact, bool children) {
    // Expects the search to succeed even when nothing is found, so an empty result here means no
    // match and not an error.
    PoiResourceSearcher::ResultList results;
    EXPECT_EQ(kErrNone, results.Construct());
    EXPECT_EQ(kErrNone, searcher->Search(PoiResourceSearcher::String(text), exact, children, &results));
    std::vector<std::string> lines;
    for (PoiResourceResult* result : results) {
      std::string line;
      // Every word is followed by a space, so the expected lines have a space before the colon, as
      // in "caf : 2".
      for (const auto& word : result->words) line += std::string(word.GetText()) + " ";
      line += ":";
      for (uint32_t id : result->categories) line += " " + std::to_string(id);
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(PoiResourceSearcherTest, WordsNameCategoriesAndGroupsIntersect) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  map::pois::File* p = OpenPois(11, kMapP);
  map::pois::File* q = OpenPois(12, kMapQ);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, q);
  ASSERT_EQ(kErrNone, files_.PushBack(p));
  ASSERT_EQ(kErrNone, files_.PushBack(q));
  PoiResourceSearcher searcher;
  ASSERT_EQ(kErrNone, searcher.Construct(resources, files_));
  // In maps: 1, 2, 3, 7 (P) and 4, 5 (Q).
  const struct {
    const char* text;
    bool exact;
    std::vector<std::string> lines;
  } cases[] = {
      {"caf", false, {"caf : 2"}},  // Espresso cafe is left to its parent
      {"caf", true, {}},
      {"CAFE", true, {"cafe : 2"}},
      {"orphan", false, {}},  // not in any map
      // Espresso is reached through Cafe's children for the pair.
      {"espresso cafe", false, {"espresso : 7", "cafe : 2", "espresso cafe : 7"}},
      // No common category after one level of children.
      {"diesel bakery", false, {"diesel : 5", "bakery : 3"}},
      // The same word twice is two words; three give pairs, then a triple
      // from each pair of pairs.
      {"fuel fuel fuel", true,
       {"fuel : 4", "fuel : 4", "fuel : 4", "fuel fuel : 4 5", "fuel fuel : 4 5", "fuel fuel : 4 5",
        "fuel fuel fuel : 4 5", "fuel fuel fuel : 4 5", "fuel fuel fuel : 4 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.lines, Search(&searcher, c.text, c.exact, false));
  }
  // With children every result takes one more level.
  EXPECT_EQ((std::vector<std::string>{"food : 1 2 3"}), Search(&searcher, "food", true, true));
}

TEST_F(PoiResourceSearcherTest, WithoutAProductNothingIsFound) {
  PoiResourceSearcher searcher;
  // The searcher accepts a null product, which the manager refuses with an argument error; its
  // searches then succeed with no results.
  ASSERT_EQ(kErrNone, searcher.Construct(nullptr, files_));
  EXPECT_TRUE(Search(&searcher, "cafe", false, true).empty());
}

// Room for the bound's results.
class PoiResourceSearcherBoundTest : public PoiResourceSearcherTest {
 protected:
  PoiResourceSearcherBoundTest() : PoiResourceSearcherTest(128) {}
};

TEST_F(PoiResourceSearcherBoundTest, RepeatedWordsStopAtTheResultBound) {
  PoiFile* resources = OpenResources(Tree());
  ASSERT_NE(nullptr, resources);
  map::pois::File* p = OpenPois(11, kMapP);
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(kErrNone, files_.PushBack(p));
  PoiResourceSearcher searcher;
  ASSERT_EQ(kErrNone, searcher.Construct(resources, files_));
  std::string text;
  // Forty equal words exceed the word limit, and since repeats are not merged, every combination
  // counts. Two at a time, 32 words already give 32 x 31 / 2 = 496 pairs, and the triples built
  // from them are more numerous still.
  for (int i = 0; i < 40; ++i) text += "food ";
  PoiResourceSearcher::ResultList results;
  ASSERT_EQ(kErrNone, results.Construct());
  // Reaching the bound is reported as an overflow, but the results gathered so far stay in the
  // list.
  EXPECT_EQ(kErrOverflow, searcher.Search(PoiResourceSearcher::String(text.c_str()), true, true, &results));
  EXPECT_EQ(PoiResourceSearcher::kMaxResults, results.Count());
  // Single words: only the first 32 take part.
  uint32_t single = 0;
  // Combined results carry two or more words, so a count of 1 picks out the single ones. They come
  // before the combinations, so the result bound does not cut them.
  for (PoiResourceResult* result : results) single += result->words.Count() == 1 ? 1 : 0;
  EXPECT_EQ(PoiResourceSearcher::kMaxWords, single);
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
