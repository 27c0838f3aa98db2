// POI search leaf offsets, categories and vicinity, against sections the
// test kit writes from a model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/poi_categories_reader.h"
#include "libqeld/map/poi_dictionary_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"

namespace libqeld {
namespace map {
namespace {

class PoiSearchSectionsTest : public testing::ContentFixture {
 protected:
  // Builds a product whose search sections come from the model and opens it. The caller owns the
  // returned file and must call Release on it. A product that does not open as a pois::File gives
  // null and only a non-fatal failure here, so each test asserts the pointer before using it.
  pois::File* OpenModel(const formats::PoiSearchModel& model,
                        const std::map<std::string, std::vector<uint8_t>>& replaced = {}) {
    formats::PoiProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    // The one map leaf holds no POIs: base x 0, base y 0 and a count of 0 for group 1, the only
    // group in mask 0x0002.
    builder.Leaf(0, 0, "", 1, 0x0002, {0, 0, 0});
    model.Apply(&builder);
    // Entries go in after the model's own sections, so a test can put hand-written bytes under a
    // name the model also writes.
    for (const auto& entry : replaced) builder.Entry(entry.first, entry.second);
    // Map id 7 comes back as the first argument of MakePoiId in the vicinity expectations.
    pois::File* file = dynamic_cast<pois::File*>(CreateOk(Write(builder.Product("pois")), 7));
    EXPECT_NE(nullptr, file);
    return file;
  }
};

// A section of fixed-width entries after the POI info header.
std::vector<uint8_t> Entries(uint8_t width, const std::vector<uint32_t>& values) {
  formats::BitOStream out;
  formats::CodeWriter writer(&out);
  for (uint32_t value : values) writer.Bits(value, width);
  // Entries are packed without gaps, so the last byte may be partly filled: 15 entries of 12 bits
  // are 180 bits, padded to 23 bytes.
  writer.Align();
  return out.Bytes();
}

// Two zero numbers of one byte each, then the entry width: three bytes in all, which is where the
// end offset 3 * 8 in the leaf offset test comes from.
std::vector<uint8_t> InfoHeader(uint8_t width) {
  formats::BitOStream out;
  formats::CodeWriter(&out).MbUnsigned(0).MbUnsigned(0).U8(width);
  return out.Bytes();
}

TEST_F(PoiSearchSectionsTest, LeafOffsetsMarkerAndRanges) {
  formats::PoiSearchModel model;
  // Width 12: marker 4095. Leaves 10 and 11 have no records, leaf 12 has.
  const std::vector<uint32_t> info = {0, 0, 0, 0, 0, 0, 0, 0, 0, 700, 4095, 4095, 900, 4094, 4095};
  // The array is indexed by leaf id, so its 15 entries cover leaves 0 to 14. Offsets count bits
  // and are only compared, never followed, which is why 4094 can stand in a section of 24 bits.
  pois::File* file = OpenModel(model, {{"search/poi_info", InfoHeader(12)},
                                       {"search/poi_info.loi", Entries(12, info)},
                                       {"search/poi_compressed_info", InfoHeader(0)},
                                       {"search/poi_offline_media", InfoHeader(0)}});
  ASSERT_NE(nullptr, file);
  PoiSearchArrayLoiFiles arrays;
  ASSERT_EQ(kErrNone, arrays.Construct(file));
  // The marker is the largest value the width can hold, here 2^12 - 1.
  EXPECT_EQ(4095u, arrays.GetInfoMarker());
  const struct {
    uint32_t leaf;
    int32_t start, end;
  } cases[] = {
      {9, 700, 900},     // leaf 9 ends at leaf 12's start
      {10, -1, -1},      // the marker
      {13, 4094, 3 * 8},  // one below the marker is an offset; nothing follows: the section's end
      {14, -1, -1},
      {15, -1, -1},      // past the array
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.leaf);
    // Zero is not an expected answer in any row, so a call that leaves its outputs untouched fails
    // the row.
    int32_t start = 0;
    int32_t end = 0;
    ASSERT_EQ(kErrNone, arrays.GetPoiInfoLeafOffset(row.leaf, &start, &end));
    EXPECT_EQ(row.start, start);
    EXPECT_EQ(row.end, end);
    // The overload without an end must agree on the start, including -1 for leaves without
    // records.
    ASSERT_EQ(kErrNone, arrays.GetPoiInfoLeafOffset(row.leaf, &start));
    EXPECT_EQ(row.start, start);
  }
  // Width 0 details and media arrays: -1 for every leaf.
  for (uint32_t leaf : {0u, 9u, 100u}) {
    int32_t start = 0;
    EXPECT_EQ(kErrNone, arrays.GetPoiCompressedInfoLeafOffset(leaf, &start));
    EXPECT_EQ(-1, start);
    start = 0;
    EXPECT_EQ(kErrNone, arrays.GetPoiOfflineMediaLeafOffset(leaf, &start));
    EXPECT_EQ(-1, start);
  }
  // Id 0x3FFFFF is refused with an error, unlike leaf 15, which is merely past the array and
  // answers -1 with kErrNone. The refusal holds for the width 0 arrays too, though they answer -1
  // for ordinary leaves.
  int32_t start = 0;
  int32_t end = 0;
  EXPECT_EQ(kErrInvalidLeafId, arrays.GetPoiInfoLeafOffset(0x3FFFFF, &start));
  EXPECT_EQ(kErrInvalidLeafId, arrays.GetPoiInfoLeafOffset(0x3FFFFF, &start, &end));
  EXPECT_EQ(kErrInvalidLeafId, arrays.GetPoiCompressedInfoLeafOffset(0x3FFFFF, &start));
  EXPECT_EQ(kErrInvalidLeafId, arrays.GetPoiOfflineMediaLeafOffset(0x3FFFFF, &start));
  file->Release();
}

TEST_F(PoiSearchSectionsTest, WordOffsetsUpToTheCount) {
  formats::PoiSearchModel model;
  model.name_words = {"bar", "cafe"};
  model.address_words = {"main", "rue", "street"};
  pois::File* file = OpenModel(model);
  ASSERT_NE(nullptr, file);
  PoiSearchArrayLoiFiles arrays;
  ASSERT_EQ(kErrNone, arrays.Construct(file));
  int32_t previous = -1;
  // Two name words give three valid offsets: index 2, the count itself, is accepted and lies
  // beyond the start of the last word. Starting from -1 also requires the first offset to be zero
  // or more.
  for (uint32_t word = 0; word <= 2; ++word) {
    int32_t offset = -2;
    ASSERT_EQ(kErrNone, arrays.GetPoiNameWordOffset(word, &offset));
    EXPECT_GT(offset, previous);
    previous = offset;
  }
  int32_t offset = 5;
  EXPECT_EQ(kErrNotFound, arrays.GetPoiNameWordOffset(3, &offset));
  // A failed lookup overwrites the output with -1 instead of keeping the 5.
  EXPECT_EQ(-1, offset);
  // Names and addresses have separate limits: index 3 fails for the two name words but is the
  // accepted count for the three address words.
  EXPECT_EQ(kErrNone, arrays.GetPoiAddressWordOffset(3, &offset));
  EXPECT_EQ(kErrNotFound, arrays.GetPoiAddressWordOffset(4, &offset));
  file->Release();
}

TEST_F(PoiSearchSectionsTest, BothDictionariesSpellAndFindWords) {
  formats::PoiSearchModel model;
  model.name_words = {"bar", "caf\xc3\xa9", "cafeteria", "pizza"};
  model.word_leaves[1] = {3, 9, 700};
  model.address_words = {"avinguda", "carrer"};
  // The same words, ids and prefix range must come back whichever of these values the dictionary
  // carries.
  for (uint32_t v1 : {0u, 1u, 2u}) {
    SCOPED_TRACE(v1);
    model.dictionary_values[0] = v1;
    pois::File* file = OpenModel(model);
    ASSERT_NE(nullptr, file);
    PoiSearchArrayLoiFiles arrays;
    ASSERT_EQ(kErrNone, arrays.Construct(file));
    PoiDictionaryReader names;
    // Both readers take the offset arrays, so those must be constructed first.
    ASSERT_EQ(kErrNone, names.Construct(file, &arrays));
    PoiAddressDictionaryReader addresses;
    ASSERT_EQ(kErrNone, addresses.Construct(file, &arrays));
    EXPECT_EQ(4u, names.GetWordCount());
    AbstractWordDictionaryReader::String word;
    // Word ids are zero-based positions in the model's list. The accented word keeps id 1 ahead of
    // "cafeteria", although its byte 0xC3 is greater than 'e'.
    ASSERT_EQ(kErrNone, names.GetWord(1, &word));
    EXPECT_STREQ("caf\xc3\xa9", word.GetText());
    ASSERT_EQ(kErrNone, addresses.GetWord(1, &word));
    EXPECT_STREQ("carrer", word.GetText());
    int32_t first = -1;
    int32_t last = -1;
    bool found = false;
    // The range is inclusive at both ends: "caf" begins words 1 and 2, while "bar" (0) and "pizza"
    // (3) stay outside. A first and last id can describe the matches only because they are
    // adjacent.
    ASSERT_EQ(kErrNone, names.GetTokenRange(AbstractWordDictionaryReader::String("caf"), false, &first, &last, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, last);
    file->Release();
  }
}

TEST_F(PoiSearchSectionsTest, WidthAboveThirtyTwoIsBadStream) {
  formats::PoiSearchModel model;
  // Only this header is replaced, and one bad width is enough to fail Construct itself, before any
  // offset is asked for.
  pois::File* file = OpenModel(model, {{"search/poi_compressed_info", InfoHeader(33)}});
  ASSERT_NE(nullptr, file);
  PoiSearchArrayLoiFiles arrays;
  EXPECT_EQ(kErrBadStream, arrays.Construct(file));
  file->Release();
}

TEST_F(PoiSearchSectionsTest, CategoriesAndHierarchyChanges) {
  formats::PoiSearchModel model;
  model.categories = {{7, 0}, {200, 3}, {0, 1}};
  pois::File* file = OpenModel(model);
  ASSERT_NE(nullptr, file);
  PoiCategoriesInfoReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(file));
  PoiCategoriesInfoReader::CategoryList categories;
  ASSERT_EQ(kErrNone, categories.Construct());
  ASSERT_EQ(kErrNone, reader.GetAvaiableCategories(&categories));
  std::vector<std::vector<uint32_t>> got;
  for (const auto& entry : categories) got.push_back({entry.first, entry.second.first, entry.second.second});
  // Category ids are positions counted from 1, followed by the model's two values. The third
  // category is listed even though its first value is 0.
  EXPECT_EQ((std::vector<std::vector<uint32_t>>{{1, 7, 0}, {2, 200, 3}, {3, 0, 1}}), got);
  PoiCategoriesInfoReader::ChangeList changes;
  ASSERT_EQ(kErrNone, changes.Construct());
  // A product without changes is not an error: the call succeeds and the list stays empty.
  ASSERT_EQ(kErrNone, reader.GetCategoryHierarchyChanges(true, &changes));
  EXPECT_EQ(0u, changes.Count());
  file->Release();

  model.category_changes = {{5, 2, 0x5A}, {9, 0, 0x03}};
  file = OpenModel(model);
  ASSERT_NE(nullptr, file);
  PoiCategoriesInfoReader second;
  ASSERT_EQ(kErrNone, second.Construct(file));
  // With false the call succeeds but reports none of the two changes the product now holds; the
  // same reader lists both when given true.
  ASSERT_EQ(kErrNone, second.GetCategoryHierarchyChanges(false, &changes));
  EXPECT_EQ(0u, changes.Count());
  ASSERT_EQ(kErrNone, second.GetCategoryHierarchyChanges(true, &changes));
  ASSERT_EQ(2u, changes.Count());
  EXPECT_EQ(5u, changes.First()->element.first);
  // The first field is the change's second value and the last is the low four bits of its third:
  // 0x5A gives 10 and 0x03 gives 3. The two middle fields are 1 in both, whether the high four
  // bits are 5 or 0.
  EXPECT_EQ((CategoryInfo{2, 1, 1, 10}), changes.First()->element.second);
  EXPECT_EQ((CategoryInfo{0, 1, 1, 3}), changes.Last()->element.second);
  file->Release();
}

// Copies the list into a vector so that an expectation compares contents and order at once.
std::vector<uint64_t> Ids(const PoiVicinityReader::PoiIdList& list) {
  std::vector<uint64_t> ids;
  for (uint64_t id : list) ids.push_back(id);
  return ids;
}

TEST_F(PoiSearchSectionsTest, VicinityListsByArea) {
  formats::PoiSearchModel model;
  model.has_vicinity = true;
  model.vicinity_width = 12;
  model.first_area = 20;
  // The first number of each pair is a step from the previous leaf id, the second the POI's index
  // in its leaf. Steps 5, 0, 2 give leaves 5, 5, 7. Each area starts again from zero, so area 23
  // yields leaf 1, not 8.
  model.vicinity[20] = {{5, 1}, {0, 4}, {2, 0}};
  model.vicinity[23] = {{1, 9}};
  pois::File* file = OpenModel(model);
  ASSERT_NE(nullptr, file);
  PoiVicinityReader reader;
  ASSERT_EQ(kErrNone, reader.Construct(file));
  PoiVicinityReader::PoiIdList list;
  ASSERT_EQ(kErrNone, list.Construct());
  ASSERT_EQ(kErrNone, reader.GetVicinityPois(20, &list));
  EXPECT_EQ((std::vector<uint64_t>{MakePoiId(7, 5, 1), MakePoiId(7, 5, 4), MakePoiId(7, 7, 0)}), Ids(list));
  list.Clear();
  // Areas one below the first and one above the last answer the marker.
  for (uint32_t area : {19u, 24u, 21u}) {
    uint32_t offset = 0;
    ASSERT_EQ(kErrNone, reader.AreaVicinityPoisOffset(area, &offset));
    EXPECT_EQ(4095u, offset) << area;
    bool has = true;
    ASSERT_EQ(kErrNone, reader.AreaHaveVicinityPois(area, &has));
    EXPECT_FALSE(has);
  }
  bool has = false;
  // The range form is true if some area in it has a list: 21 has none, but 23 does.
  ASSERT_EQ(kErrNone, reader.AreaHaveVicinityPois(21, 0xFFFFFFFFu, &has));
  EXPECT_TRUE(has);
  // A range walks only its overlap with the covered areas, and ends.
  ASSERT_EQ(kErrNone, reader.GetVicinityPois(0, 0xFFFFFFFFu, &list));
  EXPECT_EQ((std::vector<uint64_t>{MakePoiId(7, 5, 1), MakePoiId(7, 5, 4), MakePoiId(7, 7, 0), MakePoiId(7, 1, 9)}),
            Ids(list));
  file->Release();

  // A product without vicinity data still constructs a reader, which then answers every area as
  // empty.
  formats::PoiSearchModel none;
  file = OpenModel(none);
  ASSERT_NE(nullptr, file);
  PoiVicinityReader empty;
  ASSERT_EQ(kErrNone, empty.Construct(file));
  list.Clear();
  ASSERT_EQ(kErrNone, empty.GetVicinityPois(0, 0xFFFFFFFFu, &list));
  EXPECT_EQ(0u, list.Count());
  // The flag is still true from the range query above, so the call has to write false itself.
  ASSERT_EQ(kErrNone, empty.AreaHaveVicinityPois(0, &has));
  EXPECT_FALSE(has);
  file->Release();
}

}  // namespace
}  // namespace map
}  // namespace libqeld
