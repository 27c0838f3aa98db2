/*
 * Checks how KML text turns into category and trailmark items, and how those items reach a places
 * database. Most fixtures come from KmlWriter, by way of PlaceLogExport, and enter CKMLDocument
 * either from a scratch file through Parse or from memory through ParseString. The main test goes
 * on through Import into a PlaceDb and reads the rows back with the detail container and the
 * sqlite3 shell. The others cover loose or broken markup, paths that are not regular files, what a
 * failed call leaves in the document, item lifetime and very deep nesting.
 */
#include "trailmarkdb/kml_document.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "platform/qjzlog/qjzlog.h"
#include "tests/trailmarkdb/kml_writer.h"
#include "tests/trailmarkdb/place_db.h"
#include "trailmarkdb/query_trailmark_detail.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using trailmarkdb_test::KmlCategory;
using trailmarkdb_test::KmlPlace;
using trailmarkdb_test::KmlWriter;
using trailmarkdb_test::Place;
using trailmarkdb_test::PlaceDb;
using trailmarkdb_test::RunCommand;
using trailmarkdb_test::ScratchDir;
using trailmarkdb_test::ShellQuote;
using trailmarkdb_test::Sqlite3Shell;

// Non-ASCII names: accented Latin, CJK, and a character outside the BMP.
const char kCafe[] = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC";
// The space after Pferd and the four escaped bytes of U+1F40E make this a name that needs a
// surrogate pair in UTF-16.
const char kHorse[] = "Pferd \xF0\x9F\x90\x8E";

// A failed open is reported with EXPECT because the ASSERT macros need a function returning void.
// The path is returned even then, so the caller's parse fails as well. Mode "wb" truncates, so a
// name can be reused within a test.
std::string Write(const ScratchDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.File(name);
  FILE* file = fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, file);
  if (file != nullptr) {
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  return path;
}

// An independent parser confirms that the fixture is well formed, so a later import failure points
// to the importer and not to the writer. It needs the xmllint program on the machine.
bool XmllintAccepts(const std::string& path) {
  return RunCommand("xmllint --noout " + ShellQuote(path) + " 2>&1").status == 0;
}

// Copies by length, so that a zero byte inside the text would show up in a comparison.
std::string S(const CBString& text) { return std::string(text.data(), text.length()); }

// The application's import: KML coordinates "lon,lat[,alt]" in degrees become
// millionths; categories and tags are stored as the document names them.
int32_t Millionths(const std::string& degrees) {
  // Rounding matters because the product of a decimal fraction and 1e6 can land just below the
  // whole number, and a plain cast would then lose one millionth. "-51.507500" gives -51507500.
  // Longitudes up to 180 degrees give 180000000, which fits an int32_t.
  return static_cast<int32_t>(std::lround(std::stod(degrees) * 1e6));
}

// Categories are stored first, then each place with its tags. The cast removes const for the
// getter calls below; the one caller passes a document that is not const itself.
void Import(const CKMLDocument& kml_const, PlaceDb* db) {
  CKMLDocument& kml = const_cast<CKMLDocument&>(kml_const);
  for (const auto& c : kml.GetCategorys()) {
    // std::stoi throws on an empty text, so every category imported here needs a numeric Readonly
    // entry.
    db->Category(S(c->GetKeyword()), S(c->GetName()), std::stoi(S(c->GetReadonly())));
  }
  for (const auto& t : kml.GetTrailmarks()) {
    std::string coordinate = S(t->GetCoordinate());
    // KML puts longitude first. In "11.575000,48.137500,0" the commas are at 9 and 19, so the
    // latitude is the nine characters from 10. Without an altitude the second find gives npos; the
    // computed length is then larger than the rest of the text, and substr stops at its end.
    size_t comma = coordinate.find(',');
    size_t end = coordinate.find(',', comma + 1);
    Place p;
    p.name = S(t->GetName());
    p.longitude = Millionths(coordinate.substr(0, comma));
    p.latitude = Millionths(coordinate.substr(comma + 1, end - comma - 1));
    p.uuid = S(t->GetUuid());
    p.hash = S(t->GetHash());
    p.tel = S(t->GetTel());
    p.addr = S(t->GetAddr());
    p.comment = S(t->GetComment());
    // std::stoll throws on an empty text, which is why each place in PlaceLogExport carries a
    // create_time, even the two sparse ones.
    p.create_time = std::stoll(S(t->GetCreateTime()));
    // The place has to be added before its tags, because the tags refer to the id that Add
    // returns.
    int32_t id = db->Add(p);
    for (const CBString& keyword : t->GetCategorys()) db->Tag(id, S(keyword));
  }
}

// Each test gets its own scratch directory, and SetUp opens all log levels so that the messages
// expected from failing parses are not filtered out by a mask set earlier.
class KmlTest : public testing::Test {
 protected:
  void SetUp() override { qjzlog_set_mask(kLogTag, QJZLOG_MASK_ALL); }

  ScratchDir dir_;
};

// The shared sample document: three categories and three places at different depths. Home sits in
// the Document with all fields filled, deep lies three Folders down without an altitude, and top
// is directly under kml. They are added in that order, but the writer puts places of negative
// depth before the Document, so top is read first and home has index 1.
KmlWriter PlaceLogExport() {
  KmlPlace home;
  home.name = kCafe;
  home.coordinates = "11.575000,48.137500,0";
  home.when = "2013-01-01T00:00:00Z";
  home.address = "Marienplatz 1";
  home.phone = "+49 89 1";
  home.description = "a <b>bold</b> & plain";
  // One entry for each named field the test reads back, plus "unknown", a name that no expectation
  // covers. The "category" entry is a field of its own, separate from the keyword list below.
  home.data = {{"trailmarkid", "hash-1"}, {"uuid", "u-1"},           {"rate", "4"},
               {"create_time", "1356998400123"}, {"modify_time", "1356998400999"},
               {"comment", "c1"},          {"audio", "a.3gp"},         {"image", "p.jpg"},
               {"website", "http://x"},    {"category", "favorite"},   {"public", "1"},
               {"extra", "e"},             {"unknown", "ignored"}};
  home.keywords = {"favorite", "food"};
  KmlPlace deep;
  deep.name = kHorse;
  deep.coordinates = "-0.127500,-51.507500";
  deep.data = {{"create_time", "7"}};
  deep.keywords = {"food"};
  deep.folder_depth = 3;
  KmlPlace top;
  top.name = "top";
  top.coordinates = "1,2";
  top.data = {{"create_time", "8"}};
  top.folder_depth = -1;
  return KmlWriter()
      .Name("My places")
      .Description("exported")
      .Category({"favorite", "Favorite", "1"})
      .Category({"food", kCafe, "0"})
      .Category({"other", "Other", "1"})
      .Place(home)
      .Place(deep)
      .Place(top);
}

TEST_F(KmlTest, ExportedPlacesImportIntoADatabase) {
  // The text goes through a real file here, so that the file name kept by the document can be
  // checked too.
  std::string path = Write(dir_, "places.kml", PlaceLogExport().Text());
  ASSERT_TRUE(XmllintAccepts(path));

  CKMLDocument kml;
  ASSERT_TRUE(kml.Parse(path.c_str()));
  EXPECT_TRUE(kml.IsParsed());
  EXPECT_EQ(path, S(kml.GetFileName()));
  EXPECT_EQ("My places", S(kml.GetDocName()));
  EXPECT_EQ("exported", S(kml.GetDocDescription()));
  // The categories keep the order of the document, so "food", added second, is at index 1.
  ASSERT_EQ(3u, kml.GetCategorys().size());
  EXPECT_EQ("food", S(kml.GetCategorys()[1]->GetKeyword()));
  EXPECT_EQ(kCafe, S(kml.GetCategorys()[1]->GetName()));
  EXPECT_EQ("0", S(kml.GetCategorys()[1]->GetReadonly()));

  // Document order, depth first: the place directly under kml comes first.
  ASSERT_EQ(3u, kml.GetTrailmarks().size());
  EXPECT_EQ("top", S(kml.GetTrailmarks()[0]->GetName()));
  const CKMLTrailmark& home = *kml.GetTrailmarks()[1];
  EXPECT_EQ(kCafe, S(home.GetName()));
  EXPECT_EQ("2013-01-01T00:00:00Z", S(home.GetTimestamp()));
  EXPECT_EQ("Marienplatz 1", S(home.GetAddr()));
  EXPECT_EQ("+49 89 1", S(home.GetTel()));
  EXPECT_EQ("a <b>bold</b> & plain", S(home.GetDescription()));
  EXPECT_EQ("11.575000,48.137500,0", S(home.GetCoordinate()));
  // Pairs each expected text with its getter's result, so a value stored under the wrong field
  // shows up as a mismatch. All values differ for that reason.
  const std::vector<std::pair<std::string, CBString>> fields = {
      {"hash-1", home.GetHash()},          {"u-1", home.GetUuid()},
      {"4", home.GetRate()},               {"1356998400123", home.GetCreateTime()},
      {"1356998400999", home.GetModifyTime()}, {"c1", home.GetComment()},
      {"a.3gp", home.GetAudioName()},      {"p.jpg", home.GetPicName()},
      {"http://x", home.GetSite()},        {"favorite", home.GetCategory()},
      {"1", home.GetPublic()},             {"e", home.GetExtra()}};
  for (const auto& field : fields) EXPECT_EQ(field.first, S(field.second));
  ASSERT_EQ(2u, home.GetCategorys().size());
  EXPECT_EQ("favorite", S(home.GetCategorys()[0]));
  EXPECT_EQ("food", S(home.GetCategorys()[1]));
  EXPECT_EQ(kHorse, S(kml.GetTrailmarks()[2]->GetName()));

  // Into a real database, read back through the detail container and the
  // sqlite3 shell.
  std::string db_path = dir_.File("places.db");
  {
    // The inner scope ends the PlaceDb object before the container connects to the same file.
    PlaceDb db(db_path);
    Import(kml, &db);
  }
  CDbQueryTrailmarksTrailmarkDetailItemContainer details;
  ASSERT_TRUE(details.Init("kml", db_path.c_str()));
  ASSERT_TRUE(details.Connect());
  ASSERT_EQ(3, details.GetCount());
  auto cafe = details.GetItem(0);  // by name: "Caf..." < "Pferd..." < "top"
  EXPECT_EQ(kCafe, S(cafe->GetName()));
  EXPECT_EQ(48137500, cafe->GetLatitude());
  EXPECT_EQ(11575000, cafe->GetLongitude());
  EXPECT_EQ(1356998400123, cafe->GetCreateTime());
  ASSERT_EQ(2u, cafe->GetCategorys().size());
  EXPECT_EQ("favorite", S(cafe->GetCategorys()[0]->GetKeyword()));
  // The tag stores only the keyword "food"; the name comes from the category definition, which
  // shows that the two are joined.
  EXPECT_EQ(kCafe, S(cafe->GetCategorys()[1]->GetName()));
  auto horse = details.GetItem(1);
  EXPECT_EQ(kHorse, S(horse->GetName()));
  EXPECT_EQ(-51507500, horse->GetLatitude());
  EXPECT_EQ(-127500, horse->GetLongitude());
  // Home is tagged with favorite and food, deep with food only, and top with nothing, so food
  // counts 2 and favorite 1. Ordering by the count puts food first.
  EXPECT_EQ("food|2\nfavorite|1\n",
            Sqlite3Shell(db_path, "SELECT category, COUNT(*) FROM tag GROUP BY category "
                                  "ORDER BY 2 DESC;")
                .output);
}

TEST_F(KmlTest, ParseStringMatchesParseWithoutFileName) {
  // The same text as in the file test, but from memory, so the document has no file name to
  // report.
  std::string text = PlaceLogExport().Text();
  CKMLDocument kml;
  ASSERT_TRUE(kml.ParseString(CBString(text.data(), static_cast<int>(text.size()))));
  EXPECT_TRUE(kml.GetFileName().empty());
  EXPECT_EQ(3u, kml.GetTrailmarks().size());
  EXPECT_EQ(3u, kml.GetCategorys().size());
}

// The root is written as "KML", and names are matched regardless of case. The category without a
// Keyword entry is dropped. The first two places have empty coordinates, so the writer gives them
// no Point and they are left out, while a place without a name is kept.
TEST_F(KmlTest, StructureEdgeCases) {
  KmlPlace no_point;
  no_point.name = "no point";
  KmlPlace empty_coordinates;
  empty_coordinates.name = "empty";
  KmlPlace unnamed;
  unnamed.has_name = false;
  unnamed.coordinates = "3,4";
  unnamed.folder_depth = 5;
  std::string text = KmlWriter()
                         .Root("KML")
                         .Category({"", "no keyword", "0"})
                         .Category({"kept", "Kept", "0"})
                         .Place(no_point)
                         .Place(empty_coordinates)
                         .Place(unnamed)
                         .Text();
  std::string path = Write(dir_, "edge.kml", text);
  ASSERT_TRUE(XmllintAccepts(path));
  CKMLDocument kml;
  ASSERT_TRUE(kml.Parse(path.c_str()));
  ASSERT_EQ(1u, kml.GetCategorys().size());  // three entries, one category
  EXPECT_EQ("kept", S(kml.GetCategorys()[0]->GetKeyword()));
  ASSERT_EQ(1u, kml.GetTrailmarks().size());
  // The five Folders around this place each have a name, "f"; an empty result shows that none of
  // them is taken for the place's own.
  EXPECT_TRUE(kml.GetTrailmarks()[0]->GetName().empty());
  EXPECT_EQ("3,4", S(kml.GetTrailmarks()[0]->GetCoordinate()));
}

TEST_F(KmlTest, LooseFormsAreRead) {
  // TimeStamp and Point without their usual children, element and attribute
  // names in other letter cases, a schemadata with another URL and a Data
  // without a value (both skipped), and no Document at all.
  const char* text =
      "<kml><folder><PLACEMARK><NAME>n</NAME><timestamp>2001</timestamp>"
      "<point> 5,6 </point><extendeddata>"
      "<data name=\"RATE\"><value>3</value></data><data name=\"uuid\"/>"
      "<schemadata SCHEMAURL=\"#TrailmarkCategoryKeywordId\">"
      "<simpledata name=\"keyword\">k</simpledata><simpledata name=\"Keyword\"></simpledata>"
      "<simpledata name=\"Other\">x</simpledata></schemadata>"
      "<schemadata schemaurl=\"#Else\"><simpledata name=\"Keyword\">no</simpledata></schemadata>"
      "</extendeddata></PLACEMARK></folder></kml>";
  CKMLDocument kml;
  ASSERT_TRUE(kml.ParseString(text));
  EXPECT_TRUE(kml.GetDocName().empty());
  ASSERT_EQ(1u, kml.GetTrailmarks().size());
  const CKMLTrailmark& t = *kml.GetTrailmarks()[0];
  EXPECT_EQ("n", S(t.GetName()));
  EXPECT_EQ("2001", S(t.GetTimestamp()));
  // The surrounding spaces are kept, so coordinate text reaches the caller untrimmed.
  EXPECT_EQ(" 5,6 ", S(t.GetCoordinate()));
  EXPECT_EQ("3", S(t.GetRate()));
  EXPECT_TRUE(t.GetUuid().empty());
  // Of the four simpledata entries only "k" counts: one is empty, one has another name, and one
  // belongs to a schema with another URL.
  ASSERT_EQ(1u, t.GetCategorys().size());
  EXPECT_EQ("k", S(t.GetCategorys()[0]));
}

// Declared as an array so that sizeof covers the text beyond the inner zero byte; taking off 1
// leaves out the terminator. strlen would stop after "a".
const char kZeroInside[] = "<kml><Document><name>a\0b</name></Document></kml>";

TEST_F(KmlTest, MalformedInputIsRefusedAndClears) {
  const struct {
    const char* what;
    std::string text;
    const char* log;
  } kCases[] = {
      {"not XML", "plain text, no markup", "parse failed."},
      {"truncated", PlaceLogExport().Text().substr(0, 300), "parse failed."},
      {"mismatched tags", "<kml><Document></kml></Document>", "parse failed."},
      {"zero byte inside", std::string(kZeroInside, sizeof(kZeroInside) - 1), "parse failed."},
      {"no kml element", "<gpx><Placemark/></gpx>", "Can't find kml node"},
      {"kml not the root", "<doc><kml/></doc>", "Can't find kml node"},
  };
  std::string good = PlaceLogExport().Text();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both ways in have to refuse the same input and leave the same empty state.
    for (bool from_file : {false, true}) {
      CKMLDocument kml;
      // Loading a good document first makes the emptiness checks below meaningful: they show that
      // the failed parse cleared old results, not just that nothing was added.
      ASSERT_TRUE(kml.ParseString(good.c_str()));
      // Created after the good parse, so that the log text comes from the failing call.
      LogCapture capture;
      bool ok = from_file ? kml.Parse(Write(dir_, "bad.kml", c.text).c_str())
                          : kml.ParseString(CBString(c.text.data(), static_cast<int>(c.text.size())));
      EXPECT_FALSE(ok);
      EXPECT_FALSE(kml.IsParsed());
      EXPECT_TRUE(kml.GetTrailmarks().empty());
      EXPECT_TRUE(kml.GetCategorys().empty());
      EXPECT_TRUE(kml.GetDocName().empty());
      EXPECT_TRUE(kml.GetFileName().empty());
      EXPECT_NE(std::string::npos, capture.Texts().find(c.log)) << capture.Texts();
    }
  }
  CKMLDocument kml;
  EXPECT_FALSE(kml.Parse(dir_.File("missing.kml").c_str()));
  EXPECT_FALSE(kml.IsParsed());
  // A zero byte inside the path would cut it short to another file.
  std::string real = Write(dir_, "real.kml", good);
  // Code that takes the path as a C string would stop at the zero byte and open real.kml, which
  // exists and parses. A refusal therefore shows that the whole length was looked at. The plain
  // path is parsed last to prove that the file itself is good.
  std::string cut = real + std::string(1, '\0') + ".trailing";
  EXPECT_FALSE(kml.Parse(CBString(cut.data(), static_cast<int>(cut.size()))));
  EXPECT_FALSE(kml.IsParsed());
  EXPECT_TRUE(kml.Parse(real.c_str()));
}

// Paths that are not regular files are refused before the parser sizes a
// buffer from them (a directory claims a length of 2^63 - 1; /dev/zero never
// ends; opening a FIFO without a writer would wait forever).
TEST_F(KmlTest, PathsThatAreNotRegularFilesAreRefused) {
  const std::string fifo = dir_.File("pipe.kml");
  // Nothing ever opens the writing end, so a blocking open for reading would hang this test
  // instead of failing it.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string link = dir_.File("link.kml");
  ASSERT_EQ(0, symlink(Write(dir_, "target.kml", PlaceLogExport().Text()).c_str(), link.c_str()));
  // The link is judged by its target and so parses. An empty regular file passes the type check
  // and fails only in the parser, whereas /dev/null, just as empty, is refused for its type.
  const struct {
    const char* what;
    std::string path;
    bool parses;
    const char* log;
  } kCases[] = {
      {"directory", dir_.File(""), false, "not a regular file"},
      {"FIFO without a writer", fifo, false, "not a regular file"},
      {"endless device", "/dev/zero", false, "not a regular file"},
      {"empty device", "/dev/null", false, "not a regular file"},
      {"missing file", dir_.File("missing.kml"), false, "cannot open the file: No such file"},
      {"empty regular file", Write(dir_, "empty.kml", ""), false, "parse failed."},
      {"symbolic link to a regular file", link, true, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CKMLDocument kml;
    // Starts from three places, so that a count of 0 afterwards shows the refusal cleared them.
    // For the link the count is 3 again, from the new parse.
    ASSERT_TRUE(kml.ParseString(PlaceLogExport().Text().c_str()));
    LogCapture capture;
    EXPECT_EQ(c.parses, kml.Parse(c.path.c_str()));
    EXPECT_EQ(c.parses, kml.IsParsed());
    EXPECT_EQ(c.parses ? 3u : 0u, kml.GetTrailmarks().size());
    if (c.log != nullptr) {
      EXPECT_NE(std::string::npos, capture.Texts().find(c.log)) << capture.Texts();
    }
  }
}

// Empty text or an empty path returns false but leaves the earlier result in place, unlike
// malformed input, which clears it. A false return alone therefore does not say that the document
// is empty; IsParsed does.
TEST_F(KmlTest, EmptyInputKeepsThePreviousResult) {
  CKMLDocument kml;
  ASSERT_TRUE(kml.ParseString(PlaceLogExport().Text().c_str()));
  EXPECT_FALSE(kml.ParseString(""));
  EXPECT_FALSE(kml.Parse(""));
  EXPECT_TRUE(kml.IsParsed());
  EXPECT_EQ(3u, kml.GetTrailmarks().size());
  kml.Clear();
  EXPECT_FALSE(kml.IsParsed());
  EXPECT_TRUE(kml.GetTrailmarks().empty());
  EXPECT_TRUE(kml.GetDocName().empty());
}

// The items are shared with whoever holds a pointer. The second parse replaces the lists and the
// end of the scope destroys the document, yet both held items must stay readable.
TEST_F(KmlTest, ItemsOutliveTheDocument) {
  CKMLDocument::SPTrailmark place;
  CKMLDocument::SPCategory category;
  {
    CKMLDocument kml;
    ASSERT_TRUE(kml.ParseString(PlaceLogExport().Text().c_str()));
    place = kml.GetTrailmarks()[1];
    category = kml.GetCategorys()[1];
    ASSERT_TRUE(kml.ParseString("<kml/>"));  // a new result replaces the old
    EXPECT_TRUE(kml.GetTrailmarks().empty());
  }
  EXPECT_EQ(kCafe, S(place->GetName()));
  EXPECT_EQ("food", S(place->GetCategorys()[1]));
  EXPECT_EQ(kCafe, S(category->GetName()));
}

TEST_F(KmlTest, DeepFolderNestingDoesNotExhaustTheStack) {
  // The nesting alone is 17 bytes a level, or 3.4 MB of text. One recursive call per level would
  // overrun a usual 8 MB stack at about 42 bytes a frame, so neither reading nor freeing the tree
  // may recurse by depth.
  const int kDepth = 200000;
  std::string text = "<kml>";
  for (int k = 0; k < kDepth; ++k) text += "<Folder>";
  text += "<Placemark><name>deep</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
  for (int k = 0; k < kDepth; ++k) text += "</Folder>";
  // This place follows the closing tags, so finding it shows that the walk climbs back through all
  // levels and goes on.
  text += "<Placemark><name>after</name><Point>3,4</Point></Placemark></kml>";
  CKMLDocument kml;
  ASSERT_TRUE(kml.ParseString(CBString(text.data(), static_cast<int>(text.size()))));
  ASSERT_EQ(2u, kml.GetTrailmarks().size());
  EXPECT_EQ("deep", S(kml.GetTrailmarks()[0]->GetName()));
  EXPECT_EQ("after", S(kml.GetTrailmarks()[1]->GetName()));
}

}  // namespace
}  // namespace Vasquil
