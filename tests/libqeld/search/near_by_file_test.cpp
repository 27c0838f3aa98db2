// The query blocks of the full search: splitting a query into blocks, the
// block probabilities and the rarest-first word order built from the word
// statistics, and a block as the receiver of place hits.
#include "libqeld/search/near_by_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace search {
namespace {

using String = libutils::VornString<>;

// Checks text cutting, the per-key word statistics and the hit records of a block, on fixtures
// that add nothing to the shared memory manager setup. Most tests build a block by hand: words
// come from one helper, go into the block's word list, and the block's probabilities or word order
// are then computed from them. Results are copied into standard containers, so a comparison covers
// missing and surplus entries as well as wrong values.
class SplitQueryIntoBlocksTest : public memory::testing::MemoryManagerFixture {};
class BlockProbabilitiesTest : public memory::testing::MemoryManagerFixture {};
class WordOrderTest : public memory::testing::MemoryManagerFixture {};
class SearchBlockTest : public memory::testing::MemoryManagerFixture {};
class BlockListTest : public memory::testing::MemoryManagerFixture {};

struct SplitCase {
  const char* text;
  const char* separators;
  std::vector<std::string> parts;
};

TEST_F(SplitQueryIntoBlocksTest, CutsAtEverySeparatorWithoutTrimming) {
  // One separator at the very start or end adds no empty part, but two in a row inside the text
  // do. So ",a,,b," gives three parts, ",," gives one empty part and "," gives none, while an
  // empty text still gives one empty part. The separators are a set of whole UTF-8 characters: the
  // three-byte full-width comma cuts as one character, and accented letters stay intact.
  const SplitCase cases[] = {
      {",a,,b,", ",", {"a", "", "b"}},
      {"oak street", ",", {"oak street"}},
      {"", ",", {""}},
      {"a,b", "", {"a,b"}},
      {" oak , town", ",", {" oak ", " town"}},
      {"oak street\xEF\xBC\x8Ctown", ",\xEF\xBC\x8C", {"oak street", "town"}},
      {"oak street,town", ", \xEF\xBC\x8C", {"oak", "street", "town"}},
      {"\xC3\xA9t\xC3\xA9,na\xC3\xAFve", ",", {"\xC3\xA9t\xC3\xA9", "na\xC3\xAFve"}},
      {",,", ",", {""}},
      {",", ",", {}},
  };
  for (const SplitCase& c : cases) {
    libcollection::DynArray<String> out(2, 2);
    const uint32_t count = SplitQueryIntoBlocks(String(c.text), String(c.separators), &out);
    std::vector<std::string> parts;
    for (uint32_t i = 0; i < out.Count(); ++i) parts.push_back(out[i].GetText());
    // The returned count is checked apart from the array, so the two cannot drift apart unnoticed.
    EXPECT_EQ(c.parts.size(), count) << c.text;
    EXPECT_EQ(c.parts, parts) << c.text;
  }
}

// A word with {count, total} per key.
WordFullSearchInfo* Word(const char* text, const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& data) {
  // Nothing here deletes the word: the caller hands it to a block's word list, which has to free
  // it.
  auto* word = new WordFullSearchInfo();
  EXPECT_EQ(kErrNone, word->Construct());
  word->text.Assign(text);
  for (const auto& entry : data) {
    // A total of 0 is accepted without an error and later counts as probability 0.
    EXPECT_EQ(kErrNone, AddWordProbability(word, entry.first, entry.second.first, entry.second.second));
  }
  return word;
}

// Only the 32 single-bit keys are probed. A key without a node stays out of the result, which
// keeps "absent" distinct from "present with 0".
std::map<uint32_t, float> BlockProbabilities(SearchBlock* block) {
  std::map<uint32_t, float> out;
  for (uint32_t i = 0; i < 32; ++i) {
    auto* node = block->probabilities.Find(1u << i);
    if (node != nullptr) out[1u << i] = node->value;
  }
  return out;
}

TEST_F(BlockProbabilitiesTest, AKeyNeedsEveryWordAndTakesTheSmallestProbability) {
  SearchBlock block;
  ASSERT_EQ(kErrNone, block.Construct());
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("pizza", {{1, {3, 1000}}, {4, {10, 100}}, {64, {1, 0}},
                                                           {128, {5, 50}}})));
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("bar", {{1, {30, 1000}}, {4, {1, 100}}, {64, {2, 20}}})));
  ASSERT_EQ(kErrNone, BuilBlockProbabilities(&block));
  // Key 1 is min(3/1000, 30/1000) = 0.003 and key 4 is min(10/100, 1/100) = 0.01. Key 64 has 1 of
  // 0 in the first word, which gives 0. Key 128 is missing from the second word, so it is dropped.
  const std::map<uint32_t, float> expected = {{1, 0.003f}, {4, 0.01f}, {64, 0.0f}};
  EXPECT_EQ(expected, BlockProbabilities(&block));

  // Built again after a word changed: the old keys do not stay.
  ASSERT_EQ(kErrNone, AddWordProbability(*block.words.begin(), 4, 0, 100));
  ASSERT_EQ(kErrNone, AddWordProbability(*block.words.begin(), 64, 1, 4));
  ASSERT_EQ(kErrNone, BuilBlockProbabilities(&block));
  // Adding a key again replaces its numbers: 0 of 100 gives 0 for key 4, where summing with the
  // old 10 of 100 would have left 0.01 as the minimum. Key 64 is now min(1/4, 2/20) = 0.1.
  const std::map<uint32_t, float> rebuilt = {{1, 0.003f}, {4, 0.0f}, {64, 0.1f}};
  EXPECT_EQ(rebuilt, BlockProbabilities(&block));
  // The match count is the raw count, not the ratio, and a key the word lacks reads as 0.
  EXPECT_EQ(3u, GetWordMatchCount(*block.words.begin(), 1));
  EXPECT_EQ(0u, GetWordMatchCount(*block.words.begin(), 256));
}

TEST_F(BlockProbabilitiesTest, ABlockWithoutWordsGetsOneHundredForEveryKey) {
  SearchBlock block;
  ASSERT_EQ(kErrNone, block.Construct());
  ASSERT_EQ(kErrNone, BuilBlockProbabilities(&block));
  const std::map<uint32_t, float> got = BlockProbabilities(&block);
  // With no word to rule a key out or lower its value, all 32 keys stay at the starting value 100,
  // which is no real probability.
  EXPECT_EQ(32u, got.size());
  for (const auto& entry : got) EXPECT_EQ(100.0f, entry.second) << entry.first;
}

std::vector<std::string> Sorted(SearchBlock* block, uint32_t key) {
  container::List<WordFullSearchInfo*> out;
  EXPECT_EQ(kErrNone, out.Construct());
  // Left over from an earlier call: replaced.
  EXPECT_EQ(kErrNone, out.PushBack(nullptr));
  EXPECT_EQ(kErrNone, GetWordProbabilitySortedAsc(block, key, &out));
  std::vector<std::string> words;
  // A null left in the list becomes visible text, so a list that was not cleared fails the
  // comparison instead of crashing.
  for (WordFullSearchInfo* word : out) words.push_back(word == nullptr ? "(null)" : word->text.GetText());
  return words;
}

TEST_F(WordOrderTest, RarerWordsFirstEqualOnesInQueryOrderWordsWithoutTheKeyLeftOut) {
  SearchBlock block;
  ASSERT_EQ(kErrNone, block.Construct());
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("common", {{1, {500, 1000}}})));
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("first", {{1, {3, 1000}}, {4, {1, 2}}})));
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("none", {{4, {1, 4}}})));
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("second", {{1, {6, 2000}}})));
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("empty", {{1, {7, 0}}})));
  // Below 1e-7 apart: the same step, query order.
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("tiny", {{1, {1, 100000000}}})));
  // Strict ordering would put this word (5e-9) before "tiny" (1e-8). Both fall into the same step
  // as "empty" at 0, so the three keep their query order.
  ASSERT_EQ(kErrNone, block.words.PushBack(Word("tinier", {{1, {1, 200000000}}})));
  // "first" at 3/1000 and "second" at 6/2000 tie at 0.003 and also keep query order; "none" has no
  // key 1 and is left out.
  EXPECT_EQ((std::vector<std::string>{"empty", "tiny", "tinier", "first", "second", "common"}), Sorted(&block, 1));
  EXPECT_EQ((std::vector<std::string>{"none", "first"}), Sorted(&block, 4));
  // A key no word has is not an error: the list just comes back empty.
  EXPECT_EQ(std::vector<std::string>{}, Sorted(&block, 64));
}

TEST_F(SearchBlockTest, RecordsTheKindsDeliveredAndThePlacesByKind) {
  struct Hit {
    uint32_t id;
    map::search::SearchResultType type;
  };
  const Hit hits[] = {
      {7, map::search::kSearchResultSettlement}, {7, map::search::kSearchResultArea},
      {9, map::search::kSearchResultCountry},    {11, map::search::kSearchResultState},
      {7, map::search::kSearchResultPoi},        {12, map::search::kSearchResultStreet},
      {13, map::search::kSearchResultNone},      {14, map::search::kSearchResultCoordinate},
  };
  SearchBlock block;
  ASSERT_EQ(kErrNone, block.Construct());
  for (const Hit& hit : hits) {
    map::search::BaseSearchResult result;
    result.id = hit.id;
    result.type = hit.type;
    EXPECT_EQ(kErrNone, block.ProcessResult(&result));
  }
  // Each type from 1 sets bit type - 1; the hit of type none is accepted but sets no bit.
  EXPECT_EQ(0x8000u | 0x80u | 0x10u | 0x8u | 0x4u | 0x2u | 0x1u, block.resultTypeMask);
  std::map<uint32_t, uint32_t> places;
  SearchBlock::HitMap::DepthFirstIterator walk;
  ASSERT_EQ(kErrNone, block.hitTypes.CreateDepthFirstIterator(&walk));
  while (auto* node = walk.Next()) places[node->key] = node->value;
  // Kinds of one id are combined: 7 came as settlement (2) and area (4), giving 6. Its POI hit
  // adds nothing here, and the street and coordinate ids are absent, because only settlements,
  // areas, countries and states are kept as places.
  const std::map<uint32_t, uint32_t> expected = {{7, 6}, {9, 8}, {11, 16}};
  EXPECT_EQ(expected, places);
}

TEST_F(SearchBlockTest, KindBitsOfTypes) {
  // Only the low 8 bits of the type count, so 256 acts as 0 and 257 as 1. Within them, 1 to 32 map
  // to a bit and other values, such as 33, give 0 rather than an oversized shift.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {3, 4}, {8, 128}, {9, 256}, {32, 0x80000000u},
                                                 {33, 0}, {256, 0}, {257, 1}};
  for (const auto& c : cases) EXPECT_EQ(c.second, KindBitOfType(c.first)) << c.first;
}

TEST_F(BlockListTest, TheMapOfListsOwnsListsBlocksAndWords) {
  MapFullSearchBlockList lists;
  ASSERT_EQ(kErrNone, lists.Construct());
  for (uint16_t map_id : {3, 1}) {
    auto* list = new FullSearchBlockList();
    ASSERT_EQ(kErrNone, list->Construct());
    for (int i = 0; i < 2; ++i) {
      auto* block = new SearchBlock();
      ASSERT_EQ(kErrNone, block->Construct());
      ASSERT_EQ(kErrNone, block->words.PushBack(Word("oak", {{1, {1, 2}}})));
      ASSERT_EQ(kErrNone, list->PushBack(block));
    }
    // From here the map owns the list, and through it the blocks and their words; the test keeps
    // no pointer to delete.
    ASSERT_EQ(kErrNone, lists.Insert(map_id, list));
  }
  EXPECT_EQ(2u, lists.Count());
  // The sanitizer's leak check sees what the emptying leaves behind.
  lists.DeleteAll();
  EXPECT_EQ(0u, lists.Count());
  // The emptied map can be filled again. This list is left in place, so freeing it falls to the
  // map's destructor rather than to DeleteAll.
  auto* list = new FullSearchBlockList();
  ASSERT_EQ(kErrNone, list->Construct());
  ASSERT_EQ(kErrNone, lists.Insert(2, list));
}

}  // namespace
}  // namespace search
}  // namespace libqeld
