// The base text searcher over search content the test kit builds: word
// intersection, settlements and areas with their name checks, area filters,
// stops, the look-ups, and street, settlement and area hits compared as id
// sets with what SQLite FTS5 finds in the same names.
#include "libqeld/map/base_searcher.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/filter_result_mask.h"
#include "libqeld/map/search_arrays.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/recording_receiver.h"
#include "tools/formats/search_content_builder.h"

namespace libqeld {
namespace map {
namespace {

using harness::RecordingReceiver;
using formats::SearchContentBuilder;
using String = libutils::VornString<>;
using IdSet = std::set<uint32_t>;

class BaseSearcherTest : public testing::RoadMapFixture {
 protected:
  bool Open(const SearchContentBuilder& content) {
    Reset();
    formats::RoadMapBuilder builder("search");
    content.Apply(&builder);
    map_ = OpenMap(builder);
    if (map_ == nullptr) return false;
    arrays_ = std::make_unique<SearchArrayFiles>();
    names_ = std::make_unique<AreaSettlementNameReader>();
    searcher_ = std::make_unique<BaseSearcher>();
    EXPECT_EQ(kErrNone, arrays_->Construct(map_));
    EXPECT_EQ(kErrNone, searcher_->Construct(map_, names_.get(), arrays_.get()));
    return names_->Construct(map_, searcher_->GetWordDictionary(), arrays_.get()) == kErrNone;
  }
  void Reset() {
    searcher_.reset();
    names_.reset();
    arrays_.reset();
    if (map_ != nullptr) map_->Release();
    map_ = nullptr;
  }
  void TearDown() override {
    Reset();
    testing::RoadMapFixture::TearDown();
  }

  // The records of one text search of `kind` ("streets", "settlements",
  // "areas", "both").
  ErrorType Search(const std::string& kind, const std::string& text, RecordingReceiver* receiver,
                   RecordingReceiver* second = nullptr) {
    search::WordRangeList ranges;
    EXPECT_EQ(kErrNone, ranges.Construct());
    const String query(text.c_str());
    if (kind == "streets") return searcher_->GetStreetsForText(query, &ranges, receiver);
    if (kind == "settlements") return searcher_->GetSettlementsForText(query, &ranges, receiver);
    if (kind == "areas") return searcher_->GetAreasForText(query, &ranges, receiver);
    return searcher_->GetAreasOrSettlementsForText(query, &ranges, receiver, second);
  }

  MapFile* map_ = nullptr;
  std::unique_ptr<SearchArrayFiles> arrays_;
  std::unique_ptr<AreaSettlementNameReader> names_;
  std::unique_ptr<BaseSearcher> searcher_;
};

// Austria (40) with Tyrol holding the city Innsbruck (also a settlement) and
// the settlement Hall in Tirol; Bavaria (276) with Munich.
struct Alps {
  SearchContentBuilder content;
  size_t austria, tyrol, innsbruck, bavaria, munich, hall;
  uint32_t theresien, anich, museum, gasse[9], ludwig;

  Alps() {
    austria = content.Area(SearchContentBuilder::kRoot, "Österreich", false, 40);
    tyrol = content.Area(austria, "Tirol");
    innsbruck = content.Area(tyrol, "Innsbruck", true);
    bavaria = content.Area(SearchContentBuilder::kRoot, "Bayern", false, 276);
    munich = content.Area(bavaria, "München", true);
    hall = content.Settlement(tyrol, "Hall in Tirol");
    theresien = content.Street(innsbruck, "Maria-Theresien-Straße");
    anich = content.Street(innsbruck, "Anich Anichweg");
    museum = content.Street(innsbruck, "Museumstraße");
    for (uint32_t i = 0; i < 9; ++i) gasse[i] = content.Street(tyrol, "Dorfgasse " + std::string(1, 'a' + i));
    ludwig = content.Street(munich, "Ludwigstraße");
  }
};

TEST_F(BaseSearcherTest, StreetsWhoseNamesHoldEveryWord) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  const struct {
    const char* text;
    std::vector<uint32_t> streets;  // in reporting order, repeats kept
  } cases[] = {
      {"maria theresien", {alps.theresien}},
      {"Theresien MARIA straße", {alps.theresien}},
      {"museumstrasse", {}},
      {"nowhere", {}},
      {"maria nowhere", {}},
      // One word that two dictionary words of the name begin ("anich",
      // "anichweg"): the street once.
      {"anich", {alps.anich}},
      // A street only the second word references is never reported.
      {"ludwigstraße maria", {}},
      // Counts of nine streets in one area escape to the count group.
      {"dorfgasse i", {alps.gasse[8]}},
      {"dorfgasse", {alps.gasse[0], alps.gasse[1], alps.gasse[2], alps.gasse[3], alps.gasse[4], alps.gasse[5],
                     alps.gasse[6], alps.gasse[7], alps.gasse[8]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingReceiver receiver;
    EXPECT_EQ(kErrNone, Search("streets", c.text, &receiver));
    std::vector<uint32_t> ids;
    for (const auto& record : receiver.records) {
      ids.push_back(record.id);
      EXPECT_EQ(search::kSearchResultStreet, record.type);
      EXPECT_EQ(0x3FFFFFu, record.leafId);
      EXPECT_EQ(0xFFFF, record.languageCode);
    }
    EXPECT_EQ(c.streets, ids);
  }
  // Areas of the hits.
  RecordingReceiver receiver;
  EXPECT_EQ(kErrNone, Search("streets", "ludwig", &receiver));
  ASSERT_EQ(1u, receiver.records.size());
  EXPECT_EQ(static_cast<int32_t>(alps.content.AreaId(alps.munich)), receiver.records[0].areaId);
}

// One street name in two towns, with hyphens between its words: every
// text its words begin finds the street in both towns, once in each.
TEST_F(BaseSearcherTest, AStreetNameOfTwoTownsIsFoundInBothOnceEach) {
  SearchContentBuilder content;
  const size_t country = content.Area(SearchContentBuilder::kRoot, "Liechtenstein", false, 438);
  const size_t vaduz = content.Area(country, "Vaduz", true);
  const size_t schaan = content.Area(country, "Schaan", true);
  const uint32_t fuerst = content.Street(vaduz, "Fürst-Franz-Josef-Strasse");
  content.StreetAlso(schaan, fuerst);
  content.Street(schaan, "Landstrasse");
  ASSERT_TRUE(Open(content));
  const std::multiset<std::pair<uint32_t, int32_t>> both{
      {fuerst, static_cast<int32_t>(content.AreaId(vaduz))}, {fuerst, static_cast<int32_t>(content.AreaId(schaan))}};
  for (const char* text : {"Fürst", "Fürst-F", "Fürst-Franz-Josef-Strasse", "fürst-franz-josef-strasse",
                           "Furst Josef", "josef f", "F"}) {
    SCOPED_TRACE(text);
    RecordingReceiver receiver;
    EXPECT_EQ(kErrNone, Search("streets", text, &receiver));
    std::multiset<std::pair<uint32_t, int32_t>> found;
    for (const auto& record : receiver.records) {
      if (record.id == fuerst) found.insert({record.id, record.areaId});
    }
    EXPECT_EQ(both, found);
  }
  // A town that is also a settlement, searched by its name: once.
  RecordingReceiver settlements, areas;
  EXPECT_EQ(kErrNone, Search("both", "Vaduz", &settlements, &areas));
  EXPECT_EQ(1u, settlements.records.size() + areas.records.size());
}

// A street search keeps the street references it decoded and replays them
// for the next query of the same words. Every answer of a searcher that
// has already run the queries must equal a fresh searcher's: the streets in
// order, their areas, the code, also when the receiver ends the search
// early (nothing half-walked may be kept) and under an area filter.
TEST_F(BaseSearcherTest, KeptStreetReferencesAnswerAsAFreshDecode) {
  Alps alps;
  const char* words[] = {"Ring", "Bahnhof", "Kirch", "Linden", "Berg"};
  for (uint32_t i = 0; i < 60; ++i) {
    const size_t area = i % 3 == 0 ? alps.innsbruck : (i % 3 == 1 ? alps.munich : alps.tyrol);
    alps.content.Street(area, std::string(words[i % 5]) + "weg " + words[(i / 5) % 5] + " " + std::to_string(i));
  }
  ASSERT_TRUE(Open(alps.content));
  // Ends the search with its code after `limit` streets.
  class Limited : public BaseSearcher::Receiver {
   public:
    explicit Limited(size_t limit) : limit_(limit) {}
    ErrorType ProcessResult(const search::BaseSearchResult* hit) override {
      records.push_back({hit->id, hit->type, hit->areaId});
      return records.size() >= limit_ ? kErrOutOfResources : kErrNone;
    }
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> records;

   private:
    size_t limit_;
  };
  const char* texts[] = {"ringweg", "ring", "bahnhofweg kirch", "k", "linden berg", "dorfgasse", "maria", "anich",
                         "weg", "bergweg 4", "nowhere", "ring nowhere"};
  const auto run = [&](BaseSearcher* searcher, const char* text, size_t limit, bool filtered, ErrorType* code) {
    if (filtered) {
      EXPECT_EQ(kErrNone, searcher->SetAreaFilter(alps.content.AreaId(alps.tyrol), alps.content.AreaId(alps.tyrol)));
    } else {
      searcher->ClearAreaFilter();
    }
    search::WordRangeList ranges;
    EXPECT_EQ(kErrNone, ranges.Construct());
    Limited receiver(limit);
    *code = searcher->GetStreetsForText(String(text), &ranges, &receiver);
    return receiver.records;
  };
  for (int round = 0; round < 3; ++round) {
    for (const char* text : texts) {
      for (const size_t limit : {size_t{3}, size_t{1000}}) {
        for (const bool filtered : {false, true}) {
          SCOPED_TRACE(std::string(text) + " round " + std::to_string(round) + " limit " + std::to_string(limit) +
                       (filtered ? " filtered" : ""));
          BaseSearcher fresh;
          ASSERT_EQ(kErrNone, fresh.Construct(map_, names_.get(), arrays_.get()));
          ErrorType want_code = kErrGeneral;
          const auto want = run(&fresh, text, limit, filtered, &want_code);
          ErrorType code = kErrGeneral;
          EXPECT_EQ(want, run(searcher_.get(), text, limit, filtered, &code));
          EXPECT_EQ(want_code, code);
        }
      }
    }
  }
}

TEST_F(BaseSearcherTest, SettlementsAndAreasWithPreference) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  const uint32_t innsbruck = alps.content.AreaId(alps.innsbruck);
  for (uint8_t prefer : {1, 0}) {
    SCOPED_TRACE(prefer);
    searcher_->SetPreferSettlements(prefer);
    RecordingReceiver settlements, areas;
    EXPECT_EQ(kErrNone, Search("both", "innsbruck", &settlements, &areas));
    // The standalone settlement entry is reported once, as one kind.
    EXPECT_EQ(prefer ? IdSet{innsbruck} : IdSet{}, settlements.Ids(search::kSearchResultSettlement));
    EXPECT_EQ(prefer ? IdSet{} : IdSet{innsbruck}, areas.Ids(search::kSearchResultArea));
    EXPECT_EQ(1u, settlements.records.size() + areas.records.size());
  }
  searcher_->SetPreferSettlements(1);
  RecordingReceiver settlements;
  EXPECT_EQ(kErrNone, Search("settlements", "hall tirol", &settlements));
  ASSERT_EQ(1u, settlements.records.size());
  EXPECT_EQ(alps.content.SettlementId(alps.hall), settlements.records[0].id);
  EXPECT_EQ(static_cast<int32_t>(alps.content.AreaId(alps.tyrol)), settlements.records[0].areaId);
  RecordingReceiver areas;
  EXPECT_EQ(kErrNone, Search("areas", "tirol", &areas));
  EXPECT_EQ(IdSet{alps.content.AreaId(alps.tyrol)}, areas.Ids(search::kSearchResultArea));
  // A settlement whose name lacks a word is refused by the name check.
  RecordingReceiver none;
  EXPECT_EQ(kErrNone, Search("settlements", "hall innsbruck", &none));
  EXPECT_TRUE(none.records.empty());
}

TEST_F(BaseSearcherTest, AreaFilters) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  searcher_->SetAreaFilter(alps.content.MinAreaId(alps.bavaria), alps.content.AreaId(alps.bavaria));
  RecordingReceiver receiver;
  EXPECT_EQ(kErrNone, Search("streets", "l", &receiver));
  EXPECT_EQ(IdSet{alps.ludwig}, receiver.Ids(search::kSearchResultStreet));
  RecordingReceiver outside;
  EXPECT_EQ(kErrNone, Search("streets", "maria", &outside));
  EXPECT_TRUE(outside.records.empty());
  // Two ranges: only ids inside one of them.
  container::List<AreaIdRange> ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  ranges.PushBack({alps.content.AreaId(alps.innsbruck), alps.content.AreaId(alps.innsbruck)});
  ranges.PushBack({alps.content.AreaId(alps.munich), alps.content.AreaId(alps.munich)});
  ASSERT_EQ(kErrNone, searcher_->SetAreaFilter(ranges));
  EXPECT_TRUE(searcher_->PassesAreaFilter(alps.content.AreaId(alps.innsbruck)));
  EXPECT_FALSE(searcher_->PassesAreaFilter(alps.content.AreaId(alps.tyrol)));
  RecordingReceiver two;
  EXPECT_EQ(kErrNone, Search("streets", "m", &two));
  EXPECT_EQ((IdSet{alps.theresien, alps.museum}), two.Ids(search::kSearchResultStreet));
  searcher_->ClearAreaFilter();
  EXPECT_TRUE(searcher_->PassesAreaFilter(0xFFFFFFFF));
}

TEST_F(BaseSearcherTest, ReceiversStopsAndWordCounts) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  search::WordRangeList ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  // A null receiver: kErrArgument, and the next search runs as before.
  EXPECT_EQ(kErrArgument, searcher_->GetStreetsForText(String("maria"), &ranges, nullptr));
  EXPECT_EQ(kErrArgument, searcher_->GetAreasOrSettlementsForText(String("maria"), &ranges, nullptr, nullptr));
  RecordingReceiver after;
  EXPECT_EQ(kErrNone, Search("streets", "maria", &after));
  EXPECT_EQ(1u, after.records.size());

  // A receiver's code ends the search with it.
  RecordingReceiver refusing;
  refusing.answer = kErrGeneral;
  EXPECT_EQ(kErrGeneral, Search("streets", "dorfgasse", &refusing));
  EXPECT_EQ(1u, refusing.records.size());

  // A stop from another thread ends the search with 0 and no more hits
  // (the stop is read between entries: "maria" and "museumstraße" are two).
  RecordingReceiver unstopped;
  EXPECT_EQ(kErrNone, Search("streets", "m", &unstopped));
  EXPECT_EQ(2u, unstopped.records.size());
  RecordingReceiver stopped;
  stopped.on_hit = [this](const RecordingReceiver::Record&) {
    std::thread stopper([this] { searcher_->Stop(); });
    stopper.join();
  };
  EXPECT_EQ(kErrNone, Search("streets", "m", &stopped));
  EXPECT_EQ(1u, stopped.records.size());
  searcher_->Reset();

  // 33 words: the mask is full after 32; the 33rd adds nothing.
  std::string words;
  for (int i = 0; i < 33; ++i) words += "maria ";
  RecordingReceiver many;
  EXPECT_EQ(kErrNone, Search("streets", words, &many));
  ASSERT_EQ(1u, many.records.size());
  EXPECT_EQ(alps.theresien, many.records[0].id);
}

TEST_F(BaseSearcherTest, CountriesAndStatesFromCandidates) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  container::List<uint32_t> candidates;
  ASSERT_EQ(kErrNone, candidates.Construct());
  candidates.PushBack(alps.content.AreaId(alps.austria));
  candidates.PushBack(alps.content.AreaId(alps.bavaria));
  search::WordRangeList ranges;
  ASSERT_EQ(kErrNone, ranges.Construct());
  RecordingReceiver countries;
  EXPECT_EQ(kErrNone, searcher_->GetCountriesForText(String("osterr"), candidates, &ranges, &countries));
  ASSERT_EQ(1u, countries.records.size());
  EXPECT_EQ(search::kSearchResultCountry, countries.records[0].type);
  EXPECT_EQ(alps.content.AreaId(alps.austria), countries.records[0].id);
  RecordingReceiver states;
  EXPECT_EQ(kErrNone, searcher_->GetStatesForText(String("bayern"), candidates, &ranges, &states));
  EXPECT_EQ(IdSet{alps.content.AreaId(alps.bavaria)}, states.Ids(search::kSearchResultState));
  // A refusing receiver ends the search with its code, as every search.
  RecordingReceiver refusing;
  refusing.answer = kErrGeneral;
  EXPECT_EQ(kErrGeneral, searcher_->GetCountriesForText(String("b"), candidates, &ranges, &refusing));
  EXPECT_EQ(1u, refusing.records.size());
  EXPECT_EQ(kErrArgument, searcher_->GetStatesForText(String("e"), candidates, &ranges, nullptr));
}

TEST_F(BaseSearcherTest, LookUps) {
  Alps alps;
  ASSERT_TRUE(Open(alps.content));
  container::List<uint32_t> areas;
  ASSERT_EQ(kErrNone, areas.Construct());
  EXPECT_EQ(kErrNone, searcher_->GetAreasForStreetNameId(alps.ludwig, String("ludwigstraße"), &areas));
  EXPECT_EQ(1u, areas.Count());
  EXPECT_EQ(alps.content.AreaId(alps.munich), areas.First()->element);
  areas.Clear();
  EXPECT_EQ(kErrNone, searcher_->GetAreaIdForSettlementId(alps.content.SettlementId(alps.hall), String("hall"), &areas));
  ASSERT_EQ(1u, areas.Count());
  EXPECT_EQ(alps.content.AreaId(alps.tyrol), areas.First()->element);
  areas.Clear();
  EXPECT_EQ(kErrNone, searcher_->GetAreaIdForSettlementId(alps.content.AreaId(alps.munich), String("münchen"), &areas));
  ASSERT_EQ(1u, areas.Count());

  BaseSearcher::IdSet area_set, settlement_set, street_set;
  ASSERT_EQ(kErrNone, area_set.Construct());
  ASSERT_EQ(kErrNone, settlement_set.Construct());
  ASSERT_EQ(kErrNone, street_set.Construct());
  EXPECT_EQ(kErrNone,
            searcher_->GetAreaIdsReferencesForWordIntersection(String("tirol"), &area_set, &settlement_set, &street_set));
  EXPECT_TRUE(area_set.Contains(alps.content.AreaId(alps.tyrol)) || settlement_set.Count() > 0);
  EXPECT_TRUE(settlement_set.Contains(alps.content.AreaId(alps.tyrol)));
  EXPECT_EQ(0u, street_set.Count());

  uint32_t others = 9, streets = 9;
  EXPECT_EQ(kErrNone, searcher_->GetWordDictionaryStatistic(String("dorfgasse"), 1, &others, &streets));
  EXPECT_EQ(0u, others);
  EXPECT_EQ(9u, streets);
  EXPECT_EQ(kErrNone, searcher_->GetWordDictionaryStatistic(String("nothing"), 0, &others, &streets));
  EXPECT_EQ(0u, others + streets);

  search::WordRangeList words, full;
  ASSERT_EQ(kErrNone, words.Construct());
  ASSERT_EQ(kErrNone, full.Construct());
  ASSERT_EQ(kErrNone, AbstractWordDictionaryReader::SplitWords(String("anich maria"), &words));
  bool found = false;
  EXPECT_EQ(kErrNone, searcher_->ParcialWordRangeList2FullMatchWordRangeList(words, &found, &full));
  EXPECT_TRUE(found);
  EXPECT_EQ(2u, full.Count());
  EXPECT_EQ(full.First()->element.firstWordId, full.First()->element.lastWordId);
}

class ContainerTest : public memory::testing::MemoryManagerFixture {};

// Orders pairs by their first member only.
struct ByFirst {
  static bool IsLess(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; }
  static bool IsEqual(const std::pair<int, int>& a, const std::pair<int, int>& b) { return a == b; }
};

TEST_F(ContainerTest, SortedListPutsEqualElementsLatestFirst) {
  container::List<std::pair<int, int>, ByFirst> source, sorted;
  ASSERT_EQ(kErrNone, source.Construct());
  ASSERT_EQ(kErrNone, sorted.Construct());
  for (auto pair : {std::make_pair(2, 0), std::make_pair(1, 1), std::make_pair(2, 2), std::make_pair(0, 3)}) {
    source.PushBack(pair);
  }
  ASSERT_EQ(kErrNone, decltype(source)::GetSortedList(source, &sorted));
  std::vector<int> order;
  for (const auto& pair : sorted) order.push_back(pair.second);
  EXPECT_EQ((std::vector<int>{3, 1, 2, 0}), order);
}

TEST_F(ContainerTest, WordRangesByReferenceLengthThenIdsThenText) {
  search::WordRangeList source, sorted;
  ASSERT_EQ(kErrNone, source.Construct());
  ASSERT_EQ(kErrNone, sorted.Construct());
  auto range = [](const char* text, int32_t length, int32_t first, int32_t last) {
    search::WordRange r;
    r.text.Assign(text);
    r.referenceLength = length;
    r.firstWordId = first;
    r.lastWordId = last;
    return r;
  };
  source.PushBack(range("b", 40, 1, 2));
  source.PushBack(range("a", 40, 1, 2));
  source.PushBack(range("c", 10, 7, 9));
  source.PushBack(range("d", 40, 1, 1));
  source.PushBack(range("e", 40, 0, 5));
  ASSERT_EQ(kErrNone, search::WordRangeList::GetSortedList(source, &sorted));
  std::vector<std::string> texts;
  for (const auto& r : sorted) texts.push_back(r.text.GetText());
  EXPECT_EQ((std::vector<std::string>{"c", "e", "d", "a", "b"}), texts);
}

TEST_F(ContainerTest, FilterMaskIntersectsWords) {
  search::FilterResultMask filter;
  ASSERT_EQ(kErrNone, filter.SetWordCount(2));
  search::BaseSearchResult record;
  record.id = 5;
  bool complete = true;
  EXPECT_EQ(kErrNone, filter.AddWordMatch(record, 2, &complete));
  EXPECT_FALSE(complete);  // word 2 before word 1
  EXPECT_EQ(kErrNone, filter.AddWordMatch(record, 1, &complete));
  EXPECT_FALSE(complete);
  EXPECT_EQ(kErrNone, filter.AddWordMatch(record, 2, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(kErrNone, filter.AddWordMatch(record, 2, &complete));
  EXPECT_FALSE(complete);  // once
  search::FilterResultMask one;
  ASSERT_EQ(kErrNone, one.SetWordCount(1));
  EXPECT_EQ(kErrNone, one.AddWordMatch(record, 1, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(0xFFFFFFFFu, search::FilterResultMask::FullMask(33));
  EXPECT_EQ(0xFFFFFFFFu, search::FilterResultMask::FullMask(32));
}

// The plain intersection the filter's table must equal: a tree keyed by id
// (and area, when keyed by area), the first word (re)naming an item with
// mask 1, later words setting their bit on named items until the mask is
// full; a one-word text completes every offer, or each item once.
class PlainIntersection {
 public:
  PlainIntersection(uint32_t full, bool once) : full_(full), once_(once) {}
  bool Offer(uint32_t id, uint32_t area, uint32_t k) {
    if (full_ == 1 && !once_) return true;
    const std::pair<uint32_t, uint32_t> key{id, area};
    if (k == 1) {
      if (full_ == 1) return masks_.emplace(key, 1).second;
      masks_[key] = 1;
      return false;
    }
    auto found = masks_.find(key);
    if (found == masks_.end() || found->second == full_) return false;
    if (k <= 32) found->second |= 1u << (k - 1);
    return found->second == full_;
  }
  size_t Count() const { return masks_.size(); }

 private:
  uint32_t full_;
  bool once_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> masks_;
};

// Random offer sequences, word by word as the searchers make them (ranges
// in order, repeats within a range, ids the first word never named): the
// table answers every offer as the plain intersection does, through table
// growth, ids that share a home slot, and texts past 32 words.
TEST_F(ContainerTest, FilterMaskEqualsPlainIntersection) {
  const struct {
    const char* name;
    uint32_t words;
    uint32_t first_word_ids;  // offers of the first word
    uint32_t later_ids;       // offers of each later word
    uint32_t id_span;         // ids drawn from [0, span); 0: any 32-bit id
    uint32_t id_step;         // ids are multiples of it
    uint32_t area_span;       // keyed by area, areas drawn from [0, span); 0: by id alone
    bool once;                // a one-word text completes each item once
  } cases[] = {
      {"two words, dense ids", 2, 300, 600, 500, 1, 0, false},
      {"three words, growth", 3, 20000, 30000, 40000, 1, 0, false},
      {"five words, sparse ids", 5, 2000, 3000, 0, 1, 0, false},
      {"ids a power of two apart", 3, 3000, 3000, 1u << 16, 1u << 16, 0, false},
      {"32 words", 32, 50, 300, 600, 1, 0, false},
      {"33 words: the mask never fills", 33, 200, 200, 300, 1, 0, false},
      {"one word", 1, 500, 0, 1000, 1, 0, false},
      {"one word, each item once", 1, 3000, 0, 1000, 1, 0, true},
      {"one word by area, once", 1, 3000, 0, 300, 1, 4, true},
      {"two words by area", 2, 3000, 6000, 500, 1, 3, true},
      {"three words by area, growth", 3, 20000, 30000, 5000, 1, 40, false},
  };
  std::mt19937 random(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t full = search::FilterResultMask::FullMask(c.words);
    search::FilterResultMask table;
    table.SetFullMask(full);
    table.SetKeyedByArea(c.area_span != 0);
    table.SetCompleteOnce(c.once);
    ASSERT_EQ(kErrNone, table.Construct());
    PlainIntersection plain(full, c.once);
    auto draw = [&] {
      const uint32_t value = c.id_span == 0 ? static_cast<uint32_t>(random()) : random() % c.id_span;
      return c.id_step == 1 ? value : value * c.id_step;
    };
    auto area_of = [&] { return c.area_span == 0 ? 0u : static_cast<uint32_t>(random() % c.area_span); };
    // Later words name one of the first word's items every other offer.
    std::vector<std::pair<uint32_t, uint32_t>> named;
    uint32_t completions = 0;
    for (uint32_t k = 1; k <= c.words; ++k) {
      const uint32_t offers = k == 1 ? c.first_word_ids : c.later_ids;
      for (uint32_t i = 0; i < offers; ++i) {
        search::BaseSearchResult record;
        std::pair<uint32_t, uint32_t> item{draw(), area_of()};
        if (k > 1 && random() % 2 == 0) item = named[random() % named.size()];
        if (k == 1) named.push_back(item);
        record.id = item.first;
        record.areaId = static_cast<int32_t>(item.second);
        // Without area keys the area plays no part.
        if (c.area_span == 0) record.areaId = static_cast<int32_t>(random() % 7);
        bool complete = false;
        ASSERT_EQ(kErrNone, table.AddWordMatch(record, k, &complete));
        ASSERT_EQ(plain.Offer(item.first, item.second, k), complete) << "word " << k << " id " << record.id;
        completions += complete ? 1 : 0;
        // Offered again at once: complete only for a one-word text that
        // reports every offer.
        if (i % 7 == 0) {
          ASSERT_EQ(kErrNone, table.AddWordMatch(record, k, &complete));
          ASSERT_EQ(plain.Offer(item.first, item.second, k), complete) << "again: word " << k << " id " << record.id;
        }
      }
    }
    if (c.words > 1 || c.once) {
      EXPECT_EQ(plain.Count(), table.Count());
    }
    if (c.words >= 2 && c.words <= 32) {
      EXPECT_GT(completions, 0u);
    }
  }
}

// A small budget refuses the larger tables: the items already named still
// complete, the rest never do, and no offer loops or fails.
class SmallBudgetContainerTest : public memory::testing::MemoryManagerFixture {
 protected:
  SmallBudgetContainerTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(SmallBudgetContainerTest, FilterMaskRefusedGrowthNeverCompletesUntrackedItems) {
  search::FilterResultMask table;
  ASSERT_EQ(kErrNone, table.SetWordCount(2));
  const uint32_t named = 200000;
  search::BaseSearchResult record;
  bool complete = false;
  for (uint32_t id = 0; id < named; ++id) {
    record.id = id;
    ASSERT_EQ(kErrNone, table.AddWordMatch(record, 1, &complete));
  }
  const uint32_t tracked = table.Count();
  EXPECT_GT(tracked, 0u);
  EXPECT_LT(tracked, named);
  uint32_t completions = 0;
  for (uint32_t id = 0; id < named; ++id) {
    record.id = id;
    ASSERT_EQ(kErrNone, table.AddWordMatch(record, 2, &complete));
    completions += complete ? 1 : 0;
  }
  EXPECT_EQ(tracked, completions);
  // The first ids were tracked before the refusal.
  record.id = 0;
  EXPECT_EQ(kErrNone, table.AddWordMatch(record, 2, &complete));
  EXPECT_FALSE(complete);  // completed once already
}

// ---------------------------------------------------------------------------
// Against SQLite FTS5 over the same names.

// Generated content: Zipf-distributed words of Latin letters with common
// accents, names joined by the engine's separators.
struct GeneratedContent {
  SearchContentBuilder content;
  std::vector<size_t> areas;
  std::vector<size_t> settlements;
  std::vector<std::string> vocabulary;

  explicit GeneratedContent(uint32_t seed) {
    std::mt19937 random(seed);
    const char* onsets[] = {"b", "c", "d", "f", "g", "l", "m", "n", "p", "r", "s", "t", "v", "br", "st", "tr"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "é", "è", "ü", "ö", "ä", "á", "ñe", "ço", "ê", "í"};
    for (int i = 0; i < 60; ++i) {
      std::string word;
      const int syllables = 1 + static_cast<int>(random() % 3);
      for (int s = 0; s < syllables; ++s) word += std::string(onsets[random() % 16]) + vowels[random() % 15];
      if (random() % 4 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      vocabulary.push_back(word);
    }
    std::vector<double> weights;
    for (size_t i = 0; i < vocabulary.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
    const char* separators[] = {" ", "-", " ", "/", " (", "'", " "};
    auto name = [&]() {
      const int count = 1 + static_cast<int>(random() % 3);
      std::string text;
      for (int i = 0; i < count; ++i) {
        if (i > 0) text += separators[random() % 7];
        text += vocabulary[zipf(random)];
      }
      return text;
    };
    for (uint32_t c = 0; c < 3; ++c) {
      const size_t country = content.Area(SearchContentBuilder::kRoot, name(), false, 40 + c);
      areas.push_back(country);
      for (int s = 0; s < 3; ++s) {
        const size_t state = content.Area(country, name());
        areas.push_back(state);
        for (int t = 0; t < 3; ++t) {
          const size_t town = content.Area(state, name(), random() % 2 == 0);
          areas.push_back(town);
          settlements.push_back(content.Settlement(town, name()));
          for (int k = 0; k < 8; ++k) content.Street(town, name());
        }
        for (int k = 0; k < 4; ++k) content.Street(state, name());
      }
    }
  }
};

class Fts5 {
 public:
  Fts5() {
    EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_));
    for (const char* table : {"streets", "settlements", "areas"}) {
      const std::string sql = std::string("CREATE VIRTUAL TABLE ") + table +
                              " USING fts5(name, tokenize = 'unicode61 remove_diacritics 2')";
      EXPECT_EQ(SQLITE_OK, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
    }
  }
  ~Fts5() { sqlite3_close(db_); }
  void Add(const char* table, uint32_t id, const std::string& name) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("INSERT INTO ") + table + "(rowid, name) VALUES (?, ?)";
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr));
    sqlite3_bind_int64(statement, 1, id);
    sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(statement));
    sqlite3_finalize(statement);
  }
  // The ids whose names hold every word (as a prefix unless whole).
  IdSet Match(const char* table, const std::vector<std::string>& words, bool whole) {
    std::string expression;
    for (const std::string& word : words) expression += "\"" + word + "\"" + (whole ? " " : "* ");
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT rowid FROM ") + table + " WHERE " + table + " MATCH ?";
    IdSet ids;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr));
    sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) ids.insert(static_cast<uint32_t>(sqlite3_column_int64(statement, 0)));
    sqlite3_finalize(statement);
    return ids;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(BaseSearcherTest, HitsEqualWhatFts5FindsInTheSameNames) {
  GeneratedContent generated(4711);
  const SearchContentBuilder& content = generated.content;
  ASSERT_TRUE(Open(content));
  Fts5 fts;
  // The area whose id holds each hit: streets and settlements in their
  // area, areas and settlement areas themselves.
  std::map<uint32_t, uint32_t> street_area, settlement_area;
  for (uint32_t id = 1; id <= content.StreetCount(); ++id) {
    fts.Add("streets", id, content.StreetName(id));
    street_area[id] = content.AreaId(content.StreetArea(id));
  }
  for (size_t s : generated.settlements) {
    fts.Add("settlements", content.SettlementId(s), content.SettlementName(s));
    settlement_area[content.SettlementId(s)] = content.AreaId(content.SettlementArea(s));
  }
  for (size_t a : generated.areas) {
    fts.Add("areas", content.AreaId(a), content.AreaName(a));
    if (content.AreaIsSettlement(a)) {
      fts.Add("settlements", content.AreaId(a), content.AreaName(a));
      settlement_area[content.AreaId(a)] = content.AreaId(a);
    }
  }
  std::mt19937 random(99);
  uint32_t compared = 0, non_empty = 0;
  for (int q = 0; q < 150; ++q) {
    const bool whole = q % 3 == 0;
    const int count = 1 + q % 3;
    std::vector<std::string> words;
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
      std::string word = generated.vocabulary[random() % 12 == 0 ? random() % 60 : random() % 15];
      if (!whole) {
        // A prefix of whole characters (the accents are two bytes).
        std::vector<size_t> cuts;
        for (size_t at = 1; at <= word.size(); ++at) {
          if (at == word.size() || (static_cast<unsigned char>(word[at]) & 0xC0) != 0x80) cuts.push_back(at);
        }
        word = word.substr(0, cuts[random() % cuts.size()]);
      }
      if (seen.insert(SearchContentBuilder::Fold(word)).second) words.push_back(word);
    }
    std::string text;
    for (const std::string& word : words) text += word + " ";
    // No filter, then the subtree of a random area.
    for (int filtered = 0; filtered < 2; ++filtered) {
      uint32_t low = 0, high = 0xFFFFFFFF;
      searcher_->Reset();
      searcher_->SetWholeWord(whole ? 1 : 0);
      if (filtered) {
        const size_t area = generated.areas[random() % generated.areas.size()];
        low = content.MinAreaId(area);
        high = content.AreaId(area);
        ASSERT_EQ(kErrNone, searcher_->SetAreaFilter(low, high));
      }
      auto in = [&](uint32_t area) { return low <= area && area <= high; };
      SCOPED_TRACE(text + (whole ? "(whole)" : "(prefix)") + (filtered ? " filtered" : ""));
      const struct {
        const char* kind;
        const char* table;
        uint32_t type;
        const std::map<uint32_t, uint32_t>* areas;
      } kinds[] = {{"streets", "streets", search::kSearchResultStreet, &street_area},
                   {"settlements", "settlements", search::kSearchResultSettlement, &settlement_area},
                   {"areas", "areas", search::kSearchResultArea, nullptr}};
      for (const auto& kind : kinds) {
        IdSet expected;
        for (uint32_t id : fts.Match(kind.table, words, whole)) {
          if (in(kind.areas == nullptr ? id : kind.areas->at(id))) expected.insert(id);
        }
        RecordingReceiver receiver;
        ASSERT_EQ(kErrNone, Search(kind.kind, text, &receiver));
        EXPECT_EQ(expected, receiver.Ids(kind.type)) << kind.kind;
        ++compared;
        non_empty += expected.empty() ? 0 : 1;
      }
    }
  }
  // The comparison saw real hits, not only empty answers.
  EXPECT_GT(non_empty, compared / 4);
}

// A searcher that has run its queries once answers them again from the
// references it kept, intersecting the sorted references of the words
// rather than walking them. Every answer must be the walk's, as a fresh
// searcher gives it: the hits in order with their areas, the code, also
// with streets of one name in several towns, repeated query words, an
// area filter, a receiver that ends the search with its code, and one
// that stops the search (the stop is read before each area entry). The
// generated streets are enough for the kept references to be numbered
// again in key order as words are kept.
TEST_F(BaseSearcherTest, IntersectedKeptReferencesAnswerAsTheWalk) {
  GeneratedContent generated(31);
  SearchContentBuilder& content = generated.content;
  std::mt19937 random(7);
  const size_t streets = content.StreetCount();
  for (uint32_t i = 0; i < 40; ++i) {
    content.StreetAlso(generated.areas[random() % generated.areas.size()], 1 + random() % streets);
  }
  for (uint32_t i = 0; i < 600; ++i) {
    const std::string& word = generated.vocabulary[random() % generated.vocabulary.size()];
    content.Street(generated.areas[random() % generated.areas.size()], word + " " + std::to_string(i % 7));
  }
  ASSERT_TRUE(Open(content));
  using Hit = std::tuple<uint32_t, int, int32_t, uint32_t, uint16_t>;
  // Records every hit; after `limit` hits it stops the searcher or answers
  // kErrOutOfResources.
  class Receiver : public BaseSearcher::Receiver {
   public:
    Receiver(BaseSearcher* searcher, size_t limit, bool stop) : searcher_(searcher), limit_(limit), stop_(stop) {}
    ErrorType ProcessResult(const search::BaseSearchResult* hit) override {
      hits.emplace_back(hit->id, hit->type, hit->areaId, hit->leafId, hit->languageCode);
      if (hits.size() < limit_) return kErrNone;
      if (stop_) searcher_->Stop();
      return stop_ ? kErrNone : kErrOutOfResources;
    }
    std::vector<Hit> hits;

   private:
    BaseSearcher* searcher_;
    size_t limit_;
    bool stop_;
  };
  std::vector<std::string> texts;
  for (int q = 0; q < 90; ++q) {
    std::string text;
    for (int i = 0, count = 1 + q % 3; i < count; ++i) {
      const std::string& word = generated.vocabulary[random() % 4 == 0 ? random() % 60 : random() % 12];
      text += word.substr(0, 1 + random() % word.size()) + " ";
    }
    texts.push_back(text);
  }
  texts.push_back("b b");  // one range twice
  const auto run = [&](BaseSearcher* searcher, const std::string& text, int filter, size_t limit, bool stop,
                       ErrorType* code) {
    searcher->Reset();
    if (filter >= 0) {
      const size_t area = generated.areas[static_cast<size_t>(filter)];
      EXPECT_EQ(kErrNone, searcher->SetAreaFilter(content.MinAreaId(area), content.AreaId(area)));
    }
    search::WordRangeList ranges;
    EXPECT_EQ(kErrNone, ranges.Construct());
    Receiver receiver(searcher, limit, stop);
    *code = searcher->GetStreetsForText(String(text.c_str()), &ranges, &receiver);
    return receiver.hits;
  };
  // Half the texts are run first; the words of the others are kept (and
  // the kept references' ids given again in key order) in between
  // intersected answers.
  ErrorType code = kErrNone;
  for (size_t i = 0; i < texts.size(); i += 2) run(searcher_.get(), texts[i], -1, 100000, false, &code);
  const uint32_t before = searcher_->GetIntersectedSearchCount();
  uint32_t searches = 0, hits = 0;
  for (const std::string& text : texts) {
    const int filter = static_cast<int>(random() % generated.areas.size());
    for (const auto& mode : {std::make_tuple(-1, size_t{100000}, false), std::make_tuple(filter, size_t{100000}, false),
                             std::make_tuple(-1, size_t{2}, false), std::make_tuple(-1, size_t{3}, true)}) {
      SCOPED_TRACE(text + " filter " + std::to_string(std::get<0>(mode)) + " limit " +
                   std::to_string(std::get<1>(mode)) + (std::get<2>(mode) ? " stop" : ""));
      BaseSearcher fresh;
      ASSERT_EQ(kErrNone, fresh.Construct(map_, names_.get(), arrays_.get()));
      ErrorType want_code = kErrGeneral;
      const auto want = run(&fresh, text, std::get<0>(mode), std::get<1>(mode), std::get<2>(mode), &want_code);
      EXPECT_EQ(0u, fresh.GetIntersectedSearchCount());
      EXPECT_EQ(want, run(searcher_.get(), text, std::get<0>(mode), std::get<1>(mode), std::get<2>(mode), &code));
      EXPECT_EQ(want_code, code);
      ++searches;
      hits += static_cast<uint32_t>(want.size());
    }
  }
  // The kept searcher answered by intersection (texts with a word the
  // dictionary lacks end before), and the answers held hits.
  EXPECT_GT(searcher_->GetIntersectedSearchCount() - before, searches / 2);
  EXPECT_GT(hits, searches);

  // The areas of a street by the words of its name: from the kept keys of
  // the words the searcher has kept, as a fresh searcher's walk finds them.
  const auto areas = [&](BaseSearcher* searcher, uint32_t street, ErrorType* code) {
    BaseSearcher::IdList list;
    EXPECT_EQ(kErrNone, list.Construct());
    searcher->Reset();
    *code = searcher->GetAreasForStreetNameId(street, String(content.StreetName(street).c_str()), &list);
    std::vector<uint32_t> ids;
    for (uint32_t id : list) ids.push_back(id);
    return ids;
  };
  // A first look-up walks and keeps the words of the name.
  for (uint32_t street = 1; street <= content.StreetCount(); street += 6) areas(searcher_.get(), street, &code);
  uint32_t found = 0;
  for (uint32_t street = 1; street <= content.StreetCount(); street += 3) {
    SCOPED_TRACE(content.StreetName(street));
    BaseSearcher fresh;
    ASSERT_EQ(kErrNone, fresh.Construct(map_, names_.get(), arrays_.get()));
    ErrorType want_code = kErrGeneral;
    const std::vector<uint32_t> want = areas(&fresh, street, &want_code);
    EXPECT_EQ(want, areas(searcher_.get(), street, &code));
    EXPECT_EQ(want_code, code);
    found += want.empty() ? 0 : 1;
  }
  EXPECT_GT(found, content.StreetCount() / 6);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
