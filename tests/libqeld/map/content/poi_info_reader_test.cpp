// POI info records: every field of a model written by the test kit, the
// carried categories and area-list index, tables checked against the
// leaf's counts, related POI ids, area filters, and runs of records read
// whole against Next.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"

namespace libqeld {
namespace map {
namespace {

// Reads POI info records back from products written by the test kit and compares them with the
// model they came from. OpenModel builds the search arrays on the opened file and the reader on
// both; a test then picks a leaf with Prepare, rewinds with Begin and steps with Next, or jumps
// with GoToPoiIndex. Two things outlive a record that does not set them: the categories, which
// carry on even into another leaf, and the area-list index, which Begin resets to 0. The tests
// also cover area filters, limits on counts and indexes, and reading runs of records in one call,
// which must agree with stepping by Next.
class PoiInfoReaderTest : public testing::ContentFixture {
 protected:
  // The reader was constructed on the arrays and the file, so it is deleted first and the file is
  // released last. Pointers are null where a test stopped early or already cleaned up.
  void TearDown() override {
    delete reader_;
    delete arrays_;
    if (file_ != nullptr) file_->Release();
    ContentFixture::TearDown();
  }
  // Opens the model's product and constructs offsets and reader.
  void OpenModel(const formats::PoiSearchModel& model) {
    formats::PoiProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    builder.Leaf(0, 0, "", 1, 0x0002, {0, 0, 0});
    // Adds the search data to a builder that already has its one map leaf. The leaf ids the tests
    // pass to Prepare are the keys of model.info, not the id given to Leaf here.
    model.Apply(&builder);
    // The 7 given at creation comes back as the first argument of MakePoiId in the expected POI
    // ids.
    file_ = dynamic_cast<pois::File*>(CreateOk(Write(builder.Product("pois")), 7));
    ASSERT_NE(nullptr, file_);
    arrays_ = new PoiSearchArrayLoiFiles();
    ASSERT_EQ(kErrNone, arrays_->Construct(file_));
    reader_ = new PoiInfoReader();
    ASSERT_EQ(kErrNone, reader_->Construct(file_, arrays_));
  }

  pois::File* file_ = nullptr;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  PoiInfoReader* reader_ = nullptr;
};

// Turns the library's list into a vector, so that one expectation compares length, order and
// values, duplicates included.
std::vector<uint32_t> Values(const container::List<uint32_t>& list) {
  std::vector<uint32_t> values;
  for (uint32_t value : list) values.push_back(value);
  return values;
}

std::vector<uint64_t> Ids(const container::List<uint64_t>& list) {
  std::vector<uint64_t> values;
  for (uint64_t value : list) values.push_back(value);
  return values;
}

// A record that uses every field.
formats::PoiInfoModel FullRecord() {
  formats::PoiInfoModel record;
  // The bits add up to 0x40BF, the value the test expects back from GetFlags.
  record.flags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x4000;  // a second flag byte
  // Bit 0x1 is left out, because it would take the own area from the area list instead of from
  // table 0. Bits 0x200 and 0x800 go with the several streets and several city names below; 0x400,
  // the same for street names, stays off as there is one.
  record.address_flags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x800;
  record.area_list = 1;
  // The repeated 3 is deliberate: the reader has to keep duplicates and order.
  record.categories = {3, 3, 250, 70000};
  record.names = {{4, 27, {9, 1, 400000}}, {0, 1, {2}}};
  record.area_index = 1;
  record.area_offset = 5;
  // Pairs of table index and offset. With table 1 holding 1000, 2000 and 3000 they give 1000 + 1,
  // 3000 + 0 and 2000 + 7.
  record.streets = {{0, 1}, {2, 0}, {1, 7}};
  record.postal_index = 0;
  record.postal_offset = 4;
  record.house_index = 0;
  record.house_offset = 12;
  record.city_names = {{3, {5, 6}}, {0, {7}}};
  record.street_names = {{2, {8}}};
  record.postal_words = {10, 11};
  record.house_words = {12};
  // Leaf deltas add up along a list, starting at the record's own leaf. In leaf 6 the first link
  // goes to 6 - 2 = 4, and the second, without a delta, stays at 4. The other list starts afresh
  // at leaf 6.
  record.related[0] = {{true, -2, 3}, {false, 0, 4}};
  record.related[1] = {{false, 0, 0}};
  record.display_class = 9;
  record.linked = {true, 5, 1};
  return record;
}

TEST_F(PoiInfoReaderTest, EveryFieldOfTheModel) {
  formats::PoiSearchModel model;
  formats::PoiInfoLeafModel& leaf = model.info[6];
  leaf.area_lists = {{100, 101, 105}, {200}};
  for (int t = 0; t < 4; ++t) leaf.has_table[t] = true;
  // The tables hold base values for area, street, postal code and house number, in this order; a
  // record adds its offset to the base it picks. Postal code 77 + 4 gives 81 and house number 30 +
  // 12 gives 42.
  leaf.tables[0] = {10, 20};
  leaf.tables[1] = {1000, 2000, 3000};
  leaf.tables[2] = {77};
  leaf.tables[3] = {30};
  leaf.records.push_back(FullRecord());
  formats::PoiInfoModel plain;  // nothing set: keeps categories and the list index
  leaf.records.push_back(plain);
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));

  ASSERT_EQ(kErrNone, reader_->Prepare(6));
  ASSERT_EQ(kErrNone, reader_->Begin());
  ASSERT_EQ(kErrNone, reader_->Next());
  EXPECT_EQ(0x40BFu, reader_->GetFlags());
  EXPECT_EQ(1u, reader_->GetAreaListIndex());
  EXPECT_EQ((std::vector<uint32_t>{3, 3, 250, 70000}), Values(reader_->GetCategories()));
  ASSERT_EQ(2u, reader_->GetNames().Count());
  const search::TokenList* first = reader_->GetNames().First()->element;
  EXPECT_EQ(4u, first->flags);
  EXPECT_EQ(27, first->language);
  EXPECT_EQ((std::vector<uint32_t>{9, 1, 400000}), Values(*first));
  EXPECT_EQ(25, reader_->GetOwnAreaId());  // table 1 [1] + 5
  EXPECT_EQ(25u, reader_->GetAreaId());    // flags bit 1: the own id
  EXPECT_EQ(200u, reader_->GetAreaListFirstId());
  EXPECT_EQ((std::vector<uint32_t>{1001, 3000, 2007}), Values(reader_->GetStreetIds()));
  EXPECT_EQ(81, reader_->GetPostalCodeId());
  EXPECT_EQ(42u, reader_->GetHouseNumber());
  ASSERT_EQ(2u, reader_->GetCityNames().Count());
  EXPECT_EQ(3, reader_->GetCityNames().First()->element->language);
  EXPECT_EQ((std::vector<uint32_t>{5, 6}), Values(*reader_->GetCityNames().First()->element));
  ASSERT_EQ(1u, reader_->GetStreetNames().Count());
  EXPECT_EQ((std::vector<uint32_t>{8}), Values(*reader_->GetStreetNames().First()->element));
  EXPECT_EQ((std::vector<uint32_t>{10, 11}), Values(reader_->GetPostalCodeWords()));
  EXPECT_EQ((std::vector<uint32_t>{12}), Values(reader_->GetHouseNumberWords()));
  EXPECT_EQ((std::vector<uint64_t>{MakePoiId(7, 4, 3), MakePoiId(7, 4, 4)}), Ids(reader_->GetRelatedPois(0)));
  EXPECT_EQ((std::vector<uint64_t>{MakePoiId(7, 6, 0)}), Ids(reader_->GetRelatedPois(1)));
  EXPECT_EQ(9, reader_->GetDisplayClass());
  EXPECT_EQ(MakePoiId(7, 11, 1), reader_->GetLinkedPoi());

  // The second record sets nothing, so this step separates what is carried from what is reset.
  // Categories and list index stay; names, streets and the linked POI are emptied, the own area
  // becomes -1 and the display class 15.
  ASSERT_EQ(kErrNone, reader_->Next());
  EXPECT_EQ((std::vector<uint32_t>{3, 3, 250, 70000}), Values(reader_->GetCategories()));
  EXPECT_EQ(1u, reader_->GetAreaListIndex());
  EXPECT_EQ(0u, reader_->GetNames().Count());
  EXPECT_EQ(-1, reader_->GetOwnAreaId());
  // Without an own area the id falls back to the first id of the carried list 1, which is 200.
  EXPECT_EQ(200u, reader_->GetAreaId());
  EXPECT_EQ(15, reader_->GetDisplayClass());
  EXPECT_EQ(0u, reader_->GetLinkedPoi());
  EXPECT_EQ(0u, reader_->GetStreetIds().Count());

  PoiInfoReader::IdSet areas;
  ASSERT_EQ(kErrNone, areas.Construct());
  ASSERT_EQ(kErrNone, reader_->GetAllAreaIds(&areas));
  // Covers all lists of the leaf, whichever one the current record uses: three ids from the first
  // and one from the second.
  EXPECT_EQ(4u, areas.Count());
  EXPECT_TRUE(areas.Contains(105));
}

TEST_F(PoiInfoReaderTest, CarriedStateAcrossLeavesAndGoToPoiIndex) {
  formats::PoiSearchModel model;
  formats::PoiInfoLeafModel& first = model.info[2];
  first.area_lists = {{1}, {2, 3}};
  formats::PoiInfoModel categorised;
  // Sets both carried values in leaf 2, list index 1 and category 8, so that the move to leaf 5
  // can show which of them survives.
  categorised.flags = 0x4 | 0x2;
  categorised.area_list = 1;
  categorised.categories = {8};
  first.records = {categorised};
  formats::PoiInfoLeafModel& second = model.info[5];
  second.area_lists = {{40}, {50}};
  formats::PoiInfoModel own;  // address bit 1 without bit 0, flags without bit 1
  own.address_flags = 0x2;
  own.area_offset = 3;
  second.has_table[0] = true;
  second.tables[0] = {60};
  // Table 0 has the single base 60, so the six records get the own areas 60 to 65 and each area id
  // tells which record was read.
  for (uint32_t i = 0; i < 6; ++i) {
    own.area_offset = i;
    second.records.push_back(own);
  }
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));

  ASSERT_EQ(kErrNone, reader_->Prepare(2));
  // Works straight after Prepare, without a Begin.
  ASSERT_EQ(kErrNone, reader_->GoToPoiIndex(0));
  EXPECT_EQ(1u, reader_->GetAreaListIndex());
  // The categories of leaf 2's record carry into leaf 5; Begin resets the
  // list index.
  ASSERT_EQ(kErrNone, reader_->Prepare(5));
  ASSERT_EQ(kErrNone, reader_->Begin());
  ASSERT_EQ(kErrNone, reader_->Next());
  EXPECT_EQ((std::vector<uint32_t>{8}), Values(reader_->GetCategories()));
  EXPECT_EQ(0u, reader_->GetAreaListIndex());
  EXPECT_EQ(60, reader_->GetOwnAreaId());
  EXPECT_EQ(40u, reader_->GetAreaId());  // flags lack bit 1: the list's first id
  // Going to 5, then back to 3, then to 3 again (restarts).
  for (uint32_t index : {5u, 3u, 3u}) {
    ASSERT_EQ(kErrNone, reader_->GoToPoiIndex(index));
    EXPECT_EQ(index + 1, reader_->GetRecordCount());
    EXPECT_EQ(static_cast<int32_t>(60 + index), reader_->GetOwnAreaId());
  }
  // A leaf without records prepares and begins without reading.
  ASSERT_EQ(kErrNone, reader_->Prepare(3));
  EXPECT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(kErrInvalidLeafId, reader_->Prepare(0x3FFFFF));
}

TEST_F(PoiInfoReaderTest, SetAreaIdMarksListsInRanges) {
  formats::PoiSearchModel model;
  formats::PoiInfoLeafModel& leaf = model.info[1];
  leaf.area_lists = {{10, 12}, {20}, {30, 31}};
  formats::PoiInfoModel record;
  // Flag 0x2 makes every record name its own list, so record i stands for list i in the marks
  // expected below.
  record.flags = 0x2;
  for (uint32_t list : {0u, 1u, 2u}) {
    record.area_list = list;
    leaf.records.push_back(record);
  }
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));
  ASSERT_EQ(kErrNone, reader_->Prepare(1));
  PoiInfoReader::AreaRangeList ranges_;
  ASSERT_EQ(kErrNone, ranges_.Construct());
  // A list is marked when one of its ids lies within a range, ends included. The range 11 to 11
  // falls between ids 10 and 12 of list 0 and marks nothing, while 31 down to 25 catches 30 and 31
  // of list 2. With no ranges at all there is no filter and every list passes.
  const struct {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // (high, low)
    bool any;
    std::vector<bool> marked;
  } cases[] = {
      {{}, true, {true, true, true}},
      {{{11, 11}}, false, {false, false, false}},
      {{{12, 12}, {31, 25}}, true, {true, false, true}},
      {{{20, 20}}, true, {false, true, false}},
  };
  for (const auto& row : cases) {
    ranges_.Clear();
    for (const auto& range : row.ranges) ASSERT_EQ(kErrNone, ranges_.PushBack({range.first, range.second}));
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the check.
    bool any = !row.any;
    // The leaf is not prepared again between rows, so each call must replace the marks of the one
    // before: the last row marks list 1 alone, after lists 0 and 2 were marked.
    ASSERT_EQ(kErrNone, reader_->SetAreaId(ranges_, &any));
    EXPECT_EQ(row.any, any);
    // Rewinding keeps the filter in place; the marks are looked up as the records are read.
    ASSERT_EQ(kErrNone, reader_->Begin());
    for (size_t i = 0; i < row.marked.size(); ++i) {
      ASSERT_EQ(kErrNone, reader_->Next());
      EXPECT_EQ(row.marked[i], reader_->IsInAreaFilter()) << i;
    }
  }
}

// Counts and indexes the leaf cannot hold.
TEST_F(PoiInfoReaderTest, TableCountsAndIndexesAgainstTheLimits) {
  const struct {
    const char* name;
    uint32_t table_maximum;  // header maximum of table 2 (0: the data's)
    uint32_t list_index;     // area list index of the record
    uint32_t street_index;
    ErrorType prepare, next;
  } cases[] = {
      {"count equal to the maximum", 3, 0, 2, kErrNone, kErrNone},
      {"count one above the maximum", 2, 0, 2, kErrBadStream, kErrNone},
      {"street index at the table's count", 0, 0, 3, kErrNone, kErrBadStream},
      {"list index at the leaf's list count", 0, 2, 0, kErrNone, kErrBadStream},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    formats::PoiSearchModel model;
    model.info_maxima[0] = 4;
    // Maximum 2 belongs to tables[1], the street table filled below.
    model.info_maxima[2] = row.table_maximum;
    formats::PoiInfoLeafModel& leaf = model.info[3];
    leaf.area_lists = {{1}, {2}};
    leaf.has_table[1] = true;
    leaf.tables[1] = {5, 6, 7};
    formats::PoiInfoModel record;
    record.flags = 0x2;
    record.area_list = row.list_index;
    record.address_flags = 0x4;
    record.streets = {{row.street_index, 0}};
    leaf.records = {record};
    ASSERT_NO_FATAL_FAILURE(OpenModel(model));
    EXPECT_EQ(row.prepare, reader_->Prepare(3));
    if (row.prepare == kErrNone) {
      ASSERT_EQ(kErrNone, reader_->Begin());
      EXPECT_EQ(row.next, reader_->Next());
    } else {
      // The failed leaf is forgotten: preparing it again reads it again.
      EXPECT_EQ(row.prepare, reader_->Prepare(3));
    }
    // The next row opens another product. The null pointers keep TearDown from freeing these
    // objects again.
    delete reader_;
    reader_ = nullptr;
    delete arrays_;
    arrays_ = nullptr;
    file_->Release();
    file_ = nullptr;
  }
}

// Runs of records read whole, ended by their taker after each number of
// records in the table (and by records Next must read), against Next alone:
// the same records, and once a run ends the reader stands past the records
// it handed, where Next goes on.
TEST_F(PoiInfoReaderTest, RunsEndedByTheTakerLeaveTheReaderPastTheirRecords) {
  // The fixed seed gives the same records on each run, so a reported record number can be
  // reproduced.
  std::mt19937 rng(4099);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  formats::PoiSearchModel model;
  formats::PoiInfoLeafModel& info = model.info[3];
  info.area_lists = {{10}, {20, 21}, {30}};
  constexpr uint32_t kRecords = 60;
  for (uint32_t n = 0; n < kRecords; ++n) {
    formats::PoiInfoModel r;
    // Every record gets names, since the comparison below takes the first one without asking
    // whether there is any.
    r.flags = 0x1;
    for (uint32_t i = 0, k = 1 + pick(2); i < k; ++i) {
      std::vector<uint32_t> words(1 + pick(3));
      for (uint32_t& word : words) word = pick(3000);
      r.names.push_back({pick(3), static_cast<uint16_t>(pick(4)), words});
    }
    // About a third of the records name a list and a quarter name categories. The rest rely on
    // carried values, which is what a run cut at the wrong place would get wrong.
    if (pick(3) == 0) {
      r.flags |= 0x2;
      r.area_list = pick(3);
    }
    if (pick(4) == 0) {
      r.flags |= 0x4;
      r.categories = {1 + pick(5)};
    }
    // Now and then a record that only Next reads.
    if (pick(9) == 0) {
      r.flags |= 0x8;
      r.related[0] = {{false, 0, pick(4)}};
    }
    info.records.push_back(r);
  }
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));

  // Next alone: each record's end, area list, first name's words and own
  // categories (none when the record has none of its own).
  struct Seen {
    uint64_t end;
    uint32_t area_list;
    std::vector<uint32_t> words;
    std::vector<uint32_t> categories;
    bool operator==(const Seen& other) const {
      return end == other.end && area_list == other.area_list && words == other.words &&
             categories == other.categories;
    }
  };
  // GetCategories also returns categories carried from an earlier record. Flag 0x4 tells whether
  // the record has its own, which is what the other way of reading is compared on.
  auto own_categories = [&]() {
    return (reader_->GetFlags() & 4) != 0 ? Values(reader_->GetCategories()) : std::vector<uint32_t>();
  };
  std::vector<Seen> plain;
  ASSERT_EQ(kErrNone, reader_->Prepare(3));
  ASSERT_EQ(kErrNone, reader_->Begin());
  for (uint32_t n = 0; n < kRecords; ++n) {
    ASSERT_EQ(kErrNone, reader_->Next());
    Seen seen{0, reader_->GetAreaListIndex(), Values(*reader_->GetNames().First()->element), own_categories()};
    ASSERT_EQ(kErrNone, reader_->TellRecordBits(&seen.end));
    plain.push_back(seen);
  }

  // A limit of 1 ends the run at every record, and 60 lets it go as far as the reader can take it.
  for (uint32_t stop_after : {1u, 2u, 3u, 7u, kRecords}) {
    SCOPED_TRACE(::testing::Message() << "runs of at most " << stop_after);
    // Rewinds the leaf without preparing it again, so all limits read the same records from the
    // start.
    ASSERT_EQ(kErrNone, reader_->Begin());
    std::vector<Seen> read;
    // The carried state is kept out here between runs. The list index starts at 0, as it does
    // after Begin.
    uint32_t area_list = 0;
    std::vector<uint32_t> categories;
    bool categorised = false;
    PoiInfoReader::WindowRecord whole;
    bool ran = false;
    // Each pass adds at least one record, from a run or else from Next, so the loop comes to an
    // end.
    while (read.size() < kRecords) {
      uint32_t handed = 0;
      const uint32_t left = kRecords - static_cast<uint32_t>(read.size());
      const uint32_t run = reader_->ReadWholeRun(left, &area_list, &whole, [&](const PoiInfoReader::WindowRecord& r) {
        const bool own = (r.flags & 4) != 0;
        // The words of all names lie in one array, and wordStart[1] is where the second name
        // begins, so this range is the first name's words.
        read.push_back({r.end, r.areaListIndex, std::vector<uint32_t>(r.words, r.words + r.wordStart[1]),
                        own ? std::vector<uint32_t>(r.categories, r.categories + r.categoryCount)
                            : std::vector<uint32_t>()});
        if (own) {
          categorised = true;
          categories = read.back().categories;
        }
        // The record for which the taker returns false has already been taken and counts as part
        // of the run. With a limit of 3 the answers are true, true, false, and three records are
        // handed over.
        return ++handed < stop_after;
      });
      ASSERT_EQ(handed, run);
      const uint32_t count = static_cast<uint32_t>(read.size());
      // Tells the reader how many records have been read and which list index and categories now
      // hold, so that a following Next carries the right values. Null stands for no categories met
      // yet.
      ASSERT_EQ(kErrNone, reader_->SetCarried(count, area_list, categorised ? categories.data() : nullptr,
                                              static_cast<uint32_t>(categories.size())));
      if (run != 0) {
        ran = true;
        // Where the run ended, the reader stands past its last record.
        uint64_t at = 0;
        ASSERT_EQ(kErrNone, reader_->TellRecordBits(&at));
        EXPECT_EQ(read.back().end, at) << "after record " << count - 1;
        continue;
      }
      // The run took nothing, so the next record is one that has to be read by Next.
      ASSERT_EQ(kErrNone, reader_->Next());
      Seen seen{0, reader_->GetAreaListIndex(), Values(*reader_->GetNames().First()->element), own_categories()};
      ASSERT_EQ(kErrNone, reader_->TellRecordBits(&seen.end));
      read.push_back(seen);
      // Next has moved the carried values inside the reader, so they are copied back out here.
      // Without this the next run would start from an outdated list index and SetCarried would put
      // old categories back.
      area_list = seen.area_list;
      if ((reader_->GetFlags() & 4) != 0) {
        categorised = true;
        categories = seen.categories;
      }
    }
    // Guards against an empty proof: if every run took nothing, Next would have read all the
    // records and been compared with itself.
    EXPECT_TRUE(ran);
    ASSERT_EQ(plain.size(), read.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(plain[i] == read[i]) << "record " << i;
  }
}

// Seeded synthetic leaves using every record field in random mixes: every
// field read equals the model, record by record.
TEST_F(PoiInfoReaderTest, SyntheticLeavesReadAsModelled) {
  std::mt19937 rng(2027);
  // Gives 0 to n - 1, so n must not be 0.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto words = [&](uint32_t n) {
    std::vector<uint32_t> list(1 + pick(n));
    for (uint32_t& word : list) word = pick(5000);
    return list;
  };
  auto links = [&] {
    std::vector<formats::PoiLinkModel> list(1 + pick(3));
    // Deltas run from -3 to 3, which covers links to earlier leaves, to later ones and to the same
    // leaf by an explicit zero.
    for (auto& link : list) link = {pick(2) == 1, static_cast<int32_t>(pick(7)) - 3, pick(50)};
    return list;
  };
  formats::PoiSearchModel model;
  // Steps by one or two, so the ids can have gaps, and at least three leaves are made.
  for (uint32_t leaf = 4; leaf < 10; leaf += 1 + pick(2)) {
    formats::PoiInfoLeafModel& info = model.info[leaf];
    info.area_lists.resize(1 + pick(4));
    for (auto& list : info.area_lists) {
      uint32_t id = pick(100000);
      // The ids of a list do not decrease, but a step of 0 can repeat one.
      for (uint32_t i = 0, n = 1 + pick(4); i < n; ++i) list.push_back(id += pick(50));
    }
    for (int t = 0; t < 4; ++t) {
      info.has_table[t] = pick(4) != 0;
      if (!info.has_table[t]) continue;
      info.tables[t].resize(1 + pick(4));
      for (uint32_t& value : info.tables[t]) value = pick(1u << 20);
    }
    for (uint32_t n = 0, count = 3 + pick(8); n < count; ++n) {
      formats::PoiInfoModel r;
      // The mask allows bits 0 to 5 and bit 7 of the first flag byte, and leaves 0x40 clear.
      r.flags = rng() & 0xBFu;
      if (pick(3) == 0) r.flags |= 0x40000u;  // a third flag byte
      r.area_list = pick(static_cast<uint32_t>(info.area_lists.size()));
      uint32_t category = 0;
      for (uint32_t i = 0, k = 1 + pick(3); i < k; ++i) r.categories.push_back(category += pick(300));
      for (uint32_t i = 0, k = pick(3); i < k; ++i) r.names.push_back({pick(8), static_cast<uint16_t>(pick(4)), words(3)});
      // Takes the low nine bits at random. Bits 0x200, 0x400 and 0x800 are set later, each
      // together with the number of entries that goes with it.
      uint16_t address = static_cast<uint16_t>(rng() & 0x1FF);
      // Table-backed parts only where the leaf has the table.
      const uint16_t needs[4] = {0x2, 0x4, 0x8, 0x10};
      for (int t = 0; t < 4; ++t) {
        if (!info.has_table[t]) address = static_cast<uint16_t>(address & ~needs[t]);
      }
      // A leaf without the table has size 0, and the minimum of 1 avoids a remainder by zero; the
      // index is then 0 and goes unused, as the address bit was cleared.
      auto index = [&](int t) { return pick(static_cast<uint32_t>(std::max<size_t>(1, info.tables[t].size()))); };
      r.area_index = index(0);
      r.area_offset = pick(1000);
      if (pick(2) == 1) address |= 0x200;
      // Without bit 0x200 there is exactly one street; with it there are two or three. City names
      // with 0x800 and street names with 0x400 follow the same rule below.
      for (uint32_t i = 0, k = (address & 0x200) ? 2 + pick(2) : 1; i < k; ++i) r.streets.push_back({index(1), pick(9)});
      r.postal_index = index(2);
      r.postal_offset = pick(9);
      r.house_index = index(3);
      r.house_offset = pick(9);
      if (pick(2) == 1) address |= 0x800;
      if (pick(2) == 1) address |= 0x400;
      for (uint32_t i = 0, k = (address & 0x800) ? 2 + pick(2) : 1; i < k; ++i) {
        r.city_names.push_back({static_cast<uint16_t>(pick(4)), words(2)});
      }
      for (uint32_t i = 0, k = (address & 0x400) ? 2 + pick(2) : 1; i < k; ++i) {
        r.street_names.push_back({static_cast<uint16_t>(pick(4)), words(3)});
      }
      r.postal_words = words(2);
      r.house_words = words(2);
      r.related[0] = links();
      r.related[1] = links();
      // Stays at 14 or less, because 15 is what the reader gives when a record has no class, and
      // the two must be told apart.
      r.display_class = static_cast<uint8_t>(pick(15));
      r.linked = links()[0];
      // Stored last, after the bits for missing tables were cleared and those for several entries
      // were set.
      r.address_flags = address;
      info.records.push_back(r);
    }
  }
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));
  size_t checked = 0;
  // Declared outside the loop over leaves because categories carry from one leaf to the next,
  // while the list index inside it starts at 0 for each leaf, as Begin does.
  std::vector<uint32_t> categories;
  for (const auto& leaf : model.info) {
    ASSERT_EQ(kErrNone, reader_->Prepare(leaf.first));
    ASSERT_EQ(kErrNone, reader_->Begin());
    uint32_t list = 0;
    for (size_t i = 0; i < leaf.second.records.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "leaf " << leaf.first << " record " << i);
      const formats::PoiInfoModel& r = leaf.second.records[i];
      const formats::PoiInfoLeafModel& info = leaf.second;
      ASSERT_EQ(kErrNone, reader_->Next());
      EXPECT_EQ(r.flags, reader_->GetFlags());
      EXPECT_EQ(r.address_flags, reader_->GetAddressFlags());
      // The model fills every field whether or not its flag is set, so the expected values follow
      // the flags: here the old value stays when the flag is off, elsewhere the field's empty
      // value is expected.
      if (r.flags & 2) list = r.area_list;
      if (r.flags & 4) categories = r.categories;
      EXPECT_EQ(list, reader_->GetAreaListIndex());
      EXPECT_EQ(categories, Values(reader_->GetCategories()));
      const size_t names = (r.flags & 1) ? r.names.size() : 0;
      ASSERT_EQ(names, reader_->GetNames().Count());
      auto name = reader_->GetNames().begin();
      for (size_t n = 0; n < names; ++n, ++name) {
        EXPECT_EQ(r.names[n].flags, (*name)->flags);
        EXPECT_EQ(r.names[n].language, (*name)->language);
        EXPECT_EQ(r.names[n].words, Values(**name));
      }
      // A table with a single value needs no index, so its entry 0 is the base. With the values
      // 100 and 200, index 1 and offset 5 give 205.
      auto table = [&](int t, uint32_t index, uint32_t offset) {
        return offset + info.tables[t][info.tables[t].size() >= 2 ? index : 0];
      };
      int32_t area = -1;
      // Bit 0x1 wins over bit 0x2: with both set the own area is the first id of the current list
      // and the table is not used.
      if (r.address_flags & 1) {
        area = static_cast<int32_t>(info.area_lists[list][0]);
      } else if (r.address_flags & 2) {
        area = static_cast<int32_t>(table(0, r.area_index, r.area_offset));
      }
      EXPECT_EQ(area, reader_->GetOwnAreaId());
      std::vector<uint32_t> streets;
      if (r.address_flags & 4) {
        for (const auto& street : r.streets) streets.push_back(table(1, street.first, street.second));
      }
      EXPECT_EQ(streets, Values(reader_->GetStreetIds()));
      EXPECT_EQ((r.address_flags & 8) ? static_cast<int32_t>(table(2, r.postal_index, r.postal_offset)) : -1,
                reader_->GetPostalCodeId());
      EXPECT_EQ((r.address_flags & 0x10) ? table(3, r.house_index, r.house_offset) : 0u, reader_->GetHouseNumber());
      const size_t cities = (r.address_flags & 0x20) ? r.city_names.size() : 0;
      ASSERT_EQ(cities, reader_->GetCityNames().Count());
      auto city = reader_->GetCityNames().begin();
      for (size_t n = 0; n < cities; ++n, ++city) {
        EXPECT_EQ(r.city_names[n].language, (*city)->language);
        EXPECT_EQ(r.city_names[n].words, Values(**city));
      }
      const size_t street_names = (r.address_flags & 0x40) ? r.street_names.size() : 0;
      ASSERT_EQ(street_names, reader_->GetStreetNames().Count());
      EXPECT_EQ((r.address_flags & 0x80) ? r.postal_words : std::vector<uint32_t>(), Values(reader_->GetPostalCodeWords()));
      EXPECT_EQ((r.address_flags & 0x100) ? r.house_words : std::vector<uint32_t>(), Values(reader_->GetHouseNumberWords()));
      for (int k = 0; k < 2; ++k) {
        std::vector<uint64_t> expected;
        // Starts again from the record's leaf for each of the two lists. From leaf 6, deltas of 2,
        // none and -1 lead to leaves 8, 8 and 7.
        uint32_t running = leaf.first;
        // The first list hangs on flag 0x8 and the second on 0x10.
        if (r.flags & (8u << k)) {
          for (const auto& link : r.related[k]) {
            if (link.has_delta) running += static_cast<uint32_t>(link.delta);
            expected.push_back(MakePoiId(7, running, link.index));
          }
        }
        EXPECT_EQ(expected, Ids(reader_->GetRelatedPois(k)));
      }
      EXPECT_EQ((r.flags & 0x20) ? r.display_class : 15, reader_->GetDisplayClass());
      // A linked POI without a delta lies in the record's own leaf, and a record without the flag
      // gives 0.
      EXPECT_EQ((r.flags & 0x80) ? MakePoiId(7, leaf.first + static_cast<uint32_t>(r.linked.has_delta ? r.linked.delta : 0),
                                             r.linked.index)
                                 : 0u,
                reader_->GetLinkedPoi());
      ++checked;
    }
  }
  // The ranges above promise no more than nine records, three leaves of three. This makes sure
  // that the seed yields enough of them for the comparison to mean something.
  EXPECT_GT(checked, 20u);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
