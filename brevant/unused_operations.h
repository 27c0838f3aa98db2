// Operations of the autorun program that its main flow does not call, kept
// for the maker's other builds: installs of the driver framework and the
// media format runtime, the player installer, the installer folder copy and
// delete through the shell's file operation, the message box with fixed
// button labels, a text conversion and the system message of an error code.
#ifndef BREVANT_UNUSED_OPERATIONS_H_
#define BREVANT_UNUSED_OPERATIONS_H_

#include <windows.h>

#include <string>

#include "brevant/app.h"

namespace brevant {

// "ms\umdf.exe /quiet" through the shell, awaited.
void InstallUmdf(App* app);
// "ms\wmfdist11.exe /quiet" through the shell, awaited, unless the runtime's
// uninstall key exists in either view.
void InstallWmf11(App* app);
// Starts "wmp11-windowsxp-x86-enu.exe" through the shell.
void LaunchWmp11Installer(App* app);
// The installer folder copied to, and deleted from, the hard disk by the
// shell's file operation (flags 0x635); a delete refused because the folder
// is in use is tried once more after 5 seconds.
bool ShellCopyInstallerFolder(App* app);
bool ShellDeleteInstallerFolder(App* app);
// A message box whose Yes, No and OK buttons read "Yes", "No" and "OK"
// whatever the system's language.
int MessageBoxWithEnglishButtons(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// A narrow text of 1 to 499 characters as a wide one; false otherwise.
bool NarrowToWide(const char* text, std::wstring* wide);
// The system's message for `error`, at most 160 characters.
std::wstring SystemMessage(DWORD error);

}  // namespace brevant

#endif  // BREVANT_UNUSED_OPERATIONS_H_
