// The platform's JPEG EXIF functions: a JPEG file held in memory as a list of
// sections (one per marker segment, plus the entropy-coded image data), the
// image information gathered while reading it, and the EXIF and GPS tag tables.
//
// Every function works on a JpegState that the caller owns, so two photos can
// be open at once (in different objects or threads) without disturbing each
// other. One thread at a time per JpegState; the tables are immutable.
//
// Reading treats the file as hostile: every marker length, IFD entry count and
// value offset is checked against the bytes actually held, and a file that is
// not a complete baseline or progressive JPEG (SOI, a frame header, at least
// one scan, EOI) is refused. Writing goes to a temporary file in the target's
// directory that is renamed over the target only once it is complete, so a
// failed write never leaves a half-written photo behind.
//
// Section data of a marker segment starts with its two length bytes
// (big-endian, counting themselves), exactly as the segment appears in the
// file after its marker; the image-data section holds the bytes from the end
// of the first scan header to the end of the file (EOI and any trailer
// included), so writing reproduces the file byte for byte.
#ifndef PLATFORM_JPEG_EXIF_JPEG_EXIF_H_
#define PLATFORM_JPEG_EXIF_JPEG_EXIF_H_

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <vector>

namespace platform {
namespace jpeg_exif {

// Marker codes (ITU T.81 table B.1) used as section types.
enum : int {
  kMarkerSof0 = 0xC0,
  kMarkerDht = 0xC4,
  kMarkerSoi = 0xD8,
  kMarkerEoi = 0xD9,
  kMarkerSos = 0xDA,
  kMarkerApp0 = 0xE0,
  // An APP1 segment that carries EXIF ("Exif", 0, 0 after its length).
  kMarkerExif = 0xE1,
  kMarkerCom = 0xFE,
};

// Section types that are not a marker of their own.
enum : int {
  // APP1 segments that carry something other than EXIF (XMP and the like);
  // written back under marker 0xE1, but never found or removed as EXIF.
  kSectionOtherApp1 = 0x1E1,
  // The entropy-coded data from the first scan to the end of the file.
  kSectionImageData = 0x100,
};

// What ReadJpegFile keeps.
enum ReadMode : int {
  kReadMetadata = 1,  // the marker segments up to the first scan
  kReadImage = 2,     // the scans and the image data as well
  kReadAll = 3,
};

// The largest JPEG file read (bigger files are refused, not allocated).
constexpr size_t kMaxJpegFileSize = 128u * 1024u * 1024u;
// The longest path kept in ImageInfo.
constexpr int kMaxPathLength = 4096;

struct Section {
  int type = 0;    // a marker code or one of the section types above
  int marker = 0;  // the marker written before the data (0 for image data)
  std::vector<unsigned char> data;
};

// What is known about the photo. The caller fills the file fields before
// reading; reading fills the rest from the file's frame header and EXIF.
struct ImageInfo {
  char file_name[kMaxPathLength + 1] = {0};
  time_t file_date_time = 0;  // the file's modification time
  int64_t file_size = 0;
  // The EXIF date-time ("YYYY:MM:DD HH:MM:SS"): the original date-time when
  // the EXIF holds one, else the image date-time.
  char date_time[20] = {0};
  int date_time_tag_count = 0;  // date-time tags seen in the EXIF
  uint32_t largest_exif_offset = 0;
  // Unknown until read; -1 after clearing.
  int width = 0;
  int height = 0;
  int orientation = 0;
};

struct JpegState {
  std::vector<Section> sections;  // in file order, SOI not included
  ImageInfo image_info;
  bool has_image_data = false;
};

// EXIF value formats (EXIF 2.2 section 4.6.2).
enum ExifFormat : int {
  kFormatByte = 1,
  kFormatAscii = 2,
  kFormatShort = 3,
  kFormatLong = 4,
  kFormatRational = 5,
  kFormatSByte = 6,
  kFormatUndefined = 7,
  kFormatSShort = 8,
  kFormatSLong = 9,
  kFormatSRational = 10,
  kFormatFloat = 11,
  kFormatDouble = 12,
  kFormatCount = 13,  // one past the last format
};

// Bytes per component of each format; 0 for format 0.
extern const int BytesPerFormat[kFormatCount];

// An entry of the GPS tag table: the format and component count that the
// standard fixes for the tag (count 0: any).
struct GpsTagTableEntry {
  uint16_t tag;
  const char* name;
  int format;
  int count;
};

// The tag number of a TIFF/EXIF tag name ("DateTime", "Software",
// "UserComment", "GPS Dir offset", ...), or -1.
int TagNameToValue(const char* name);
// The tag number of a GPS tag name ("GPSLatitudeRef", ...), or -1.
int GpsTagNameToValue(const char* name);
// The GPS table entry of a tag, or nullptr.
const GpsTagTableEntry* GpsTagToTagTableEntry(unsigned tag);

// Numbers of an EXIF block in the given byte order.
uint16_t Get16u(const void* bytes, bool motorola_order);
uint32_t Get32u(const void* bytes, bool motorola_order);

// The file's modification time as EXIF date-time text, local time:
// "YYYY:MM:DD HH:MM:SS" (19 characters and a zero).
void FileTimeAsString(const ImageInfo& info, char out[20]);

// Reads the JPEG at `file_name` into `state` (whose sections must be empty).
// False, with `state` holding no sections, for a file that cannot be read or
// is not a complete JPEG.
bool ReadJpegFile(JpegState& state, const char* file_name, ReadMode mode);
// The same from bytes in memory.
bool ReadJpegBuffer(JpegState& state, const unsigned char* bytes, size_t size, ReadMode mode);

// Writes SOI, every section and the image data to `file_name` through a
// temporary file in the same directory and a rename. An existing file keeps
// its permission bits. False (and `file_name` untouched) when the state holds
// no image data or any step fails.
bool WriteJpegFile(const JpegState& state, const char* file_name);

// The first section of `type`, or nullptr. The pointer is valid until the
// section list changes.
const Section* FindSection(const JpegState& state, int type);
// Inserts a marker segment of `type` (its data starting with the length
// bytes, which must equal the data size, at most 65535) and takes the data.
// EXIF goes first, after a leading JFIF APP0; other types go before the first
// scan. Returns the new section, or nullptr when the data is malformed.
Section* CreateSection(JpegState& state, int type, std::vector<unsigned char> data);
// Removes the first section of `type`; false when there is none.
bool RemoveSectionType(JpegState& state, int type);
// Frees every section and forgets the image data.
void DiscardData(JpegState& state);
// Makes `state` ready to read another file (its image information stays).
void ResetJpgfile(JpegState& state);

// Checks the header of an EXIF segment (`segment` starting with its length
// bytes): "Exif", 0, 0, then a TIFF header "II" or "MM" with 42. Gives the byte
// order (true: big-endian) and the offset of directory 0 from the TIFF header.
bool ReadExifHeader(const unsigned char* segment, size_t size, bool* motorola_order,
                    uint32_t* first_directory);

// Parses an EXIF segment (`data` as held by a kMarkerExif section) for the
// date-time, orientation and largest value offset into `info`. Malformed
// parts are skipped; the bytes are never read outside `size`.
void ParseExifInfo(const unsigned char* data, size_t size, ImageInfo& info);

}  // namespace jpeg_exif
}  // namespace platform

#endif  // PLATFORM_JPEG_EXIF_JPEG_EXIF_H_
