// POI details: text lists, language texts, media with references, against
// sections written by the test kit, and the header maxima as limits.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "libqeld/map/poi_details_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/file.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"

namespace libqeld {
namespace map {
namespace {

// Writes a small product from a model of POI details, reads it back through the details reader and
// compares every list, text and media entry with what went in. A test fills the model and calls
// OpenModel, which opens the product and builds the search arrays, the reader and one reusable
// record in that order, since each step takes the one before. From there a leaf is chosen with
// Prepare, and records come either from GoToPoiIndex or from Begin followed by Next. The same
// record object receives one POI after another, so leftovers of the previous POI would show up in
// the expectations.
class PoiDetailsReaderTest : public testing::ContentFixture {
 protected:
  // Frees in the reverse order of OpenModel: the reader was constructed on the arrays and the
  // file, so it goes before them. A test that failed halfway leaves some pointers null, which
  // delete accepts, while the release of the file needs its own check.
  void TearDown() override {
    delete record_;
    delete reader_;
    delete arrays_;
    if (file_ != nullptr) file_->Release();
    ContentFixture::TearDown();
  }
  // `entries`: bytes replacing what the model writes, by entry name.
  void OpenModel(const formats::PoiSearchModel& model,
                 const std::map<std::string, std::vector<uint8_t>>& entries = {}) {
    // The ASSERT lines below leave just this helper, not the test that called it, so callers wrap
    // the call in ASSERT_NO_FATAL_FAILURE to stop before using null members.
    formats::PoiProductBuilder builder(1024, 1024, 0, 0, 1, 1);
    builder.Leaf(0, 0, "", 1, 0x0002, {0, 0, 0});
    model.Apply(&builder);
    // Runs after Apply so that the given bytes win over the entry the model has just written under
    // the same name.
    for (const auto& entry : entries) builder.Entry(entry.first, entry.second);
    product_ = builder.Product("pois");
    file_ = dynamic_cast<pois::File*>(CreateOk(Write(product_), 7));
    ASSERT_NE(nullptr, file_);
    arrays_ = new PoiSearchArrayLoiFiles();
    ASSERT_EQ(kErrNone, arrays_->Construct(file_));
    reader_ = new PoiDetailsReader();
    ASSERT_EQ(kErrNone, reader_->Construct(file_, arrays_));
    record_ = new PoiDetails();
    ASSERT_EQ(kErrNone, reader_->PoiDetailsConstruct(record_));
  }
  // Copies the texts of one list into strings so that a whole list can be compared in one
  // expectation, order included. The index counts from 0.
  std::vector<std::string> List(int list) const {
    std::vector<std::string> texts;
    for (const auto& text : record_->lists[list]) texts.push_back(text.GetText());
    return texts;
  }

  // Kept after the open because the media test builds the product's bytes once more to look up
  // blobs by their file offset. OpenModel replaces this initial value.
  formats::ProductBuilder product_{"pois", "poi"};
  pois::File* file_ = nullptr;
  PoiSearchArrayLoiFiles* arrays_ = nullptr;
  PoiDetailsReader* reader_ = nullptr;
  PoiDetails* record_ = nullptr;
};

TEST_F(PoiDetailsReaderTest, TextsLanguagesAndMediaOfTheModel) {
  formats::PoiSearchModel model;
  std::vector<formats::PoiDetailsModel>& leaf = model.details[4];
  formats::PoiDetailsModel first;
  // The note at the end of the line counts lists from 1, the arrays from 0: its list 1 is
  // lists[0], with two texts, and its list 2 is lists[1], with one.
  first.flag_words = {0x80000006u, 0x2u};  // list 1 twice, list 2 once
  first.lists[0] = {"http://a.example", "http://b.example"};
  first.lists[1] = {"info@a.example"};
  leaf.push_back(first);
  formats::PoiDetailsModel second;
  second.lists[2] = {"+376 800 000"};
  second.lists[3] = {"+376 1"};
  second.lists[4] = {"fifth"};
  second.lists[5] = {"sixth"};
  second.language_texts = {{1, "Bon dia"}, {2, "Good day"}, {27, "Bonjour"}};
  // No expectation looks for this text; the lists, language texts and media of the same record
  // must still come out right with it present.
  second.skipped = {"dropped"};
  formats::PoiMediaModel picture;
  picture.type = 2;
  picture.value = 77;
  picture.has_name = true;
  picture.name = "front.jpg";
  picture.blob = {1, 2, 3, 4, 5};
  formats::PoiMediaModel referenced;
  // An index into model.shared_media, where entry 0 is the logo.png descriptor set up below. The
  // second media entry must therefore read as type 7 and value 1234.
  referenced.reference = 0;
  formats::PoiMediaModel after;
  after.type = 3;
  after.blob = {9};
  second.media = {picture, referenced, after};
  leaf.push_back(second);
  formats::PoiMediaModel shared;
  shared.type = 7;
  shared.value = 1234;
  shared.has_name = true;
  shared.name = "logo.png";
  shared.blob = {0xAA, 0xBB};
  model.shared_media = {shared};
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));

  ASSERT_EQ(kErrNone, reader_->Prepare(4));
  ASSERT_EQ(kErrNone, reader_->GoToPoiIndex(0, record_));
  EXPECT_EQ((std::vector<std::string>{"http://a.example", "http://b.example"}), List(0));
  EXPECT_EQ((std::vector<std::string>{"info@a.example"}), List(1));
  EXPECT_EQ(0u, record_->media.Count());

  ASSERT_EQ(kErrNone, reader_->GoToPoiIndex(1, record_));
  // The record still held two texts in this list from POI 0, so a count of zero shows that reading
  // a POI empties what it does not fill.
  EXPECT_EQ(0u, record_->lists[0].Count());
  EXPECT_EQ((std::vector<std::string>{"+376 800 000"}), List(2));
  EXPECT_EQ((std::vector<std::string>{"+376 1"}), List(3));
  EXPECT_EQ((std::vector<std::string>{"fifth"}), List(4));
  EXPECT_EQ((std::vector<std::string>{"sixth"}), List(5));
  ASSERT_EQ(3u, record_->languageTexts.Count());
  EXPECT_STREQ("Good day", record_->languageTexts.First()->next->element.text.GetText());
  EXPECT_EQ(27, record_->languageTexts.Last()->element.language);

  // Media: the referenced entry takes the shared descriptor's fields, and
  // the entry after the reference is read right behind it.
  ASSERT_EQ(3u, record_->media.Count());
  // A media entry carries no blob, just fileOffset and size. The product is built again in memory
  // and the blob cut out of it, which also proves that the offset counts from the start of the
  // whole product and not of its section.
  const std::vector<uint8_t> bytes = product_.Build();
  const auto blob_at = [&](const PoiMediaEntry& entry) {
    return std::vector<uint8_t>(bytes.begin() + entry.fileOffset, bytes.begin() + entry.fileOffset + entry.size);
  };
  const PoiMediaEntry& one = record_->media.First()->element;
  EXPECT_EQ(2, one.type);
  EXPECT_EQ(77u, one.value);
  EXPECT_STREQ("front.jpg", one.name.GetText());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), blob_at(one));
  const PoiMediaEntry& two = record_->media.First()->next->element;
  EXPECT_EQ(7, two.type);
  EXPECT_EQ(1234u, two.value);
  EXPECT_STREQ("logo.png", two.name.GetText());
  EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB}), blob_at(two));
  const PoiMediaEntry& three = record_->media.Last()->element;
  EXPECT_EQ(3, three.type);
  // The entry sets no name, so neither front.jpg nor logo.png from the entries before it may
  // linger here.
  EXPECT_TRUE(three.name.IsEmpty());
  EXPECT_EQ((std::vector<uint8_t>{9}), blob_at(three));

  // Back to POI 0: the leaf restarts.
  ASSERT_EQ(kErrNone, reader_->GoToPoiIndex(0, record_));
  EXPECT_EQ(2u, record_->lists[0].Count());
  // The index stands one past the record just read: after POI 0 it is 1.
  EXPECT_EQ(1u, reader_->GetIndex());
  // 0x3FFFFF is 4194303, far above the leaf ids the model uses, and is refused by Prepare itself,
  // before any record is read.
  EXPECT_EQ(kErrInvalidLeafId, reader_->Prepare(0x3FFFFF));
}

TEST_F(PoiDetailsReaderTest, SelectLanguageEntry) {
  ASSERT_NO_FATAL_FAILURE(OpenModel(formats::PoiSearchModel()));
  for (uint16_t language : {1, 2, 3}) {
    PoiLanguageText text;
    text.language = language;
    ASSERT_EQ(kErrNone, record_->languageTexts.PushBack(text));
  }
  // With languages 1, 2 and 3 present, the preferred one wins, then the fallback, then the first
  // entry: {9, 3} finds no 9 and takes 3, while {9, 8} finds neither and takes 1.
  const struct {
    uint16_t preferred, fallback, selected;
  } cases[] = {{2, 3, 2}, {9, 3, 3}, {9, 8, 1}, {0xFFFF, 0xFFFF, 1}};
  for (const auto& row : cases) {
    PoiDetailsReader::SelectLanguageEntry({row.preferred, row.fallback}, record_);
    ASSERT_NE(nullptr, record_->selectedLanguageText);
    EXPECT_EQ(row.selected, record_->selectedLanguageText->language);
  }
  // The last case left a selection behind. With no entries to choose from, the call has to reset
  // the pointer to null, or it would go on referring to a cleared entry.
  record_->languageTexts.Clear();
  PoiDetailsReader::SelectLanguageEntry({1, 2}, record_);
  EXPECT_EQ(nullptr, record_->selectedLanguageText);
}

TEST_F(PoiDetailsReaderTest, LeafWithoutDetailsGivesEmptyRecords) {
  formats::PoiSearchModel model;
  model.details[2].push_back({});
  model.details[2][0].lists[0] = {"x"};
  ASSERT_NO_FATAL_FAILURE(OpenModel(model));
  // Details were written for leaf 2 alone. Leaf 9 has none, yet Next succeeds on it, hands out
  // empty records and still advances the index, so a caller can step through details in parallel
  // with other records of the leaf.
  ASSERT_EQ(kErrNone, reader_->Prepare(9));
  ASSERT_EQ(kErrNone, reader_->Begin());
  for (uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(kErrNone, reader_->Next(record_));
    EXPECT_EQ(0u, record_->lists[0].Count());
    EXPECT_EQ(i, reader_->GetIndex());
  }
}

// What the header maxima allow, and references that chain.
TEST_F(PoiDetailsReaderTest, LimitsOfTheHeader) {
  // The POI below has two texts of five bytes and three language texts. The first row sets the
  // maxima to exactly 2, 5 and 3 and passes; the next three each lower one of them by one, which
  // must fail the read. The last keeps the maxima and chains the references instead.
  const struct {
    const char* name;
    uint32_t list_maximum;  // entries of list 1
    uint32_t length;        // longest text of lists 1, 5, 6
    uint32_t languages;     // entries of language texts
    bool chained;           // the reference leads to a reference
    ErrorType expected;
  } cases[] = {
      {"within the maxima", 2, 5, 3, false, kErrNone},
      {"one text too many", 1, 5, 3, false, kErrBadStream},
      {"text one byte too long", 2, 4, 3, false, kErrBadStream},
      {"language texts above the maximum", 2, 5, 2, false, kErrBadStream},
      {"a reference to a reference", 2, 5, 3, true, kErrBadStream},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    formats::PoiSearchModel model;
    model.details_maxima[0] = row.list_maximum;
    model.details_lengths[1] = row.length;
    model.details_maxima[6] = row.languages;
    formats::PoiDetailsModel poi;
    poi.lists[0] = {"abcde", "fghij"};
    poi.language_texts = {{1, "a"}, {2, "b"}, {3, "c"}};
    formats::PoiMediaModel reference;
    reference.reference = 0;
    poi.media = {reference};
    formats::PoiMediaModel target;
    target.type = 1;
    // Makes shared entry 0 point on to shared entry 1, so the POI's own reference would need two
    // hops. One hop is accepted, as the first row shows.
    if (row.chained) target.reference = 1;
    formats::PoiMediaModel end;
    end.type = 1;
    model.shared_media = {target, end};
    model.details[1] = {poi};
    ASSERT_NO_FATAL_FAILURE(OpenModel(model));
    ASSERT_EQ(kErrNone, reader_->Prepare(1));
    ASSERT_EQ(kErrNone, reader_->Begin());
    EXPECT_EQ(row.expected, reader_->Next(record_));
    // Holds for the failing rows too: with a maximum of 1 the second text must be refused before
    // it is added, not after.
    EXPECT_LE(record_->lists[0].Count(), row.list_maximum);
    // Every row opens its own product, so the objects of this one are freed here. Setting the
    // pointers to null keeps TearDown from freeing them a second time.
    delete record_;
    record_ = nullptr;
    delete reader_;
    reader_ = nullptr;
    delete arrays_;
    arrays_ = nullptr;
    file_->Release();
    file_ = nullptr;
  }
}

// A text coder of one character decodes it from no bits, again and again:
// such a text never ends, and is refused at its first character instead of
// being read up to a header limit of 2^32 - 1 characters.
TEST_F(PoiDetailsReaderTest, TextOfALoneCharacterCodeIsRefused) {
  formats::PoiSearchModel model;
  // Raises the limit that governs lists[0] to its largest value, so that it cannot be what refuses
  // the text.
  model.details_lengths[1] = 0xFFFFFFFFu;
  formats::PoiDetailsModel poi;
  poi.lists[0] = {"a"};
  model.details[1] = {poi};
  formats::HuffmanCodebookWriter lone;
  lone.AddU8('a', 1);
  formats::BitOStream book;
  ASSERT_EQ(kErrNone, lone.WriteCodebook(&book));
  ASSERT_NO_FATAL_FAILURE(OpenModel(model, {{"search/codebook/poi_compressed.uecb", book.Bytes()}}));
  ASSERT_EQ(kErrNone, reader_->Prepare(1));
  ASSERT_EQ(kErrNone, reader_->Begin());
  EXPECT_EQ(kErrBadStream, reader_->Next(record_));
  // The refused text leaves nothing behind, not even an empty entry.
  EXPECT_EQ(0u, record_->lists[0].Count());
}

}  // namespace
}  // namespace map
}  // namespace libqeld
