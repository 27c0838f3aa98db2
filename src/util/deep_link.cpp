/*
 * Decodes a link into one shared argument record and prints that record as JSON. ParseUrl cuts the
 * link at the first "?", looks the front part up among the commands and hands the rest to
 * ParseQuery, which finds each key in the same table and passes its value to DecodeValue or
 * ParseNumber. Both report how many characters they used, and that count carries the parser to the
 * next parameter. The record is touched only under the mutex; GetArguments works on a copy.
 */
#include "src/util/deep_link.h"

#include <cstdio>
#include <cstring>

#include "src/util/json_text.h"

namespace kj8 {
namespace util {
namespace {

// One table serves two lookups, so the code ranges must stay apart: 0 to 12 index kCommandNames,
// 101 to 107 are the cases of the switch in ParseQuery.
struct Keyword {
  const char* text;
  int32_t code;
};

// Each link form with and without the trailing "/"; the query keys.
constexpr Keyword kKeywords[] = {
    {"kj8://search/address", 0}, {"kj8://search/address/", 0}, {"kj8://history", 1},
    {"kj8://history/", 1},       {"kj8://favorites", 2},       {"kj8://favorites/", 2},
    {"kj8://route_info", 3},     {"kj8://route_info/", 3},     {"kj8://market", 4},
    {"kj8://market/", 4},        {"kj8://options", 5},         {"kj8://options/", 5},
    {"kj8://information", 6},    {"kj8://information/", 6},    {"kj8://search/form", 7},
    {"kj8://search/form/", 7},   {"kj8://route/goto", 8},      {"kj8://route/goto/", 8},
    {"kj8://favorites/add", 9},  {"kj8://favorites/add/", 9},  {"kj8://map", 10},
    {"kj8://map/", 10},          {"kj8://sharing", 11},        {"kj8://sharing/", 11},
    {"kj8://sharing/bp", 12},    {"kj8://sharing/bp/", 12},    {"id=", 101},
    {"lat=", 102},               {"lng=", 103},                {"lon=", 103},
    {"scale=", 104},             {"name=", 105},               {"city=", 106},
    {"title=", 107},
};

constexpr const char* kCommandNames[DeepLinkParser::kCommandCount] = {
    "EShowAddressDialog", "EShowRecentListing", "EShowFavoriteList", "EShowRoutingInformation",
    "EShowInAppShop",     "EShowApplicationSettings", "EShowMyInformation", "EShowSearchForm",
    "EShowStartRouting",  "EAddFavourite",      "EShowMap",          "EOpenSharingMenu",
    "EOpenSharingBonPlan",
};

// The code of `text` (exact match), -1 when absent.
int32_t Lookup(const std::string& text) {
  for (const Keyword& keyword : kKeywords) {
    if (text == keyword.text) return keyword.code;
  }
  return -1;
}

// 255 lies outside the digit values 0 to 15 and stands for a character that is no hex digit.
int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 255;
}

// The terminating NUL counts, so the last parameter of a link needs no "&". A comma ends a number
// only when no digit follows it; otherwise ParseNumber has already taken it as the decimal mark.
bool EndsNumber(char c) {
  return c == ',' || c == ' ' || c == '\0' || c == '\n' || c == '&' || c == ';';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits that still change a 64-bit accumulation; later ones are scaled
// (integer part) or ignored (fraction).
constexpr int kSignificantDigits = 18;

}  // namespace

DeepLinkParser* DeepLinkParser::ProcessParser() {
  static DeepLinkParser* parser = new DeepLinkParser();
  return parser;
}

const char* DeepLinkParser::CommandName(int32_t code) {
  return code >= 0 && code < kCommandCount ? kCommandNames[code] : "";
}

// Writes `value` only on success, so a malformed number leaves the caller's field as it was.
size_t DeepLinkParser::ParseNumber(const char* text, float* value) {
  size_t i = 0;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  if (!IsDigit(text[i])) return 0;
  int64_t integer = 0;
  int digits = 0;
  double integer_scale = 1;
  for (; IsDigit(text[i]); ++i) {
    // Counting starts at the first nonzero digit, so leading zeros use up nothing. Eighteen digits
    // stay below 10^18 and fit int64_t; a nineteenth only multiplies the scale by 10.
    if (digits < kSignificantDigits) {
      integer = integer * 10 + (text[i] - '0');
      if (integer != 0) ++digits;
    } else {
      integer_scale *= 10;
    }
  }
  double fraction = 0;
  // The mark is taken only with a digit behind it: "5," ends at the comma and gives 5, while "5."
  // stops at the point and is refused below.
  if ((text[i] == '.' || text[i] == ',') && IsDigit(text[i + 1])) {
    ++i;
    int64_t fraction_digits = 0;
    double divisor = 1;
    int count = 0;
    for (; IsDigit(text[i]); ++i) {
      // Zeros count here because they hold a decimal place: "05" gives 5 / 100 = 0.05. Digits past
      // the eighteenth are still stepped over, so the returned length covers them.
      if (count < kSignificantDigits) {
        fraction_digits = fraction_digits * 10 + (text[i] - '0');
        divisor *= 10;
        ++count;
      }
    }
    fraction = static_cast<double>(fraction_digits) / divisor;
  }
  if (!EndsNumber(text[i])) return 0;
  double result = static_cast<double>(integer) * integer_scale + fraction;
  *value = static_cast<float>(negative ? -result : result);
  return i;
}

// `consumed` is the raw length, not the decoded one, and is set before decoding, so the caller
// finds the next "&" even when decoding stops early.
std::string DeepLinkParser::DecodeValue(const char* text, size_t* consumed) {
  size_t length = 0;
  while (text[length] != '\0' && text[length] != '&') ++length;
  *consumed = length;
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      if (length - i < 3) break;  // fewer than two characters after "%" end the value
      const int high = HexValue(static_cast<unsigned char>(text[i + 1]));
      const int low = HexValue(static_cast<unsigned char>(text[i + 2]));
      // "%2F" gives 16 * 2 + 15 = 47, the byte of "/". The two digits are skipped here and the "%"
      // by the loop.
      out.push_back(static_cast<char>((16 * high + low) % 256));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Expects the mutex to be held. A malformed number has length 0, so the scan moves on one
// character and recovers at the next "&": in "lat=abc&lon=1" the following key reads "bc&lon=",
// which is unknown, and the skip in the default case lands on "lon=1".
void DeepLinkParser::ParseQuery(const char* query) {
  const char* text = query;
  while (*text != '\0') {
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr) return;
    // The key keeps its "=", as the table spells it.
    const std::string key(text, static_cast<size_t>(equals - text + 1));
    const int32_t code = Lookup(key);
    const char* value = equals + 1;
    size_t length = 0;
    switch (code) {
      case 101:
        arguments_.unique_id = DecodeValue(value, &length);
        break;
      case 102:
        length = ParseNumber(value, &arguments_.lat);
        break;
      case 103:
        length = ParseNumber(value, &arguments_.lon);
        break;
      case 104:
        length = ParseNumber(value, &arguments_.scale);
        break;
      case 105:
        arguments_.name = DecodeValue(value, &length);
        break;
      case 106:
        arguments_.city = DecodeValue(value, &length);
        break;
      case 107:
        arguments_.title = DecodeValue(value, &length);
        break;
      default: {
        // The search starts at the key, not at the value, so a parameter without "=" does not
        // swallow its neighbour: "x&id=7" yields the key "x&id=", and the skip lands on "id=7".
        const char* ampersand = std::strchr(text, '&');
        if (ampersand == nullptr) return;
        text = ampersand + 1;
        continue;
      }
    }
    // The key, the value and the "&" after it.
    text = value + length;
    // Without this test the step below would pass the terminating NUL.
    if (*text == '\0') return;
    ++text;
  }
}

bool DeepLinkParser::ParseUrl(const char* link) {
  if (link == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const char* question = std::strchr(link, '?');
  const std::string command = question != nullptr ? std::string(link, static_cast<size_t>(question - link))
                                                  : std::string(link);
  const int32_t code = Lookup(command);
  // The upper bound refuses a link whose front part is a query key, such as "id=" with code 101.
  // Returning before ParseQuery leaves the record untouched.
  if (code < 0 || code >= kCommandCount) return false;
  if (question != nullptr) ParseQuery(question + 1);
  arguments_.command = code;
  return true;
}

void DeepLinkParser::ParseUrlRedirect(const char* link) {
  if (link == nullptr) return;
  // The part before "?" is not looked up, and a link without "?" changes nothing.
  std::lock_guard<std::mutex> lock(mutex_);
  const char* question = std::strchr(link, '?');
  if (question != nullptr) ParseQuery(question + 1);
}

DeepLinkParser::Arguments DeepLinkParser::arguments() {
  std::lock_guard<std::mutex> lock(mutex_);
  return arguments_;
}

std::string DeepLinkParser::GetArguments() {
  // arguments() takes the mutex and releases it, so this method must not be called with the mutex
  // held.
  const Arguments a = arguments();
  auto number = [](float value) {
    // The largest float prints 39 integer digits with "%f"; with sign, point and six decimals that
    // is 47 characters, within the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(value));
    return std::string(buffer);
  };
  std::string out = "{\"city\":\"";
  AppendJsonEscaped(a.city, &out);
  out += "\",\"name\":\"";
  AppendJsonEscaped(a.name, &out);
  out += "\",\"uniqueId\":\"";
  AppendJsonEscaped(a.unique_id, &out);
  out += "\",\"title\":\"";
  AppendJsonEscaped(a.title, &out);
  out += "\",\"command\":\"";
  out += CommandName(a.command);
  out += "\",\"lat\":\"" + number(a.lat) + "\",\"lon\":\"" + number(a.lon) + "\",\"scale\":\"" + number(a.scale) +
         "\"}";
  return out;
}

}  // namespace util
}  // namespace kj8
