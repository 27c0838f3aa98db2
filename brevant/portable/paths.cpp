/*
 * Joins folder and file names and classifies device paths and web addresses by their text alone,
 * without touching the disk.
 */
#include "brevant/portable/paths.h"

#include <cstring>

#include "brevant/portable/config.h"

namespace brevant {

namespace {

// Leading backslashes of the name are dropped, so "D:\" and "\a" give "D:\a". An empty folder
// still gets a backslash, giving "\a".
template <typename String>
String Join(const String& folder, const String& name) {
  String joined = folder;
  if (joined.empty() || joined.back() != '\\') joined.push_back('\\');
  size_t skip = 0;
  while (skip < name.size() && name[skip] == '\\') ++skip;
  joined.append(name, skip, String::npos);
  return joined;
}

}  // namespace

std::string JoinFolder(const std::string& folder, const std::string& name) { return Join(folder, name); }

std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name) { return Join(folder, name); }

bool IsPhoneCdromPath(const std::wstring& path) {
  return path.find(L"cdrom&ven_qjz&prod_android_phone") != std::wstring::npos;
}

bool IsWebAddress(const std::string& address) {
  for (const char* scheme : {"http://", "https://"}) {
    size_t length = std::strlen(scheme);
    if (address.size() > length && EqualsIgnoringCase(address.c_str(), length, scheme)) return true;
  }
  return false;
}

}  // namespace brevant
