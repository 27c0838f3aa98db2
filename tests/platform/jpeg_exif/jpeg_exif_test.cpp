// The JPEG section layer on photos made by cjpeg (and tagged by exiftool) at
// test time, and on small JPEGs laid out by hand for the damaged cases.
#include "platform/jpeg_exif/jpeg_exif.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/jpeg_exif/jpeg_fixture.h"

namespace {

using jpeg_fixture::Bytes;
using jpeg_fixture::ExifBlock;
using jpeg_fixture::MinimalJpeg;
using jpeg_fixture::ReadBytes;
using jpeg_fixture::RunCommand;
using jpeg_fixture::ScratchDir;
using jpeg_fixture::ShellQuote;
using jpeg_fixture::WriteBytes;
using namespace platform::jpeg_exif;

// Copies by the string's length, so zero bytes inside the text survive and no terminator is added.
// Callers with embedded zeros must build the string with an explicit count.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A marker segment's data: the length bytes, then `payload`.
Bytes Segment(const Bytes& payload) {
  // The big-endian length counts its own two bytes but not the marker: the four bytes of "note"
  // give 0, 6. A payload over 65533 bytes would wrap the field, so oversized cases are built by
  // hand instead.
  Bytes out = {static_cast<unsigned char>((payload.size() + 2) >> 8),
               static_cast<unsigned char>(payload.size() + 2)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The smallest block the reader takes as EXIF, in the writer's default little-endian order.
// "maker" with its zero is 6 bytes, too long for the inline field, so it lands at TIFF offset 8 +
// 2 + 12 + 4 = 26. The TIFF part is then 32 bytes and the whole segment 40, which makes its length
// bytes 0, 40.
Bytes ExifSegment() {
  ExifBlock block;
  block.Ascii(block.AddDirectory(), 0x0131, "maker");
  return block.Segment();
}

// Reduces a state to its section types in file order, so that one vector comparison checks
// presence, order and the absence of extra sections together.
std::vector<int> Types(const JpegState& state) {
  std::vector<int> types;
  for (const Section& s : state.sections) types.push_back(s.type);
  return types;
}

// Photos from cjpeg in several forms are read whole and written back byte for
// byte.
TEST(JpegSections, CjpegPhotosRoundTripByteForByte) {
  ScratchDir dir;
  // The variants change what lies after the first scan header: progressive files carry several
  // scans with tables between them, and restart intervals put markers inside the scan data. The
  // reader has to pass over both without ending the image early.
  const char* options[] = {"", "-progressive", "-restart 1", "-grayscale", "-optimize -quality 30"};
  int n = 0;
  for (const char* option : options) {
    SCOPED_TRACE(option);
    std::string photo = jpeg_fixture::MakeJpeg(dir.path(), "p" + std::to_string(n++) + ".jpg", 48, 32, option);
    ASSERT_FALSE(photo.empty());
    JpegState state;
    ASSERT_TRUE(ReadJpegFile(state, photo.c_str(), kReadAll));
    EXPECT_TRUE(state.has_image_data);
    EXPECT_EQ(48, state.image_info.width);
    EXPECT_EQ(32, state.image_info.height);
    ASSERT_FALSE(state.sections.empty());
    EXPECT_EQ(kMarkerApp0, state.sections.front().type);
    EXPECT_EQ(kSectionImageData, state.sections.back().type);
    // Even a progressive photo ends in exactly this pair: the first scan header, then one section
    // with everything after it, later scans included.
    EXPECT_EQ(kMarkerSos, state.sections[state.sections.size() - 2].type);
    EXPECT_EQ(nullptr, FindSection(state, kMarkerExif));
    std::string copy = dir.File("copy.jpg");
    ASSERT_TRUE(WriteJpegFile(state, copy.c_str()));
    // Compared inside EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print two whole
    // files byte by byte.
    EXPECT_TRUE(ReadBytes(copy) == ReadBytes(photo));
  }
}

// Date-time, orientation and value offsets come from EXIF written by
// exiftool in either byte order; the original date-time wins.
TEST(JpegSections, ImageInformationFromExif) {
  ScratchDir dir;
  const char* orders[] = {"Little-endian", "Big-endian"};
  for (const char* order : orders) {
    SCOPED_TRACE(order);
    std::string photo = jpeg_fixture::MakeJpeg(dir.path(), std::string(order) + ".jpg");
    ASSERT_FALSE(photo.empty());
    // The '#' after Orientation makes exiftool take 6 as the raw value, not as a description. The
    // artist name is there for its length: at more than four bytes it must be stored by offset.
    // Standard error is merged into the output so that the assertion below can show it.
    auto r = RunCommand(std::string("exiftool -q -overwrite_original -ExifByteOrder=") + order +
                        " -ModifyDate='2020:01:02 03:04:05' -DateTimeOriginal='2019:05:06 07:08:09'"
                        " -Orientation#=6 -Artist='a fairly long artist name' " + ShellQuote(photo) + " 2>&1");
    ASSERT_EQ(0, r.status) << r.output;
    JpegState state;
    ASSERT_TRUE(ReadJpegFile(state, photo.c_str(), kReadAll));
    const Section* exif = FindSection(state, kMarkerExif);
    ASSERT_NE(nullptr, exif);
    EXPECT_STREQ("2019:05:06 07:08:09", state.image_info.date_time);
    // ModifyDate and DateTimeOriginal are both counted, although only one of them supplies the
    // text checked above.
    EXPECT_EQ(2, state.image_info.date_time_tag_count);
    EXPECT_EQ(6, state.image_info.orientation);
    EXPECT_GT(state.image_info.largest_exif_offset, 20u);
    // Value offsets count from the TIFF header, which starts 8 bytes into the section data, after
    // two length bytes and the six bytes of the "Exif" signature. The section size less 8 is
    // therefore the length of the TIFF part, the upper limit for an offset.
    EXPECT_LE(state.image_info.largest_exif_offset, exif->data.size() - 8);
    bool motorola = false;
    uint32_t first = 0;
    ASSERT_TRUE(ReadExifHeader(exif->data.data(), exif->data.size(), &motorola, &first));
    // Only "Big-endian" starts with 'B', so the loop's label doubles as the expected byte order.
    EXPECT_EQ(order[0] == 'B', motorola);
    EXPECT_EQ(8u, first);
  }
}

TEST(JpegSections, MetadataOnlyKeepsNoImageAndCannotBeWritten) {
  ScratchDir dir;
  std::string photo = jpeg_fixture::MakeJpeg(dir.path(), "m.jpg");
  JpegState state;
  ASSERT_TRUE(ReadJpegFile(state, photo.c_str(), kReadMetadata));
  // A metadata read keeps the frame header but stores neither the scan header nor the image data.
  // Without those there is no complete JPEG to write, so the write must fail and leave no file
  // behind.
  EXPECT_FALSE(state.has_image_data);
  EXPECT_EQ(nullptr, FindSection(state, kMarkerSos));
  EXPECT_NE(nullptr, FindSection(state, kMarkerSof0));
  EXPECT_FALSE(WriteJpegFile(state, dir.File("out.jpg").c_str()));
  EXPECT_EQ(std::string::npos, jpeg_fixture::ListDir(dir.path()).find("out.jpg"));
}

// Every cut of a JPEG and every broken structure is refused, leaving the
// state empty; trailing bytes after EOI are kept.
TEST(JpegSections, DamagedStructureIsRefused) {
  // 73 bytes: SOI 2, the APP1 marker 2 and its segment 40, frame header 13, scan header 10, tail
  // 6. The cases below patch copies of it by offset, so a change to the fixture's layout must be
  // carried into those offsets.
  const Bytes good = MinimalJpeg({{0xE1, ExifSegment()}});
  {
    // Shows first that the undamaged bytes are accepted; otherwise the refusals below would prove
    // nothing.
    JpegState state;
    ASSERT_TRUE(ReadJpegBuffer(state, good.data(), good.size(), kReadAll));
    EXPECT_EQ((std::vector<int>{kMarkerExif, kMarkerSof0, kMarkerSos, kSectionImageData}), Types(state));
  }
  // Runs from the empty buffer up to the cut that loses only the last byte, where the closing 0xFF
  // stands without its 0xD9.
  for (size_t n = 0; n < good.size(); ++n) {
    JpegState state;
    EXPECT_FALSE(ReadJpegBuffer(state, good.data(), n, kReadAll)) << n;
    EXPECT_TRUE(state.sections.empty());
    EXPECT_FALSE(state.has_image_data);
  }
  // Counted back from the end past the tail (6), the scan header (10) and the frame header itself
  // (13): 73 - 29 = 44. At sof + 1 is the marker code, at sof + 2 and sof + 3 the length. Setting
  // the high length byte to 0x40 thus claims 0x400B = 16395 bytes.
  const size_t sof = good.size() - 6 - 10 - 13;  // offset of the frame header's marker
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"segment length 1", [&] { Bytes b = good; b[sof + 2] = 0; b[sof + 3] = 1; return b; }()},
      {"segment length past the end", [&] { Bytes b = good; b[sof + 2] = 0x40; return b; }()},
      {"frame header too short",
       Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 8, 0, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 1, 0xFF, 0xD9}},
      {"scan before frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 1, 0xFF, 0xD9}},
      {"no marker where one belongs", [&] { Bytes b = good; b[sof] = 0x00; return b; }()},
      {"marker 0x00", [&] { Bytes b = good; b[sof + 1] = 0x00; return b; }()},
      {"restart marker outside a scan", [&] { Bytes b = good; b[sof + 1] = 0xD3; return b; }()},
      {"EOI before any scan", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
      {"SOI inside the scan", [&] { Bytes b = good; b[b.size() - 4] = 0xD8; return b; }()},
      {"no EOI", Bytes(good.begin(), good.end() - 2)},
      {"scan segment cut", [&] {
         Bytes b(good.begin(), good.end() - 2);
         // The table segment after the scan data claims 0x0100 = 256 bytes, but only two follow
         // its length field.
         b.insert(b.end(), {0xFF, 0xC4, 0x01, 0x00, 0, 0});
         return b;
       }()},
      {"not starting with SOI", Bytes(good.begin() + 2, good.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegState state;
    EXPECT_FALSE(ReadJpegBuffer(state, c.bytes.data(), c.bytes.size(), kReadAll));
    EXPECT_TRUE(state.sections.empty());
  }
  Bytes trailer = good;
  trailer.insert(trailer.end(), {'t', 'r', 'a', 'i', 'l'});
  JpegState state;
  ASSERT_TRUE(ReadJpegBuffer(state, trailer.data(), trailer.size(), kReadAll));
  // Bytes after EOI belong to the image data section, so its last seven bytes are the marker FF D9
  // and the five letters. The 't' also ends the hex escape in the literal; a letter from a to f
  // there would be read as part of the number.
  const Bytes& image = state.sections.back().data;
  EXPECT_EQ(0, memcmp(image.data() + image.size() - 7, "\xFF\xD9trail", 7));
}

// Only a regular file is read: a directory, a FIFO (whose open must not wait
// for a writer) and devices are refused without reading.
TEST(JpegSections, PathsThatAreNotRegularFilesAreRefused) {
  ScratchDir dir;
  const std::string fifo = dir.File("pipe.jpg");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string photo = dir.File("photo.jpg");
  // The one readable path, proving that the refusals come from the kind of file and not from the
  // reading itself.
  ASSERT_TRUE(WriteBytes(photo, MinimalJpeg({{0xE1, ExifSegment()}})));
  const struct {
    const char* what;
    std::string path;
    bool read;
  } kCases[] = {
      {"directory", dir.File(""), false},     {"FIFO without a writer", fifo, false},
      {"endless device", "/dev/zero", false}, {"missing file", dir.File("missing.jpg"), false},
      {"regular file", photo, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    JpegState state;
    EXPECT_EQ(c.read, ReadJpegFile(state, c.path.c_str(), kReadAll));
    // A refused path must also leave no sections, not merely return false.
    EXPECT_EQ(c.read, !state.sections.empty());
  }
}

// Segments between scans (a progressive file's DHT) are skipped by length:
// a 0xFF 0xD9 inside one is no EOI.
TEST(JpegSections, SegmentsBetweenScansAreSkippedByLength) {
  Bytes jpeg = MinimalJpeg();
  jpeg.resize(jpeg.size() - 2);  // drop EOI
  // Length 6 covers its own two bytes and the four after them, so both FF D9 pairs are table data
  // and the file has no EOI. A reader searching for the byte pair would wrongly accept it.
  jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0, 6, 0xFF, 0xD9, 0xFF, 0xD9});
  JpegState state;
  EXPECT_FALSE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));
  // A second scan with a real EOI completes the file. The table and the second scan header get no
  // sections of their own; they stay within the image data.
  jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x55, 0xFF, 0xD9});
  ASSERT_TRUE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));
  EXPECT_EQ((std::vector<int>{kMarkerSof0, kMarkerSos, kSectionImageData}), Types(state));
}

// An APP1 block that is not EXIF (XMP) is neither found nor removed as EXIF,
// and is written back under its own marker.
TEST(JpegSections, OtherApp1IsNotExif) {
  ScratchDir dir;
  // The explicit count keeps the text from ending at the embedded zero: 28 characters, the zero,
  // four of markup and the literal's own terminator make 34.
  Bytes xmp = Segment(Text(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34)));
  Bytes jpeg = MinimalJpeg({{0xE1, xmp}, {0xE1, ExifSegment()}});
  JpegState state;
  ASSERT_TRUE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));
  EXPECT_EQ((std::vector<int>{kSectionOtherApp1, kMarkerExif, kMarkerSof0, kMarkerSos, kSectionImageData}),
            Types(state));
  ASSERT_NE(nullptr, FindSection(state, kMarkerExif));
  EXPECT_TRUE(FindSection(state, kMarkerExif)->data == ExifSegment());
  std::string path = dir.File("x.jpg");
  ASSERT_TRUE(WriteJpegFile(state, path.c_str()));
  EXPECT_TRUE(ReadBytes(path) == jpeg);
  EXPECT_TRUE(RemoveSectionType(state, kMarkerExif));
  // The second removal finds no EXIF left and returns false; the other APP1 block does not count
  // as a match.
  EXPECT_FALSE(RemoveSectionType(state, kMarkerExif));
  EXPECT_EQ(kSectionOtherApp1, state.sections[0].type);
}

TEST(JpegSections, CreateSectionPlacesAndChecks) {
  const Bytes jfif = Segment(Text(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
  const Bytes exif = ExifSegment();
  {
    Bytes jpeg = MinimalJpeg({{0xE0, jfif}, {0xFE, Segment(Text("note"))}});
    JpegState state;
    ASSERT_TRUE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));
    ASSERT_NE(nullptr, CreateSection(state, kMarkerExif, exif));
    ASSERT_NE(nullptr, CreateSection(state, kMarkerCom, Segment(Text("second"))));
    // EXIF goes right behind the JFIF header, while the new comment goes directly before the scan
    // header, after the frame header and the comment already present.
    EXPECT_EQ((std::vector<int>{kMarkerApp0, kMarkerExif, kMarkerCom, kMarkerSof0, kMarkerCom, kMarkerSos,
                                kSectionImageData}),
              Types(state));
  }
  {
    Bytes jpeg = MinimalJpeg({{0xE0, Segment(Text("AVI1"))}});
    JpegState state;
    ASSERT_TRUE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));
    ASSERT_NE(nullptr, CreateSection(state, kMarkerExif, exif));
    EXPECT_EQ(kMarkerExif, state.sections[0].type);  // only JFIF goes before it
  }
  Bytes wrong_length = exif;
  // Flips the lowest bit of the length, 40 to 41, so the field disagrees with the data by a single
  // byte.
  wrong_length[1] ^= 1;
  // More than a 16-bit length field can express.
  Bytes huge(70000, 0);
  struct Case {
    const char* name;
    int type;
    Bytes data;
  } refused[] = {
      {"length field differs", kMarkerExif, wrong_length},
      {"over 65535 bytes", kMarkerCom, huge},
      {"one byte", kMarkerCom, Bytes{1}},
      {"EXIF type without EXIF", kMarkerExif, Segment(Text("http://ns.adobe.com/xap/1.0/"))},
      {"other APP1 holding EXIF", kSectionOtherApp1, exif},
      {"scan header", kMarkerSos, Segment(Text("scan"))},
      {"SOI", kMarkerSoi, Segment(Text("x"))},
      {"restart", 0xD0, Segment(Text("x"))},
      {"image data", kSectionImageData, Segment(Text("x"))},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Starts empty for each case, so a refusal that still inserted something would show.
    JpegState state;
    EXPECT_EQ(nullptr, CreateSection(state, c.type, c.data));
    EXPECT_TRUE(state.sections.empty());
  }
}

// Writing replaces the target only when complete: an existing file keeps its
// mode, a failed write leaves the directory as it was.
TEST(JpegSections, WritingIsAtomicAndKeepsTheMode) {
  ScratchDir dir;
  Bytes jpeg = MinimalJpeg({{0xE1, ExifSegment()}});
  JpegState state;
  ASSERT_TRUE(ReadJpegBuffer(state, jpeg.data(), jpeg.size(), kReadAll));

  std::string existing = dir.File("existing.jpg");
  ASSERT_TRUE(WriteBytes(existing, Text("old")));
  // Set explicitly, because the mode of a newly created file depends on the umask, and chosen to
  // differ from the 0644 expected for a fresh file.
  ASSERT_EQ(0, chmod(existing.c_str(), 0640));
  ASSERT_TRUE(WriteJpegFile(state, existing.c_str()));
  struct stat st;
  ASSERT_EQ(0, stat(existing.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  EXPECT_TRUE(ReadBytes(existing) == jpeg);

  std::string fresh = dir.File("fresh.jpg");
  ASSERT_TRUE(WriteJpegFile(state, fresh.c_str()));
  ASSERT_EQ(0, stat(fresh.c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);

  // An exact listing also catches a temporary file left by the successful writes. It is kept as
  // the baseline for the failures that follow.
  std::string listing = jpeg_fixture::ListDir(dir.path());
  EXPECT_EQ("existing.jpg\nfresh.jpg\n", listing);
  EXPECT_FALSE(WriteJpegFile(state, dir.File("missing/out.jpg").c_str()));
  ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0755));
  EXPECT_FALSE(WriteJpegFile(state, dir.File("sub").c_str()));  // a directory is no target
  EXPECT_FALSE(WriteJpegFile(state, ""));
  // The damage is done to copies, so the good state remains usable for the next case.
  JpegState bad = state;
  bad.sections[0].data[1] ^= 1;  // a segment whose length lies
  EXPECT_FALSE(WriteJpegFile(bad, existing.c_str()));
  JpegState misplaced = state;
  // Puts the image data first and the EXIF segment last, an order that cannot form a JPEG although
  // each section is intact.
  std::swap(misplaced.sections.front(), misplaced.sections.back());
  EXPECT_FALSE(WriteJpegFile(misplaced, existing.c_str()));
  // Both failed writes were aimed at this file, so its old content must have survived them. The
  // listing may have grown only by the directory made here.
  EXPECT_TRUE(ReadBytes(existing) == jpeg);
  EXPECT_EQ(listing + "sub\n", jpeg_fixture::ListDir(dir.path()));
}

TEST(JpegTagTables, NamesFormatsAndOrders) {
  struct Name {
    const char* name;
    int tag;
  } names[] = {{"DateTime", 0x0132}, {"Software", 0x0131}, {"UserComment", 0x9286},
               {"GPS Dir offset", 0x8825}, {"DateTimeOriginal", 0x9003}, {"Orientation", 0x0112},
               {"GPSLatitude", -1}, {"", -1}, {"datetime", -1}};
  // Lookup is case-sensitive, and names from the GPS table are not found here. Unknown, empty and
  // null names all give -1.
  for (const Name& n : names) EXPECT_EQ(n.tag, TagNameToValue(n.name)) << n.name;
  EXPECT_EQ(-1, TagNameToValue(nullptr));
  struct Gps {
    const char* name;
    int tag, format, count;
  } gps[] = {{"GPSLatitudeRef", 1, kFormatAscii, 2}, {"GPSLatitude", 2, kFormatRational, 3},
             {"GPSLongitudeRef", 3, kFormatAscii, 2}, {"GPSLongitude", 4, kFormatRational, 3},
             {"GPSVersionID", 0, kFormatByte, 4}, {"GPSDateStamp", 0x1D, kFormatAscii, 11}};
  for (const Gps& g : gps) {
    SCOPED_TRACE(g.name);
    // GPSVersionID has tag 0, which is why "not found" has to be -1 and a caller cannot test the
    // result for zero.
    EXPECT_EQ(g.tag, GpsTagNameToValue(g.name));
    const GpsTagTableEntry* entry = GpsTagToTagTableEntry(static_cast<unsigned>(g.tag));
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ(g.name, entry->name);
    EXPECT_EQ(g.format, entry->format);
    EXPECT_EQ(g.count, entry->count);
  }
  EXPECT_EQ(-1, GpsTagNameToValue("DateTime"));
  EXPECT_EQ(nullptr, GpsTagToTagTableEntry(0x1F));
  // Indexed by format code, with 0 for the unused code 0: code 2 (ASCII) takes 1 byte, code 5
  // (rational) 8. There are 13 sizes, so adding a format means extending this list, or the loop
  // reads past it.
  const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  for (int f = 0; f < kFormatCount; ++f) EXPECT_EQ(sizes[f], BytesPerFormat[f]) << f;

  const unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(0x1234u, Get16u(bytes, true));
  EXPECT_EQ(0x3412u, Get16u(bytes, false));
  EXPECT_EQ(0x12345678u, Get32u(bytes, true));
  EXPECT_EQ(0x78563412u, Get32u(bytes, false));
}

TEST(JpegTagTables, FileTimeAsLocalExifText) {
  const char* old = getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer from getenv. Afterwards the pointer
  // only tells whether TZ was set at all.
  std::string saved = old != nullptr ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  ImageInfo info;
  info.file_date_time = 1600000000;
  // Nineteen characters of date and time plus the terminating zero.
  char text[20];
  FileTimeAsString(info, text);
  // A plain expectation, so a failure here does not leave the test before TZ is restored.
  EXPECT_STREQ("2020:09:13 12:26:40", text);
  // POSIX zone offsets count westward, so "-9" means nine hours ahead of UTC and 12:26:40 becomes
  // 21:26:40.
  setenv("TZ", "JST-9", 1);
  tzset();
  FileTimeAsString(info, text);
  EXPECT_STREQ("2020:09:13 21:26:40", text);
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // An unset TZ means the system's zone, which an empty one does not, so the two cases are
    // restored differently. The tzset that follows makes the C library take up the restored value
    // for later tests in the process.
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
