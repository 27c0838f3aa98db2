// The search request record: unset identifiers after Construct, the window
// and limit bookkeeping, Reset, and copies onto a record that already holds
// filters and windows.
#include "libqeld/search/search_parameters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace search {
namespace {

using Fixture = memory::testing::MemoryManagerFixture;

// Flattens the window map into key and value pairs so that a test can compare the whole content at
// once. The pairs come in the walk's order, which the tests expect to be ascending by key and not
// by insertion.
std::vector<std::pair<uint32_t, uint32_t>> Windows(SearchParameters* request) {
  std::vector<std::pair<uint32_t, uint32_t>> windows;
  container::Map<uint32_t, uint32_t>::DepthFirstIterator walk;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns one.
  EXPECT_EQ(kErrNone, request->windowSizes.CreateDepthFirstIterator(&walk));
  while (auto* node = walk.Next()) windows.emplace_back(node->key, node->value);
  return windows;
}

// A class of its own rather than the alias, since TEST_F takes the suite name from the class it is
// given.
class SearchParametersTest : public Fixture {};

TEST_F(SearchParametersTest, ConstructLeavesEveryIdentifierUnset) {
  SearchParameters request;
  ASSERT_EQ(kErrNone, request.Construct());
  // Two different values mean unset: all ones for the state, area and postal code, zero for the
  // street and address point. A check for a set identifier has to compare each field with its own
  // value.
  EXPECT_EQ(0xFFFFFFFFu, request.stateId.GetElementId());
  EXPECT_EQ(0xFFFFFFFFu, request.areaId.GetElementId());
  EXPECT_EQ(0xFFFFFFFFu, request.postalCodeId.GetElementId());
  EXPECT_EQ(0u, request.streetId.GetElementId());
  EXPECT_EQ(0u, request.addressPointId.GetElementId());
  EXPECT_EQ(5u, request.stateId.GetType());
  EXPECT_EQ(3u, request.areaId.GetType());
  EXPECT_EQ(7u, request.postalCodeId.GetType());
  EXPECT_EQ(1u, request.streetId.GetType());
  EXPECT_EQ(9u, request.addressPointId.GetType());
  EXPECT_EQ(17u, request.countryMapId.GetType());
  EXPECT_EQ(1023u, request.areaId.GetMapId());
  EXPECT_FALSE(request.HasIdentifier());
  // Only the low word decides: a high word alone leaves the area unset.
  request.areaId.SetElementId(0x1FFFFFFFFull);
  // 0x1FFFFFFFF cut to 32 bits is 0xFFFFFFFF, the same as the area's unset value.
  EXPECT_FALSE(request.HasIdentifier());
  // The area still reads as unset here, so the street alone turns the answer; any low word but 0
  // would do for it.
  request.streetId.SetElementId(4);
  EXPECT_TRUE(request.HasIdentifier());
}

// A window's key is a mask of kinds, and bit n of it governs entry n + 1 of resultLimits. Key 24
// is 8 + 16, bits 3 and 4, so entries 4 and 5 take the limit.
TEST_F(SearchParametersTest, WindowsSetTheLimitsOfTheirKindBits) {
  SearchParameters request;
  ASSERT_EQ(kErrNone, request.Construct());
  ASSERT_EQ(kErrNone, request.AddWindowSize(24, 5));
  EXPECT_EQ(5, request.resultLimits[4]);
  EXPECT_EQ(5, request.resultLimits[5]);
  for (int i : {0, 1, 2, 3, 6, 17}) EXPECT_EQ(0, request.resultLimits[i]) << i;
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{24, 5}}), Windows(&request));

  // With true the amount is added to the limit, 5 + 10 = 15, in both entries of the key.
  ASSERT_EQ(kErrNone, request.UpdateResultLimit(24, 10, true));
  EXPECT_EQ(15, request.resultLimits[4]);
  EXPECT_EQ(15, request.resultLimits[5]);
  // Keys are matched whole: the country bit alone is no window.
  EXPECT_EQ(kErrNotFound, request.UpdateResultLimit(8, 10, true));
  // The failed update has changed nothing: entry 4 belongs to bit 3, the very bit asked for, and
  // still holds 15.
  EXPECT_EQ(15, request.resultLimits[4]);
  // With false the amount replaces the limit, so 15 becomes 3 and not 18.
  ASSERT_EQ(kErrNone, request.UpdateResultLimit(24, 3, false));
  EXPECT_EQ(3, request.resultLimits[5]);

  // The same key again overwrites; the highest kind bit reaches entry 17.
  ASSERT_EQ(kErrNone, request.AddWindowSize(24, 7));
  ASSERT_EQ(kErrNone, request.AddWindowSize(1u << 16, 2));
  EXPECT_EQ(7, request.resultLimits[4]);
  EXPECT_EQ(2, request.resultLimits[17]);
  // Adding key 24 twice leaves one pair with the later size, not two.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{24, 7}, {1u << 16, 2}}), Windows(&request));
}

// Reset is partial, so a record used again still carries the folded text and the map ids of its
// previous request until they are assigned anew.
TEST_F(SearchParametersTest, ResetKeepsTheFoldedTextAndTheCountryMap) {
  SearchParameters request;
  ASSERT_EQ(kErrNone, request.Construct());
  request.text.Assign("Rua");
  request.foldedText.Assign("rua");
  request.countryMapId.SetMapId(4);
  request.areaId.SetElementId(12);
  request.areaId.SetMapId(4);
  request.invokeId = 9;
  request.type = kRequestSearch;
  request.SetCancelled(1);
  api::CountryItemIdentifier country;
  ASSERT_EQ(kErrNone, request.countries.PushBack(country));
  ASSERT_EQ(kErrNone, request.AddWindowSize(1, 3));
  request.Reset();
  EXPECT_TRUE(request.text.IsEmpty());
  EXPECT_STREQ("rua", request.foldedText.GetText());
  EXPECT_EQ(4u, request.countryMapId.GetMapId());
  EXPECT_EQ(0xFFFFFFFFu, request.areaId.GetElementId());
  // Only the element id goes back to unset; the map id stays at 4 rather than returning to the
  // 1023 that Construct gives.
  EXPECT_EQ(4u, request.areaId.GetMapId());
  EXPECT_EQ(0u, request.invokeId);
  EXPECT_EQ(0, request.type);
  EXPECT_FALSE(request.IsCancelled());
  EXPECT_TRUE(request.countries.IsEmpty());
  EXPECT_EQ(0u, request.windowSizes.Count());
  // The limit of 3 came from the window with key 1, and it is cleared together with the window
  // map.
  EXPECT_EQ(0, request.resultLimits[1]);
}

// The target is filled first, so a copy that appended to its lists or merged its windows would
// show up as leftover entries.
TEST_F(SearchParametersTest, CopyReplacesTheTargetsFiltersAndWindows) {
  SearchParameters source;
  SearchParameters target;
  ASSERT_EQ(kErrNone, source.Construct());
  ASSERT_EQ(kErrNone, target.Construct());
  for (uint32_t code : {620u, 724u}) {
    api::CountryItemIdentifier country;
    country.SetCountryId(code);
    ASSERT_EQ(kErrNone, source.countries.PushBack(country));
  }
  // Descending ids, so that a copy which sorted the categories would differ from one that keeps
  // their order.
  for (uint32_t id : {7u, 3u}) {
    api::PoiCategoryIdentifier category;
    category.SetCategoryId(id);
    ASSERT_EQ(kErrNone, source.poiCategories.PushBack(category));
  }
  // Key 2 goes in before key 1, yet the copied windows are expected as 1, then 2.
  ASSERT_EQ(kErrNone, source.AddWindowSize(2, 4));
  ASSERT_EQ(kErrNone, source.AddWindowSize(1, 6));
  source.text.Assign("Lisboa");
  source.foldedText.Assign("lisboa");
  // Wider than 32 bits on purpose: a copy through a 32-bit value would arrive as 0x21.
  source.streetId.SetElementId(0x100000021ull);
  source.streetId.SetMapId(2);
  source.countryMapId.SetMapId(2);
  source.invokeId = 31;
  source.resultTypeMask = 3;
  source.updateMode = kUpdateExtended;
  source.searchMode = kSearchModeMapFile;
  source.type = kRequestUpdate;
  source.reRankNeeded = 1;

  api::CountryItemIdentifier old_country;
  old_country.SetCountryId(1);
  ASSERT_EQ(kErrNone, target.countries.PushBack(old_country));
  ASSERT_EQ(kErrNone, target.poiCategories.PushBack(api::PoiCategoryIdentifier()));
  // Key 128 is bit 7, so this sets entry 8 to 9, a kind for which the source has no window.
  ASSERT_EQ(kErrNone, target.AddWindowSize(128, 9));

  ASSERT_EQ(kErrNone, source.CopyTo(&target));
  std::vector<uint32_t> countries;
  for (const auto& country : target.countries) countries.push_back(country.GetCountryId());
  EXPECT_EQ((std::vector<uint32_t>{620, 724}), countries);
  std::vector<uint32_t> categories;
  for (const auto& category : target.poiCategories) categories.push_back(category.GetCategoryId());
  EXPECT_EQ((std::vector<uint32_t>{7, 3}), categories);
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, 6}, {2, 4}}), Windows(&target));
  // The target's own limit of 9 is gone too, so the copy covers the limits array as well as the
  // window map.
  EXPECT_EQ(0, target.resultLimits[8]);
  EXPECT_EQ(6, target.resultLimits[1]);
  EXPECT_STREQ("Lisboa", target.text.GetText());
  EXPECT_STREQ("lisboa", target.foldedText.GetText());
  EXPECT_EQ(0x100000021ull, target.streetId.GetElementId());
  EXPECT_EQ(2u, target.streetId.GetMapId());
  EXPECT_EQ(2u, target.countryMapId.GetMapId());
  EXPECT_EQ(31u, target.invokeId);
  EXPECT_EQ(3u, target.resultTypeMask);
  EXPECT_EQ(kUpdateExtended, target.updateMode);
  EXPECT_EQ(kSearchModeMapFile, target.searchMode);
  EXPECT_EQ(kRequestUpdate, target.type);
  EXPECT_EQ(1, target.reRankNeeded);
}

}  // namespace
}  // namespace search
}  // namespace libqeld
