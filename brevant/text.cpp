/*
 * Converts between the system code page and UTF-16 and loads user texts. Each conversion calls
 * Windows twice, first for the size and then to fill a string of that size.
 */
#include "brevant/text.h"

namespace brevant {

std::string Narrow(const std::wstring& text) {
  // Windows rejects a source length of 0, so empty text is answered here.
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

std::wstring LoadText(HINSTANCE instance, UINT id) {
  static wchar_t shared[512];
  int length = LoadStringW(instance, id, shared, sizeof(shared) / sizeof(shared[0]));
  // A missing text gives length 0 and so an empty string.
  return std::wstring(shared, length > 0 ? static_cast<size_t>(length) : 0);
}

}  // namespace brevant
