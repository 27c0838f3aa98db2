// CJpegExif: writes a place's position and a comment into a JPEG photo.
//
// Open reads the photo into the object's own JPEG state (see
// platform/jpeg_exif) and picks up the comment already stored in its EXIF
// segment. SetLatLon and SetComment record what to write; Save replaces the
// EXIF segment (APP1) with a new one built here and writes the photo, through
// a temporary file and a rename, to the given path. The new segment holds, in
// directory 0, DateTime, Software (always EXIF_SOFTWARE), UserComment when a
// comment was set and a pointer to a GPS directory (GPSLatitudeRef,
// GPSLatitude, GPSLongitudeRef, GPSLongitude) when a position was set; all
// numbers little-endian.
//
// Every public operation logs through CLogTick and returns false after one log
// line on failure; a failed Open leaves the object closed, a failed Save keeps
// it open with its settings. Each object has its own JPEG state, so objects
// are independent; one thread at a time per object.
#ifndef TRAILMARKDB_EXIF_JPEG_H_
#define TRAILMARKDB_EXIF_JPEG_H_

#include <stdint.h>

#include <vector>

#include "platform/jpeg_exif/jpeg_exif.h"
#include "support/bstr/cbstring.h"

namespace Vasquil {

using Bstrlib::CBString;

class CJpegExif {
 public:
  static const char EXIF_SOFTWARE[];  // "QJZ Vasquil Browser"
  // The 8-byte character-code prefix of a stored comment: "ASCII" and three
  // blanks.
  static const char kCommentPrefix[];
  static constexpr int kCommentPrefixLength = 8;
  // The largest EXIF segment a JPEG can hold (its length field is 16 bits).
  static constexpr int kMaxSegmentSize = 65535;

  CJpegExif();
  ~CJpegExif();
  CJpegExif(const CJpegExif&) = delete;
  CJpegExif& operator=(const CJpegExif&) = delete;

  // False when a file is already open or the file is not a readable JPEG.
  bool Open(const CBString& path);
  bool IsOpened() const { return !m_openedPath.empty(); }
  // Millionths of a degree. False when no file is open.
  bool SetLatLon(int32_t latitude, int32_t longitude);
  // False when no file is open.
  bool SetComment(const CBString& text);
  // An empty text restores EXIF_SOFTWARE.
  void SetCustomSoftware(const CBString& text);
  const CBString& GetCustomSoftware() const { return m_customSoftware; }
  // The comment found in the file at Open (without its prefix).
  const CBString& GetOrigComment() const { return m_origComment; }
  // Writes the photo with the new EXIF segment (or unchanged when nothing was
  // set) to `path`, then closes. False when no file is open or writing fails.
  bool Save(const CBString& path);
  // Forgets the photo and every setting except the custom software.
  void Close();

  // "%d/1,%d/1,%d/1000": degrees, minutes and thousandths of a second of
  // |value| millionths of a degree, each part truncated.
  static CBString ConvertLatLonToRational(int32_t value);
  static char ConvertLatToRef(int32_t latitude);   // 'S' below 0, else 'N'
  static char ConvertLonToRef(int32_t longitude);  // 'W' below 0, else 'E'

  // Reads the comment of an EXIF segment (`data` starting with its length
  // bytes, `length` bytes held): the ASCII UserComment of directory 0, its
  // linked directories or an interoperability directory. False when there is
  // none. Never reads outside `length`.
  static bool ReadComment(const unsigned char* data, unsigned length, CBString* comment);

  // One tag for the segment builder. `count` -1 means the text length plus 1.
  struct ExifElement {
    uint16_t tag;
    int format;
    CBString value;
    int count;
    bool gps;
  };
  // Builds the APP1 segment: DateTime (`date_time`, 19 characters), the
  // non-GPS elements, and a GPS directory of the GPS elements. False when an
  // element is malformed or the segment would exceed kMaxSegmentSize.
  static bool BuildExifSegment(const std::vector<ExifElement>& elements, const char* date_time,
                               std::vector<unsigned char>* segment);

 private:
  void EmptyJpegState();
  bool InternalUpdate();

  CBString m_customSoftware;
  CBString m_openedPath;
  CBString m_origComment;
  bool m_bLatLonSet = false;
  int32_t m_latitude = 0;
  int32_t m_longitude = 0;
  bool m_bCommentSet = false;
  CBString m_newComment;  // kCommentPrefix followed by the comment
  platform::jpeg_exif::JpegState m_jpeg;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_EXIF_JPEG_H_
