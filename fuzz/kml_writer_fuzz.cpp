// Fuzz target of the KML writer: the input is a sequence of operations with
// arbitrary bytes as names, descriptions and style ids. The closed document
// must parse, and every name the writer accepted must read back in its safe
// form (invalid UTF-8 as U+FFFD, C0 controls but tab and newline dropped,
// cut to 1023 bytes between characters).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "fuzz/engine_memory.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/road_interpolation.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // A text of up to 2047 bytes (NUL bytes end it early, as C strings do).
  std::string Text() {
    const size_t length = (static_cast<size_t>(Byte()) << 3 | (Byte() & 7)) & 2047;
    std::string text;
    for (size_t i = 0; i < length && at_ < size_; ++i) text.push_back(static_cast<char>(data_[at_++]));
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The reference safe form of a name: read as characters (valid sequences,
// and single invalid bytes that become U+FFFD), the whole characters within
// the first 1023 bytes are kept.
std::string Safe(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    bool valid = n != 0 && i + n <= text.size();
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; valid && k < n; ++k) {
      const uint8_t c = static_cast<uint8_t>(text[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (valid && ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) n = 1;
    if (i + n > 1023) break;
    if (!valid) {
      out += "\xEF\xBF\xBD";
    } else if (!(n == 1 && b < 0x20 && b != '\t' && b != '\n')) {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::string AllText(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started) return 0;
  if (size == 0) {
    // The map library's snap candidates call the road interpolation from an
    // archive linked after the navigation one: using it here keeps it in.
    libqeld::nav::RoadInterpolation road;
    road.Construct(2);
    return 0;
  }
  static const std::string path = "/tmp/kml_writer_fuzz_" + std::to_string(getpid()) + ".kml";
  Input input(data, size);
  std::multiset<std::string> names;
  {
    libqeld::nav::KmlWriter writer;
    writer.Construct(path.c_str(), nullptr);
    for (int step = 0; step < 64 && !input.Empty(); ++step) {
      const uint8_t op = input.Byte() % 10;
      std::string a = input.Text();
      const std::string b = input.Text();
      const int32_t x = static_cast<int32_t>(input.Byte()) << 16;
      const int32_t y = static_cast<int32_t>(input.Byte()) << 16;
      libqeld::ErrorType error = libqeld::kErrNone;
      switch (op) {
        case 0:
          error = writer.openFolder(a.c_str(), nullptr, b.c_str(), true, nullptr);
          if (error == libqeld::kErrNone) names.insert(Safe(a));
          break;
        case 1:
          error = writer.addWayPoint(b.c_str(), x, y, a.c_str(), "%s", b.c_str());
          if (error == libqeld::kErrNone) names.insert(Safe(a));
          break;
        case 2:
          error = writer.addManeuver(b.c_str(), a.c_str(), x, y, 0, "%s", b.c_str());
          if (error == libqeld::kErrNone) names.insert(Safe(a));
          break;
        case 3:
          writer.addIconStyle(a.c_str(), 0xff00ff00u, 0.7f);
          break;
        case 4:
          writer.addLineStyle(a.c_str(), 0xff0000ffu, 4);
          break;
        case 5:
          writer.startPath(b.c_str(), a.c_str());
          if (writer.isPathOpen()) names.insert(Safe(a));
          writer.addPointToPath(x, y, 0);
          break;
        case 6:
          writer.endPath();
          break;
        case 7:
          writer.closeTag();
          break;
        case 8:
          writer.writeComment("%s", a.c_str());
          break;
        default:
          writer.openTag(static_cast<int32_t>(input.Byte() % 50), input.Byte() & 1, nullptr);
          break;
      }
    }
    writer.closeDocument();
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  std::remove(path.c_str());
  // Texts under a raw openTag (name inside name...) may nest; the document
  // must still be well-formed.
  if (!parsed) std::abort();
  std::multiset<std::string> found;
  for (const pugi::xpath_node& n : doc.select_nodes("//name")) found.insert(AllText(n.node()));
  for (const std::string& name : names) {
    if (found.find(name) == found.end()) std::abort();
  }
  return 0;
}
