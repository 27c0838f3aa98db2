/*
 * Reads the comment in a JPEG's EXIF block and saves the picture with a new block holding date,
 * software, position and comment. Open loads the file; the setters for position and comment merely
 * record values, and Save turns them into a block through InternalUpdate, writes the file and
 * closes. BuildExifSegment fills one growing little-endian buffer by way of DirectoryWriter, while
 * CommentReader walks blocks of either byte order. Both sides count offsets from the TIFF header,
 * eight bytes into the segment. The new block replaces the old ones whole: their other tags are
 * not carried over.
 */
#include "trailmarkdb/exif_jpeg.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "trailmarkdb/log_tick.h"

namespace Vasquil {

namespace jpeg = platform::jpeg_exif;

const char CJpegExif::EXIF_SOFTWARE[] = "QJZ Vasquil Browser";
// Eight bytes, the width of the character-code field that opens an EXIF user comment. The reader
// compares the first five alone, so it also takes files that pad the field with zeros.
const char CJpegExif::kCommentPrefix[] = "ASCII   ";

namespace {

constexpr unsigned kTagUserComment = 0x9286;
constexpr unsigned kTagInteroperability = 0xA005;
// Directory levels the comment reader descends (directory 0 is level 0).
constexpr int kMaxDirectoryDepth = 5;
// Directories the comment reader walks in all: a hostile block full of
// interoperability pointers cannot make the walk grow without bound.
constexpr int kMaxDirectoriesWalked = 32;
// Bytes 0 .. 7 of the segment come before the TIFF header that offsets count
// from.
constexpr size_t kTiffStart = 8;
// Two bytes of tag, two of format, four of count, and four that hold the value itself or, when it
// is longer, its offset.
constexpr size_t kEntrySize = 12;

// Stored byte by byte, so neither the machine's byte order nor alignment matters: 0x9286 becomes
// 86 92, and entries may start at offsets such as 18.
void PutLe16(unsigned char* p, unsigned value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// Writes the entries of one directory and appends their values to the data
// area that follows it.
class DirectoryWriter {
 public:
  // `segment` holds the directory's entries from `entries_at`; the data area
  // starts at `data_at`.
  DirectoryWriter(std::vector<unsigned char>* segment, size_t entries_at, size_t data_at)
      : m_segment(segment), m_entryAt(entries_at), m_dataAt(data_at) {}

  // The first byte behind the values written so far, which is where the caller can put the next
  // directory.
  size_t DataEnd() const { return m_dataAt; }

  bool Add(const CJpegExif::ExifElement& element) {
    int format = element.format;
    long count = element.count;
    if (element.gps) {
      // For a GPS tag the library's table decides format and count, and those in the element are
      // ignored. A tag missing from the table fails the whole call.
      const jpeg::GpsTagTableEntry* entry = jpeg::GpsTagToTagTableEntry(element.tag);
      if (entry == nullptr) return false;
      format = entry->format;
      count = entry->count;
    }
    // Text goes first because its count may be -1. For the rest the range test protects the index
    // into BytesPerFormat.
    if (format == jpeg::kFormatAscii) return AddAscii(element.tag, element.value, count);
    if (format <= 0 || format >= jpeg::kFormatCount || count <= 0) return false;
    return AddNumbers(element.tag, format, static_cast<uint32_t>(count), element.value);
  }

  // A LONG entry whose value is `value` itself.
  bool AddLong(uint16_t tag, uint32_t value) {
    unsigned char* entry = NextEntry(tag, jpeg::kFormatLong, 1);
    PutLe32(entry + 8, value);
    return true;
  }

 private:
  // Takes the next slot without a bounds check, so the segment must already have room for as many
  // entries as will be added. The pointer returned is good until Reserve grows the segment.
  unsigned char* NextEntry(uint16_t tag, int format, uint32_t count) {
    unsigned char* entry = m_segment->data() + m_entryAt;
    m_entryAt += kEntrySize;
    PutLe16(entry, tag);
    PutLe16(entry + 2, static_cast<unsigned>(format));
    PutLe32(entry + 4, count);
    return entry;
  }

  // Reserves `size` bytes of zeros in the data area and returns their offset
  // in the segment. False beyond what a segment can hold.
  bool Reserve(size_t size, size_t* at) {
    // Testing `size` alone first keeps the sum behind it from wrapping round.
    if (size > static_cast<size_t>(CJpegExif::kMaxSegmentSize) ||
        m_dataAt + size > static_cast<size_t>(CJpegExif::kMaxSegmentSize)) {
      return false;
    }
    *at = m_dataAt;
    m_dataAt += size;
    // The new bytes are zero, which supplies text terminators and the value of numbers missing
    // from a list.
    if (m_segment->size() < m_dataAt) m_segment->resize(m_dataAt, 0);
    return true;
  }

  // A count of -1 means the text plus its terminating zero. "ab" gives 3, rounded up to 4, and
  // stays in the entry; "abcd" gives 5, rounded up to 6, and goes to the data area.
  bool AddAscii(uint16_t tag, const CBString& text, long count) {
    if (count == -1) count = static_cast<long>(text.length()) + 1;
    if (count <= 0 || count > CJpegExif::kMaxSegmentSize) return false;
    count += count & 1;  // rounded up to an even count
    size_t size = static_cast<size_t>(count);
    // The text keeps its terminating zero; a longer text is cut short.
    size_t copy = static_cast<size_t>(text.length());
    // `size` is at least 2 after the rounding, so one byte is left over for the terminator, which
    // is already zero in the buffer.
    if (copy > size - 1) copy = size - 1;
    unsigned char* entry = NextEntry(tag, jpeg::kFormatAscii, static_cast<uint32_t>(count));
    if (size <= 4) {
      memcpy(entry + 8, text.data(), copy);
      return true;
    }
    size_t entry_offset = static_cast<size_t>(entry - m_segment->data());
    size_t at = 0;
    if (!Reserve(size, &at)) return false;
    // The segment may have moved while growing.
    PutLe32(m_segment->data() + entry_offset + 8, static_cast<uint32_t>(at - kTiffStart));
    memcpy(m_segment->data() + at, text.data(), copy);
    return true;
  }

  // Comma-separated items: "numerator/denominator" pairs for rationals (items
  // without '/' skipped), plain numbers for the other formats.
  bool AddNumbers(uint16_t tag, int format, uint32_t count, const CBString& list) {
    size_t item_size = static_cast<size_t>(jpeg::BytesPerFormat[format]);
    // Capping the count before the multiplication keeps `size` from overflowing.
    if (count > static_cast<uint32_t>(CJpegExif::kMaxSegmentSize)) return false;
    size_t size = item_size * count;
    unsigned char* entry = NextEntry(tag, format, count);
    size_t entry_offset = static_cast<size_t>(entry - m_segment->data());
    size_t at = entry_offset + 8;
    // Two SHORTs fill the entry's last four bytes exactly; three need six bytes and move to the
    // data area, with their offset in the entry instead.
    if (size > 4) {
      if (!Reserve(size, &at)) return false;
      PutLe32(m_segment->data() + entry_offset + 8, static_cast<uint32_t>(at - kTiffStart));
    }
    bool rational = format == jpeg::kFormatRational || format == jpeg::kFormatSRational;
    const char* item = list.data();
    uint32_t written = 0;
    // Items beyond `count` are ignored, and a list that ends early leaves the remaining values
    // zero. "37/1,30/1,5/1000" with a count of 3 fills 24 bytes.
    while (written < count && *item != 0) {
      const char* end = strchr(item, ',');
      size_t item_length = end != nullptr ? static_cast<size_t>(end - item) : strlen(item);
      std::string text(item, item_length);
      unsigned char* out = m_segment->data() + at + written * item_size;
      if (rational) {
        size_t slash = text.find('/');
        // A skipped item does not raise `written`, so the next pair takes its place. The first
        // strtoll stops at the slash by itself.
        if (slash != std::string::npos) {
          PutLe32(out, static_cast<uint32_t>(strtoll(text.c_str(), nullptr, 10)));
          PutLe32(out + 4, static_cast<uint32_t>(strtoll(text.c_str() + slash + 1, nullptr, 10)));
          ++written;
        }
      } else {
        uint64_t value = static_cast<uint64_t>(strtoll(text.c_str(), nullptr, 10));
        // Keeps the low bytes of the two's complement value: -2 as a two-byte item becomes FE FF.
        for (size_t b = 0; b < item_size; ++b) out[b] = static_cast<unsigned char>(value >> (8 * b));
        ++written;
      }
      if (end == nullptr) break;
      item = end + 1;
    }
    return true;
  }

  std::vector<unsigned char>* m_segment;
  size_t m_entryAt;
  size_t m_dataAt;
};

// Walks one directory of the comment reader. `tiff` and `size` are the data
// from the TIFF header on.
class CommentReader {
 public:
  CommentReader(const unsigned char* tiff, size_t size, bool motorola)
      : m_tiff(tiff), m_size(size), m_motorola(motorola) {}

  bool Walk(size_t offset, int depth, CBString* comment) {
    // Links and interoperability pointers both add a level, so loops come to an end: a directory
    // that links to itself is read at depths 0 to 4 and then refused.
    if (depth >= kMaxDirectoryDepth || m_walked >= kMaxDirectoriesWalked) return false;
    ++m_walked;
    // The offset is compared before the subtraction, which would wrap round for an offset past the
    // end.
    if (offset > m_size || m_size - offset < 2) return false;
    size_t count = jpeg::Get16u(m_tiff + offset, m_motorola);
    size_t entries_end = offset + 2 + kEntrySize * count;
    // One entry at offset 8 ends at 8 + 2 + 12 = 22. Data of 22, 24, or 26 bytes and more is
    // accepted; 23 and 25 are refused.
    if (entries_end + 4 > m_size) {
      // A directory that ends the data, with or without two spare bytes, is
      // still read; its link is not.
      if (entries_end != m_size && entries_end + 2 != m_size) return false;
    }
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* entry = m_tiff + offset + 2 + kEntrySize * i;
      // The first comment found ends the whole walk. False means that the entry gave none, damaged
      // or not, and the next one is tried.
      if (ReadEntry(entry, depth, comment)) return true;
    }
    if (entries_end + 4 <= m_size) {
      uint32_t link = jpeg::Get32u(m_tiff + entries_end, m_motorola);
      if (link != 0 && link < m_size) return Walk(link, depth + 1, comment);
    }
    return false;
  }

 private:
  bool ReadEntry(const unsigned char* entry, int depth, CBString* comment) {
    unsigned tag = jpeg::Get16u(entry, m_motorola);
    unsigned format = jpeg::Get16u(entry + 2, m_motorola);
    uint32_t components = jpeg::Get32u(entry + 4, m_motorola);
    // Bounds the table index and keeps the product below small. A bad entry is passed over without
    // giving up its directory.
    if (format >= jpeg::kFormatCount || components > 65536) return false;
    size_t byte_count = static_cast<size_t>(components) * static_cast<size_t>(jpeg::BytesPerFormat[format]);
    const unsigned char* value = entry + 8;
    // The offset is checked first and the length against what remains, so the sum of two values
    // from the file is never formed.
    if (byte_count > 4) {
      uint32_t value_offset = jpeg::Get32u(entry + 8, m_motorola);
      if (value_offset > m_size || byte_count > m_size - value_offset) return false;
      value = m_tiff + value_offset;
    }
    if (tag == kTagUserComment) {
      // The strict comparison demands at least one byte behind the prefix, and it comes before
      // memcmp so that the five bytes compared exist.
      if (byte_count > static_cast<size_t>(CJpegExif::kCommentPrefixLength) &&
          memcmp(value, "ASCII", 5) == 0) {
        const unsigned char* text = value + CJpegExif::kCommentPrefixLength;
        size_t available = byte_count - CJpegExif::kCommentPrefixLength;
        const void* zero = memchr(text, 0, available);
        // "hi" and a zero behind the prefix give 3 bytes available and a length of 2. Without a
        // zero the text runs to the end of the value.
        size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - text)
                                        : available;
        *comment = CBString(reinterpret_cast<const char*>(text), static_cast<int>(length));
        return true;
      }
    } else if (tag == kTagInteroperability) {
      // The entry's own four bytes are the directory's offset, so `value` is not used here.
      uint32_t target = jpeg::Get32u(entry + 8, m_motorola);
      if (target < m_size) return Walk(target, depth + 1, comment);
    }
    return false;
  }

  const unsigned char* m_tiff;
  size_t m_size;
  bool m_motorola;
  int m_walked = 0;
};

}  // namespace

CJpegExif::CJpegExif() : m_customSoftware(EXIF_SOFTWARE) {}

CJpegExif::~CJpegExif() { Close(); }

void CJpegExif::EmptyJpegState() {
  jpeg::DiscardData(m_jpeg);
  jpeg::ResetJpgfile(m_jpeg);
  // This assignment has to come before the three -1 values, which it would otherwise wipe out.
  m_jpeg.image_info = jpeg::ImageInfo();
  m_jpeg.image_info.width = -1;
  m_jpeg.image_info.height = -1;
  m_jpeg.image_info.orientation = -1;
}

bool CJpegExif::Open(const CBString& path) {
  CLogTick tick(ToBString("CJpegExif::Open %s", path.data()));
  if (IsOpened()) {
    tick.LogW("already opened %s\n", m_openedPath.data());
    return false;
  }
  EmptyJpegState();
  // A path with a zero byte inside would name another file than asked for.
  if (strlen(path.data()) != static_cast<size_t>(path.length())) {
    tick.LogW("invalid path\n");
    return false;
  }
  struct stat st;
  if (stat(path.data(), &st) != 0) {
    tick.LogI("stat failed %d\n", errno);
    return false;
  }
  jpeg::ImageInfo& info = m_jpeg.image_info;
  info.file_date_time = st.st_mtime;
  info.file_size = static_cast<int64_t>(st.st_size);
  // strncpy adds no zero when the path fills the limit, so the next line does. A longer path is
  // cut in this record alone; stat and ReadJpegFile get all of it.
  strncpy(info.file_name, path.data(), jpeg::kMaxPathLength);
  info.file_name[jpeg::kMaxPathLength] = 0;
  if (!jpeg::ReadJpegFile(m_jpeg, path.data(), jpeg::kReadAll)) {
    tick.LogW("ReadJpegFile failed\n");
    EmptyJpegState();
    return false;
  }
  const jpeg::Section* exif = jpeg::FindSection(m_jpeg, jpeg::kMarkerExif);
  if (exif != nullptr) {
    // The result is ignored on purpose of the rule that a picture without a comment still opens;
    // m_origComment then stays as it was.
    ReadComment(exif->data.data(), static_cast<unsigned>(exif->data.size()), &m_origComment);
  }
  // Set last, so a path is recorded just for a file that was read in full.
  m_openedPath = path;
  return true;
}

bool CJpegExif::SetLatLon(int32_t latitude, int32_t longitude) {
  if (!IsOpened()) {
    VASQUIL_LOGW("CJpegExif::SetLatLon not opened\n");
    return false;
  }
  m_latitude = latitude;
  m_longitude = longitude;
  // A flag of its own is needed because 0, 0 is a valid position. The coordinates are millionths
  // of a degree, negative for south and west.
  m_bLatLonSet = true;
  return true;
}

bool CJpegExif::SetComment(const CBString& text) {
  if (!IsOpened()) {
    VASQUIL_LOGW("CJpegExif::SetComment not opened\n");
    return false;
  }
  // The prefix is joined on here, so the stored text is already in the form ReadComment looks for.
  // An empty text still counts as set and writes the prefix alone.
  m_newComment = CBString(kCommentPrefix) + text;
  m_bCommentSet = true;
  return true;
}

void CJpegExif::SetCustomSoftware(const CBString& text) {
  m_customSoftware = text.empty() ? CBString(EXIF_SOFTWARE) : text;
}

bool CJpegExif::Save(const CBString& path) {
  CLogTick tick(ToBString("CJpegExif::Save %s", path.data()));
  if (!IsOpened()) {
    tick.LogW("not opened\n");
    return false;
  }
  // With neither a position nor a comment recorded the old EXIF blocks are written back untouched.
  if ((m_bLatLonSet || m_bCommentSet) && !InternalUpdate()) {
    tick.LogW("InternalUpdate failed\n");
    return false;
  }
  // On failure the picture stays open with its recorded values, so Save can be called again with
  // another path.
  if (strlen(path.data()) != static_cast<size_t>(path.length()) ||
      !jpeg::WriteJpegFile(m_jpeg, path.data())) {
    tick.LogW("WriteJpegFile failed\n");
    return false;
  }
  // A successful save ends the session: saving once more needs a new Open.
  Close();
  return true;
}

// Works on a closed object as well, which lets the destructor call it without a test.
void CJpegExif::Close() {
  EmptyJpegState();
  m_openedPath = CBString();
  m_origComment = CBString();
  m_bLatLonSet = false;
  m_latitude = 0;
  m_longitude = 0;
  m_bCommentSet = false;
  m_newComment = CBString();
}

// Degrees, minutes and thousandths of a second, each rounded down. -37512346 gives 37.512346, then
// 37 degrees, 30 minutes and 44445 thousandths: "37/1,30/1,44445/1000". The sign is dropped here
// and survives as the S or W reference letter. Converting to double before fabs keeps the lowest
// int32_t from overflowing.
CBString CJpegExif::ConvertLatLonToRational(int32_t value) {
  double d = fabs(static_cast<double>(value)) * 1e-6;
  int degrees = static_cast<int>(floor(d));
  double m = (d - degrees) * 60;
  int minutes = static_cast<int>(floor(m));
  int milliseconds = static_cast<int>(floor((m - minutes) * 60 * 1000));
  return ToBString("%d/1,%d/1,%d/1000", degrees, minutes, milliseconds);
}

// Zero counts as north, and as east in the function below.
char CJpegExif::ConvertLatToRef(int32_t latitude) { return latitude < 0 ? 'S' : 'N'; }

char CJpegExif::ConvertLonToRef(int32_t longitude) { return longitude < 0 ? 'W' : 'E'; }

bool CJpegExif::ReadComment(const unsigned char* data, unsigned length, CBString* comment) {
  bool motorola = false;
  uint32_t first = 0;
  if (comment == nullptr || !jpeg::ReadExifHeader(data, length, &motorola, &first)) return false;
  // Directory 0 normally follows the eight-byte TIFF header directly, so a start beyond 16 is
  // refused as not being a plausible block.
  if (first < 8 || first > 16) return false;
  CommentReader reader(data + kTiffStart, length - kTiffStart, motorola);
  return reader.Walk(first, 0, comment);
}

// `segment` is changed only on success, by the swap at the end. Elements keep their given order
// within each directory.
bool CJpegExif::BuildExifSegment(const std::vector<ExifElement>& elements, const char* date_time,
                                 std::vector<unsigned char>* segment) {
  if (segment == nullptr || date_time == nullptr) return false;
  size_t plain_count = 0;
  size_t gps_count = 0;
  for (const ExifElement& element : elements) ++(element.gps ? gps_count : plain_count);
  // One slot for DateTime, one for each plain element, and one for the GPS pointer if there are
  // GPS elements. Two plain and four GPS elements make 4 slots, and the data area then starts at
  // 22 + 48 = 70.
  size_t entries0 = 1 + plain_count + (gps_count > 0 ? 1 : 0);
  // The 22 bytes are 16 of header, 2 of entry count and 4 of link to a next directory. The link is
  // never written: the zeros of the new buffer mean that there is none.
  size_t data0 = 22 + kEntrySize * entries0;
  if (data0 + 6 + kEntrySize * gps_count > static_cast<size_t>(kMaxSegmentSize)) return false;

  std::vector<unsigned char> out(data0, 0);
  // Two length bytes filled in last, the "Exif" marker with two zeros, then "II" for
  // little-endian, 42, and offset 8. Counted from "II", that offset is byte 16, where the entry
  // count goes.
  static const unsigned char kHeader[16] = {0, 0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  memcpy(out.data(), kHeader, sizeof(kHeader));
  PutLe16(out.data() + 16, static_cast<unsigned>(entries0));

  DirectoryWriter dir0(&out, 18, data0);
  // Twenty is the 19 characters of an EXIF date and its zero, an even count already.
  ExifElement stamp = {static_cast<uint16_t>(jpeg::TagNameToValue("DateTime")), jpeg::kFormatAscii,
                       CBString(date_time), 20, false};
  if (!dir0.Add(stamp)) return false;
  for (const ExifElement& element : elements) {
    if (!element.gps && !dir0.Add(element)) return false;
  }
  if (gps_count > 0) {
    // Read after the plain elements have stored their values. A value added to directory 0 later
    // would land on the GPS directory; the pointer itself needs no data space.
    size_t gps_at = dir0.DataEnd();
    if (!dir0.AddLong(static_cast<uint16_t>(jpeg::TagNameToValue("GPS Dir offset")),
                      static_cast<uint32_t>(gps_at - kTiffStart))) {
      return false;
    }
    // Entry count, entries and link: four GPS elements take 2 + 48 + 4 = 54 bytes, and their
    // longer values follow.
    size_t gps_data = gps_at + 2 + kEntrySize * gps_count + 4;
    if (gps_data > static_cast<size_t>(kMaxSegmentSize)) return false;
    out.resize(gps_data, 0);
    PutLe16(out.data() + gps_at, static_cast<unsigned>(gps_count));
    DirectoryWriter gps(&out, gps_at + 2, gps_data);
    for (const ExifElement& element : elements) {
      if (element.gps && !gps.Add(element)) return false;
    }
  }
  if (out.size() > static_cast<size_t>(kMaxSegmentSize)) return false;
  // JPEG wants the length high byte first, unlike the little-endian data inside, and it includes
  // these two bytes: 300 becomes 01 2C.
  out[0] = static_cast<unsigned char>(out.size() >> 8);
  out[1] = static_cast<unsigned char>(out.size());
  segment->swap(out);
  return true;
}

bool CJpegExif::InternalUpdate() {
  CLogTick tick("CJpegExif::InternalUpdate");
  if (!m_bLatLonSet && !m_bCommentSet) return true;
  std::vector<ExifElement> elements;
  // The -1 lets AddAscii work out the count from the text.
  elements.push_back({static_cast<uint16_t>(jpeg::TagNameToValue("Software")), jpeg::kFormatAscii,
                      CBString(EXIF_SOFTWARE), -1, false});
  if (m_bLatLonSet) {
    CBString lat = ConvertLatLonToRational(m_latitude);
    CBString lon = ConvertLatLonToRational(m_longitude);
    char lat_ref[2] = {ConvertLatToRef(m_latitude), 0};
    char lon_ref[2] = {ConvertLonToRef(m_longitude), 0};
    // In the four GPS elements format and count are placeholders, since Add takes both from the
    // library's GPS table.
    elements.push_back({static_cast<uint16_t>(jpeg::GpsTagNameToValue("GPSLatitudeRef")),
                        jpeg::kFormatAscii, CBString(lat_ref), 1, true});
    elements.push_back({static_cast<uint16_t>(jpeg::GpsTagNameToValue("GPSLatitude")),
                        jpeg::kFormatRational, lat, lat.length(), true});
    elements.push_back({static_cast<uint16_t>(jpeg::GpsTagNameToValue("GPSLongitudeRef")),
                        jpeg::kFormatAscii, CBString(lon_ref), 1, true});
    elements.push_back({static_cast<uint16_t>(jpeg::GpsTagNameToValue("GPSLongitude")),
                        jpeg::kFormatRational, lon, lon.length(), true});
  }
  if (m_bCommentSet) {
    // The count covers the terminating zero; AddAscii may add one more byte to make it even.
    elements.push_back({static_cast<uint16_t>(jpeg::TagNameToValue("UserComment")), jpeg::kFormatAscii,
                        m_newComment, m_newComment.length() + 1, false});
  }
  const jpeg::ImageInfo& info = m_jpeg.image_info;
  char date_time[20];
  // The picture's own date is preferred, and the file's time stands in when there is none. The
  // forced zero in the last byte guarantees an end, as the copy takes 20 bytes whatever they hold.
  if (info.date_time_tag_count > 0 && info.date_time[0] != 0) {
    memcpy(date_time, info.date_time, sizeof(date_time));
    date_time[19] = 0;
  } else {
    jpeg::FileTimeAsString(info, date_time);
  }
  std::vector<unsigned char> segment;
  // Built before the old blocks are removed, so a segment that does not fit leaves the picture's
  // EXIF data as it was.
  if (!BuildExifSegment(elements, date_time, &segment)) {
    tick.LogW("segment does not fit\n");
    return false;
  }
  // Every old EXIF block goes, so readers cannot find a stale position.
  while (jpeg::RemoveSectionType(m_jpeg, jpeg::kMarkerExif)) {
  }
  if (jpeg::CreateSection(m_jpeg, jpeg::kMarkerExif, std::move(segment)) == nullptr) {
    tick.LogW("CreateSection failed\n");
    return false;
  }
  return true;
}

}  // namespace Vasquil
