/*
 * Writes a KML document to a file as a stream, with a stack of open tags that decides which
 * element may come next and which end tag is due. Construct writes the prologue and leaves
 * Document open; the folder, path, placemark and style methods then build on openTag, closeTag and
 * the element helpers. WriteText cuts text and makes it safe for its place, while WriteRaw passes
 * bytes unchanged. An element that fails midway is not rolled back: its open tags stay on the
 * stack, where closeDocument finds them.
 */
#include "libqeld/nav/kml_writer.h"

#include <cstdio>
#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/geometry/edges/edge.h"

namespace libqeld {
namespace nav {

namespace {

// One element the writer knows. The parents are positions in kTags, the elements it may open
// directly inside; CanOpen reads the first parent_count of them. A zero in empty means the element
// stays open until closeTag.
struct TagInfo {
  const char* name;
  int32_t parents[4];  // 0-terminated unless the parent is the empty stack
  uint8_t parent_count;
  uint8_t empty;  // 1 "?>", 2 "/>"
};

// The position in the table is the tag code, so a row inserted or moved shifts the codes after it,
// and the parent lists and kTag constants must follow. For example, coordinates lists 7 and 9,
// which are Point and LineString. lookAt also counts on longitude to heading being six rows in
// sequence.
const TagInfo kTags[KmlWriter::kTagCount] = {
    {"", {0}, 0, 0},
    {"?xml", {0}, 1, 1},
    {"kml", {0}, 1, 0},
    {"Document", {2}, 1, 0},
    {"Placemark", {3, 39}, 2, 0},
    {"name", {3, 4, 39}, 3, 0},
    {"description", {3, 4, 39}, 3, 0},
    {"Point", {4}, 1, 0},
    {"coordinates", {7, 9}, 2, 0},
    {"LineString", {4}, 1, 0},
    {"Style", {3, 4, 27, 39}, 4, 0},
    {"LineStyle", {10}, 1, 0},
    {"PolyStyle", {10}, 1, 0},
    {"color", {11, 29}, 2, 0},
    {"width", {11}, 1, 0},
    {"styleUrl", {4}, 1, 0},
    {"extrude", {9}, 1, 0},
    {"tessellate", {9}, 1, 0},
    {"altitudeMode", {9, 19}, 2, 0},
    {"LookAt", {3, 4}, 2, 0},
    {"longitude", {19}, 1, 0},
    {"latitude", {19}, 1, 0},
    {"altitude", {19}, 1, 0},
    {"range", {19}, 1, 0},
    {"tilt", {19}, 1, 0},
    {"heading", {19}, 1, 0},
    {"StyleMap", {4}, 1, 0},
    {"Pair", {26}, 1, 0},
    {"key", {27}, 1, 0},
    {"IconStyle", {10}, 1, 0},
    {"Icon", {29}, 1, 0},
    {"ListStyle", {10}, 1, 0},
    {"ItemIcon", {31}, 1, 0},
    {"href", {30, 32}, 2, 0},
    {"state", {32}, 1, 0},
    {"bgColor", {31}, 1, 0},
    {"scale", {29}, 1, 0},
    {"hotSpot", {29}, 1, 2},
    {"listItemType", {31}, 1, 0},
    {"Folder", {3}, 1, 0},
    {"visibility", {39}, 1, 0},
    {"address", {4}, 1, 0},
    {"phoneNumber", {4}, 1, 0},
    {"TimeSpan", {3}, 1, 0},
    {"begin", {43}, 1, 0},
    {"end", {43}, 1, 0},
    {"TimeStamp", {4}, 1, 0},
    {"when", {46}, 1, 0},
    {"img", {6}, 1, 2},
};

// The icon address table: paths on the public icon set or the image server.
struct IconAddress {
  // Chooses between the two hosts in KmlSettings when the address is put together.
  bool image_server;
  const char* path;
};
const IconAddress kIconPaths[KmlWriter::kIconAddressCount] = {
    {false, "/mapfiles/kml/paddle/pause.png"},
    {false, "/mapfiles/kml/paddle/go.png"},
    {false, "/mapfiles/kml/paddle/stop.png"},
    {false, "/mapfiles/kml/paddle/pause-lv.png"},
    {false, "/mapfiles/kml/paddle/go-lv.png"},
    {false, "/mapfiles/kml/paddle/stop-lv.png"},
    {true, "/qeld_images/instructions/start_point.png"},
    {true, "/qeld_images/instructions/arrival_destination.png"},
    {true, "/qeld_images/instructions"},
};
// Filled on first use by GetIconAddress; an empty first byte marks an address that is not built
// yet.
char g_icon_addresses[KmlWriter::kIconAddressCount][160];

// Length of a valid UTF-8 sequence at `p` (at most `left` bytes), 0 when
// invalid.
uint32_t ValidSequence(const uint8_t* p, uint32_t left) {
  // left must be at least 1, as the first byte is read unchecked. C0 and C1 could only start
  // overlong forms, and F5 upward lies past U+10FFFF, so neither range is taken as a lead byte.
  const uint8_t b = p[0];
  if (b < 0x80) return 1;
  uint32_t n = 0;
  uint32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (n > left) return 0;
  for (uint32_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the last code point. E0 80 80 passes the
  // byte checks but gives 0, below 0x800, and so is invalid.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return n;
}

// The length of the longest prefix of `text` (at most `limit` bytes) that
// ends on a character boundary. Characters are what the safe form sees:
// valid sequences, and single invalid bytes (each becomes U+FFFD). The cut
// splits one only when a valid sequence starting in the three bytes before
// it runs past it; stray continuation bytes there are characters of their
// own and stay.
uint32_t CutOnBoundary(const char* text, uint32_t length, uint32_t limit) {
  // With a limit of 5 and a three-byte character at offset 4, the step back to 4 finds 4 + 3 > 5
  // and the result is 4. Had the character started at 2, it would end exactly at 5 and the cut
  // would stay there.
  if (length <= limit) return length;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t start = limit; start > 0 && limit - start < 3;) {
    --start;
    // The last byte that is not a continuation starts a character: no
    // valid sequence holds it inside.
    if ((p[start] & 0xC0) != 0x80) return start + ValidSequence(p + start, length - start) > limit ? start : limit;
  }
  return limit;
}

// A text that fills its buffer may have been cut by the formatting inside a
// character: the incomplete last sequence goes.
uint32_t TrimCutTail(const char* text, uint32_t length, uint32_t limit) {
  // A text shorter than the limit was not cut, so its tail is left alone.
  if (length != limit || length == 0) return length;
  uint32_t start = length - 1;
  while (start > 0 && length - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  // The lead byte tells how long the sequence should be. With a limit of 5 and a text ending in E2
  // 82, start is 3; three bytes are needed and two are there, so the result is 3.
  const uint8_t lead = static_cast<uint8_t>(text[start]);
  const uint32_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - start < need ? start : length;
}

// Appends the safe form of `text[0, length)` to `out` (room for `room`
// bytes; 6 x length + 16 always fits). Returns the bytes written.
uint32_t SafeForm(const char* text, uint32_t length, int form, char* out) {
  // Form 0 is element or attribute text, 1 the inside of a CDATA section, 2 the inside of a
  // comment. The bracket and dash tests look at the output, not the input, so a dropped control
  // character between two dashes does not hide the pair.
  uint32_t o = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint32_t i = 0;
  while (i < length) {
    const uint32_t n = ValidSequence(p + i, length - i);
    if (n == 0) {
      // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so a valid
      // character right after a bad byte is still read.
      out[o++] = static_cast<char>(0xEF);
      out[o++] = static_cast<char>(0xBF);
      out[o++] = static_cast<char>(0xBD);
      ++i;
      continue;
    }
    if (n == 1) {
      const char c = static_cast<char>(p[i]);
      // XML 1.0 does not allow most control characters even when escaped, so they are dropped. A
      // carriage return goes too, which turns CR LF into LF.
      if (static_cast<uint8_t>(c) < 0x20 && c != '\t' && c != '\n') {
        ++i;
        continue;
      }
      if (form == 0) {
        // Both kinds of quote are replaced as well, so the same form also serves attribute values,
        // as in StyleOpen.
        const char* entity = nullptr;
        switch (c) {
          case '&': entity = "&amp;"; break;
          case '<': entity = "&lt;"; break;
          case '>': entity = "&gt;"; break;
          case '"': entity = "&quot;"; break;
          case '\'': entity = "&apos;"; break;
          default: break;
        }
        if (entity != nullptr) {
          const size_t l = std::strlen(entity);
          std::memcpy(out + o, entity, l);
          o += static_cast<uint32_t>(l);
          ++i;
          continue;
        }
      } else if (form == 1 && c == '>' && o >= 2 && out[o - 1] == ']' && out[o - 2] == ']') {
        // "]]>" would end the CDATA section (also when dropped controls
        // brought the brackets and '>' together): end it between the
        // brackets and the '>' and open a new one.
        std::memcpy(out + o, "]]><![CDATA[>", 13);
        o += 13;
        ++i;
        continue;
      } else if (form == 2 && c == '-' && o >= 1 && out[o - 1] == '-') {
        // No "--" inside a comment.
        out[o++] = ' ';
      }
    }
    // In a comment, three dashes in a row come out as "- - - ": a space before the second and the
    // third, and one more from the check after the loop.
    std::memcpy(out + o, p + i, n);
    o += n;
    i += n;
  }
  // Nor a '-' just before the comment's end.
  if (form == 2 && o >= 1 && out[o - 1] == '-') out[o++] = ' ';
  return o;
}

}  // namespace

// The address is built once and kept in a static buffer, so the returned pointer stays valid after
// the writer is gone. An index outside the table gives an empty string, not null, and so an empty
// href.
const char* KmlWriter::GetIconAddress(uint32_t index) {
  if (index >= kIconAddressCount) return "";
  if (g_icon_addresses[index][0] == '\0') {
    std::snprintf(g_icon_addresses[index], sizeof(g_icon_addresses[index]), "%s%s",
                  kIconPaths[index].image_server ? KmlSettings::kImageServerHost : KmlSettings::kPublicIconHost,
                  kIconPaths[index].path);
  }
  return g_icon_addresses[index];
}

// Code 0 stands for the empty stack and has no name, so it gives the same empty string as a code
// out of range.
const char* KmlWriter::GetTagName(int32_t code) {
  return code > 0 && code < kTagCount ? kTags[code].name : "";
}

KmlWriter::KmlWriter() : file_(nullptr) {}

// A writer dropped midway still tries to write the outstanding end tags and closes its file.
KmlWriter::~KmlWriter() {
  closeDocument();
}

// On success kml and Document are left on the stack, ready for folders, placemarks and styles. The
// result is kErrNone in every case, so it does not tell whether a file was opened; the writing
// calls report that.
ErrorType KmlWriter::Construct(const char* path, const char* document_attributes) {
  if (file_ != nullptr) {
    closeDocument();
    return kErrNone;
  }
  if (stack_.Zero() == nullptr) {
    const ErrorType error_ck = stack_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return kErrNone;
    }
  }
  // Tags left from an earlier document would otherwise count as parents of the new one's first
  // tags.
  stack_.Clear();
  file_ = path != nullptr && path[0] != '\0' ? OsalFileOpen(path, kOsalFileModeWrite | kOsalFileModeBinary, 0)
                                             : nullptr;
  if (file_ == nullptr) return kErrNone;
  // The UTF-8 byte order mark, which has to be the first thing in the file. The xml declaration
  // ends at once and is not stacked, so kml also opens on an empty stack, as its parent 0 asks.
  ErrorType error_ck = writeToFile("\xEF\xBB\xBF", 3);
  if (error_ck == kErrNone) error_ck = openTag(kTagXml, true, "version=\"1.0\" encoding=\"UTF-8\"");
  if (error_ck == kErrNone) error_ck = openTagFormat(kTagKml, true, "xmlns=\"%s\"", KmlSettings::kNamespace);
  if (error_ck == kErrNone) error_ck = openTag(kTagDocument, true, document_attributes);
  if (error_ck != kErrNone) closeDocument();
  return kErrNone;
}

ErrorType KmlWriter::writeToFile(const char* bytes, uint32_t length) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  uint32_t written = 0;
  // A short write counts as failed even when the call itself completes, since part of the document
  // would be missing.
  if (OsalFileWrite(file_, bytes, length, &written) != kOsalIoComplete || written != length) {
    QELD_ERROR_LINE(kErrKmlWriterWriteError);
    return kErrKmlWriterWriteError;
  }
  return kErrNone;
}

// No escaping and no length limit: meant for markup, numbers and text already made safe. The text
// must not be null.
ErrorType KmlWriter::WriteRaw(const char* text) {
  return writeToFile(text, static_cast<uint32_t>(std::strlen(text)));
}

ErrorType KmlWriter::WriteText(const char* text, uint32_t limit, TextForm form, bool formatted_cut) {
  // Null writes nothing and is no error, so an element around it is simply empty. limit must not
  // exceed kTextLimit, from which the output buffer below is sized.
  if (text == nullptr) return kErrNone;
  uint32_t length = CutOnBoundary(text, static_cast<uint32_t>(std::strlen(text)), limit);
  // Only a text the formatting cut can end inside a character; anywhere
  // else an incomplete sequence is invalid UTF-8 like any other.
  if (formatted_cut) length = TrimCutTail(text, length, limit);
  char out[kTextLimit * 6 + 64];
  // Each input byte becomes at most 6 bytes ("&quot;"), a "]]>" 15.
  const uint32_t written = SafeForm(text, length, form, out);
  return writeToFile(out, written);
}

// Returns 0 for an empty stack, the same number the table uses as the parent of the xml
// declaration and kml, so CanOpen needs no special case for it.
int32_t KmlWriter::Top() const {
  if (stack_.Zero() == nullptr || stack_.IsEmpty()) return 0;
  return stack_.First()->element.code;
}

// Only the innermost open tag counts, not the ones further out. The code indexes the table
// unchecked: openTag tests the range first, and the other callers pass constants.
bool KmlWriter::CanOpen(int32_t code) const {
  const int32_t top = Top();
  const TagInfo& info = kTags[code];
  for (uint32_t i = 0; i < info.parent_count; ++i) {
    if (info.parents[i] == top) return true;
  }
  return false;
}

ErrorType KmlWriter::openTag(int32_t code, bool newline, const char* attributes) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  // Tested before any byte goes out, so a tag in the wrong place leaves the file and the stack as
  // they were. This refusal writes no error line.
  if (code < 1 || code >= kTagCount || !CanOpen(code)) return kErrKmlInvalidTag;
  char head[64];
  std::snprintf(head, sizeof(head), "<%s", kTags[code].name);
  ErrorType error_ck = WriteRaw(head);
  // Attributes go out as given, so the caller must have quoted and escaped them.
  if (error_ck == kErrNone && attributes != nullptr) {
    error_ck = WriteRaw(" ");
    if (error_ck == kErrNone) error_ck = WriteRaw(attributes);
    if (error_ck == kErrNone) error_ck = WriteRaw(" ");
  }
  if (error_ck == kErrNone) {
    if (kTags[code].empty == 1) {
      error_ck = WriteRaw("?>");
    } else if (kTags[code].empty == 2) {
      error_ck = WriteRaw("/>");
    } else {
      KmlTag tag;
      tag.code = code;
      // Only a tag that needs an end tag is stacked. The xml declaration, hotSpot and img are
      // finished above, and a closeTag after them would close their parent.
      error_ck = stack_.PushFront(tag);
      if (error_ck == kErrNone) error_ck = WriteRaw(">");
    }
  }
  if (error_ck == kErrNone && newline) error_ck = WriteRaw("\n");
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType KmlWriter::openTagFormat(int32_t code, bool newline, const char* format, ...) {
  char attributes[kAttributeLimit + 1];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(attributes, sizeof(attributes), format, arguments);
  va_end(arguments);
  // vsnprintf has already held the text to kAttributeLimit bytes, so this cut takes nothing off;
  // TrimCutTail then drops a character that the formatting split. Values put in through the format
  // are not escaped.
  const uint32_t cut = CutOnBoundary(attributes, static_cast<uint32_t>(std::strlen(attributes)), kAttributeLimit);
  attributes[TrimCutTail(attributes, cut, kAttributeLimit)] = '\0';
  return openTag(code, newline, attributes);
}

// Closes the innermost tag and returns how many stay open, 0 when nothing was open, or the write
// error. With kml, Document and Folder open it closes Folder and returns 2. A count other than
// zero is a normal result, so callers compare with kErrKmlWriterWriteError and not with kErrNone.
int32_t KmlWriter::closeTag() {
  if (file_ == nullptr || stack_.Zero() == nullptr || stack_.IsEmpty()) return 0;
  char tail[64];
  std::snprintf(tail, sizeof(tail), "</%s>\n", kTags[Top()].name);
  const ErrorType error_ck = WriteRaw(tail);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Unlinked only once the end tag is written: closeDocument takes an unchanged count as the sign
  // of a failed write.
  stack_.Unlink(stack_.First());
  return static_cast<int32_t>(stack_.Count());
}

// Closes the open tags from the inside out, then the file. Without a file it does nothing, so a
// second call, or the destructor after an explicit call, is harmless. The first error met is the
// one returned.
ErrorType KmlWriter::closeDocument() {
  if (file_ == nullptr) return kErrNone;
  ErrorType result = kErrNone;
  while (stack_.Zero() != nullptr && !stack_.IsEmpty()) {
    const uint32_t before = stack_.Count();
    closeTag();
    if (stack_.Count() == before) {
      // The end tag could not be written: stop rather than retry the same
      // failing write, and still close the file.
      result = kErrKmlWriterWriteError;
      break;
    }
  }
  if (stack_.Zero() != nullptr) stack_.Clear();
  if (OsalFileClose(file_) != 0 && result == kErrNone) result = kErrKmlWriterCloseFile;
  // Cleared even when the close failed, so the handle is not closed a second time.
  file_ = nullptr;
  if (result != kErrNone) QELD_ERROR_LINE(result);
  return result;
}

ErrorType KmlWriter::writeComment(const char* format, ...) {
  if (file_ == nullptr) return kErrKmlWriterFileNotExists;
  char text[kTextLimit + 1];
  va_list arguments;
  va_start(arguments, format);
  const int formatted = std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  ErrorType error_ck = WriteRaw("<!-- ");
  if (error_ck == kErrNone) {
    // vsnprintf returns the length the whole text would have had, so sizeof(text) or more means it
    // was cut, possibly inside a character. Description uses the same test.
    error_ck = WriteText(text, kTextLimit, kFormComment, formatted >= static_cast<int>(sizeof(text)));
  }
  if (error_ck == kErrNone) error_ck = WriteRaw(" -->\n");
  return error_ck;
}

bool KmlWriter::isPathOpen() const {
  // Two tags must be there before the second node is looked at. Finding coordinates on top would
  // not be enough, because a Point holds them too.
  if (stack_.Zero() == nullptr || stack_.Count() < 2) return false;
  return stack_.First()->element.code == kTagCoordinates && stack_.First()->next->element.code == kTagLineString;
}

// Writes a whole element, so on success the stack ends as it began. The CDATA marks go out raw
// while the text between them passes through WriteText in the same form, which keeps the text from
// ending the section early.
ErrorType KmlWriter::TextElement(int32_t code, const char* text, TextForm form) {
  ErrorType error_ck = openTag(code, false, nullptr);
  if (error_ck != kErrNone) return error_ck;
  if (form == kFormCdata) error_ck = WriteRaw("<![CDATA[");
  if (error_ck == kErrNone) error_ck = WriteText(text, kTextLimit, form);
  if (error_ck == kErrNone && form == kFormCdata) error_ck = WriteRaw("]]>");
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const int32_t closed = closeTag();
  return closed == kErrKmlWriterWriteError ? kErrKmlWriterWriteError : kErrNone;
}

// Like TextElement but with neither escaping nor a cut. The callers pass numbers they have
// formatted and fixed words, not text from outside.
ErrorType KmlWriter::RawElement(int32_t code, const char* text) {
  ErrorType error_ck = openTag(code, false, nullptr);
  if (error_ck == kErrNone) error_ck = WriteRaw(text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const int32_t closed = closeTag();
  return closed == kErrKmlWriterWriteError ? kErrKmlWriterWriteError : kErrNone;
}

ErrorType KmlWriter::StyleUrl(const char* style_id) {
  ErrorType error_ck = openTag(kTagStyleUrl, false, nullptr);
  // The leading # makes the reference point to a style in the same document, so the id "route" is
  // written as "#route".
  if (error_ck == kErrNone) error_ck = WriteRaw("#");
  if (error_ck == kErrNone) error_ck = WriteText(style_id, kTextLimit, kFormText);
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  return error_ck;
}

// Finishes a placemark: writes its Point and closes both, so the Placemark must be the innermost
// tag on entry. Without an altitude the third number is left out.
ErrorType KmlWriter::PointAndClose(int32_t x, int32_t y, const int32_t* altitude) {
  ErrorType error_ck = openTag(kTagPoint, true, nullptr);
  if (error_ck == kErrNone) {
    float degrees[2];
    map::geometry::edges::MapPointToGeographic(map::geometry::edges::Edge::MapPoint{x, y}, degrees);
    char text[96];
    if (altitude != nullptr) {
      // KML puts longitude before latitude; degrees[0] is the longitude, as lookAt also has it.
      std::snprintf(text, sizeof(text), " %f,%f,%d", degrees[0], degrees[1], *altitude);
    } else {
      std::snprintf(text, sizeof(text), "%f,%f", degrees[0], degrees[1]);
    }
    error_ck = RawElement(kTagCoordinates, text);
  }
  // Point, then the Placemark.
  for (int i = 0; error_ck == kErrNone && i < 2; ++i) {
    if (closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  }
  return error_ck;
}

// The stack is tested first, so on a writer without an open document the callers that need the
// stack get kErrKmlTagStackEmpty rather than the code for the missing file.
ErrorType KmlWriter::CheckFileAndStack(bool need_stack) {
  if (need_stack && (stack_.Zero() == nullptr || stack_.IsEmpty())) {
    QELD_ERROR_LINE(kErrKmlTagStackEmpty);
    return kErrKmlTagStackEmpty;
  }
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  return kErrNone;
}

// Leaves the folder open, so the placemarks that follow land in it until it is closed. A folder
// opens only directly inside Document, so a path that is still open has to be ended first or the
// tag is refused.
ErrorType KmlWriter::openFolder(const char* name, const char* folder_attributes, const char* description,
                                bool visible, const char* visibility_attributes) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  if (name == nullptr || name[0] == '\0') {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Folders are never nested.
  if (Top() == kTagFolder) closeTag();
  ErrorType error_ck = openTag(kTagFolder, true, folder_attributes);
  if (error_ck == kErrNone) error_ck = TextElement(kTagName, name, kFormCdata);
  if (error_ck == kErrNone && description != nullptr) error_ck = TextElement(kTagDescription, description, kFormCdata);
  if (error_ck == kErrNone) error_ck = openTag(kTagVisibility, false, visibility_attributes);
  if (error_ck == kErrNone) error_ck = WriteRaw(visible ? "1" : "0");
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  return error_ck;
}

ErrorType KmlWriter::openPath(const char* style_id, const char* name) {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  // Ending the old path brings the stack back to the Document or Folder it was opened in. Any
  // other element still open is refused by the next check.
  if (isPathOpen()) endPath();
  if (Top() != kTagDocument && Top() != kTagFolder) return kErrKmlInvalidTag;
  // The Placemark stays open for openLineString, which accepts no other parent.
  error_ck = openTag(kTagPlacemark, true, nullptr);
  if (error_ck == kErrNone && name != nullptr) error_ck = TextElement(kTagName, name, kFormText);
  if (error_ck == kErrNone && style_id != nullptr) error_ck = StyleUrl(style_id);
  return error_ck;
}

namespace {
// A value that is neither of the two named modes falls back to clampToGround.
const char* AltitudeModeText(int32_t mode) {
  return mode == KmlWriter::kRelativeToGround ? "relativeToGround"
         : mode == KmlWriter::kAbsolute       ? "absolute"
                                              : "clampToGround";
}
}  // namespace

// Leaves coordinates on top of the stack, the state addPointToPath asks for. extrude and
// tessellate are written only when set, as KML takes a missing one as 0.
ErrorType KmlWriter::openLineString(int32_t altitude_mode, bool extrude, bool tessellate) {
  if (Top() != kTagPlacemark) return kErrKmlInvalidTag;
  ErrorType error_ck = openTag(kTagLineString, true, nullptr);
  if (error_ck == kErrNone && extrude) error_ck = RawElement(kTagExtrude, "1");
  if (error_ck == kErrNone && tessellate) error_ck = RawElement(kTagTessellate, "1");
  if (error_ck == kErrNone) error_ck = RawElement(kTagAltitudeMode, AltitudeModeText(altitude_mode));
  if (error_ck == kErrNone) error_ck = openTag(kTagCoordinates, true, nullptr);
  return error_ck;
}

// The order of calls is startPath, addPointToPath for each point, then endPath. The line string is
// tried only when the placemark opened. The result is kErrNone either way; isPathOpen tells
// whether a path is ready for points.
ErrorType KmlWriter::startPath(const char* style_id, int32_t altitude_mode, bool extrude, bool tessellate,
                               const char* name) {
  if (openPath(style_id, name) == kErrNone) openLineString(altitude_mode, extrude, tessellate);
  return kErrNone;
}

// A path on the ground, tessellated so that a long segment follows the terrain instead of cutting
// through it. KML heeds tessellate only for clamped lines.
ErrorType KmlWriter::startPath(const char* style_id, const char* name) {
  return startPath(style_id, kClampToGround, false, true, name);
}

ErrorType KmlWriter::addPointToPath(int32_t x, int32_t y, int32_t altitude) {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  if (Top() != kTagCoordinates) return kErrKmlInvalidTag;
  float degrees[2];
  map::geometry::edges::MapPointToGeographic(map::geometry::edges::Edge::MapPoint{x, y}, degrees);
  char text[96];
  // White space separates the points in KML, so there is none inside one. 151.5, -33.25 and 0 give
  // "151.500000,-33.250000,0" on a line of its own, after one space.
  std::snprintf(text, sizeof(text), " %f,%f,%d\n", degrees[0], degrees[1], altitude);
  return WriteRaw(text);
}

// Closes coordinates, LineString and Placemark by count, without looking at what is open, so it
// must be called with a path open. A folder around the path stays open.
ErrorType KmlWriter::endPath() {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  for (int i = 0; i < 3; ++i) {
    if (closeTag() == kErrKmlWriterWriteError) return kErrKmlWriterWriteError;
  }
  return kErrNone;
}

// Uses up the argument list but leaves va_end to the caller. A null format gives an empty
// description, because the buffer is emptied first.
ErrorType KmlWriter::Description(const char* format, va_list arguments, bool newline) {
  char text[kTextLimit + 1];
  text[0] = '\0';
  const int formatted = format != nullptr ? std::vsnprintf(text, sizeof(text), format, arguments) : 0;
  ErrorType error_ck = openTag(kTagDescription, newline, nullptr);
  if (error_ck == kErrNone) {
    error_ck = WriteText(text, kTextLimit, kFormText, formatted >= static_cast<int>(sizeof(text)));
  }
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  return error_ck;
}

// Writes a complete placemark and, when all goes well, leaves the stack as it found it. Name,
// description and style reference are left out when their argument is null.
ErrorType KmlWriter::addWayPoint(const char* style_id, int32_t x, int32_t y, const char* name, const char* format,
                                 ...) {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  if (Top() != kTagDocument && Top() != kTagFolder) return kErrKmlInvalidTag;
  error_ck = openTag(kTagPlacemark, true, nullptr);
  if (error_ck == kErrNone && name != nullptr) error_ck = TextElement(kTagName, name, kFormText);
  if (error_ck == kErrNone && format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    error_ck = Description(format, arguments, false);
    va_end(arguments);
    if (error_ck == kErrNone) error_ck = WriteRaw("\n");
  }
  if (error_ck == kErrNone && style_id != nullptr) error_ck = StyleUrl(style_id);
  if (error_ck == kErrNone) error_ck = PointAndClose(x, y, nullptr);
  return error_ck;
}

ErrorType KmlWriter::lookAt(int32_t x, int32_t y, int32_t altitude, int32_t range, int32_t tilt, float heading,
                            int32_t altitude_mode) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  // The table allows a LookAt in Document and in Placemark, so this can set the view of the whole
  // document or of the placemark being written.
  if (!CanOpen(kTagLookAt)) return kErrKmlInvalidTag;
  float degrees[2];
  map::geometry::edges::MapPointToGeographic(map::geometry::edges::Edge::MapPoint{x, y}, degrees);
  // 48 bytes hold the longest finite float that %f can print: a sign, 39 digits, the point and six
  // decimals make 47, plus the end byte.
  char text[6][48];
  std::snprintf(text[0], sizeof(text[0]), "%f", degrees[0]);
  std::snprintf(text[1], sizeof(text[1]), "%f", degrees[1]);
  std::snprintf(text[2], sizeof(text[2]), "%d", altitude);
  std::snprintf(text[3], sizeof(text[3]), "%d", range);
  std::snprintf(text[4], sizeof(text[4]), "%d", tilt);
  std::snprintf(text[5], sizeof(text[5]), "%f", heading);
  ErrorType error_ck = openTag(kTagLookAt, true, nullptr);
  // This works because the codes from kTagLongitude on run in the order of text: longitude,
  // latitude, altitude, range, tilt, heading. Changing one order without the other would put
  // values into the wrong elements.
  for (int i = 0; error_ck == kErrNone && i < 6; ++i) error_ck = RawElement(kTagLongitude + i, text[i]);
  if (error_ck == kErrNone) error_ck = RawElement(kTagAltitudeMode, AltitudeModeText(altitude_mode));
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  return error_ck;
}

ErrorType KmlWriter::addManeuver(const char* style_id, const char* name, int32_t x, int32_t y, int32_t altitude,
                                 const char* format, ...) {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  if (!CanOpen(kTagPlacemark)) return kErrKmlInvalidTag;
  error_ck = openTag(kTagPlacemark, true, nullptr);
  // Unlike in addWayPoint, the name, style and description elements are written even when their
  // arguments are null.
  if (error_ck == kErrNone) error_ck = TextElement(kTagName, name != nullptr ? name : "", kFormText);
  if (error_ck == kErrNone) error_ck = StyleUrl(style_id != nullptr ? style_id : "");
  if (error_ck == kErrNone) {
    va_list arguments;
    va_start(arguments, format);
    error_ck = Description(format, arguments, true);
    va_end(arguments);
  }
  // Looks at the point from a range of 100 metres, tilted 45 degrees from straight down and facing
  // north. This has to come before PointAndClose, which closes the Placemark.
  if (error_ck == kErrNone) error_ck = lookAt(x, y, altitude, 100, 45, 0.0f, kRelativeToGround);
  if (error_ck == kErrNone) error_ck = PointAndClose(x, y, &altitude);
  return error_ck;
}

ErrorType KmlWriter::StyleOpen(const char* style_id) {
  ErrorType error_ck = CheckFileAndStack(true);
  if (error_ck != kErrNone) return error_ck;
  // The table would also let a Style into a Placemark or a Pair. A style with an id is kept to
  // Document and Folder here.
  if ((Top() != kTagDocument && Top() != kTagFolder) || !CanOpen(kTagStyle)) return kErrKmlInvalidTag;
  // The id is cut before escaping; the escaped attribute is passed whole
  // (a second cut could split an entity).
  char attribute[kAttributeLimit * 6 + 16];
  const char* text = style_id != nullptr ? style_id : "";
  // The 5 are the bytes that id="" adds around the value. An input byte grows to at most six, as a
  // quote does, so the escaped id with its closing quote and end byte fits the buffer.
  const uint32_t length = CutOnBoundary(text, static_cast<uint32_t>(std::strlen(text)), kAttributeLimit - 5);
  std::memcpy(attribute, "id=\"", 4);
  uint32_t o = 4 + SafeForm(text, length, kFormText, attribute + 4);
  attribute[o++] = '"';
  attribute[o] = '\0';
  return openTag(kTagStyle, true, attribute);
}

// The common part of both addIconStyle forms. It writes a whole Style and ends by closing Icon,
// IconStyle and Style. A null color leaves the color element out, so the icon keeps its own
// colours.
ErrorType KmlWriter::IconStyleBody(const char* style_id, const uint32_t* color, const char* icon, float scale) {
  ErrorType error_ck = StyleOpen(style_id);
  if (error_ck == kErrNone) error_ck = openTag(kTagIconStyle, true, nullptr);
  char text[64];
  if (error_ck == kErrNone && color != nullptr) {
    // KML reads eight hex digits as alpha, blue, green, red, so 0xff0000ff is opaque red. The
    // leading zeros matter: 0x0000ff00 has to come out as "0000ff00".
    std::snprintf(text, sizeof(text), "%08x", *color);
    error_ck = RawElement(kTagColor, text);
  }
  if (error_ck == kErrNone) {
    // %g rounds to six significant digits and drops trailing zeros, so 1.3f is written as 1.3 and
    // 1.0f as 1.
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(scale));
    error_ck = RawElement(kTagScale, text);
  }
  if (error_ck == kErrNone) error_ck = openTag(kTagIcon, true, nullptr);
  if (error_ck == kErrNone) error_ck = TextElement(kTagHref, icon, kFormText);
  for (int i = 0; error_ck == kErrNone && i < 3; ++i) {
    if (closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  }
  return error_ck;
}

// The pin image is white because KML blends the icon with the style's colour, so the pin shows in
// the colour given.
ErrorType KmlWriter::addIconStyle(const char* style_id, uint32_t color, float scale) {
  char icon[160];
  std::snprintf(icon, sizeof(icon), "%s/mapfiles/kml/pushpin/wht-pushpin.png", KmlSettings::kPublicIconHost);
  return IconStyleBody(style_id, &color, icon, scale);
}

ErrorType KmlWriter::addIconStyle(const char* style_id, const char* icon, float scale) {
  return IconStyleBody(style_id, nullptr, icon != nullptr ? icon : "", scale);
}

// Writes a whole Style with one LineStyle in it and closes both. The colour has the same digit
// order as in IconStyleBody, and KML takes the width in pixels.
ErrorType KmlWriter::addLineStyle(const char* style_id, uint32_t color, int32_t width) {
  ErrorType error_ck = StyleOpen(style_id);
  if (error_ck == kErrNone) error_ck = openTag(kTagLineStyle, true, nullptr);
  char text[32];
  if (error_ck == kErrNone) {
    std::snprintf(text, sizeof(text), "%08x", color);
    error_ck = RawElement(kTagColor, text);
  }
  if (error_ck == kErrNone) {
    std::snprintf(text, sizeof(text), "%d", width);
    error_ck = RawElement(kTagWidth, text);
  }
  for (int i = 0; error_ck == kErrNone && i < 2; ++i) {
    if (closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  }
  return error_ck;
}

// Where the placemark may go is left to openTag, which refuses it outside Document and Folder
// before anything is written. An empty address, description or phone is skipped like a null one,
// while a null name still gives an empty name element.
ErrorType KmlWriter::addFavourite(const char* style_id, int32_t x, int32_t y, const char* name, const char* address,
                                  const char* description, const char* phone) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  ErrorType error_ck = openTag(kTagPlacemark, true, nullptr);
  if (error_ck == kErrNone) error_ck = TextElement(kTagName, name != nullptr ? name : "", kFormCdata);
  if (error_ck == kErrNone && style_id != nullptr) error_ck = StyleUrl(style_id);
  if (error_ck == kErrNone && address != nullptr && address[0] != '\0') {
    error_ck = TextElement(kTagAddress, address, kFormCdata);
  }
  if (error_ck == kErrNone && description != nullptr && description[0] != '\0') {
    error_ck = TextElement(kTagDescription, description, kFormCdata);
  }
  if (error_ck == kErrNone && phone != nullptr && phone[0] != '\0') {
    error_ck = TextElement(kTagPhoneNumber, phone, kFormText);
  }
  if (error_ck == kErrNone) error_ck = PointAndClose(x, y, nullptr);
  return error_ck;
}

ErrorType KmlWriter::setManeuverStyle(uint32_t icon, uint32_t list_icon, uint32_t background, bool scale) {
  // Allows the style in any parent the table lists, a Placemark included, where StyleOpen is
  // stricter. It is written without an id, so no styleUrl can name it.
  if (!CanOpen(kTagStyle)) return kErrKmlInvalidTag;
  ErrorType error_ck = openTag(kTagStyle, true, nullptr);
  if (error_ck == kErrNone) error_ck = openTag(kTagIconStyle, true, nullptr);
  if (error_ck == kErrNone && scale) error_ck = RawElement(kTagScale, "1.3");
  if (error_ck == kErrNone) error_ck = openTag(kTagIcon, true, nullptr);
  if (error_ck == kErrNone) error_ck = TextElement(kTagHref, GetIconAddress(icon), kFormText);
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  if (error_ck == kErrNone) {
    // Half the width and zero height put the bottom centre of the icon on the point, as KML
    // measures from the lower left corner.
    error_ck = openTag(kTagHotSpot, false, "x=\"0.5\" y=\"0\" xunits=\"fraction\" yunits=\"fraction\"");
  }
  // This closes IconStyle: hotSpot is an empty element and was not stacked, and Icon was closed
  // before it. ListStyle can then open directly in Style.
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  if (error_ck == kErrNone) error_ck = openTag(kTagListStyle, true, nullptr);
  if (error_ck == kErrNone) error_ck = RawElement(kTagListItemType, "check");
  if (error_ck == kErrNone) error_ck = openTag(kTagItemIcon, true, nullptr);
  // One ItemIcon names all six states, so the list shows the same icon in each of them.
  if (error_ck == kErrNone) error_ck = RawElement(kTagState, "open closed error fetching0 fetching1 fetching2");
  if (error_ck == kErrNone) error_ck = TextElement(kTagHref, GetIconAddress(list_icon), kFormText);
  if (error_ck == kErrNone && closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  if (error_ck == kErrNone) {
    char text[32];
    std::snprintf(text, sizeof(text), "%08x", background);
    error_ck = RawElement(kTagBgColor, text);
  }
  // ListStyle, then Style; ItemIcon was closed before the background colour, which belongs to
  // ListStyle.
  for (int i = 0; error_ck == kErrNone && i < 2; ++i) {
    if (closeTag() == kErrKmlWriterWriteError) error_ck = kErrKmlWriterWriteError;
  }
  return error_ck;
}

}  // namespace nav
}  // namespace libqeld
