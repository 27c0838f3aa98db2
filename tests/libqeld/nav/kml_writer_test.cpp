// The KML writer: element nesting, the composite operations, safe texts for
// hostile names (read back with pugixml, checked by xmllint), length cuts on
// code-point boundaries, and a document whose writes fail half way.
#include "libqeld/nav/kml_writer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace nav {
namespace {

// All text of an element: a split CDATA section is several children.
std::string Text(const pugi::xml_node& node) {
  // Adds up the text and CDATA children of the node itself and does not go into nested elements. A
  // name with "]]>" in it cannot sit in one CDATA section, so child_value(), which gives a single
  // child's text, could return just the first piece. A node that was not found has no children and
  // yields "".
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

class KmlWriterTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    // mkdtemp writes the real name over the Xs, so the pattern has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/kml_writer_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    path_ = dir_ + "/out.kml";
  }
  void TearDown() override {
    // The file goes before its directory, because remove() takes a directory only when it is
    // empty. Results are ignored: a test that writes elsewhere leaves no out.kml to remove.
    std::remove(path_.c_str());
    std::remove(dir_.c_str());
    MemoryManagerFixture::TearDown();
  }
  // Sees what has reached the file, not bytes still held in an open writer's buffer, so most tests
  // end the writer's scope first. A file that cannot be opened gives "".
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string dir_;
  std::string path_;
};

TEST_F(KmlWriterTest, ConstructAndAFolderWriteTheDocumentHead) {
  {
    // The inner scope destroys the writer before the file is read. Folder is left open on purpose:
    // closeDocument has to write the end tags of Folder, Document and kml, innermost first.
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.openFolder("Path", nullptr, nullptr, true, nullptr));
    EXPECT_EQ(kErrNone, writer.closeDocument());
  }
  // The document starts with the three-byte UTF-8 byte order mark, which the parsing tests step
  // over with c_str() + 3. The null arguments of openFolder leave no element behind, not even an
  // empty description.
  const std::string expected = std::string("\xEF\xBB\xBF") +
                               "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                               "<kml xmlns=\"" + KmlSettings::kNamespace + "\" >\n"
                               "<Document>\n"
                               "<Folder>\n"
                               "<name><![CDATA[Path]]></name>\n"
                               "<visibility>1</visibility>\n"
                               "</Folder>\n"
                               "</Document>\n"
                               "</kml>\n";
  EXPECT_EQ(expected, Read());
}

// Operations refused in the wrong context write nothing.
TEST_F(KmlWriterTest, RefusedElementsWriteNothing) {
  struct Case {
    const char* label;
    int steps;  // elements to close first (2: an empty stack)
    // A plain function pointer is enough because the lambdas capture nothing; each one gets the
    // writer of its own case.
    ErrorType (*operation)(KmlWriter*);
    ErrorType expected;
  };
  const Case cases[] = {
      {"Placemark on an empty stack", 2, [](KmlWriter* w) { return w->openTag(KmlWriter::kTagPlacemark, true, nullptr); },
       kErrKmlInvalidTag},
      {"coordinates under Placemark", 0,
       [](KmlWriter* w) {
         // This step is accepted and leaves Placemark open, so its start tag is the one piece of
         // text this case may add between the marks. The code under test is that of the second
         // call.
         w->openTag(KmlWriter::kTagPlacemark, true, nullptr);
         return w->openTag(KmlWriter::kTagCoordinates, true, nullptr);
       },
       kErrKmlInvalidTag},
      {"a code beyond the table", 0, [](KmlWriter* w) { return w->openTag(49, true, nullptr); }, kErrKmlInvalidTag},
      {"code 0", 0, [](KmlWriter* w) { return w->openTag(0, true, nullptr); }, kErrKmlInvalidTag},
      {"a point outside coordinates", 0, [](KmlWriter* w) { return w->addPointToPath(0, 0, 0); }, kErrKmlInvalidTag},
      {"a path on an empty stack", 2, [](KmlWriter* w) { return w->openPath("s", "n"); }, kErrKmlTagStackEmpty},
      {"a folder without a name", 0, [](KmlWriter* w) { return w->openFolder("", nullptr, nullptr, true, nullptr); },
       kErrArgument},
      {"a way point inside a Placemark", 0,
       [](KmlWriter* w) {
         // Placemark is accepted under Document; the way point then needs a Placemark of its own,
         // which may not nest in this one.
         w->openTag(KmlWriter::kTagPlacemark, true, nullptr);
         return w->addWayPoint("s", 0, 0, "n", nullptr);
       },
       kErrKmlInvalidTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has a fresh writer on the same path. The search for the marks counts on Construct
    // starting the file over; marks left from an earlier case would be found first.
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    // Construct leaves kml and Document open, so two closes empty the stack and zero closes leave
    // Document as the parent.
    for (int i = 0; i < c.steps; ++i) writer.closeTag();
    std::fflush(nullptr);
    const uint32_t depth = writer.GetDepth();
    // What the writer has handed to the file so far.
    writer.writeComment("mark");
    const std::string before = Read();
    EXPECT_EQ(c.expected, c.operation(&writer));
    writer.writeComment("mark");
    // Not an equality: the two cases that first open a Placemark end one level deeper. What no
    // refused operation may do is close an element that was open before it.
    EXPECT_LE(depth, writer.GetDepth());
    writer.closeDocument();
    const std::string after = Read();
    // Between the two marks only what the operation's accepted steps wrote.
    const size_t first = after.find("<!-- mark -->\n");
    // Starts one past the first mark so as not to find it again. If the first search failed, npos
    // + 1 is 0 and this search fails too, so the check of the second mark covers both. The
    // empty-stack cases also need both marks, hence comments must be written with no element open.
    const size_t second = after.find("<!-- mark -->\n", first + 1);
    ASSERT_NE(std::string::npos, second);
    // 14 is the length of the mark with its newline: 4 for "<!--", 6 for " mark ", 3 for "-->" and
    // 1 for the line end. What remains lies strictly between the two marks.
    const std::string between = after.substr(first + 14, second - first - 14);
    if (std::string(c.label) == "coordinates under Placemark" || std::string(c.label) == "a way point inside a Placemark") {
      EXPECT_EQ("<Placemark>\n", between);
    } else {
      EXPECT_EQ("", between);
    }
  }
}

TEST_F(KmlWriterTest, PathsAndFoldersCloseWhatIsOpenFirst) {
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.openFolder("A", nullptr, nullptr, true, nullptr));
    // Folder A is still open here. Opening B has to close it first, otherwise B would be nested in
    // A and the count of Document's folders below would be 1.
    ASSERT_EQ(kErrNone, writer.openFolder("B", nullptr, "about B", false, nullptr));
    // startPath leaves the path ready for points, which is why addPointToPath is accepted next
    // without any openTag.
    ASSERT_EQ(kErrNone, writer.startPath("style", "one"));
    EXPECT_TRUE(writer.isPathOpen());
    ASSERT_EQ(kErrNone, writer.addPointToPath(1000, 2000, 0));
    // Ends path "one" with its open elements before adding the second Placemark. Unlike startPath,
    // openPath does not leave isPathOpen true.
    ASSERT_EQ(kErrNone, writer.openPath("style", "two"));
    EXPECT_FALSE(writer.isPathOpen());
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  const std::string text = Read();
  pugi::xml_document doc;
  // Parsing from the fourth byte drops the byte order mark. On failure the whole document is
  // printed.
  ASSERT_TRUE(doc.load_string(text.c_str() + 3)) << text;
  const pugi::xml_node document = doc.child("kml").child("Document");
  // Two sibling folders, the second holding both placemarks.
  EXPECT_EQ(2u, static_cast<size_t>(std::distance(document.children("Folder").begin(), document.children("Folder").end())));
  const pugi::xml_node b = document.child("Folder").next_sibling("Folder");
  EXPECT_EQ("B", Text(b.child("name")));
  EXPECT_EQ("about B", Text(b.child("description")));
  EXPECT_EQ("0", Text(b.child("visibility")));
  // child_value() is enough for these short names; no text is split over several CDATA sections
  // here.
  EXPECT_STREQ("one", b.child("Placemark").child_value("name"));
  // The style id is passed bare, and the writer puts the "#" of a reference within the document in
  // front.
  EXPECT_STREQ("#style", b.child("Placemark").child_value("styleUrl"));
  EXPECT_STREQ("two", b.child("Placemark").next_sibling("Placemark").child_value("name"));
  // The last 19 bytes are the two end tags with their newlines, 12 + 7. They show that nothing
  // follows the root element.
  EXPECT_EQ("</Document>\n</kml>\n", text.substr(text.size() - 19));
}

TEST_F(KmlWriterTest, AnUnwritablePathShowsAtTheNextCall) {
  KmlWriter writer;
  // Construct reports success although the directory does not exist; callers learn of the failure
  // from the next operation. The error stays: the second call gets the same code as the first.
  EXPECT_EQ(kErrNone, writer.Construct((dir_ + "/missing/out.kml").c_str(), nullptr));
  EXPECT_EQ(kErrKmlWriterFileNotExists, writer.openFolder("Path", nullptr, nullptr, true, nullptr));
  EXPECT_EQ(kErrKmlWriterFileNotExists, writer.openTag(KmlWriter::kTagFolder, true, nullptr));
}

// Hostile texts: markup, CDATA and comment ends, invalid UTF-8, controls.
TEST_F(KmlWriterTest, HostileTextsReadBackSafely) {
  // Each piece breaks a different context: "<" and "&" break plain text, the double quote an
  // attribute value, "]]>" a CDATA section and "--" a comment.
  const std::string hostile = "A<b>&\"c\"]]>--'";
  // 0xFF occurs nowhere in valid UTF-8, and 0xC3 announces a continuation byte but is followed by
  // 0x01. 0x01 is a character that XML 1.0 does not allow even as an entity, so it cannot be
  // escaped, just left out.
  const std::string broken = std::string("x\xFFy\xC3") + "\x01z\tq\nr";
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.openFolder(hostile.c_str(), nullptr, hostile.c_str(), true, nullptr));
    // Here the text becomes an id attribute, so the quotes in it must be escaped; CDATA is not
    // available inside a tag.
    ASSERT_EQ(kErrNone, writer.addIconStyle(hostile.c_str(), 0xff00ff00u, 0.7f));
    // Free text is passed as an argument of "%s" and not as the format, so a percent sign in it
    // would not be read as a conversion.
    ASSERT_EQ(kErrNone, writer.addWayPoint(hostile.c_str(), 1000, 2000, hostile.c_str(), "%s", broken.c_str()));
    ASSERT_EQ(kErrNone, writer.addManeuver(hostile.c_str(), hostile.c_str(), 1000, 2000, 0, "%s", hostile.c_str()));
    ASSERT_EQ(kErrNone, writer.writeComment("%s", hostile.c_str()));
    ASSERT_EQ(kErrNone, writer.addFavourite(hostile.c_str(), 1, 2, hostile.c_str(), hostile.c_str(), hostile.c_str(),
                                            hostile.c_str()));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  // A second, strict parser: it also rejects "--" inside a comment, which the checks on the
  // pugixml tree would not show. Its complaints go to stderr, and popen captures stdout, hence the
  // redirection.
  const std::string command = "xmllint --noout " + path_ + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  char line[512];
  std::string complaints;
  while (std::fgets(line, sizeof(line), pipe) != nullptr) complaints += line;
  // Called after the output was read to its end, so the child cannot block on a full pipe. The
  // status is also non-zero when the shell cannot find xmllint, so a missing tool fails the test.
  EXPECT_EQ(0, pclose(pipe)) << complaints;
  pugi::xml_document doc;
  const std::string text = Read();
  ASSERT_TRUE(doc.load_string(text.c_str() + 3)) << text;
  const pugi::xml_node folder = doc.child("kml").child("Document").child("Folder");
  EXPECT_EQ(hostile, Text(folder.child("name")));
  EXPECT_EQ(hostile, Text(folder.child("description")));
  EXPECT_EQ(hostile, folder.child("Style").attribute("id").value());
  // The three Placemarks are siblings in the order of the calls: way point, maneuver, favourite.
  // Each call therefore closes its own Placemark.
  const pugi::xml_node way = folder.child("Placemark");
  EXPECT_EQ(hostile, Text(way.child("name")));
  EXPECT_EQ("#" + hostile, Text(way.child("styleUrl")));
  // The invalid bytes became U+FFFD, the control character went, tab and
  // newline stayed.
  EXPECT_EQ("x\xEF\xBF\xBDy\xEF\xBF\xBDz\tq\nr", std::string(Text(way.child("description"))));
  const pugi::xml_node maneuver = way.next_sibling("Placemark");
  EXPECT_EQ(hostile, Text(maneuver.child("name")));
  // addManeuver puts a newline in front of the formatted description; addWayPoint does not.
  EXPECT_EQ("\n" + hostile, Text(maneuver.child("description")));
  const pugi::xml_node favourite = maneuver.next_sibling("Placemark");
  EXPECT_EQ(hostile, Text(favourite.child("name")));
  EXPECT_EQ(hostile, Text(favourite.child("address")));
  EXPECT_EQ(hostile, Text(favourite.child("phoneNumber")));
}

TEST_F(KmlWriterTest, LongTextsAreCutOnACodePointBoundaryBeforeEscaping) {
  // 1022 ASCII bytes, then a two-byte character that straddles byte 1023.
  const std::string straddling = std::string(1022, 'a') + "\xC3\xA9" + "tail";
  // Plain ASCII over the limit: of 1100 bytes exactly 1023 stay, as no character needs to be kept
  // whole.
  const std::string long_text = std::string(1100, 'b');
  // The limit counts source bytes. The cut takes the "x" and keeps all 1023 ampersands; counted as
  // "&amp;", five bytes each, no more than 204 would fit.
  const std::string escaped = std::string(1023, '&') + "x";
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.addWayPoint("s", 0, 0, "one", "%s", straddling.c_str()));
    ASSERT_EQ(kErrNone, writer.addWayPoint("s", 0, 0, "two", "%s", long_text.c_str()));
    ASSERT_EQ(kErrNone, writer.addManeuver("s", "three", 0, 0, 0, "%s", escaped.c_str()));
    // An id that grows sixfold when escaped is cut before escaping and
    // never inside an entity.
    ASSERT_EQ(kErrNone, writer.addLineStyle(std::string(1200, '\'').c_str(), 0xff0000ffu, 4));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  pugi::xml_document doc;
  const std::string text = Read();
  ASSERT_TRUE(doc.load_string(text.c_str() + 3));
  pugi::xml_node p = doc.child("kml").child("Document").child("Placemark");
  EXPECT_EQ(std::string(1022, 'a'), Text(p.child("description")));
  p = p.next_sibling("Placemark");
  EXPECT_EQ(std::string(1023, 'b'), Text(p.child("description")));
  p = p.next_sibling("Placemark");
  // The leading newline comes on top of the 1023 bytes and takes no room from the caller's text.
  EXPECT_EQ("\n" + std::string(1023, '&'), Text(p.child("description")));
  // The parser has turned the entities back into apostrophes, so this counts characters of the id
  // and not escaped bytes. A cut inside an entity would leave a broken tail in the value.
  EXPECT_EQ(std::string(KmlWriter::kAttributeLimit - 5, '\''),
            std::string(doc.child("kml").child("Document").child("Style").attribute("id").value()));
}

// An incomplete sequence that ends at the limit before an ASCII byte was
// not split by the cut: its bytes are invalid and become U+FFFD, as they
// would anywhere else. A formatted text cut inside a character loses the
// split character instead.
TEST_F(KmlWriterTest, AnIncompleteSequenceAtTheLimitIsInvalidUnlessTheFormattingCutIt) {
  // The bytes 0xED 0xA2 stand at 1021 and 1022 and the "x" at 1023, so the cut falls between
  // characters. 0xED followed by 0xA2 would begin a surrogate, which UTF-8 bars, so the two bytes
  // count as two errors and give two U+FFFD.
  const std::string name = std::string(1021, 'n') + "\xED\xA2" + "xyz";
  // The three-byte character takes bytes 1021 to 1023. Formatting keeps 1023 bytes and so leaves
  // its first two; these must go without a replacement character, leaving 1021 letters.
  const std::string formatted = std::string(1021, 'd') + "\xE2\x82\xAC" + "tail";
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.addWayPoint("s", 0, 0, name.c_str(), "%s", formatted.c_str()));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  pugi::xml_document doc;
  const std::string text = Read();
  ASSERT_TRUE(doc.load_string(text.c_str() + 3));
  const pugi::xml_node p = doc.child("kml").child("Document").child("Placemark");
  EXPECT_EQ(std::string(1021, 'n') + "\xEF\xBF\xBD\xEF\xBF\xBD", Text(p.child("name")));
  EXPECT_EQ(std::string(1021, 'd'), Text(p.child("description")));
}

// Stray continuation bytes are characters of their own (each one U+FFFD):
// a cut among them keeps every one before the limit, and a valid character
// just before them stays whole.
TEST_F(KmlWriterTest, TheCutKeepsStrayContinuationBytesBeforeTheLimit) {
  const std::string fffd = "\xEF\xBF\xBD";
  // In the first case 1016 + 4 + 3 = 1023, so three of the eight strays stay. In the last case the
  // character covers bytes 1021 to 1024, crosses the limit and leaves just the letters.
  const struct {
    std::string name;
    std::string kept;
  } cases[] = {
      // U+21861 in bytes 1016-1019, then strays through the limit.
      {std::string(1016, 'n') + "\xF0\xA1\xA1\xA1" + std::string(8, '\xA1') + "tail",
       std::string(1016, 'n') + "\xF0\xA1\xA1\xA1" + fffd + fffd + fffd},
      // A run of strays longer than any character across the limit.
      {std::string(1000, 'n') + std::string(30, '\xA1'), std::string(1000, 'n') + [&] {
         std::string strays;
         // 1023 - 1000 letters leaves room for 23 of the 30 strays. Stepping back over the whole
         // run in search of a lead byte would lose them.
         for (int i = 0; i < 23; ++i) strays += fffd;
         return strays;
       }()},
      // A valid four-byte character across the limit goes whole.
      {std::string(1021, 'n') + "\xF0\x9F\x98\x80" + "tail", std::string(1021, 'n')},
  };
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    // The name is the text under test; the description is formatted from an empty string to keep
    // it out of the way.
    for (const auto& c : cases) ASSERT_EQ(kErrNone, writer.addManeuver("s", c.name.c_str(), 0, 0, 0, "%s", ""));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  pugi::xml_document doc;
  const std::string text = Read();
  ASSERT_TRUE(doc.load_string(text.c_str() + 3));
  pugi::xml_node p = doc.child("kml").child("Document").child("Placemark");
  for (const auto& c : cases) {
    // Stops at a missing Placemark instead of comparing the remaining names with the empty text of
    // a null node.
    ASSERT_TRUE(p);
    EXPECT_EQ(c.kept, Text(p.child("name")));
    p = p.next_sibling("Placemark");
  }
}

// A writer whose file refuses every write after the first `n`.
class FailingWriter : public KmlWriter {
 public:
  explicit FailingWriter(int n) : left_(n) {}
  int calls = 0;

 protected:
  // The base class sends its output through this virtual method, so refusing here looks to it like
  // a failed write without needing a broken device.
  ErrorType writeToFile(const char* bytes, uint32_t length) override {
    // Counts refused calls as well, which lets a test see whether the writer tries again after an
    // error.
    ++calls;
    // With n = 1 the first call sees 1 and passes, and the second sees 0 and is refused. The
    // counter goes on below zero, so the failure is permanent.
    if (left_-- <= 0) return kErrKmlWriterWriteError;
    return KmlWriter::writeToFile(bytes, length);
  }

 private:
  int left_;
};

TEST_F(KmlWriterTest, WritesThatFailMidDocumentEndTheCloseAndStillCloseTheFile) {
  // Forty writes are enough for the document head and some way points, and too few for all twenty,
  // so the failure falls inside the loop.
  FailingWriter writer(40);
  ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
  ErrorType error = kErrNone;
  for (int i = 0; i < 20 && error == kErrNone; ++i) {
    error = writer.addWayPoint("s", i, i, "name", "text %d", i);
  }
  EXPECT_EQ(kErrKmlWriterWriteError, error);
  // The failed way point leaves elements open, so closeDocument below really has end tags to
  // write.
  EXPECT_GT(writer.GetDepth(), 0u);
  const int before = writer.calls;
  EXPECT_EQ(kErrKmlWriterWriteError, writer.closeDocument());
  // One failing end tag, then no retry.
  EXPECT_EQ(before + 1, writer.calls);
  EXPECT_FALSE(writer.HasFile());
  // Once the file is closed, later calls report the missing file and no longer the write error
  // that led to it.
  EXPECT_EQ(kErrKmlWriterFileNotExists, writer.openFolder("x", nullptr, nullptr, true, nullptr));
}

TEST_F(KmlWriterTest, AFullDeviceIsAWriteError) {
  KmlWriter writer;
  // This Linux device opens normally and fails writes with "no space left". Construct still
  // succeeds because its few bytes stay in the stream's buffer.
  ASSERT_EQ(kErrNone, writer.Construct("/dev/full", nullptr));
  ErrorType error = kErrNone;
  // The stream's buffer fills, and its flush fails.
  for (int i = 0; i < 10000 && error == kErrNone; ++i) error = writer.addWayPoint("s", i, i, "name", "text %d", i);
  EXPECT_EQ(kErrKmlWriterWriteError, error);
  // Any error will do here; what matters is that the close does not report success and that the
  // file is let go all the same.
  EXPECT_NE(kErrNone, writer.closeDocument());
  EXPECT_FALSE(writer.HasFile());
}

TEST_F(KmlWriterTest, StylesAndColours) {
  {
    KmlWriter writer;
    ASSERT_EQ(kErrNone, writer.Construct(path_.c_str(), nullptr));
    ASSERT_EQ(kErrNone, writer.addLineStyle("line", 0xff0000ffu, 4));
    // The second argument is an icon address here, where the hostile-text test passes a colour.
    ASSERT_EQ(kErrNone, writer.addIconStyle("icon", KmlWriter::GetIconAddress(6), 1.0f));
    ASSERT_EQ(kErrNone, writer.openTag(KmlWriter::kTagPlacemark, true, nullptr));
    // Writes its Style inside the Placemark that is open, not into the document's shared styles,
    // so it is looked up under Placemark below.
    ASSERT_EQ(kErrNone, writer.setManeuverStyle(1, 2, 0x80ffffffu, true));
    ASSERT_EQ(kErrNone, writer.closeDocument());
  }
  pugi::xml_document doc;
  const std::string text = Read();
  ASSERT_TRUE(doc.load_string(text.c_str() + 3)) << text;
  const pugi::xml_node document = doc.child("kml").child("Document");
  // The document holds two shared Style elements, so they are told apart by id and not by
  // position.
  const pugi::xml_node line = document.find_child_by_attribute("Style", "id", "line");
  // The colour is printed as eight lower-case hex digits in the order of the argument. KML reads
  // them as alpha, blue, green, red, so 0xff0000ff is opaque red.
  EXPECT_STREQ("ff0000ff", line.child("LineStyle").child_value("color"));
  EXPECT_STREQ("4", line.child("LineStyle").child_value("width"));
  const pugi::xml_node icon = document.find_child_by_attribute("Style", "id", "icon");
  EXPECT_EQ(std::string(KmlSettings::kImageServerHost) + "/qeld_images/instructions/start_point.png",
            icon.child("IconStyle").child("Icon").child_value("href"));
  const pugi::xml_node style = document.child("Placemark").child("Style");
  EXPECT_STREQ("1.3", style.child("IconStyle").child_value("scale"));
  EXPECT_STREQ("0.5", style.child("IconStyle").child("hotSpot").attribute("x").value());
  EXPECT_EQ(std::string(KmlSettings::kPublicIconHost) + "/mapfiles/kml/paddle/go.png",
            style.child("IconStyle").child("Icon").child_value("href"));
  EXPECT_STREQ("check", style.child("ListStyle").child_value("listItemType"));
  EXPECT_STREQ("80ffffff", style.child("ListStyle").child_value("bgColor"));
}

}  // namespace
}  // namespace nav
}  // namespace libqeld
