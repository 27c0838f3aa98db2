// POI names and address parts: name choice by language, abbreviation and
// search words; address parts from road map ids and from POI address words.
#include "libqeld/map/poi_names_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "tests/libqeld/map/search/poi_fixture.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace {

using formats::SearchContentBuilder;

// Name words 0 bar, 1 casa, 2 del, 3 pi; address words 0 12b, 1 ad700,
// 2 avinguda, 3 carlemany, 4 escaldes.
enum NameWord : uint32_t { kBar, kCasa, kDel, kPi };
// Both enums are indexes into the word lists that Model() fills, so an enumerator and its word
// must move together. Both lists are in ascending order.
enum AddressWord : uint32_t { k12b, kAd700, kAvinguda, kCarlemany, kEscaldes };

class PoiNamesReaderTest : public testing::PoiFixture {
 protected:
  // The reader was constructed with arrays_, so it goes first of the two. The base fixture,
  // through which the POI file and the road map were opened, is torn down last.
  void TearDown() override {
    delete ranges_;
    delete reader_;
    delete arrays_;
    testing::PoiFixture::TearDown();
  }
  // Takes the finished model: records added to it afterwards do not reach the reader. The road map
  // is opened first because the reader is constructed from its map and its name, hierarchy and
  // postal code readers. An ASSERT here leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE.
  void Open(const formats::PoiSearchModel& model) {
    ASSERT_NO_FATAL_FAILURE(OpenRoadMap());
    pois::File* pois = OpenPois(model, {});
    ASSERT_NE(nullptr, pois);
    arrays_ = new PoiSearchArrayLoiFiles();
    ASSERT_EQ(kErrNone, arrays_->Construct(pois));
    reader_ = new PoiNamesReader();
    ASSERT_EQ(kErrNone, reader_->Construct(pois, arrays_, map_, searcher_->names(), searcher_->hierarchy(),
                                           searcher_->postalcodes()));
  }
  // Sets up what the records of leaf 3 share: one area list with the town, and tables 1 to 3 with
  // a single entry each, so that index 0 is the valid one. The tests add their own records before
  // Open().
  formats::PoiSearchModel Model() {
    formats::PoiSearchModel model;
    model.name_words = {"bar", "casa", "del", "pi"};
    model.address_words = {"12b", "ad700", "avinguda", "carlemany", "escaldes"};
    formats::PoiInfoLeafModel& leaf = model.info[3];
    leaf.area_lists = {{content_.AreaId(canillo_)}};
    for (int t = 1; t < 4; ++t) leaf.has_table[t] = true;
    leaf.tables[1] = {street_};
    leaf.tables[2] = {1};
    leaf.tables[3] = {0};
    return model;
  }
  // Looks the text up in the reader's own dictionary, so Open() must have run. The list belongs to
  // the fixture and the next call deletes it, so a result may be used only until then.
  search::WordRangeList* Ranges(const char* text) {
    delete ranges_;
    ranges_ = new search::WordRangeList();
    EXPECT_EQ(kErrNone, ranges_->Construct());
    bool all = false;
    EXPECT_EQ(kErrNone, reader_->dictionary()->GetRangesForText(PoiNamesReader::String(text), false, ranges_, &all));
    return ranges_;
  }

  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  PoiNamesReader* reader_ = nullptr;
  search::WordRangeList* ranges_ = nullptr;
};

TEST_F(PoiNamesReaderTest, NameChoice) {
  formats::PoiSearchModel model = Model();
  formats::PoiInfoModel record;
  // Bit 0x1 goes with a record that has names. The leaf takes a copy at each push_back, so the
  // same record serves again with other names and keeps this flag.
  record.flags = 0x1;
  // 0: a full name in language 2 and an abbreviation in language 1.
  record.names = {{4, 1, {kBar}}, {0, 2, {kCasa, kPi}}};
  model.info[3].records.push_back(record);
  // 1: a single abbreviation in a language the map does not list.
  record.names = {{4, 9, {kBar, kDel, kPi}}};
  model.info[3].records.push_back(record);
  // 2: only abbreviations, none in a default language.
  record.names = {{4, 5, {kBar}}, {4, 6, {kPi}}};
  model.info[3].records.push_back(record);
  // 3: only abbreviations, one in default language 2.
  record.names = {{4, 5, {kBar}}, {4, 2, {kPi}}};
  model.info[3].records.push_back(record);
  ASSERT_NO_FATAL_FAILURE(Open(model));

  // Row 0 shows that a full name beats an abbreviation standing before it, and row 1 that a lone
  // name is taken whatever its language. In row 2 nothing is chosen, which shows as empty text and
  // language 0xFFFF. The rank does not tell: it is 0xFF in row 0 as well.
  const struct {
    uint32_t index;
    const char* text;
    uint16_t language;
    uint8_t rank;
  } cases[] = {
      {0, "casa pi", 2, 0xFF},
      {1, "bar del pi", 9, 0xFF},
      {2, "", 0xFFFF, 0xFF},
      {3, "pi", 2, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.index);
    ASSERT_EQ(kErrNone, reader_->GotoPoi(MakePoiId(7, 3, row.index)));
    // A new name for each row, so that text left from the row before cannot pass for a result.
    PoiName name;
    ASSERT_EQ(kErrNone, reader_->SelectPoiName(&name));
    EXPECT_STREQ(row.text, name.text.GetText());
    EXPECT_EQ(row.language, name.language);
    EXPECT_EQ(row.rank, name.rank);
  }
  PoiNamesReader::NameList names;
  ASSERT_EQ(kErrNone, names.Construct());
  // The same POI as MakePoiId(7, 3, 0), addressed by leaf and index. It stays the current one for
  // the three searches by words below.
  ASSERT_EQ(kErrNone, reader_->GotoPoi(3, 0));
  ASSERT_EQ(kErrNone, reader_->GetPoiNames(&names));
  // The list keeps both names in record order, with the abbreviation that SelectPoiName passed
  // over.
  ASSERT_EQ(2u, names.Count());
  EXPECT_STREQ("bar", names.First()->element.text.GetText());
  EXPECT_EQ(4u, names.First()->element.flags);
  EXPECT_EQ(15, names.Last()->element.rank);

  // Search words: only names holding every word; text order ranks lower.
  PoiName name;
  // Of the two names only "casa pi" holds both words; "bar" holds neither.
  ASSERT_EQ(kErrNone, reader_->SelectPoiNameForText(&name, *Ranges("casa pi")));
  EXPECT_STREQ("casa pi", name.text.GetText());
  EXPECT_EQ(0xFC, name.rank);
  ASSERT_EQ(kErrNone, reader_->SelectPoiNameForText(&name, *Ranges("pi casa")));
  // The same name matches with its words the other way round, but ranks 254 instead of 252.
  EXPECT_EQ(0xFE, name.rank);
  // "ba" is enough to reach "bar", since the ranges cover words that begin with the text. Here the
  // abbreviation is given, although the POI has a full name in language 2.
  ASSERT_EQ(kErrNone, reader_->SelectPoiNameForLanguage(&name, 1, *Ranges("ba")));
  EXPECT_STREQ("bar", name.text.GetText());
  EXPECT_EQ(1, name.language);
  // A single name lacking a search word gives nothing.
  ASSERT_EQ(kErrNone, reader_->GotoPoi(3, 1));
  // The name still holds "bar" in language 1 from the call before, so the empty text shows that
  // the call resets it. Without search words this POI's only name would be chosen, as in row 1
  // above.
  ASSERT_EQ(kErrNone, reader_->SelectPoiNameForText(&name, *Ranges("casa")));
  EXPECT_TRUE(name.text.IsEmpty());
  EXPECT_EQ(0xFFFF, name.language);
}

TEST_F(PoiNamesReaderTest, AddressPartsFromIdsAndFromWords) {
  formats::PoiSearchModel model = Model();
  formats::PoiInfoModel by_ids;
  // These bits go with ids and offsets into the leaf's tables and the road map. The bits 0x20 to
  // 0x100 of the next record go with parts spelled in address words.
  by_ids.address_flags = 0x1 | 0x4 | 0x8 | 0x10;
  by_ids.streets = {{0, 0}};
  by_ids.postal_offset = 0;
  by_ids.house_offset = 0;
  model.info[3].records.push_back(by_ids);
  formats::PoiInfoModel by_words;
  by_words.address_flags = 0x20 | 0x40 | 0x80 | 0x100;
  by_words.city_names = {{1, {kEscaldes}}};
  by_words.street_names = {{3, {kAvinguda, kCarlemany}}};
  by_words.postal_words = {kAd700};
  by_words.house_words = {k12b};
  model.info[3].records.push_back(by_words);
  // A record with no address bits at all, for the last block of the test.
  model.info[3].records.push_back(formats::PoiInfoModel());
  ASSERT_NO_FATAL_FAILURE(Open(model));

  StreetName street;
  AreaSettlementName city;
  PoiNamesReader::String postal;
  PoiNamesReader::String house;
  // The test kit's road map keeps its words folded.
  ASSERT_EQ(kErrNone, reader_->GotoPoi(3, 0));
  // With 0xFFFF as the language the name is given whatever language it is in: the same call
  // returns the second POI's street, which is in language 3.
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressStreetName(0xFFFF, &street));
  EXPECT_STREQ("carrer major", street.text.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressCityName(0xFFFF, &city));
  EXPECT_STREQ("canillo", city.text.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressCountryName(0xFFFF, &city));
  EXPECT_STREQ("andorra", city.text.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressPostalcode(&postal));
  // A postal code from the road map comes in upper case, while one spelled from POI words reads as
  // its dictionary has it, "ad700".
  EXPECT_STREQ("AD100", postal.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressHouseNumber(&house));
  EXPECT_STREQ("0", house.GetText());
  uint32_t area = 0;
  ASSERT_EQ(kErrNone, reader_->GetPoiAreaId(&area));
  EXPECT_EQ(content_.AreaId(canillo_), area);

  ASSERT_EQ(kErrNone, reader_->GotoPoi(3, 1));
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressStreetName(0xFFFF, &street));
  EXPECT_STREQ("avinguda carlemany", street.text.GetText());
  EXPECT_EQ(3, street.language);
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressCityName(0xFFFF, &city));
  EXPECT_STREQ("escaldes", city.text.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressPostalcode(&postal));
  EXPECT_STREQ("ad700", postal.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressHouseNumber(&house));
  EXPECT_STREQ("12b", house.GetText());

  // Without address data: the street resets, the rest stays as it was.
  ASSERT_EQ(kErrNone, reader_->GotoPoi(3, 2));
  // The calls return kErrNone although there is nothing to read, so the code does not tell whether
  // a part exists. A caller that reuses its city or postal code must clear it first.
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressStreetName(0xFFFF, &street));
  EXPECT_TRUE(street.text.IsEmpty());
  EXPECT_EQ(0xFFFF, street.language);
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressCityName(0xFFFF, &city));
  EXPECT_STREQ("escaldes", city.text.GetText());
  ASSERT_EQ(kErrNone, reader_->GetPoiAddressPostalcode(&postal));
  EXPECT_STREQ("ad700", postal.GetText());
}

TEST_F(PoiNamesReaderTest, ConstructNeedsTheRoadMapReaders) {
  PoiNamesReader reader;
  // Construct refuses null arguments with a code. The reader is then destroyed without ever having
  // been constructed, which its destructor has to allow.
  EXPECT_EQ(kErrArgument, reader.Construct(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace map
}  // namespace libqeld
