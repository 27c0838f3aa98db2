/*
 * Splits a JPEG into its marker segments, picks dimensions, date-time and orientation out of them,
 * and writes the edited list back as a file. ReadJpegFile loads the bytes for ReadJpegBuffer,
 * which walks the segments up to the first scan, sends EXIF ones through ParseExifInfo and
 * ParseIfd, and has FindEndOfImage check the rest. CreateSection and RemoveSectionType then edit
 * the list, new segments going ahead of the image data. WriteJpegFile needs a state read with
 * kReadImage, since has_image_data is set only then.
 */
#include "platform/jpeg_exif/jpeg_exif.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace jpeg_exif {

namespace {

// The six bytes after the length of an EXIF APP1 segment.
const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const unsigned char kJfifHeader[5] = {'J', 'F', 'I', 'F', 0};

// TIFF/EXIF tag names (TIFF 6.0 and EXIF 2.2 tables 3 to 8). The pointer to the
// GPS directory goes by the name the bridge asks for.
struct TagName {
  uint16_t tag;
  const char* name;
};

const TagName kTagNames[] = {
    {0x00FE, "NewSubfileType"},
    {0x0100, "ImageWidth"},
    {0x0101, "ImageLength"},
    {0x0102, "BitsPerSample"},
    {0x0103, "Compression"},
    {0x0106, "PhotometricInterpretation"},
    {0x010E, "ImageDescription"},
    {0x010F, "Make"},
    {0x0110, "Model"},
    {0x0111, "StripOffsets"},
    {0x0112, "Orientation"},
    {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"},
    {0x0117, "StripByteCounts"},
    {0x011A, "XResolution"},
    {0x011B, "YResolution"},
    {0x011C, "PlanarConfiguration"},
    {0x0128, "ResolutionUnit"},
    {0x012D, "TransferFunction"},
    {0x0131, "Software"},
    {0x0132, "DateTime"},
    {0x013B, "Artist"},
    {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"},
    {0x0201, "JPEGInterchangeFormat"},
    {0x0202, "JPEGInterchangeFormatLength"},
    {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning"},
    {0x0214, "ReferenceBlackWhite"},
    {0x8298, "Copyright"},
    {0x829A, "ExposureTime"},
    {0x829D, "FNumber"},
    {0x8769, "ExifOffset"},
    {0x8822, "ExposureProgram"},
    {0x8824, "SpectralSensitivity"},
    {0x8825, "GPS Dir offset"},
    {0x8827, "ISOSpeedRatings"},
    {0x8828, "OECF"},
    {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"},
    {0x9101, "ComponentsConfiguration"},
    {0x9102, "CompressedBitsPerPixel"},
    {0x9201, "ShutterSpeedValue"},
    {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"},
    {0x9204, "ExposureBiasValue"},
    {0x9205, "MaxApertureValue"},
    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"},
    {0x9208, "LightSource"},
    {0x9209, "Flash"},
    {0x920A, "FocalLength"},
    {0x9214, "SubjectArea"},
    {0x927C, "MakerNote"},
    {0x9286, "UserComment"},
    {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"},
    {0xA000, "FlashpixVersion"},
    {0xA001, "ColorSpace"},
    {0xA002, "PixelXDimension"},
    {0xA003, "PixelYDimension"},
    {0xA004, "RelatedSoundFile"},
    {0xA005, "InteroperabilityOffset"},
    {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"},
    {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit"},
    {0xA214, "SubjectLocation"},
    {0xA215, "ExposureIndex"},
    {0xA217, "SensingMethod"},
    {0xA300, "FileSource"},
    {0xA301, "SceneType"},
    {0xA302, "CFAPattern"},
    {0xA401, "CustomRendered"},
    {0xA402, "ExposureMode"},
    {0xA403, "WhiteBalance"},
    {0xA404, "DigitalZoomRatio"},
    {0xA405, "FocalLengthIn35mmFilm"},
    {0xA406, "SceneCaptureType"},
    {0xA407, "GainControl"},
    {0xA408, "Contrast"},
    {0xA409, "Saturation"},
    {0xA40A, "Sharpness"},
    {0xA40B, "DeviceSettingDescription"},
    {0xA40C, "SubjectDistanceRange"},
    {0xA420, "ImageUniqueID"},
};

// EXIF 2.2 table 12: the GPS attributes with their fixed format and count.
const GpsTagTableEntry kGpsTags[] = {
    {0x00, "GPSVersionID", kFormatByte, 4},
    {0x01, "GPSLatitudeRef", kFormatAscii, 2},
    {0x02, "GPSLatitude", kFormatRational, 3},
    {0x03, "GPSLongitudeRef", kFormatAscii, 2},
    {0x04, "GPSLongitude", kFormatRational, 3},
    {0x05, "GPSAltitudeRef", kFormatByte, 1},
    {0x06, "GPSAltitude", kFormatRational, 1},
    {0x07, "GPSTimeStamp", kFormatRational, 3},
    {0x08, "GPSSatellites", kFormatAscii, 0},
    {0x09, "GPSStatus", kFormatAscii, 2},
    {0x0A, "GPSMeasureMode", kFormatAscii, 2},
    {0x0B, "GPSDOP", kFormatRational, 1},
    {0x0C, "GPSSpeedRef", kFormatAscii, 2},
    {0x0D, "GPSSpeed", kFormatRational, 1},
    {0x0E, "GPSTrackRef", kFormatAscii, 2},
    {0x0F, "GPSTrack", kFormatRational, 1},
    {0x10, "GPSImgDirectionRef", kFormatAscii, 2},
    {0x11, "GPSImgDirection", kFormatRational, 1},
    {0x12, "GPSMapDatum", kFormatAscii, 0},
    {0x13, "GPSDestLatitudeRef", kFormatAscii, 2},
    {0x14, "GPSDestLatitude", kFormatRational, 3},
    {0x15, "GPSDestLongitudeRef", kFormatAscii, 2},
    {0x16, "GPSDestLongitude", kFormatRational, 3},
    {0x17, "GPSDestBearingRef", kFormatAscii, 2},
    {0x18, "GPSDestBearing", kFormatRational, 1},
    {0x19, "GPSDestDistanceRef", kFormatAscii, 2},
    {0x1A, "GPSDestDistance", kFormatRational, 1},
    {0x1B, "GPSProcessingMethod", kFormatUndefined, 0},
    {0x1C, "GPSAreaInformation", kFormatUndefined, 0},
    {0x1D, "GPSDateStamp", kFormatAscii, 11},
    {0x1E, "GPSDifferential", kFormatShort, 1},
};

uint16_t Get16Be(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool IsExifPayload(const unsigned char* segment, size_t size) {
  return size >= 2 + sizeof(kExifHeader) && memcmp(segment + 2, kExifHeader, sizeof(kExifHeader)) == 0;
}

// Frame headers: SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != kMarkerDht && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone (no length) and may not start a segment here.
bool IsStandaloneMarker(int marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= kMarkerEoi);
}

// From just after a scan header: skips entropy-coded data, restart markers
// and the marker segments between scans until EOI. Returns the offset just
// past EOI, or 0 when the data ends first or a segment is malformed.
size_t FindEndOfImage(const unsigned char* bytes, size_t size, size_t pos) {
  // Entropy-coded data holds a literal 0xFF as FF 00, so another byte after 0xFF means a marker or
  // fill. Once a table or a further scan header is skipped, the same loop runs on over the data
  // behind it, which covers files with several scans.
  while (pos < size) {
    if (bytes[pos] != 0xFF) {
      ++pos;
      continue;
    }
    if (pos + 1 >= size) return 0;
    int marker = bytes[pos + 1];
    if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;  // stuffed byte or restart marker
    } else if (marker == 0xFF) {
      // Only one byte is passed, because the second 0xFF may itself be the prefix of the next
      // marker.
      pos += 1;  // fill byte
    } else if (marker == kMarkerEoi) {
      return pos + 2;
    } else if (IsStandaloneMarker(marker)) {
      return 0;  // SOI or TEM inside an image
    } else {
      // The length counts its own two bytes: a marker at 100 with length 10 has its length at 102,
      // and the search goes on at 112.
      size_t at = pos + 2;
      if (at + 2 > size) return 0;
      size_t length = Get16Be(bytes + at);
      if (length < 2 || length > size - at) return 0;
      pos = at + length;
    }
  }
  return 0;
}

// One IFD walk of ParseExifInfo: reads the tags it wants and follows the EXIF
// sub-directory pointer of directory 0 once.
void ParseIfd(const unsigned char* tiff, size_t size, uint32_t offset, bool motorola, bool top,
              ImageInfo& info, char* original_date_time) {
  // Offsets count from the TIFF header, whose 8 bytes no directory may overlap. Testing offset >
  // size first keeps size - offset from wrapping around.
  if (offset < 8 || offset > size || size - offset < 2) return;
  unsigned count = Get16u(tiff + offset, motorola);
  // Entries are 12 bytes each: with 26 bytes left from the offset, (26 - 2) / 12 = 2, so a count
  // of 3 drops the whole directory before any entry is read.
  if ((size - offset - 2) / 12 < count) return;
  for (unsigned i = 0; i < count; ++i) {
    const unsigned char* entry = tiff + offset + 2 + 12 * i;
    unsigned tag = Get16u(entry, motorola);
    unsigned format = Get16u(entry + 2, motorola);
    uint32_t components = Get32u(entry + 4, motorola);
    if (format == 0 || format >= kFormatCount) continue;
    // The product needs 64 bits: 0x20000000 components of 8 bytes make 2^32, which would become 0
    // in 32 bits and pass for an inline value.
    uint64_t byte_count = static_cast<uint64_t>(components) * BytesPerFormat[format];
    const unsigned char* value = entry + 8;
    // Up to 4 bytes sit in the entry itself; a longer value lies at an offset from the TIFF
    // header. One that would run past the block is skipped, and the remaining entries are still
    // read.
    if (byte_count > 4) {
      uint32_t value_offset = Get32u(entry + 8, motorola);
      if (value_offset > size || byte_count > size - value_offset) continue;
      value = tiff + value_offset;
      // Tracks the end of the furthest out-of-line value: 24 bytes at offset 200 raise it to 224.
      // Inline values leave it alone.
      if (value_offset + byte_count > info.largest_exif_offset) {
        info.largest_exif_offset = static_cast<uint32_t>(value_offset + byte_count);
      }
    }
    switch (tag) {
      case 0x0132:  // DateTime
      case 0x9003:  // DateTimeOriginal
        // 19 characters are enough, as the terminator is added here and need not be in the file. A
        // repeated tag overwrites the earlier text and is counted again.
        if (format == kFormatAscii && byte_count >= 19) {
          char* target = tag == 0x0132 ? info.date_time : original_date_time;
          memcpy(target, value, 19);
          target[19] = 0;
          ++info.date_time_tag_count;
        }
        break;
      case 0x0112:  // Orientation
        if (format == kFormatShort && components >= 1) info.orientation = Get16u(value, motorola);
        break;
      case 0x8769:  // EXIF sub-directory
        // Only the call for directory 0 has top set, so a sub-directory that points to itself or
        // back to directory 0 can't recurse further.
        if (top && byte_count == 4) {
          ParseIfd(tiff, size, Get32u(value, motorola), motorola, false, info, original_date_time);
        }
        break;
      default:
        break;
    }
  }
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
// interrupted by a signal before writing anything is repeated.
bool WriteAll(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The 16-bit length field counts itself, hence the range 2 to 65535; bytes 00 04 AA BB pass
// because the field says 4. The size test comes first so that Get16Be has two bytes to read.
bool SegmentDataValid(const Section& section) {
  const std::vector<unsigned char>& data = section.data;
  return data.size() >= 2 && data.size() <= 65535 && Get16Be(data.data()) == data.size();
}

}  // namespace

// Indexed by ExifFormat. A rational is two 32-bit numbers, hence 8, so the three rationals of
// GPSLatitude take 24 bytes.
const int BytesPerFormat[kFormatCount] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

int TagNameToValue(const char* name) {
  if (name == nullptr) return -1;
  for (const TagName& entry : kTagNames) {
    if (strcmp(entry.name, name) == 0) return entry.tag;
  }
  return -1;
}

// A miss has to be -1, since 0 is a real tag here (GPSVersionID).
int GpsTagNameToValue(const char* name) {
  if (name == nullptr) return -1;
  for (const GpsTagTableEntry& entry : kGpsTags) {
    if (strcmp(entry.name, name) == 0) return entry.tag;
  }
  return -1;
}

// GPS tags have a number space of their own starting at 0, so numbers from TagNameToValue don't
// belong here. The entry is part of a static table and stays valid.
const GpsTagTableEntry* GpsTagToTagTableEntry(unsigned tag) {
  for (const GpsTagTableEntry& entry : kGpsTags) {
    if (entry.tag == tag) return &entry;
  }
  return nullptr;
}

// Works at any alignment and host byte order: bytes 01 12 give 0x0112 in Motorola order and 0x1201
// otherwise. The caller must make sure that both bytes exist.
uint16_t Get16u(const void* bytes, bool motorola_order) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  return motorola_order ? static_cast<uint16_t>((p[0] << 8) | p[1])
                        : static_cast<uint16_t>((p[1] << 8) | p[0]);
}

// The casts come before the shifts because a byte promotes to signed int, where 0x80 shifted by 24
// would not fit.
uint32_t Get32u(const void* bytes, bool motorola_order) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  if (motorola_order) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }
  return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

void FileTimeAsString(const ImageInfo& info, char out[20]) {
  struct tm parts;
  time_t when = info.file_date_time;
  // On failure the zeroed fields print as "1900:01:00 00:00:00".
  if (localtime_r(&when, &parts) == nullptr) memset(&parts, 0, sizeof(parts));
  // Each field is clamped to its width so the text always has 19 characters.
  int year = parts.tm_year + 1900;
  if (year < 0) year = 0;
  if (year > 9999) year = 9999;
  char text[64];
  snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d:%02d", year, (parts.tm_mon + 1) % 100,
           parts.tm_mday % 100, parts.tm_hour % 100, parts.tm_min % 100, parts.tm_sec % 100);
  memcpy(out, text, 19);
  out[19] = 0;
}

bool ReadExifHeader(const unsigned char* segment, size_t size, bool* motorola_order,
                    uint32_t* first_directory) {
  // 16 bytes are the two length bytes, the six of kExifHeader and the 8-byte TIFF header, so the
  // fixed reads below stay in range.
  if (segment == nullptr || size < 16 || !IsExifPayload(segment, size)) return false;
  const unsigned char* tiff = segment + 8;
  bool motorola;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    motorola = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    motorola = true;
  } else {
    return false;
  }
  if (Get16u(tiff + 2, motorola) != 42) return false;
  *motorola_order = motorola;
  *first_directory = Get32u(tiff + 4, motorola);
  return true;
}

// Adds to info without resetting it: fields whose tags are missing keep their old values, and
// date_time_tag_count goes on counting across calls.
void ParseExifInfo(const unsigned char* data, size_t size, ImageInfo& info) {
  bool motorola = false;
  uint32_t first = 0;
  if (!ReadExifHeader(data, size, &motorola, &first)) return;
  char original[20] = {0};
  ParseIfd(data + 8, size - 8, first, motorola, true, info, original);
  // DateTimeOriginal is collected apart and copied last, so it wins over DateTime whichever comes
  // first in the file.
  if (original[0] != 0) memcpy(info.date_time, original, sizeof(original));
}

// Each break out of the segment loop means refusal and ends in the clearing at the bottom; the
// only success is the return at the first scan. Image information already taken from a refused
// file is not rolled back.
bool ReadJpegBuffer(JpegState& state, const unsigned char* bytes, size_t size, ReadMode mode) {
  state.sections.clear();
  state.has_image_data = false;
  if (bytes == nullptr || size < 4 || bytes[0] != 0xFF || bytes[1] != kMarkerSoi) return false;
  bool have_frame = false;
  size_t pos = 2;
  for (;;) {
    if (pos >= size || bytes[pos] != 0xFF) break;
    while (pos < size && bytes[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) break;
    int marker = bytes[pos++];
    if (marker == 0x00 || IsStandaloneMarker(marker)) break;  // EOI before a scan, too
    if (pos + 2 > size) break;
    size_t length = Get16Be(bytes + pos);
    if (length < 2 || length > size - pos) break;
    const unsigned char* segment = bytes + pos;
    Section section;
    section.type = marker;
    section.marker = marker;
    if (IsFrameMarker(marker)) {
      // Up to its component count a frame header takes 8 bytes: length 2, precision 1, height 2,
      // width 2, count 1. That puts the height at offset 3 and the width at 5.
      if (length < 8) break;
      state.image_info.height = Get16Be(segment + 3);
      state.image_info.width = Get16Be(segment + 5);
      have_frame = true;
    } else if (marker == kMarkerExif && !IsExifPayload(segment, length)) {
      // Only the type changes; the marker stays 0xE1, so the segment is written back as it came
      // while a search for kMarkerExif passes it by.
      section.type = kSectionOtherApp1;
    }
    if (marker == kMarkerSos) {
      if (!have_frame || length < 6) break;
      size_t image_start = pos + length;
      // Runs even when only metadata is wanted, so a truncated file is refused in that mode too.
      size_t end = FindEndOfImage(bytes, size, image_start);
      if (end == 0) break;
      if ((mode & kReadImage) != 0) {
        section.data.assign(segment, segment + length);
        state.sections.push_back(std::move(section));
        Section image;
        image.type = kSectionImageData;
        // Copies to the end of the buffer, not just to `end`, so bytes after EOI survive a
        // rewrite.
        image.data.assign(bytes + image_start, bytes + size);
        state.sections.push_back(std::move(image));
        state.has_image_data = true;
      }
      return true;
    }
    section.data.assign(segment, segment + length);
    if (section.type == kMarkerExif) ParseExifInfo(segment, length, state.image_info);
    state.sections.push_back(std::move(section));
    pos += length;
  }
  state.sections.clear();
  state.has_image_data = false;
  return false;
}

bool ReadJpegFile(JpegState& state, const char* file_name, ReadMode mode) {
  state.sections.clear();
  state.has_image_data = false;
  if (file_name == nullptr) return false;
  // Without waiting: a FIFO without a writer would block the open forever;
  // it is refused below with every other file that is not a regular one.
  int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // Checking the open descriptor rather than the path means that type and size belong to the very
  // file being read.
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
            static_cast<uint64_t>(st.st_size) <= kMaxJpegFileSize;
  std::vector<unsigned char> bytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A file that shrank after fstat ends early here; got then falls short of the size and the
      // read is refused.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == bytes.size();
  }
  close(fd);
  return ok && ReadJpegBuffer(state, bytes.data(), bytes.size(), mode);
}

bool WriteJpegFile(const JpegState& state, const char* file_name) {
  if (file_name == nullptr || file_name[0] == 0 || !state.has_image_data) return false;
  // The image data must come last, and every segment must carry its own
  // length: anything else would make a file no decoder can read.
  for (size_t i = 0; i < state.sections.size(); ++i) {
    const Section& section = state.sections[i];
    bool last = i + 1 == state.sections.size();
    if ((section.type == kSectionImageData) != last) return false;
    if (!last && (section.marker <= 0 || section.marker > 0xFE || !SegmentDataValid(section))) {
      return false;
    }
  }
  // A new file gets rw-r--r--; an existing one keeps its permission bits.
  mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
  struct stat st;
  if (stat(file_name, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;
  }
  // The same directory means the same file system, which rename needs to replace the target in one
  // step.
  std::string temp_name = std::string(file_name) + ".XXXXXX";
  int fd = mkstemp(&temp_name[0]);
  if (fd < 0) return false;
  static const unsigned char kSoi[2] = {0xFF, kMarkerSoi};
  bool ok = WriteAll(fd, kSoi, sizeof(kSoi));
  for (const Section& section : state.sections) {
    if (!ok) break;
    if (section.type != kSectionImageData) {
      unsigned char marker[2] = {0xFF, static_cast<unsigned char>(section.marker)};
      ok = WriteAll(fd, marker, sizeof(marker));
    }
    ok = ok && WriteAll(fd, section.data.data(), section.data.size());
  }
  // mkstemp creates the file with owner-only access, so the mode is set explicitly. fsync comes
  // before the rename so that the target's name doesn't pass to data that has not been flushed.
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  // close stands first so that it runs after an earlier failure too; its own error counts, as it
  // can report a failed write.
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp_name.c_str(), file_name) == 0;
  if (!ok) unlink(temp_name.c_str());
  return ok;
}

const Section* FindSection(const JpegState& state, int type) {
  for (const Section& section : state.sections) {
    if (section.type == type) return &section;
  }
  return nullptr;
}

// An EXIF section already present is not replaced: the new one goes ahead of it, so FindSection
// then returns the new one. Inserting can move the vector's elements, which makes section pointers
// from earlier calls invalid.
Section* CreateSection(JpegState& state, int type, std::vector<unsigned char> data) {
  int marker = type == kSectionOtherApp1 ? kMarkerExif : type;
  // Keeps out 0xD0 to 0xDA, which stand alone or start a scan, while kSectionImageData (0x100)
  // fails the upper bound. Scans therefore enter the list only through reading.
  if (marker < kMarkerSof0 || marker > 0xFE || (marker >= 0xD0 && marker <= kMarkerSos)) return nullptr;
  Section section;
  section.type = type;
  section.marker = marker;
  section.data = std::move(data);
  if (!SegmentDataValid(section)) return nullptr;
  // Type 0xE1 is EXIF and nothing else, so FindSection and RemoveSectionType
  // never take an XMP block for it.
  if (marker == kMarkerExif &&
      (type == kMarkerExif) != IsExifPayload(section.data.data(), section.data.size())) {
    return nullptr;
  }
  size_t at = 0;
  if (type == kMarkerExif) {
    // JFIF wants its APP0 first; EXIF follows it directly.
    if (!state.sections.empty() && state.sections[0].type == kMarkerApp0 &&
        state.sections[0].data.size() >= 2 + sizeof(kJfifHeader) &&
        memcmp(state.sections[0].data.data() + 2, kJfifHeader, sizeof(kJfifHeader)) == 0) {
      at = 1;
    }
  } else {
    // With no scan in the list, as after a metadata-only read, the section goes to the end.
    at = state.sections.size();
    for (size_t i = 0; i < state.sections.size(); ++i) {
      if (state.sections[i].type == kMarkerSos || state.sections[i].type == kSectionImageData) {
        at = i;
        break;
      }
    }
  }
  auto it = state.sections.insert(state.sections.begin() + static_cast<std::ptrdiff_t>(at),
                                  std::move(section));
  return &*it;
}

// A single call leaves later sections of the same type in place; repeat it until it returns false
// to remove them all.
bool RemoveSectionType(JpegState& state, int type) {
  for (auto it = state.sections.begin(); it != state.sections.end(); ++it) {
    if (it->type == type) {
      state.sections.erase(it);
      return true;
    }
  }
  return false;
}

// clear alone keeps the vector's capacity, so shrink_to_fit asks for that memory back as well;
// ResetJpgfile leaves it for the next read.
void DiscardData(JpegState& state) {
  state.sections.clear();
  state.sections.shrink_to_fit();
  state.has_image_data = false;
}

void ResetJpgfile(JpegState& state) {
  state.sections.clear();
  state.has_image_data = false;
}

}  // namespace jpeg_exif
}  // namespace platform
