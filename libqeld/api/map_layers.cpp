/*
 * Sets up the search layer's attribute and parses colour arguments straight from the request's
 * text, moving the read position only once a colour is accepted.
 */
#include "libqeld/api/map_layers.h"


namespace libqeld {
namespace api {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ErrorType SearchLayer::ConstructKind() {
  return display_mode_.Construct(this, "display_mode", libutils::VornString<>("default"));
}

ErrorType ReadColor(InputMessage* request, uint32_t* out) {
  const char* text = request->GetArguments();
  const uint32_t length = request->GetArgumentsLength();
  uint32_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (length - at < 7 || text[at] != '#') return kErrEmpty;
  uint32_t value = 0;
  uint32_t digits = 0;
  // The limit lets a ninth digit be counted, so nine digits fail as kErrSyntax instead of passing
  // as eight.
  for (uint32_t i = at + 1; i < length && digits <= 8; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
    ++digits;
  }
  if (digits == 6) {
    // Shifts the six digits up and appends full alpha: "#102030" becomes 0x102030FF.
    value = value * 256 + 255;
  } else if (digits != 8) {
    return kErrSyntax;
  }
  request->SetPosition(request->GetPosition() + at + 1 + digits);
  *out = value;
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
