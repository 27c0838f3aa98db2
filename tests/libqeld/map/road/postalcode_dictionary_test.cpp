// The postal code dictionary over sections the test kit writes: texts
// found whatever their separators, area lists, area-filtered look-ups and
// damaged lists.
#include "libqeld/map/postalcode_dictionary_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "libqeld/map/search_arrays.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/postal_dictionary_writer.h"

namespace libqeld {
namespace map {
namespace {

using String = libutils::VornString<>;
using formats::PostalDictionaryWriter;

class PostalcodeDictionaryTest : public testing::RoadMapFixture {
 protected:
  // Writes the sections into a new map, opens it and builds the reader on top. A map that fails to
  // open gives false and leaves arrays_ and reader_ null, which TearDown can handle.
  bool Open(PostalDictionaryWriter* postal) {
    formats::RoadMapBuilder builder("postal");
    postal->Apply(&builder);
    map_ = OpenMap(builder);
    if (map_ == nullptr) return false;
    arrays_ = std::make_unique<SearchArrayFiles>();
    reader_ = std::make_unique<PostalcodeDictionaryReader>();
    // A failure here is recorded without leaving the function, so the reader is still constructed
    // and its own result goes back to the caller.
    EXPECT_EQ(kErrNone, arrays_->Construct(map_));
    return reader_->Construct(map_, arrays_.get()) == kErrNone;
  }
  // The reader was given raw pointers to the arrays and the map, so it goes first, then the
  // arrays, and only then is the map released.
  void TearDown() override {
    reader_.reset();
    arrays_.reset();
    if (map_ != nullptr) map_->Release();
    testing::RoadMapFixture::TearDown();
  }
  static std::vector<uint32_t> Vector(const container::List<uint32_t>& list) {
    std::vector<uint32_t> out;
    for (uint32_t id : list) out.push_back(id);
    return out;
  }

  MapFile* map_ = nullptr;
  std::unique_ptr<SearchArrayFiles> arrays_;
  std::unique_ptr<PostalcodeDictionaryReader> reader_;
};

// Six codes, each with its first and second area list: "7070" has 7 in the first and 8 in the
// second, "1013" has only 9, in the second, and "3000" has none. The expectations of the tests
// rest on these numbers.
PostalDictionaryWriter Codes() {
  PostalDictionaryWriter postal;
  postal.codes = {{"10-12", {7}, {}, {}},        {"2000", {3, 40, 41}, {8}, {}}, {"3000", {}, {}, {}},
                  {"7070", {7}, {8}, {}},        {"1013", {}, {9}, {}},         {"A-1090", {12}, {}, {}}};
  return postal;
}

TEST_F(PostalcodeDictionaryTest, CodesFoundWhateverTheirSeparators) {
  PostalDictionaryWriter postal = Codes();
  ASSERT_TRUE(Open(&postal));
  const uint32_t code = postal.Id("10-12");
  const struct {
    const char* text;
    bool whole;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"10 12", true, {code}},   {"1012", true, {code}},   {"10-12", true, {code}},
      {"10", false, {code, postal.Id("1013")}},            {"10", true, {}},
      {"a1090", true, {postal.Id("A-1090")}},              {"99", false, {}},
  };
  // With `whole` set the full code must match, so "10" finds nothing; without it "10" is a prefix
  // of both "10-12" and "1013". "a1090" shows that case is ignored along with the separator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t first = -1, last = -1;
    bool found = false;
    ASSERT_EQ(kErrNone, reader_->GetTokenRange(String(c.text), c.whole, &first, &last, &found));
    std::vector<uint32_t> ids;
    // The range includes both ends, so the two codes under "10" must have neighbouring ids.
    // Without a match the range is not looked at and ids stays empty.
    for (int32_t id = first; found && id <= last; ++id) ids.push_back(static_cast<uint32_t>(id));
    EXPECT_EQ(c.ids, ids);
    // Starts at 7 so that the rows without a match show that a 0 is really written.
    uint32_t count = 7;
    ASSERT_EQ(kErrNone, reader_->GetPostalcodeStatistic(String(c.text), c.whole, &count));
    EXPECT_EQ(c.ids.size(), count);
  }
  // The word comes back in its stored spelling, hyphen included, although the look-up ignores it.
  String text;
  ASSERT_EQ(kErrNone, reader_->GetWord(code, &text));
  EXPECT_STREQ("10-12", text.GetText());
}

TEST_F(PostalcodeDictionaryTest, AreaListsAndAreaFilter) {
  PostalDictionaryWriter postal = Codes();
  ASSERT_TRUE(Open(&postal));
  container::List<uint32_t> first, second;
  ASSERT_EQ(kErrNone, first.Construct());
  ASSERT_EQ(kErrNone, second.Construct());
  ASSERT_EQ(kErrNone, reader_->GetPostalAreasForPostalcode(postal.Id("2000"), &first, &second));
  EXPECT_EQ((std::vector<uint32_t>{3, 40, 41}), Vector(first));
  EXPECT_EQ(std::vector<uint32_t>{8}, Vector(second));
  // Flags 0: both lists as they were.
  ASSERT_EQ(kErrNone, reader_->GetPostalAreasForPostalcode(postal.Id("3000"), &first, &second));
  EXPECT_EQ(3u, first.Count());
  EXPECT_EQ(1u, second.Count());
  // The dictionary holds six codes, and the ids just outside them, 0 and 7, are both refused.
  EXPECT_EQ(kErrNotFound, reader_->GetPostalAreasForPostalcode(0, &first, &second));
  EXPECT_EQ(kErrNotFound, reader_->GetPostalAreasForPostalcode(7, &first, &second));

  container::List<uint32_t> ids;
  ASSERT_EQ(kErrNone, ids.Construct());
  bool found = false;
  // Areas 5..9: "7070" has one in each list and is listed twice.
  ASSERT_EQ(kErrNone, reader_->GetPostalcodeRangeAreaIdFiltred(String("7070"), 9, 5, true, &ids, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ((std::vector<uint32_t>{postal.Id("7070"), postal.Id("7070")}), Vector(ids));
  // The bounds go in with the higher one first and both count: "10-12" gets in by area 7, "1013"
  // by area 9, the upper bound itself. The two ids of the call before are gone, so the list is
  // replaced and not extended.
  ASSERT_EQ(kErrNone, reader_->GetPostalcodeRangeAreaIdFiltred(String("10"), 9, 5, false, &ids, &found));
  EXPECT_EQ((std::vector<uint32_t>{postal.Id("10-12"), postal.Id("1013")}), Vector(ids));
  // No code under "10" has area 1 or 2, so the list is emptied, yet found stays true: it tells
  // whether the text matched, not whether the filter let anything through.
  ASSERT_EQ(kErrNone, reader_->GetPostalcodeRangeAreaIdFiltred(String("10"), 2, 1, false, &ids, &found));
  EXPECT_TRUE(found);
  EXPECT_TRUE(ids.IsEmpty());
  ASSERT_EQ(kErrNone, reader_->GetPostalcodeRangeAreaIdFiltred(String("55"), 99, 0, false, &ids, &found));
  EXPECT_FALSE(found);
}

TEST_F(PostalcodeDictionaryTest, AnEmptyAreaListIsRefused) {
  PostalDictionaryWriter postal = Codes();
  // Must be set before Open, which writes the sections. The entry is "10-12", whose first list
  // really holds area 7. Opening still succeeds; the zero length is met only when the list is
  // read.
  postal.codes[0].stored_first_length = 0;
  ASSERT_TRUE(Open(&postal));
  container::List<uint32_t> first, second;
  ASSERT_EQ(kErrNone, first.Construct());
  ASSERT_EQ(kErrNone, second.Construct());
  EXPECT_EQ(kErrBadStream, reader_->GetPostalAreasForPostalcode(postal.Id("10-12"), &first, &second));
}

}  // namespace
}  // namespace map
}  // namespace libqeld
