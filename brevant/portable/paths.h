// Path texts of the autorun program that do not need Windows: the installer
// source folder on the CD-ROM. Portable; no state.
#ifndef BREVANT_PORTABLE_PATHS_H_
#define BREVANT_PORTABLE_PATHS_H_

#include <string>

namespace brevant {

// `folder` joined to `name` with exactly one backslash, whether or not
// `folder` already ends with one (a drive root "D:\" does).
std::string JoinFolder(const std::string& folder, const std::string& name);
std::wstring JoinFolder(const std::wstring& folder, const std::wstring& name);

// True when a device interface path is one of the phone's CD-ROMs (the
// fragment is compared case-sensitively).
bool IsPhoneCdromPath(const std::wstring& path);

// True when `address` begins with "http://" or "https://" (any case): the
// only addresses the program hands to the shell as web pages.
bool IsWebAddress(const std::string& address);

}  // namespace brevant

#endif  // BREVANT_PORTABLE_PATHS_H_
