// The result windows as the client sees them: scripted searches feed hits to
// the engine's receiver and the test compares the exact message lists; the
// rank keys against values built from their bit tables; the word-match
// score; the heap against a sorted-vector model.
#include "libqeld/search/result_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/search/engine.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/search_replies.h"

namespace libqeld {
namespace search {
namespace {

using Lines = std::vector<std::string>;
using map::search::StreetSearchResult;

// A street hit: its element id, display class and name (flagged as a
// language of the map's own, so that only the display class and the
// distance vary).
struct Hit {
  uint64_t id;
  uint8_t display_class;
  const char* name = "rua";
  int32_t x = 0;
};

StreetSearchResult* MakeStreet(const Hit& hit) {
  auto* result = new StreetSearchResult();
  EXPECT_EQ(kErrNone, result->Construct());
  result->SetElementId(hit.id);
  result->SetMapId(1);
  result->displayClass = hit.display_class;
  result->streetName.text.Assign(hit.name);
  result->streetName.language = 0;
  result->streetName.flags = map::AbstractName::kFlagOwnLanguage;
  result->location = {hit.x, 0};
  return result;
}

// The map-file rank of a hit named as the query: score 15 (unranked name)
// and the display class.
uint64_t MapFileRank(uint8_t display_class) { return (15ull << 48) | (uint64_t{display_class} << 32); }

std::string Result(uint32_t invoke_id, uint64_t rank) {
  return "result " + std::to_string(invoke_id) + " 1 " + std::to_string(rank) + " 0";
}
std::string Remove(uint32_t invoke_id, uint64_t rank) {
  return "remove " + std::to_string(invoke_id) + " " + std::to_string(rank);
}

class ResultWindowTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    if (engine_ != nullptr) {
      Engine::OnThreadStop(engine_);
      delete engine_;
    }
    params_.reset();
    MemoryManagerFixture::TearDown();
  }
  void Make() {
    engine_ = new Engine();
    engine_->SetSearches(&scripted_);
    ASSERT_EQ(kErrNone, engine_->Construct(nullptr));
  }
  // A search for "rua" with one window; a country makes it a map-file
  // search (kind 1), none a near-by search (kind 2).
  void Search(uint32_t invoke_id, uint32_t window, bool map_file, const std::vector<Hit>& hits, uint32_t mask = 1) {
    if (!params_) {
      params_.reset(new SearchParameters());
      ASSERT_EQ(kErrNone, params_->Construct());
    }
    params_->Reset();
    params_->receiver = &replies_;
    params_->invokeId = invoke_id;
    params_->resultTypeMask = mask;
    params_->text.Assign("rua");
    ASSERT_EQ(kErrNone, params_->AddWindowSize(mask, window));
    if (map_file) {
      ASSERT_EQ(kErrNone, params_->countries.PushBack(api::CountryItemIdentifier()));
    }
    Feed(hits);
    ASSERT_EQ(kErrNone, engine_->SetSearchParameters(*params_));
    ASSERT_EQ(kErrNone, engine_->StartSearch());
    ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_id) + " 0"));
  }
  void Feed(const std::vector<Hit>& hits) {
    scripted_.script = [hits](Engine* engine, SearchParameters*) {
      for (const Hit& hit : hits) {
        ErrorType error_ck = engine->ProcessResult(MakeStreet(hit));
        if (error_ck != kErrNone) return error_ck;
      }
      return kErrNone;
    };
  }
  void Update(uint32_t invoke_id, const char* text, const std::vector<Hit>& hits) {
    Feed(hits);
    ASSERT_EQ(kErrNone, engine_->UpdateSearch(invoke_id, Engine::String(text)));
    ASSERT_TRUE(replies_.WaitFor("done " + std::to_string(invoke_id) + " 0"));
  }

  Engine* engine_ = nullptr;
  std::unique_ptr<SearchParameters> params_;
  harness::RecordingSearchReplies replies_;
  harness::ScriptedSearch scripted_;
};

TEST_F(ResultWindowTest, MapFileHitsEnterTheWindowOnlyWhenStrictlyBetter) {
  struct Case {
    const char* what;
    uint32_t window;
    std::vector<Hit> hits;
    Lines expected;
  };
  const Case cases[] = {
      {"room, then a better one replaces the worst",
       2,
       {{1, 5}, {2, 3}, {3, 4}},
       {Result(1, MapFileRank(5)), Result(1, MapFileRank(3)), Remove(1, MapFileRank(5)), Result(1, MapFileRank(4)),
        "done 1 0"}},
      {"a tie with the worst stays out", 1, {{1, 5}, {2, 5}}, {Result(1, MapFileRank(5)), "done 1 0"}},
      {"the same item twice: the second is dropped", 2, {{1, 5}, {1, 2}}, {Result(1, MapFileRank(5)), "done 1 0"}},
      {"a worse one stays out", 1, {{1, 5}, {2, 9}}, {Result(1, MapFileRank(5)), "done 1 0"}},
      {"a limit of 0 counts nothing", 0, {{1, 5}}, {"done 1 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replies_.Clear();
    if (engine_ == nullptr) Make();
    Search(1, c.window, true, c.hits);
    EXPECT_EQ(c.expected, replies_.Lines());
  }
}

TEST_F(ResultWindowTest, ARestartWithdrawsTheWindowWorstFirstInOneMessage) {
  Make();
  Search(1, 3, true, {{1, 5}, {2, 7}, {3, 6}});
  Update(2, "xyz", {});
  const Lines lines = replies_.Lines();
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("remove 2 " + std::to_string(MapFileRank(7)) + " " + std::to_string(MapFileRank(6)) + " " +
                std::to_string(MapFileRank(5)),
            lines[4]);
  EXPECT_EQ("done 2 0", lines[5]);
}

TEST_F(ResultWindowTest, AnExtendedTextWithdrawsTheNamesThatLackTheNewWord) {
  Make();
  // Window of 2: "rua da praia" (5) and "rua nova" (6) inside, "rua da luz"
  // (8) outside.
  Search(1, 2, true, {{1, 5, "rua da praia"}, {2, 6, "rua nova"}, {3, 8, "rua da luz"}});
  const size_t before = replies_.Lines().size();
  Update(2, "rua da", {});
  const Lines lines = replies_.Lines();
  // The first search's ranks carry bit 44 (names differ from "rua").
  const uint64_t differs = 1ull << 44;
  ASSERT_EQ(before + 4, lines.size());
  EXPECT_EQ(Remove(2, MapFileRank(6) | differs), lines[before]);
  // One word more: the kept one is re-ranked with its word-match score
  // (two words matched: 252).
  EXPECT_EQ("rank 2 " + std::to_string((0xFCull << 48) | differs | (5ull << 32)), lines[before + 1]);
  // Re-processed for the new text: "rua da luz" enters.
  EXPECT_EQ(Result(2, MapFileRank(8) | differs), lines[before + 2]);
  EXPECT_EQ("done 2 0", lines[before + 3]);
}

TEST_F(ResultWindowTest, MoreResultsSendsTheNextBestKeptOutside) {
  Make();
  Search(1, 1, true, {{1, 5}, {2, 7}, {3, 6}, {4, 9}});
  ASSERT_EQ(kErrNone, engine_->MoreResults(2, 2, 1));
  ASSERT_TRUE(replies_.WaitFor("done 2 0"));
  // Worst of the next two first.
  EXPECT_EQ((Lines{Result(1, MapFileRank(5)), "done 1 0", Result(2, MapFileRank(7)), Result(2, MapFileRank(6)),
                   "done 2 0"}),
            replies_.Lines());
}

TEST_F(ResultWindowTest, RandomDistinctRanksMatchASortedModel) {
  Make();
  std::mt19937 random(1);
  for (uint32_t window : {1u, 3u, 8u}) {
    SCOPED_TRACE(window);
    replies_.Clear();
    std::vector<uint8_t> classes(200);
    for (size_t i = 0; i < classes.size(); ++i) classes[i] = static_cast<uint8_t>(i);
    std::shuffle(classes.begin(), classes.end(), random);
    std::vector<Hit> hits;
    for (size_t i = 0; i < 60; ++i) hits.push_back({i + 1, classes[i]});
    Lines expected;
    std::vector<uint64_t> model;
    for (const Hit& hit : hits) {
      const uint64_t rank = MapFileRank(hit.display_class);
      if (model.size() < window) {
        model.push_back(rank);
        expected.push_back(Result(7, rank));
      } else if (rank < model.back()) {
        expected.push_back(Remove(7, model.back()));
        model.back() = rank;
        expected.push_back(Result(7, rank));
      }
      std::sort(model.begin(), model.end());
    }
    expected.push_back("done 7 0");
    Search(7, window, true, hits);
    EXPECT_EQ(expected, replies_.Lines());
  }
}

// A full search finds window results again: each is re-ranked in place, so
// the window's root (A) is no longer its worst once A's rank drops. B found
// again then ranks above that root; it is still a window result and must be
// re-ranked, not pushed a second time in the root's place (a second copy
// was freed twice when an extended text withdrew the window).
TEST_F(ResultWindowTest, AFullSearchReRanksWindowResultsFoundAgainInPlace) {
  Make();
  params_.reset(new SearchParameters());
  ASSERT_EQ(kErrNone, params_->Construct());
  params_->receiver = &replies_;
  params_->invokeId = 1;
  params_->resultTypeMask = 1;
  params_->text.Assign("rua");
  ASSERT_EQ(kErrNone, params_->AddWindowSize(1, 2));
  // A (class 5) and B (class 3) fill the window, C (class 9) stays out;
  // then A and B are found again.
  const std::vector<Hit> hits = {{1, 5}, {2, 3}, {3, 9}, {1, 5}, {2, 3}};
  scripted_.script = [hits](Engine* engine, SearchParameters*) {
    engine->set_search_kind(kSearchKindFull);
    for (const Hit& hit : hits) {
      const ErrorType error_ck = engine->ProcessResult(MakeStreet(hit));
      if (error_ck != kErrNone) return error_ck;
    }
    return kErrNone;
  };
  ASSERT_EQ(kErrNone, engine_->SetSearchParameters(*params_));
  ASSERT_EQ(kErrNone, engine_->StartFullSearch());
  ASSERT_TRUE(replies_.WaitFor("done 1 0"));
  Lines kinds;
  for (const std::string& line : replies_.Lines()) kinds.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ((Lines{"result", "result", "rank", "rank", "done"}), kinds);
  // A word the names lack withdraws both, each once.
  Update(2, "rua x", {});
  const Lines lines = replies_.Lines();
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ(0u, lines[5].rfind("remove 2 ", 0)) << lines[5];
  EXPECT_EQ(3, std::count(lines[5].begin(), lines[5].end(), ' ')) << lines[5];
  EXPECT_EQ("done 2 0", lines[6]);
}

TEST_F(ResultWindowTest, NearByHitsRankByDistanceAndArrival) {
  Make();
  // Equal names and classes: the distance decides, then the arrival.
  Search(1, 2, false, {{1, 4, "rua", 100000}, {2, 4, "rua", 0}, {3, 4, "rua", 0}});
  const Lines lines = replies_.Lines();
  ASSERT_EQ(5u, lines.size());
  const uint64_t near_second = (1ull << 60) | (4ull << 56) | 2;
  const uint64_t near_third = (1ull << 60) | (4ull << 56) | 3;
  EXPECT_EQ(Result(1, near_second), lines[1]);
  EXPECT_EQ("remove 1 ", lines[2].substr(0, 9));
  EXPECT_EQ(Result(1, near_third), lines[3]);
}

TEST_F(ResultWindowTest, RunningOutOfMemoryHalvesTheOutsideLimit) {
  Make();
  EXPECT_EQ(1000u, engine_->outside_window_limit());
  std::vector<Hit> hits;
  for (uint64_t id = 1; id <= 1002; ++id) hits.push_back({id, 9});
  Feed(hits);
  auto feed = scripted_.script;
  scripted_.script = [feed](Engine* engine, SearchParameters* request) {
    ErrorType error_ck = feed(engine, request);
    // Only 1000 are kept, whatever arrives.
    EXPECT_EQ(1002, *engine->result_counter(1));
    return error_ck == kErrNone ? kErrNoMemory : error_ck;
  };
  params_.reset(new SearchParameters());
  ASSERT_EQ(kErrNone, params_->Construct());
  params_->receiver = &replies_;
  params_->invokeId = 3;
  params_->resultTypeMask = 1;
  ASSERT_EQ(kErrNone, params_->AddWindowSize(1, 1));
  ASSERT_EQ(kErrNone, params_->countries.PushBack(api::CountryItemIdentifier()));
  ASSERT_EQ(kErrNone, engine_->SetSearchParameters(*params_));
  ASSERT_EQ(kErrNone, engine_->StartSearch());
  ASSERT_TRUE(replies_.WaitFor("done 3 3"));
  while (!engine_->IsIdle()) std::this_thread::yield();
  EXPECT_EQ(500u, engine_->outside_window_limit());
}

// ---------------------------------------------------------------------------
// Rank keys and scores, without an engine.

TEST_F(ResultWindowTest, RankKeysFollowTheirBitTables) {
  RankContext context;
  RankContext::String query("rua");
  context.foldedText = &query;
  context.languageId = 7;
  context.processedResults = 0x1234;
  StreetSearchResult* result = MakeStreet({1, 0x2A, "Rua Nova"});
  result->streetName.language = 9;
  result->streetName.flags = 0;
  result->streetName.rank = 0xFE;
  result->expansionLevel = 0xF1;
  result->distance = 123456.9f;
  // Kind 1: level 56-63 (bit 60 of 0xF1 already set), foreign language 60,
  // score 48-55, names differ 44, class 32-39, metres 0-31.
  EXPECT_EQ((0xF1ull << 56) | (1ull << 60) | (0xFEull << 48) | (1ull << 44) | (0x2Aull << 32) | 123456u,
            RankMapFileResult(result, context));
  result->streetName.flags = map::AbstractName::kFlagOwnLanguage;
  result->expansionLevel = 0;
  EXPECT_EQ((0xFEull << 48) | (1ull << 44) | (0x2Aull << 32) | 123456u, RankMapFileResult(result, context));
  // Metres past 32 bits spill into the class slot, ORed as written.
  result->distance = 8589934592.0f + 5.0f * 0;
  EXPECT_EQ((0xFEull << 48) | (1ull << 44) | (0x2Aull << 32) | (2ull << 32), RankMapFileResult(result, context));
  result->distance = 123456.9f;

  // Kind 2: names differ 61, class 56-63, metres 16-55, arrival 0-15.
  EXPECT_EQ((1ull << 61) | (0x2Aull << 56) | (123456ull << 16) | 0x1234u, RankNearByResult(result, context));
  result->streetName.text.Assign("RUA");
  EXPECT_EQ((1ull << 60) | (0x2Aull << 56) | (123456ull << 16) | 0x1234u, RankNearByResult(result, context));
  EXPECT_EQ((1ull << 61) | (0x2Aull << 56) | (123456ull << 16) | 0x1234u, RankNearByResult(result, RankContext{
                                                                                              nullptr, 7, 0x1234}));

  // Kind 3, first find: 62, pass 58-59, names differ 57, no area match 56,
  // countdown 40-55, area class 36-39, class 32-35, km 16-31, arrival 0-15.
  RankContext full = context;
  RankContext::String searched("rua");
  full.searchedText = &searched;
  full.passCounter = 2;
  full.areaDisplayClass = 9;
  full.areaNameFullMatch = 0;
  result->displayClass = 3;
  const uint64_t first = (1ull << 62) | (2ull << 58) | (1ull << 56) | (0xFFFFull << 40) | (9ull << 36) |
                         (3ull << 32) | (123ull << 16) | 0x1234u;
  EXPECT_EQ(first, RankFullSearchResult(result, false, full));
  // Found again: countdown lowered, the smaller area class kept, bits 61
  // and 63 cleared.
  result->rank = first | (1ull << 61);
  full.areaDisplayClass = 4;
  EXPECT_EQ((first & ~(0xFFFFull << 40) & ~(0xFull << 36)) | (0xFFFEull << 40) | (4ull << 36),
            RankFullSearchResult(result, true, full));
  delete result;
}

TEST_F(ResultWindowTest, WordMatchScoresHalveWithEveryMatchedWord) {
  struct Case {
    const char* name;
    const char* query;
    uint8_t score;
  };
  const Case cases[] = {
      {"Rua da Praia", "xyz", 255},
      {"Rua da Praia", "ru", 254},
      {"Rua da Praia", "rua pr", 252},
      {"Rua da Praia", "rua da praia", 248},
      {"Rua da Praia", "praia rua", 254},  // the cursor does not go back
      {"a b c d e f g h i", "a b c d e f g h i", 0},
      {"a b c d e f g", "a b c d", 240},
      {"a b c d e f g", "a b c d e", 224},
      {"a b c d e f g", "a b c d e f", 192},
      {"a b c d e f g", "a b c d e f g", 128},
  };
  for (const Case& c : cases) {
    uint8_t score = 1;
    ASSERT_EQ(kErrNone, WordMatchScore(RankContext::String(c.name), RankContext::String(c.query), &score));
    EXPECT_EQ(c.score, score) << c.name << " / " << c.query;
  }
  uint8_t again = 0;
  ASSERT_EQ(kErrNone, IsReRankNeeded(RankContext::String("rua da"), RankContext::String("rua dal"), &again));
  EXPECT_EQ(0, again);
  ASSERT_EQ(kErrNone, IsReRankNeeded(RankContext::String("rua da"), RankContext::String("rua da p"), &again));
  EXPECT_EQ(1, again);
}

TEST_F(ResultWindowTest, TheHeapPopsWorstFirstLikeASortedVector) {
  std::mt19937 random(7);
  ResultWindow window;
  std::vector<StreetSearchResult*> owned;
  std::vector<uint64_t> model;
  for (int round = 0; round < 500; ++round) {
    if (model.empty() || random() % 3 != 0) {
      StreetSearchResult* result = MakeStreet({static_cast<uint64_t>(round), 0});
      result->rank = (static_cast<uint64_t>(random()) << 20) | static_cast<uint64_t>(round);
      owned.push_back(result);
      ASSERT_EQ(kErrNone, window.Push(result));
      model.push_back(result->rank);
      std::sort(model.begin(), model.end());
    } else {
      ASSERT_EQ(model.back(), window.Root()->rank);
      EXPECT_EQ(model.back(), window.Pop()->rank);
      model.pop_back();
    }
    ASSERT_EQ(model.size(), window.Count());
  }
  for (StreetSearchResult* result : owned) delete result;
}

// The rank keys compare names with the folded text without folding a copy:
// the answers must be those of folding a copy and comparing it, for texts
// drawn from letters of several scripts, full-width forms, a surrogate, a
// code point beyond U+FFFF, and the pairs that differ only above 16 bits.
TEST_F(ResultWindowTest, FoldingWhileComparingAnswersAsFoldingACopy) {
  using String = RankContext::String;
  const std::vector<std::string> pieces = {
      "a", "A", "z", "Z", " ", "-", "7", "\xC3\x89" /* E acute */, "\xC3\xA9", "\xC3\x9F" /* sharp s */,
      "\xCE\xA3" /* Sigma */, "\xCF\x82", "\xD0\x96" /* Zhe */, "\xD0\xB6", "\xEF\xBC\xA1" /* full-width A */,
      "\xEF\xBD\x81", "\xED\xA0\x80" /* surrogate */, "\xF0\x9F\x98\x80" /* U+1F600 */, "\xE4\xB8\xAD"};
  std::mt19937 random(11);
  auto text = [&](size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  int equal = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string name = text(random() % 6);
    // Half the time the other side is the fold of a near copy of the name.
    std::string other = name;
    if (round % 2 == 0) {
      other = text(random() % 6);
    } else if (round % 6 == 1 && !other.empty()) {
      other.pop_back();
    }
    String plain_name(name.c_str());
    String folded;
    String source(other.c_str());
    folded.ToCaseFolded(source);
    String copy;
    copy.ToCaseFolded(plain_name);
    const bool expected = copy.Compare(folded) == 0;
    equal += expected ? 1 : 0;
    ASSERT_EQ(expected, FoldsTo(plain_name, folded)) << "'" << name << "' vs '" << other << "'";
  }
  // Both answers occur often.
  EXPECT_GT(equal, 1000);
  EXPECT_LT(equal, 3000);
}

// The result sets order by item identifier through a fast path for plain
// generic identifiers: every pair of a mixed pool of result kinds must
// compare with the same sign as the identifiers' own comparison.
TEST_F(ResultWindowTest, TheSetOrderAgreesWithTheIdentifiersOwnComparison) {
  using namespace map::search;  // NOLINT: the result classes
  std::mt19937 random(5);
  std::vector<std::unique_ptr<SearchResult>> pool;
  const uint64_t elements[] = {0, 1, 2, 0xFFFFFFFFull, 0x100000000ull, ~0ull};
  for (int i = 0; i < 120; ++i) {
    std::unique_ptr<SearchResult> result;
    switch (random() % 8) {
      case 0: result.reset(new StreetSearchResult()); break;
      case 1: result.reset(new AreaSettlementSearchResult(kSearchResultSettlement)); break;
      case 2: result.reset(new AreaSettlementSearchResult(kSearchResultArea)); break;
      case 3: result.reset(new PostalcodeSearchResult()); break;
      case 4: result.reset(new PoiSearchResult()); break;
      case 5: result.reset(new CountrySearchResult()); break;
      case 6: result.reset(new HouseNumberSearchResult()); break;
      default: result.reset(new CrossingSearchResult()); break;
    }
    ASSERT_EQ(kErrNone, result->Construct());
    *result->GetIdentifierMapId() = static_cast<uint16_t>(random() % 3 == 0 ? 0xFFFF : random() % 3);
    if (auto* generic = dynamic_cast<api::GenericMapItemIdentifier*>(result->GetItemIdentifier())) {
      generic->SetElementId(elements[random() % 6]);
    }
    result->areaId = static_cast<int32_t>(random() % 3) - 1;
    pool.push_back(std::move(result));
  }
  auto sign = [](int32_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; };
  int fast_pairs = 0;
  for (auto& a : pool) {
    for (auto& b : pool) {
      ASSERT_EQ(sign(ResultIdComparator::PlainCompare(a.get(), b.get())),
                sign(ResultIdComparator::Compare(a.get(), b.get())))
          << *a->GetIdentifierType() << " vs " << *b->GetIdentifierType();
      fast_pairs += a->GetGenericIdentifier() != nullptr && b->GetGenericIdentifier() != nullptr ? 1 : 0;
    }
  }
  // Plain generic pairs and other pairs both occur.
  EXPECT_GT(fast_pairs, 0);
  // One street name in two areas is two streets; in one area, one.
  StreetSearchResult vaduz, schaan, again;
  for (StreetSearchResult* street : {&vaduz, &schaan, &again}) {
    ASSERT_EQ(kErrNone, street->Construct());
    street->SetElementId(7);
  }
  vaduz.areaId = 4;
  again.areaId = 4;
  schaan.areaId = 9;
  EXPECT_LT(ResultIdComparator::Compare(&vaduz, &schaan), 0);
  EXPECT_GT(ResultIdComparator::Compare(&schaan, &vaduz), 0);
  EXPECT_EQ(0, ResultIdComparator::Compare(&vaduz, &again));
  EXPECT_LT(fast_pairs, static_cast<int>(pool.size() * pool.size()));
}

}  // namespace
}  // namespace search
}  // namespace libqeld
