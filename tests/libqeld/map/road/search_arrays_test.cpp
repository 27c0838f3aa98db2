// Search codebooks and offset arrays of the road map, against search
// sections the test kit writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/search_file.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/bit_ostream.h"

namespace libqeld {
namespace map {
namespace {

using formats::PackBits;
using formats::RoadMapBuilder;
using formats::SearchArrayHeader;

// Checks that offsets packed at several bit widths come back unchanged from a map, and that
// lookups with no answer report it in the way callers rely on. One builder supplies the sections
// for both offset tests: the first looks entries up by identifier, within the counts of the
// headers, the second by leaf, where an entry of all ones means no offset. The last test opens a
// map of its own and decodes two symbols from one stream, with two coders filled from a single
// codebook section. In the offset tests the map must be open before the arrays are constructed on
// it.
class SearchArraysTest : public testing::RoadMapFixture {};

// Entry i gives away its own index: with step 3, entry 4 is 100 + 4 * 3 = 112, so a lookup that is
// off by one returns a different offset.
std::vector<uint32_t> Counting(uint32_t count, uint32_t step) {
  std::vector<uint32_t> values;
  for (uint32_t i = 0; i < count; ++i) values.push_back(100 + i * step);
  return values;
}

RoadMapBuilder ArraysMap() {
  RoadMapBuilder builder("arrays");
  // The width in a header must match the width its array is packed with. Array lengths follow how
  // each lookup treats its count: street names have count 4 but 5 entries, since ids 0 to 4 are
  // valid, while postal codes have count 3 and 3 entries, since their ids start at 1. The word
  // reference header says 99 over only 4 entries, so a reader that took the word count from it
  // would be noticed.
  builder.SetEntry("search/postalcode_dicionary", SearchArrayHeader({3}, 12, 1000, 2))
      .SetEntry("search/postalcode_dicionaryarray", PackBits({5, 6, 7}, 12))
      .SetEntry("search/settlementnames", SearchArrayHeader({10, 25}, 9))
      .SetEntry("search/settlementnamesarray", PackBits(Counting(26, 1), 9))
      .SetEntry("search/streetnames", SearchArrayHeader({4}, 11))
      .SetEntry("search/streetnamesarray", PackBits(Counting(5, 3), 11))
      .SetEntry("search/streetinfoarray", PackBits({1, 0, 1, 0, 1}, 1))
      .SetEntry("search/worddicionary_ref", SearchArrayHeader({99}, 7))
      .SetEntry("search/worddicionary_refarray", PackBits({1, 2, 3, 4}, 7))
      .SetEntry("search/worddicionary", SearchArrayHeader({3}, 10))
      .SetEntry("search/worddicionaryarray", PackBits({700, 701, 702}, 10))
      .SetEntry("search/geocoding", SearchArrayHeader({}, 12))
      .SetEntry("search/geocoding.loi", PackBits({0xFFF, 5}, 12))
      .SetEntry("search/postalcode", SearchArrayHeader({}, 32))
      .SetEntry("search/postalcode.loi", PackBits({0xFFFFFFFF, 7}, 32))
      .SetEntry("search/strandsedge", SearchArrayHeader({}, 3))
      .SetEntry("search/strandsedge.loi", PackBits({7, 2}, 3))
      .SetEntry("search/strandsdata", SearchArrayHeader({}, 1))
      .SetEntry("search/strandsdata.loi", PackBits({1, 0}, 1));
  return builder;
}

TEST_F(SearchArraysTest, OffsetsByIdentifier) {
  MapFile* map = OpenMap(ArraysMap());
  ASSERT_NE(nullptr, map);
  // Declared before the arrays, so they are destroyed first and the map outlasts them.
  const ReleaseAtExit release_map(map);
  SearchArrayFiles arrays;
  ASSERT_EQ(kErrNone, arrays.Construct(map));
  EXPECT_EQ(3u, arrays.GetPostalcodeCount());
  EXPECT_EQ(3u, arrays.GetWordCount());  // the word dictionary's count, not the reference header's
  using Getter = ErrorType (SearchArrayFiles::*)(uint32_t, int32_t*);
  struct Case {
    const char* name;
    Getter getter;
    uint32_t id;
    ErrorType expected;
    int32_t offset;
  };
  // The rows sit on both sides of each limit. Areas end at id 10 and settlements at 25 in one
  // shared array, so 20 gives 100 + 20 = 120 as area or settlement but is not found as an area.
  const Case cases[] = {
      {"postal code 0", &SearchArrayFiles::GetPostalcodeOffset, 0, kErrNotFound, -1},
      {"first postal code", &SearchArrayFiles::GetPostalcodeOffset, 1, kErrNone, 5},
      {"last postal code", &SearchArrayFiles::GetPostalcodeOffset, 3, kErrNone, 7},
      {"beyond the postal codes", &SearchArrayFiles::GetPostalcodeOffset, 4, kErrNotFound, -1},
      {"area or settlement 20", &SearchArrayFiles::GetAreaOrSettlementNameOffset, 20, kErrNone, 120},
      {"area 20", &SearchArrayFiles::GetAreatNameOffset, 20, kErrNotFound, -1},
      {"area 10", &SearchArrayFiles::GetAreatNameOffset, 10, kErrNone, 110},
      {"settlement 25", &SearchArrayFiles::GetSettlementNameOffset, 25, kErrNone, 125},
      {"settlement 26", &SearchArrayFiles::GetSettlementNameOffset, 26, kErrNotFound, -1},
      {"street 4", &SearchArrayFiles::GetStreetNameOffset, 4, kErrNone, 112},
      {"street 5", &SearchArrayFiles::GetStreetNameOffset, 5, kErrNotFound, -1},
      {"closing word reference", &SearchArrayFiles::GetWordReferenceOffset, 3, kErrNone, 4},
      {"word at the count", &SearchArrayFiles::GetWordOffset, 3, kErrNotFound, -1},
      {"last word", &SearchArrayFiles::GetWordOffset, 2, kErrNone, 702},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // No row expects this value, so the not-found rows prove that the call writes -1 and does not
    // just leave the output alone.
    int32_t offset = 12345;
    EXPECT_EQ(row.expected, (arrays.*row.getter)(row.id, &offset));
    EXPECT_EQ(row.offset, offset);
  }
  const bool expected_numbers[] = {true, false, true, false, true};
  for (uint32_t street = 0; street < 5; ++street) {
    // Starting from the opposite of the expected flag exposes a call that succeeds without writing
    // it.
    bool has = !expected_numbers[street];
    EXPECT_EQ(kErrNone, arrays.HaveStreetHouseNumbers(street, &has));
    EXPECT_EQ(expected_numbers[street], has) << street;
  }
  bool has = true;
  // The house number bits have no header of their own in this map; id 5 is refused just as it is
  // for street names, and the flag set to true above must come back false.
  EXPECT_EQ(kErrNotFound, arrays.HaveStreetHouseNumbers(5, &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(kErrArgument, SearchArrayFiles().Construct(nullptr));
}

TEST_F(SearchArraysTest, OffsetsByLeaf) {
  MapFile* map = OpenMap(ArraysMap());
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  SearchLoiFiles arrays;
  ASSERT_EQ(kErrNone, arrays.Construct(map));
  using Getter = ErrorType (SearchLoiFiles::*)(uint32_t, int32_t*);
  struct Case {
    const char* name;
    Getter getter;
    uint32_t leaf;
    int32_t offset;
  };
  // The all-ones mark depends on the width: 0xFFF in 12 bits, 7 in 3 bits, 1 in a single bit,
  // which leaves 0 as the only real offset there. Each array holds two entries, so leaf 2 is the
  // first one past the end; at width 3 it would start at bit 6 and run into the next byte.
  const Case cases[] = {
      {"width 12, all ones", &SearchLoiFiles::GetGeocodingLeafOffset, 0, -1},
      {"width 12", &SearchLoiFiles::GetGeocodingLeafOffset, 1, 5},
      {"width 32, all ones", &SearchLoiFiles::GetPostalcodeLeafOffset, 0, -1},
      {"width 32", &SearchLoiFiles::GetPostalcodeLeafOffset, 1, 7},
      {"width 3, all ones", &SearchLoiFiles::GetStrandEdgeLeafOffset, 0, -1},
      {"width 3", &SearchLoiFiles::GetStrandEdgeLeafOffset, 1, 2},
      {"width 1, all ones", &SearchLoiFiles::GetStrandEdgeDataLeafOffset, 0, -1},
      {"width 1", &SearchLoiFiles::GetStrandEdgeDataLeafOffset, 1, 0},
      // Leaves past the array's end have no block: the bits after it
      // belong to other sections.
      {"width 32, beyond the array", &SearchLoiFiles::GetPostalcodeLeafOffset, 2, -1},
      {"width 3, beyond the array", &SearchLoiFiles::GetStrandEdgeLeafOffset, 2, -1},
      {"width 12, beyond the array", &SearchLoiFiles::GetGeocodingLeafOffset, 9, -1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    int32_t offset = 12345;
    // A leaf without a block is an ordinary answer: the call succeeds and gives -1.
    EXPECT_EQ(kErrNone, (arrays.*row.getter)(row.leaf, &offset));
    EXPECT_EQ(row.offset, offset);
    // Set again because a refused leaf id must leave the output untouched, unlike the lookups by
    // identifier, which write -1 on failure.
    offset = 12345;
    EXPECT_EQ(kErrInvalidLeafId, (arrays.*row.getter)(0x3FFFFF, &offset));
    EXPECT_EQ(12345, offset);
  }
}

TEST_F(SearchArraysTest, NamesCodebookLoadsTwiceIntoIndependentCoders) {
  formats::HuffmanCodebookWriter book;
  book.AddU32(11, 1).AddU32(22, 1);
  formats::BitOStream bytes;
  book.WriteCodebook(&bytes);
  RoadMapBuilder builder("names");
  builder.SetEntry("search/codebook/names.fgcb", bytes.Bytes());
  MapFile* map = OpenMap(builder);
  ASSERT_NE(nullptr, map);
  const ReleaseAtExit release_map(map);
  const SearchFile* search = map->GetSearchFile();
  ASSERT_NE(nullptr, search);
  EXPECT_NE(&search->streetNameFlagCoder, &search->areaNameFlagCoder);
  formats::BitOStream codes;
  // Codes are chosen by position in the book: 1 is the second entry, 22, and 0 is the first, 11.
  book.WriteCodes(&codes, {1, 0});
  std::vector<uint8_t> code_bytes = codes.Bytes();
  io::MemoryIStream in;
  ASSERT_EQ(kErrNone, in.Construct(code_bytes.data(), static_cast<uint32_t>(code_bytes.size())));
  io::BitIStreamAdapter bits(&in);
  uint32_t street = 0;
  uint32_t area = 0;
  // Both coders read on from the same bit stream, so the first must consume exactly its own code
  // for the second to start at the right bit.
  ASSERT_EQ(kErrNone, search->streetNameFlagCoder.Decode(&street, &bits));
  ASSERT_EQ(kErrNone, search->areaNameFlagCoder.Decode(&area, &bits));
  EXPECT_EQ(22u, street);
  EXPECT_EQ(11u, area);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
