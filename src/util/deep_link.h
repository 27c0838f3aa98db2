// Deep links of the "kj8://" scheme with which other applications and web
// pages open the navigation application: the command (the link up to "?")
// and the query parameters are decoded into an argument record that the
// application reads back as a JSON object.
//
//   kj8://map/?lat=38,72&lon=-9.14&scale=5000
//   -> {"city":"","name":"","uniqueId":"","title":"","command":"EShowMap",
//       "lat":"38.720001","lon":"-9.140000","scale":"5000.000000"}
//
// Fields keep their values until a later link sets them. Texts are
// URL-decoded ("+" a blank, "%XY" a byte) and JSON-escaped on the way out.
//
// Threads: every operation takes the parser's mutex.
#ifndef SRC_UTIL_DEEP_LINK_H_
#define SRC_UTIL_DEEP_LINK_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kj8 {
namespace util {

class DeepLinkParser {
 public:
  // Commands are 0 to 12; query keys come after them.
  static constexpr int32_t kCommandCount = 13;

  struct Arguments {
    int32_t command = 0;
    std::string city;
    std::string name;
    std::string unique_id;
    std::string title;
    float lat = 0;
    float lon = 0;
    float scale = 0;
  };

  // The parser of the process.
  static DeepLinkParser* ProcessParser();

  // Recognises the command of `link` and parses its query; false (nothing
  // changed) when the text before "?" is no command.
  bool ParseUrl(const char* link);
  // Parses the query of any link; the command stays.
  void ParseUrlRedirect(const char* link);
  // The record as JSON.
  std::string GetArguments();

  Arguments arguments();

  // The name of command `code`, "" outside 0-12.
  static const char* CommandName(int32_t code);
  // Parses a number at `text` (optional "-", digits, "." or "," and
  // digits); the characters consumed, 0 when malformed (the character after
  // it must end a value).
  static size_t ParseNumber(const char* text, float* value);
  // URL-decodes the value at `text` (up to "&" or the end); the decoded
  // bytes, and in `consumed` the value's length.
  static std::string DecodeValue(const char* text, size_t* consumed);

 private:
  void ParseQuery(const char* query);

  std::mutex mutex_;
  Arguments arguments_;
};

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_DEEP_LINK_H_
