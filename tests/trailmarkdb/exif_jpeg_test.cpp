// CJpegExif against photos made by cjpeg and read back by exiftool, exiv2 and
// djpeg, and its comment reader against EXIF blocks written from the layout.
#include "trailmarkdb/exif_jpeg.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/platform/jpeg_exif/jpeg_fixture.h"

namespace {

using jpeg_fixture::Bytes;
using jpeg_fixture::CommandResult;
using jpeg_fixture::ExifBlock;
using jpeg_fixture::ReadBytes;
using jpeg_fixture::RunCommand;
using jpeg_fixture::ScratchDir;
using jpeg_fixture::ShellQuote;
using jpeg_fixture::WriteBytes;
using Vasquil::CBString;
using Vasquil::CJpegExif;
namespace jpeg = platform::jpeg_exif;

// exiftool's value of each named tag, numeric, one "name: value" per line.
std::string Exiftool(const std::string& path, const std::string& tags) {
  return RunCommand("exiftool -n -S " + tags + " " + ShellQuote(path) + " 2>&1").output;
}

// Returns the bare value with trailing newlines stripped, so it compares directly with a literal.
// stderr is merged in, so an error message from exiv2 would show up as the value and fail the
// comparison.
std::string ExivValue(const std::string& path, const std::string& key) {
  CommandResult r = RunCommand("exiv2 -q -u -K " + key + " -Pv " + ShellQuote(path) + " 2>&1");
  std::string value = r.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The -s3 option prints the value alone, which atof can parse. Empty output parses as 0, so an
// absent tag reads the same as a zero coordinate; the reference letters checked next to it tell
// the two apart.
double ExiftoolNumber(const std::string& path, const std::string& tag) {
  std::string out = RunCommand("exiftool -n -s3 -" + tag + " " + ShellQuote(path)).output;
  return atof(out.c_str());
}

// Degrees of "d/1 m/1 s/1000" rationals as exiv2 prints them.
double ExivDegrees(const std::string& text) {
  unsigned d[3][2] = {{0, 1}, {0, 1}, {0, 1}};
  // All six numbers must parse; otherwise -1 is returned, which no coordinate magnitude can match.
  // For example "48/1 51/1 23806/1000" gives 48 + 51/60 + 23.806/3600, about 48.8566128.
  if (sscanf(text.c_str(), "%u/%u %u/%u %u/%u", &d[0][0], &d[0][1], &d[1][0], &d[1][1], &d[2][0],
             &d[2][1]) != 6) {
    return -1;
  }
  return d[0][0] / double(d[0][1]) + d[1][0] / double(d[1][1]) / 60 + d[2][0] / double(d[2][1]) / 3600;
}

// Fixture for the tests that need real files. gtest builds a new object for each test, so each has
// its own dir_ and names such as "a.jpg" can be reused between tests.
class JpegExifTest : public testing::Test {
 protected:
  // Makes a 48 by 32 JPEG in the scratch directory and returns its path. The check is EXPECT
  // rather than ASSERT because ASSERT macros return from a void function and cannot be used where
  // a value is returned.
  std::string Photo(const std::string& name, const std::string& options = "") {
    std::string path = jpeg_fixture::MakeJpeg(dir_.path(), name, 48, 32, options);
    EXPECT_FALSE(path.empty());
    return path;
  }

  ScratchDir dir_;
};

TEST(JpegExifConvert, RationalsAndReferences) {
  // Coordinates are in millionths of a degree. The rational text holds whole degrees, whole
  // minutes and thousandths of a second, and drops the sign, so 1500000 and -1500000 give the same
  // text. For 25033000 the exact answer is 25 degrees, 1 minute, 58.8 seconds, but the expected
  // seconds are 58799/1000.
  struct Case {
    int32_t value;
    const char* rational;
  } cases[] = {
      {1500000, "1/1,30/1,0/1000"},
      {-1500000, "1/1,30/1,0/1000"},
      {25033000, "25/1,1/1,58799/1000"},  // truncated in double arithmetic
      {0, "0/1,0/1,0/1000"},
      {90000000, "90/1,0/1,0/1000"},
      {-180000000, "180/1,0/1,0/1000"},
      {48856613, "48/1,51/1,23806/1000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CBString(c.rational), CJpegExif::ConvertLatLonToRational(c.value)) << c.value;
  }
  // The sign dropped from the rational is carried by the reference letter; zero counts as north.
  EXPECT_EQ('N', CJpegExif::ConvertLatToRef(0));
  EXPECT_EQ('S', CJpegExif::ConvertLatToRef(-1));
  EXPECT_EQ('E', CJpegExif::ConvertLonToRef(1));
  EXPECT_EQ('W', CJpegExif::ConvertLonToRef(-1500000));
}

TEST_F(JpegExifTest, ClosedObjectRefusesEverythingButSoftware) {
  CJpegExif exif;
  EXPECT_FALSE(exif.IsOpened());
  EXPECT_FALSE(exif.SetComment("x"));
  EXPECT_FALSE(exif.SetLatLon(1, 2));
  EXPECT_FALSE(exif.Save(dir_.File("out.jpg").c_str()));
  // The software string needs no open photo: it has a default, can be replaced, and goes back to
  // the default when set to an empty string.
  EXPECT_EQ(CBString(CJpegExif::EXIF_SOFTWARE), exif.GetCustomSoftware());
  exif.SetCustomSoftware("X");
  EXPECT_EQ(CBString("X"), exif.GetCustomSoftware());
  exif.SetCustomSoftware("");
  EXPECT_EQ(CBString("QJZ Vasquil Browser"), exif.GetCustomSoftware());

  // Capture starts only here, so the log text searched below comes from the failing Open and not
  // from the refused calls above.
  platform::android::LogCapture capture;
  EXPECT_FALSE(exif.Open(dir_.File("missing.jpg").c_str()));
  // The number in the message is 2, the value of ENOENT on Linux, which a path that does not exist
  // produces.
  EXPECT_NE(std::string::npos, capture.Texts().find("stat failed 2\n"));
  EXPECT_FALSE(exif.IsOpened());
}

TEST_F(JpegExifTest, OpenTwiceIsRefusedAndCloseKeepsSoftware) {
  std::string photo = Photo("a.jpg");
  CJpegExif exif;
  exif.SetCustomSoftware("X");
  ASSERT_TRUE(exif.Open(photo.c_str()));
  EXPECT_TRUE(exif.IsOpened());
  // A second Open fails even for the same path, and the first photo stays open; a caller has to
  // Close, or Save successfully, before opening again.
  EXPECT_FALSE(exif.Open(photo.c_str()));
  EXPECT_TRUE(exif.IsOpened());
  exif.Close();
  EXPECT_FALSE(exif.IsOpened());
  // Close drops the photo but not the custom software string, and the object can be opened again
  // afterwards.
  EXPECT_EQ(CBString("X"), exif.GetCustomSoftware());
  EXPECT_TRUE(exif.Open(photo.c_str()));
}

// Geotags written through the bridge read back the same in exiftool and exiv2;
// djpeg decodes the result to the same pixels as the original.
TEST_F(JpegExifTest, GeotagsReadBackInExiftoolAndExiv2) {
  // The first four places cover the four combinations of north or south with east or west. The
  // last has zero coordinates and an empty comment, which must still be written as tags.
  struct Case {
    int32_t latitude, longitude;
    const char* comment;
  } cases[] = {
      {48856613, 2352222, "Eiffel tower"},
      {-33856784, 151215297, "Opera house, Sydney"},
      {40689247, -74044502, "Liberty"},
      {-22951916, -43210487, "a longer comment that needs the data area of the segment"},
      {0, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    std::string photo = Photo("p" + std::to_string(n++) + ".jpg");
    // The pixels are taken before Save, because the photo is overwritten in place and the original
    // could not be decoded later.
    std::string pixels = jpeg_fixture::Djpeg(photo).output;
    CJpegExif exif;
    ASSERT_TRUE(exif.Open(photo.c_str()));
    EXPECT_EQ(CBString(""), exif.GetOrigComment());
    // This value must not reach the file: the Software checks below expect the default string.
    exif.SetCustomSoftware("X");
    ASSERT_TRUE(exif.SetLatLon(c.latitude, c.longitude));
    ASSERT_TRUE(exif.SetComment(c.comment));
    ASSERT_TRUE(exif.Save(photo.c_str()));
    // A successful Save also closes the object, unlike a failed one, which leaves it open for a
    // retry.
    EXPECT_FALSE(exif.IsOpened());

    CommandResult decoded = jpeg_fixture::Djpeg(photo);
    EXPECT_EQ(0, decoded.status);
    EXPECT_TRUE(decoded.output == pixels) << "image data changed";

    // The format holds thousandths of a second, truncated: within 1/3600000
    // of a degree below the exact value.
    double lat = c.latitude / 1e6, lon = c.longitude / 1e6;
    // The first term is one thousandth of a second in degrees, the most that truncation can lose;
    // the 1e-9 leaves room for rounding in the printed and parsed decimals. For 48.856613 the
    // seconds 23.8068 become 23.806, an error of about 2.2e-7 against a limit of about 2.8e-7.
    double tolerance = 1.0 / 3600000 + 1e-9;
    // exiftool's number is expected with its sign, while exiv2 prints the stored rationals, which
    // have none. That is why the exiv2 checks below compare against fabs and test the reference
    // letters separately.
    EXPECT_NEAR(lat, ExiftoolNumber(photo, "GPSLatitude"), tolerance);
    EXPECT_NEAR(lon, ExiftoolNumber(photo, "GPSLongitude"), tolerance);
    EXPECT_EQ(std::string(c.latitude < 0 ? "S" : "N"), ExivValue(photo, "Exif.GPSInfo.GPSLatitudeRef"));
    EXPECT_EQ(std::string(c.longitude < 0 ? "W" : "E"), ExivValue(photo, "Exif.GPSInfo.GPSLongitudeRef"));
    EXPECT_NEAR(fabs(lat), ExivDegrees(ExivValue(photo, "Exif.GPSInfo.GPSLatitude")), tolerance);
    EXPECT_NEAR(fabs(lon), ExivDegrees(ExivValue(photo, "Exif.GPSInfo.GPSLongitude")), tolerance);
    EXPECT_EQ("QJZ Vasquil Browser", ExivValue(photo, "Exif.Image.Software"));
    EXPECT_NE(std::string::npos, Exiftool(photo, "-Software").find("Software: QJZ Vasquil Browser\n"));
    EXPECT_NE(std::string::npos,
              Exiftool(photo, "-UserComment").find(std::string("UserComment: ") + c.comment + "\n"));
    // The comment is stored in directory 0 and not in the Exif sub-directory, so exiv2 is asked
    // for it by number under Exif.Image. It shows the stored eight-byte "ASCII   " prefix, which
    // exiftool strips.
    EXPECT_EQ(std::string("ASCII   ") + c.comment, ExivValue(photo, "Exif.Image.0x9286"));

    // exiv2 parses the whole block without a warning or an error.
    CommandResult parsed = RunCommand("exiv2 -pa " + ShellQuote(photo) + " 2>&1 >/dev/null");
    // The command points stderr at the pipe before it discards stdout, so the output holds
    // diagnostics only. With the two redirections swapped, both streams would be lost and the
    // check for empty output would prove nothing.
    EXPECT_EQ(0, parsed.status);
    EXPECT_EQ("", parsed.output);

    // Reopening finds the comment without its prefix.
    CJpegExif again;
    ASSERT_TRUE(again.Open(photo.c_str()));
    EXPECT_EQ(CBString(c.comment), again.GetOrigComment());
  }
}

// Without a date-time in the photo, DateTime is the file's modification time;
// with one, it is the photo's original date-time.
TEST_F(JpegExifTest, DateTimeComesFromThePhotoOrTheFile) {
  std::string bare = Photo("bare.jpg");
  ASSERT_EQ(0, RunCommand("touch -d '2021-03-04 05:06:07' " + ShellQuote(bare)).status);
  struct stat st;
  ASSERT_EQ(0, stat(bare.c_str(), &st));
  char expected[32];
  struct tm parts;
  // touch reads its date in the local time zone, so the expected text is built from the file's own
  // st_mtime with localtime_r, and the result holds in whatever zone the test runs.
  localtime_r(&st.st_mtime, &parts);
  strftime(expected, sizeof(expected), "%Y:%m:%d %H:%M:%S", &parts);
  {
    CJpegExif exif;
    ASSERT_TRUE(exif.Open(bare.c_str()));
    // Some tag has to be set, since a Save with nothing set copies the photo as it is and would
    // write no DateTime. The output goes to a new file, so a 2021 date there can only come from
    // the photo that was opened.
    ASSERT_TRUE(exif.SetLatLon(1500000, 1500000));
    ASSERT_TRUE(exif.Save(dir_.File("bare_out.jpg").c_str()));
  }
  EXPECT_EQ(std::string(expected), ExivValue(dir_.File("bare_out.jpg"), "Exif.Image.DateTime"));

  std::string dated = Photo("dated.jpg");
  // The two dates differ so that the result shows which one was used. ModifyDate is exiftool's
  // name for the DateTime tag, so the 2020 value must give way to the 2019 original date.
  CommandResult tag = RunCommand("exiftool -q -overwrite_original -DateTimeOriginal='2019:12:31 23:59:58' "
                                 "-ModifyDate='2020:01:01 00:00:00' " + ShellQuote(dated) + " 2>&1");
  ASSERT_EQ(0, tag.status) << tag.output;
  {
    CJpegExif exif;
    ASSERT_TRUE(exif.Open(dated.c_str()));
    ASSERT_TRUE(exif.SetComment("dated"));
    ASSERT_TRUE(exif.Save(dated.c_str()));
  }
  EXPECT_EQ("2019:12:31 23:59:58", ExivValue(dated, "Exif.Image.DateTime"));
  EXPECT_EQ(0, jpeg_fixture::Djpeg(dated).status);
}

// The old EXIF block, written by exiftool, is replaced: one EXIF block, with
// only the bridge's tags; a JFIF APP0 stays first.
TEST_F(JpegExifTest, ReplacesAnExistingExifBlock) {
  std::string photo = Photo("old.jpg");
  ASSERT_EQ(0, RunCommand("exiftool -q -overwrite_original -Make=Camera -Artist=Someone " + ShellQuote(photo)).status);
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(photo.c_str()));
  ASSERT_TRUE(exif.SetLatLon(-1500000, 2500000));
  ASSERT_TRUE(exif.Save(photo.c_str()));
  // Make is gone because tags of the old block are not merged into the new one.
  EXPECT_EQ("", ExivValue(photo, "Exif.Image.Make"));
  std::string out = Exiftool(photo, "-JFIFVersion -GPSLatitudeRef -GPSLongitudeRef -Warning");
  EXPECT_NE(std::string::npos, out.find("GPSLatitudeRef: S\n")) << out;
  EXPECT_NE(std::string::npos, out.find("GPSLongitudeRef: E\n")) << out;
  EXPECT_NE(std::string::npos, out.find("JFIFVersion:")) << out;
  EXPECT_EQ(std::string::npos, out.find("Warning")) << out;

  jpeg::JpegState state;
  // The sections are read back directly because tag readers such as exiftool would not show how
  // many EXIF blocks there are or in what order they stand.
  ASSERT_TRUE(jpeg::ReadJpegFile(state, photo.c_str(), jpeg::kReadAll));
  int exif_blocks = 0;
  for (const jpeg::Section& s : state.sections) exif_blocks += s.type == jpeg::kMarkerExif;
  EXPECT_EQ(1, exif_blocks);
  // JFIF expects its APP0 segment right after the start of the image, so the new EXIF block has to
  // follow it.
  EXPECT_EQ(jpeg::kMarkerApp0, state.sections[0].type);
  EXPECT_EQ(jpeg::kMarkerExif, state.sections[1].type);
}

// A photo carrying two EXIF blocks comes out with one: the new one.
TEST_F(JpegExifTest, EveryOldExifBlockIsReplaced) {
  ExifBlock first, second;
  first.Undefined(first.AddDirectory(), 0x9286, "ASCII   first");
  second.Undefined(second.AddDirectory(), 0x9286, "ASCII   second");
  std::string path = dir_.File("two.jpg");
  // 0xE1 is the APP1 marker, the segment type that carries EXIF data.
  ASSERT_TRUE(WriteBytes(path, jpeg_fixture::MinimalJpeg({{0xE1, first.Segment()}, {0xE1, second.Segment()}})));
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(path.c_str()));
  // With two blocks present, the comment reported is the one from the first.
  EXPECT_EQ(CBString("first"), exif.GetOrigComment());
  ASSERT_TRUE(exif.SetComment("third"));
  ASSERT_TRUE(exif.Save(path.c_str()));
  jpeg::JpegState state;
  ASSERT_TRUE(jpeg::ReadJpegFile(state, path.c_str(), jpeg::kReadAll));
  int exif_blocks = 0;
  for (const jpeg::Section& s : state.sections) exif_blocks += s.type == jpeg::kMarkerExif;
  EXPECT_EQ(1, exif_blocks);
  // The object can be opened again without a Close because the successful Save has already closed
  // it.
  ASSERT_TRUE(exif.Open(path.c_str()));
  EXPECT_EQ(CBString("third"), exif.GetOrigComment());
}

TEST_F(JpegExifTest, SoftwareEntryIgnoresCustomSoftwareAndEmptyCommentIsTenBytes) {
  std::string photo = Photo("s.jpg");
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(photo.c_str()));
  exif.SetCustomSoftware("X");
  ASSERT_TRUE(exif.SetComment(""));
  ASSERT_TRUE(exif.Save(photo.c_str()));
  EXPECT_EQ(CBString("X"), exif.GetCustomSoftware());

  jpeg::JpegState state;
  ASSERT_TRUE(jpeg::ReadJpegFile(state, photo.c_str(), jpeg::kReadAll));
  const jpeg::Section* s = jpeg::FindSection(state, jpeg::kMarkerExif);
  ASSERT_NE(nullptr, s);
  const Bytes& b = s->data;
  // Eighteen bytes come before the first entry: 2 for the length, 6 for the Exif header, 8 for the
  // TIFF header and 2 for the entry count. Three entries of 12 bytes follow, and the size is
  // checked before any of them is indexed.
  ASSERT_GE(b.size(), 18u + 36u);
  EXPECT_EQ(3, b[16] | (b[17] << 8));  // DateTime, Software, UserComment; no GPS
  // Two entries of 12 bytes are skipped to reach the third, UserComment.
  const unsigned char* comment = b.data() + 18 + 24;
  EXPECT_EQ(0x9286, comment[0] | (comment[1] << 8));
  EXPECT_EQ(2, comment[2] | (comment[3] << 8));
  // The eight-byte prefix and a terminating zero make 9, rounded up to the even count 10.
  EXPECT_EQ(10u, comment[4] | (comment[5] << 8) | (comment[6] << 16) | (unsigned(comment[7]) << 24));
  EXPECT_EQ("QJZ Vasquil Browser", ExivValue(photo, "Exif.Image.Software"));
}

// The exact bytes of a segment with a position and a short comment.
TEST(JpegExifBuilder, SegmentLayout) {
  // The fields are tag, format, text, count and whether the element belongs in the GPS directory.
  // DateTime is not in the list: it is passed to the builder separately. A count of -1 leaves the
  // length to be taken from the text.
  std::vector<CJpegExif::ExifElement> elements = {
      {0x0131, 2, "ab", -1, false},
      {0x0001, 2, "N", 1, true},
      {0x0002, 5, "1/1,30/1,0/1000", 15, true},
      {0x0003, 2, "E", 1, true},
      {0x0004, 5, "2/1,0/1,500/1000", 16, true},
      {0x9286, 2, "ASCII   hi", 11, false},
  };
  Bytes seg;
  ASSERT_TRUE(CJpegExif::BuildExifSegment(elements, "2020:01:02 03:04:05", &seg));
  auto le16 = [&](size_t at) { return unsigned(seg[at] | (seg[at + 1] << 8)); };
  // Everything from the TIFF header on is little-endian here, as its "II" mark says; only the
  // segment length is not.
  auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
  // The JPEG length field is big-endian and counts its own two bytes, so it equals the size of the
  // whole segment.
  ASSERT_EQ(seg.size(), size_t(seg[0] << 8 | seg[1]));
  EXPECT_EQ(0, memcmp(seg.data() + 2, "Exif\0\0II*\0\x08\0\0\0", 14));
  ASSERT_EQ(4u, le16(16));  // DateTime, Software, UserComment, GPS pointer
  // Directory 0's data begins after 16 bytes of headers, the 2-byte count, four entries and the
  // 4-byte link, at byte 70. Offsets stored in the block count from the TIFF header at byte 8,
  // hence the "- 8" in the checks: the date's offset is 62.
  const size_t data0 = 22 + 12 * 4;
  // DateTime: 20 bytes at the start of the data area.
  EXPECT_EQ(0x0132u, le16(18));
  EXPECT_EQ(2u, le16(20));
  EXPECT_EQ(20u, le32(22));
  EXPECT_EQ(data0 - 8, le32(26));
  EXPECT_EQ(0, memcmp(seg.data() + data0, "2020:01:02 03:04:05\0", 20));
  // Software "ab": count 3 rounded to 4, stored in the entry.
  EXPECT_EQ(0x0131u, le16(30));
  EXPECT_EQ(4u, le32(34));
  // A value of at most four bytes sits in the entry's own value field and takes no room in the
  // data area, so UserComment comes directly after DateTime.
  EXPECT_EQ(0, memcmp(seg.data() + 38, "ab\0\0", 4));
  // UserComment: 11 rounded to 12 bytes after DateTime.
  EXPECT_EQ(0x9286u, le16(42));
  EXPECT_EQ(12u, le32(46));
  EXPECT_EQ(data0 + 20 - 8, le32(50));
  EXPECT_EQ(0, memcmp(seg.data() + data0 + 20, "ASCII   hi\0\0", 12));
  // GPS pointer after directory 0's data.
  const size_t gps = data0 + 32;
  EXPECT_EQ(0x8825u, le16(54));
  EXPECT_EQ(4u, le16(56));
  EXPECT_EQ(1u, le32(58));
  EXPECT_EQ(gps - 8, le32(62));
  EXPECT_EQ(0u, le32(66));  // no following directory
  // GPS directory: four entries, a zero link, then the two rationals.
  EXPECT_EQ(4u, le16(gps));
  // The GPS block starts at 70 + 20 + 12 = 102. Its count, four entries and link take 54 bytes,
  // which puts its data at 156.
  const size_t gdata = gps + 2 + 48 + 4;
  EXPECT_EQ(0u, le32(gdata - 4));
  EXPECT_EQ(1u, le16(gps + 2));
  EXPECT_EQ(2u, le32(gps + 2 + 4));  // the table's count, not the element's
  EXPECT_EQ(0, memcmp(seg.data() + gps + 2 + 8, "N\0\0\0", 4));
  EXPECT_EQ(2u, le16(gps + 14));
  EXPECT_EQ(5u, le16(gps + 16));
  // The count is in rationals, not characters: the element passed 15 for its text, but the entry
  // says 3. Each rational is two 32-bit numbers, so a coordinate takes 24 bytes.
  EXPECT_EQ(3u, le32(gps + 18));
  EXPECT_EQ(gdata - 8, le32(gps + 22));
  const unsigned lat[6] = {1, 1, 30, 1, 0, 1000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lat[i], le32(gdata + 4 * i)) << i;
  EXPECT_EQ(gdata + 24 - 8, le32(gps + 46));
  const unsigned lon[6] = {2, 1, 0, 1, 500, 1000};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lon[i], le32(gdata + 24 + 4 * i)) << i;
  // Two coordinates of 24 bytes end the segment at 156 + 48 = 204, with nothing after them.
  EXPECT_EQ(gdata + 48, seg.size());
}

TEST_F(JpegExifTest, NothingSetWritesThePhotoUnchanged) {
  std::string photo = Photo("same.jpg");
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(photo.c_str()));
  ASSERT_TRUE(exif.Save(dir_.File("copy.jpg").c_str()));
  // The copy is byte for byte, so no EXIF block is added on account of the date or the default
  // software string alone.
  EXPECT_TRUE(ReadBytes(photo) == ReadBytes(dir_.File("copy.jpg")));
}

// Truncated and corrupt photos are refused at Open; nothing is written and no
// temporary file is left.
TEST_F(JpegExifTest, DamagedPhotosAreRefused) {
  Bytes good = ReadBytes(Photo("good.jpg"));
  // The size must be large enough for the fixed cuts below, 30 bytes from the start and 40 from
  // the end, to land at different places inside the file.
  ASSERT_GT(good.size(), 200u);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", Bytes()},
      {"soi only", Bytes(good.begin(), good.begin() + 2)},
      {"cut in a header", Bytes(good.begin(), good.begin() + 30)},
      {"cut in the image", Bytes(good.begin(), good.end() - 40)},
      {"no EOI", Bytes(good.begin(), good.end() - 2)},
      {"not a JPEG", Bytes(good.begin() + 2, good.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.File("damaged.jpg");
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    // The listing is taken after the damaged file is written, so any difference later is a file
    // left behind by Open or Save.
    std::string listing = jpeg_fixture::ListDir(dir_.path());
    platform::android::LogCapture capture;
    CJpegExif exif;
    EXPECT_FALSE(exif.Open(path.c_str()));
    EXPECT_FALSE(exif.IsOpened());
    EXPECT_NE(std::string::npos, capture.Texts().find("ReadJpegFile failed\n"));
    EXPECT_FALSE(exif.SetLatLon(1, 1));
    EXPECT_FALSE(exif.Save(path.c_str()));
    EXPECT_TRUE(ReadBytes(path) == c.bytes);
    EXPECT_EQ(listing, jpeg_fixture::ListDir(dir_.path()));
  }
}

// A failed save keeps the object open with its settings; a retry succeeds.
TEST_F(JpegExifTest, FailedSaveKeepsSettingsForARetry) {
  std::string photo = Photo("retry.jpg");
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(photo.c_str()));
  ASSERT_TRUE(exif.SetComment("kept"));
  platform::android::LogCapture capture;
  // The parent directories do not exist, so the output file cannot be created.
  EXPECT_FALSE(exif.Save(dir_.File("no/such/dir/out.jpg").c_str()));
  EXPECT_NE(std::string::npos, capture.Texts().find("WriteJpegFile failed\n"));
  EXPECT_TRUE(exif.IsOpened());
  ASSERT_TRUE(exif.Save(dir_.File("out.jpg").c_str()));
  CJpegExif again;
  ASSERT_TRUE(again.Open(dir_.File("out.jpg").c_str()));
  EXPECT_EQ(CBString("kept"), again.GetOrigComment());
}

// A comment too long for one segment is refused, and the file stays as it was.
TEST_F(JpegExifTest, CommentBeyondOneSegmentIsRefused) {
  std::string photo = Photo("long.jpg");
  Bytes before = ReadBytes(photo);
  CJpegExif exif;
  ASSERT_TRUE(exif.Open(photo.c_str()));
  // SetComment accepts any length here; the limit shows only at Save, when the segment is built. A
  // segment's 16-bit length cannot exceed 65535, and 70000 characters are past that on their own.
  ASSERT_TRUE(exif.SetComment(CBString(std::string(70000, 'c').c_str())));
  platform::android::LogCapture capture;
  EXPECT_FALSE(exif.Save(photo.c_str()));
  EXPECT_NE(std::string::npos, capture.Texts().find("InternalUpdate failed\n"));
  EXPECT_TRUE(ReadBytes(photo) == before);
  // The longest comment that fits is still written whole.
  ASSERT_TRUE(exif.SetComment(CBString(std::string(65000, 'c').c_str())));
  ASSERT_TRUE(exif.Save(photo.c_str()));
  CJpegExif again;
  ASSERT_TRUE(again.Open(photo.c_str()));
  EXPECT_EQ(65000, again.GetOrigComment().length());
  EXPECT_EQ(0, jpeg_fixture::Djpeg(photo).status);
}

// Two objects each hold their own photo: closing one leaves the other intact.
TEST_F(JpegExifTest, TwoOpenPhotosAreIndependent) {
  std::string a = Photo("a.jpg"), b = Photo("b.jpg", "-quality 50");
  CJpegExif first, second;
  ASSERT_TRUE(first.Open(a.c_str()));
  ASSERT_TRUE(second.Open(b.c_str()));
  ASSERT_TRUE(first.SetComment("first"));
  ASSERT_TRUE(second.SetComment("second"));
  // The first object is closed before the second is saved, so any photo data shared between them
  // would be lost or damaged at this point.
  first.Close();
  ASSERT_TRUE(second.Save(b.c_str()));
  CJpegExif check;
  ASSERT_TRUE(check.Open(b.c_str()));
  EXPECT_EQ(CBString("second"), check.GetOrigComment());
  EXPECT_EQ(0, jpeg_fixture::Djpeg(b).status);
}

// The comment reader on blocks written from the EXIF layout.
TEST(JpegExifCommentReader, FindsTheCommentWhereTheBuilderPutsIt) {
  // The explicit length keeps the three zero bytes in the string. The reader must accept this
  // zero-padded prefix as well as the space-padded one the builder writes.
  const std::string comment = std::string("ASCII\0\0\0", 8) + "hello";
  struct Case {
    const char* name;
    bool motorola;
    int where;  // 0 directory 0, 1 linked directory, 2 interoperability directory
    const char* expected;
  } cases[] = {
      {"II directory 0", false, 0, "hello"},
      {"MM directory 0", true, 0, "hello"},
      {"II linked", false, 1, "hello"},
      {"MM interoperability", true, 2, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExifBlock block(c.motorola);
    int d0 = block.AddDirectory();
    // An unrelated entry comes first, so the reader has to step past it to find the comment or the
    // way to the next directory.
    block.Ascii(d0, 0x0131, "software");
    if (c.where == 0) {
      block.Undefined(d0, 0x9286, comment);
    } else {
      int d1 = block.AddDirectory();
      block.Undefined(d1, 0x9286, comment);
      if (c.where == 1) block.Link(d0, d1);
      // 0xA005 is the interoperability pointer tag. Unlike a link, which follows a directory's
      // entries, it is an entry whose value is the offset of another directory.
      if (c.where == 2) block.Pointer(d0, 0xA005, d1);
    }
    Bytes seg = block.Segment();
    CBString found;
    ASSERT_TRUE(CJpegExif::ReadComment(seg.data(), static_cast<unsigned>(seg.size()), &found));
    EXPECT_EQ(CBString(c.expected), found);
  }
}

TEST(JpegExifCommentReader, RefusesWhatIsNotThere) {
  auto with_comment = [](const std::string& value) {
    ExifBlock block;
    block.Undefined(block.AddDirectory(), 0x9286, value);
    return block.Segment();
  };
  struct Case {
    const char* name;
    Bytes seg;
  } cases[] = {
      {"not ASCII", with_comment(std::string("UNICODE\0hello", 13))},
      {"prefix only", with_comment("ASCII   ")},
      {"comment in a sub-directory", [] {
         ExifBlock block;
         int d0 = block.AddDirectory(), sub = block.AddDirectory();
         // 0x8769 is the standard pointer to the Exif sub-directory. The reader does not follow
         // it, so a comment stored there is not found.
         block.Pointer(d0, 0x8769, sub).Undefined(sub, 0x9286, "ASCII   hidden");
         return block.Segment();
       }()},
      {"value past the end", [] {
         ExifBlock block;
         // Raw writes format, count and value field as given, without placing any data. The offset
         // 0x1000 lies far beyond this small block.
         block.Raw(block.AddDirectory(), 0x9286, 7, 20, 0x1000);
         return block.Segment();
       }()},
      {"count past 65536", [] {
         ExifBlock block;
         block.Raw(block.AddDirectory(), 0x9286, 7, 70000, 8);
         return block.Segment();
       }()},
      {"format 13", [] {
         ExifBlock block;
         // The TIFF formats in use here run from 1 to 12, so 13 is the first one out of range and
         // has no element size.
         block.Raw(block.AddDirectory(), 0x9286, 13, 20, 8);
         return block.Segment();
       }()},
      {"linked to itself", [] {
         ExifBlock block;
         int d0 = block.AddDirectory();
         // The directory names itself as its successor and holds no comment, so the search must
         // stop by its own limit and report failure.
         block.Ascii(d0, 0x0131, "s").Link(d0, d0);
         return block.Segment();
       }()},
      {"interoperability loop", [] {
         ExifBlock block;
         int d0 = block.AddDirectory();
         // Every one of the 40 entries leads back to the same directory, so each visit offers 40
         // more. The search must still end and find nothing.
         for (int i = 0; i < 40; ++i) block.Pointer(d0, 0xA005, d0);
         return block.Segment();
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset text shows that a failed read leaves the caller's string untouched.
    CBString found("unchanged");
    EXPECT_FALSE(CJpegExif::ReadComment(c.seg.data(), static_cast<unsigned>(c.seg.size()), &found));
    EXPECT_EQ(CBString("unchanged"), found);
  }
}

// A chain of linked directories is searched five levels deep and no further.
TEST(JpegExifCommentReader, DescendsFiveLevels) {
  for (int levels = 1; levels <= 7; ++levels) {
    ExifBlock block;
    std::vector<int> dirs;
    for (int i = 0; i < levels; ++i) dirs.push_back(block.AddDirectory());
    // Each directory but the last holds one unrelated entry and a link to the next, so the comment
    // can be reached only by following the whole chain.
    for (int i = 0; i + 1 < levels; ++i) block.Ascii(dirs[i], 0x0131, "s").Link(dirs[i], dirs[i + 1]);
    block.Undefined(dirs.back(), 0x9286, "ASCII   deep");
    Bytes seg = block.Segment();
    CBString found;
    // Directory 0 counts as the first level: five directories, joined by four links, are searched
    // to the end, and the comment in a sixth is not found.
    EXPECT_EQ(levels <= 5, CJpegExif::ReadComment(seg.data(), static_cast<unsigned>(seg.size()), &found))
        << levels;
  }
}

// Headers and lengths: every prefix of a valid block is read without going
// past it (the sanitizers check the reads), and broken headers find nothing.
TEST(JpegExifCommentReader, HeadersAndTruncation) {
  ExifBlock block;
  block.Undefined(block.AddDirectory(), 0x9286, "ASCII   text");
  Bytes seg = block.Segment();
  for (size_t n = 0; n < seg.size(); ++n) {
    // Each prefix is copied into a buffer of its own size, so a read past its end leaves the
    // allocation and a sanitizer can catch it.
    Bytes prefix(seg.begin(), seg.begin() + n);
    CBString found;
    bool ok = CJpegExif::ReadComment(prefix.data(), static_cast<unsigned>(prefix.size()), &found);
    // A shortened block may still give a comment. It then has to be a leading part of "text",
    // possibly cut short, and not bytes from elsewhere.
    if (ok) {
      EXPECT_EQ(0, strncmp("text", found.data(), found.length())) << n;
    }
  }
  struct Edit {
    size_t at;
    // The edits hit, in order, the "Exif" name, the second zero after it, the byte-order mark, the
    // TIFF number 42, and the offset of directory 0, which is 8 in the valid block and is tried as
    // 7 and 17.
    unsigned char value;
  } edits[] = {{2, 'e'}, {7, 1}, {8, 'X'}, {10, 43}, {12, 7}, {12, 17}};
  for (const Edit& e : edits) {
    Bytes broken = seg;
    broken[e.at] = e.value;
    CBString found;
    EXPECT_FALSE(CJpegExif::ReadComment(broken.data(), static_cast<unsigned>(broken.size()), &found)) << e.at;
  }
}

// A linked directory whose entries end the data exactly, or two bytes before
// its end, is still read (its link is not); one cut into it is not.
TEST(JpegExifCommentReader, DirectoryAtTheEndOfTheData) {
  ExifBlock block;
  int d0 = block.AddDirectory(), d1 = block.AddDirectory();
  // Directory 0 (at 8, one entry) keeps "ASCII   end" at 26; directory 1
  // follows at 38 with an entry pointing back to those bytes.
  block.Ascii(d0, 0x010E, std::string("ASCII   end")).Link(d0, d1);
  block.Raw(d1, 0x9286, 7, 12, 26);
  Bytes full = block.Segment();
  // The terms are the 8 bytes before the TIFF header, the 38 up to directory 1, and that
  // directory's count, entry and link: 2 + 12 + 4.
  ASSERT_EQ(8u + 38 + 18, full.size());
  struct Case {
    size_t cut;
    bool found;
  } cases[] = {{0, true}, {2, true}, {3, false}, {4, true}, {5, false}};
  for (const Case& c : cases) {
    CBString found;
    // The last four bytes are directory 1's link. Cutting 4 ends the data exactly at the entry and
    // cutting 2 leaves half a link, and both are read. Cutting 3 leaves a single byte after the
    // entry and cutting 5 goes into the entry itself, and both are refused.
    EXPECT_EQ(c.found, CJpegExif::ReadComment(full.data(), static_cast<unsigned>(full.size() - c.cut), &found))
        << c.cut;
    if (c.found) {
      EXPECT_EQ(CBString("end"), found);
    }
  }
}

}  // namespace
