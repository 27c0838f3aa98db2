// Text helpers of the autorun program: conversions between the system code
// page and UTF-16, and the user texts of the string table.
#ifndef BREVANT_TEXT_H_
#define BREVANT_TEXT_H_

#include <windows.h>

#include <string>

namespace brevant {

// User text ids of the string table (English texts are the neutral table
// every language falls back to).
enum TextId : UINT {
  kTextWmpCaption = 102,
  kTextWmpInstall = 103,
  kTextCloseCaption = 104,
  kTextCloseSyncManager = 105,
  kTextDriverCaption = 106,
  kTextReplug = 107,
  kTextWmpUpdate = 108,
};

std::string Narrow(const std::wstring& text);
std::wstring Wide(const std::string& text);

// The text `id` in the user's language, loaded into one shared 512-character
// buffer and copied out, so each text must be taken before the next load.
std::wstring LoadText(HINSTANCE instance, UINT id);

}  // namespace brevant

#endif  // BREVANT_TEXT_H_
