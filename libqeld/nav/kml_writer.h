// KmlWriter: a streaming writer of KML 2.2 documents for route debugging
// (the route with its maneuvers, the instructions factory's decisions). It
// keeps a stack of the open elements, refuses an element whose parent is
// not on top, and offers composite operations for folders, paths, way
// points, maneuvers and styles. Positions are map points, written as
// degrees.
//
// Texts that come from outside (street names, descriptions, style ids) are
// written in a safe form: invalid UTF-8 becomes U+FFFD, C0 controls other
// than tab and newline are dropped, & < > " ' are escaped in element texts
// and attribute values, "]]>" is split inside CDATA and "--" inside
// comments. Length cuts (1023 bytes for texts, 998 for attributes) fall on a
// code-point boundary and come before escaping.
//
// A writer belongs to one thread; no lock.
#ifndef LIBQELD_NAV_KML_WRITER_H_
#define LIBQELD_NAV_KML_WRITER_H_

#include <cstdarg>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "osal/osal_file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace nav {

// The addresses the KML documents point at, kept in one place.
struct KmlSettings {
  static constexpr const char* kNamespace = "http://www.opengis.net/kml/2.2";
  // Host of the public KML icon set (push pins, paddles).
  static constexpr const char* kPublicIconHost = "http://maps.example.com";
  // Host (and port) of the engine's secure web image server.
  static constexpr const char* kImageServerHost = "https://images.example.com:8443";
};

class KmlWriter : public libcommon::base::Base<> {
 public:
  enum Tag : int32_t {
    kTagNone = 0, kTagXml, kTagKml, kTagDocument, kTagPlacemark, kTagName, kTagDescription, kTagPoint,
    kTagCoordinates, kTagLineString, kTagStyle, kTagLineStyle, kTagPolyStyle, kTagColor, kTagWidth, kTagStyleUrl,
    kTagExtrude, kTagTessellate, kTagAltitudeMode, kTagLookAt, kTagLongitude, kTagLatitude, kTagAltitude,
    kTagRange, kTagTilt, kTagHeading, kTagStyleMap, kTagPair, kTagKey, kTagIconStyle, kTagIcon, kTagListStyle,
    kTagItemIcon, kTagHref, kTagState, kTagBgColor, kTagScale, kTagHotSpot, kTagListItemType, kTagFolder,
    kTagVisibility, kTagAddress, kTagPhoneNumber, kTagTimeSpan, kTagBegin, kTagEnd, kTagTimeStamp, kTagWhen,
    kTagImg, kTagCount
  };
  enum AltitudeMode : int32_t { kClampToGround = 0, kRelativeToGround = 1, kAbsolute = 2 };

  struct KmlTag {
    int32_t code = 0;
    bool operator<(const KmlTag& other) const { return code < other.code; }
    bool operator==(const KmlTag& other) const { return code == other.code; }
  };

  // Longest formatted text and attribute text, in bytes.
  static constexpr uint32_t kTextLimit = 1023;
  static constexpr uint32_t kAttributeLimit = 998;
  // Entries of the icon address table.
  static constexpr uint32_t kIconAddressCount = 9;

  KmlWriter();
  virtual ~KmlWriter();
  KmlWriter(const KmlWriter&) = delete;
  KmlWriter& operator=(const KmlWriter&) = delete;

  // Opens the file and the document (byte order mark, XML declaration, kml
  // and Document). Always kErrNone: an unwritable path shows at the next
  // call (kErrKmlWriterFileNotExists).
  ErrorType Construct(const char* path, const char* document_attributes);

  ErrorType openTag(int32_t code, bool newline, const char* attributes);
  ErrorType openTagFormat(int32_t code, bool newline, const char* format, ...) __attribute__((format(printf, 4, 5)));
  // The end tag of the top element; the depth left, or
  // kErrKmlWriterWriteError (the element stays). 0 without file or element.
  int32_t closeTag();
  // Closes every open element and the file. The first failing end tag stops
  // it: the file is closed all the same and kErrKmlWriterWriteError is
  // returned; kErrKmlWriterCloseFile when the close fails.
  ErrorType closeDocument();
  ErrorType writeComment(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool isPathOpen() const;

  ErrorType openFolder(const char* name, const char* folder_attributes, const char* description, bool visible,
                       const char* visibility_attributes);
  ErrorType openPath(const char* style_id, const char* name);
  ErrorType openLineString(int32_t altitude_mode, bool extrude, bool tessellate);
  ErrorType startPath(const char* style_id, int32_t altitude_mode, bool extrude, bool tessellate, const char* name);
  ErrorType startPath(const char* style_id, const char* name);
  ErrorType addPointToPath(int32_t x, int32_t y, int32_t altitude);
  ErrorType endPath();
  ErrorType addWayPoint(const char* style_id, int32_t x, int32_t y, const char* name, const char* format, ...)
      __attribute__((format(printf, 6, 7)));
  ErrorType addManeuver(const char* style_id, const char* name, int32_t x, int32_t y, int32_t altitude,
                        const char* format, ...) __attribute__((format(printf, 7, 8)));
  ErrorType lookAt(int32_t x, int32_t y, int32_t altitude, int32_t range, int32_t tilt, float heading,
                   int32_t altitude_mode);
  ErrorType addIconStyle(const char* style_id, uint32_t color, float scale);
  ErrorType addIconStyle(const char* style_id, const char* icon, float scale);
  ErrorType addLineStyle(const char* style_id, uint32_t color, int32_t width);
  ErrorType addFavourite(const char* style_id, int32_t x, int32_t y, const char* name, const char* address,
                         const char* description, const char* phone);
  ErrorType setManeuverStyle(uint32_t icon, uint32_t list_icon, uint32_t background, bool scale);

  // The icon address table: 0-5 the paddles, 6 start, 7 destination, 8 the
  // base of the instruction icons.
  static const char* GetIconAddress(uint32_t index);

  bool HasFile() const { return file_ != nullptr; }
  uint32_t GetDepth() const { return stack_.Zero() != nullptr ? stack_.Count() : 0; }
  static const char* GetTagName(int32_t code);

 protected:
  // Writes the bytes; a failure or a short write is kErrKmlWriterWriteError.
  virtual ErrorType writeToFile(const char* bytes, uint32_t length);

 private:
  enum TextForm { kFormText, kFormCdata, kFormComment };

  int32_t Top() const;
  bool CanOpen(int32_t code) const;
  // Writes `text` (cut to `limit` bytes) in its safe form.
  // `formatted_cut`: the text is what formatting left of a longer one.
  ErrorType WriteText(const char* text, uint32_t limit, TextForm form, bool formatted_cut = false);
  ErrorType WriteRaw(const char* text);
  // <tag>text</tag> with the text in its safe form.
  ErrorType TextElement(int32_t code, const char* text, TextForm form);
  ErrorType RawElement(int32_t code, const char* text);
  ErrorType CheckFileAndStack(bool need_stack);
  // <styleUrl>#id</styleUrl>.
  ErrorType StyleUrl(const char* style_id);
  // Point and coordinates (with the altitude when given), then the end
  // tags of Point and Placemark.
  ErrorType PointAndClose(int32_t x, int32_t y, const int32_t* altitude);
  ErrorType StyleOpen(const char* style_id);
  ErrorType IconStyleBody(const char* style_id, const uint32_t* color, const char* icon, float scale);
  ErrorType Description(const char* format, va_list arguments, bool newline);

  OsalFile* file_;
  container::List<KmlTag> stack_;
};

}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_KML_WRITER_H_
