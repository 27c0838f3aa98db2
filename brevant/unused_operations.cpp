/*
 * Runs bundled installers, copies or deletes the installer folder, shows a message box with fixed
 * button texts and converts small texts. The quiet installs share RunQuietInstaller, which blocks
 * until the installer ends, and both folder operations go through ShellFileOperation. The message
 * box works together with a hook procedure through one global handle. Most outcomes are written to
 * the App object's log.
 */
#include "brevant/unused_operations.h"

#include <shellapi.h>

#include <cstring>

#include "brevant/driver_update.h"
#include "brevant/portable/paths.h"
#include "brevant/process.h"
#include "brevant/text.h"

namespace brevant {

namespace {

// Runs `program` (relative to the current directory) with "/quiet" and waits.
void RunQuietInstaller(App* app, const wchar_t* program, const char* started, const char* finished,
                       const char* no_process, const char* failed) {
  HANDLE process = nullptr;
  if (!ShellOpen(JoinFolder(app->current_directory, program), L"/quiet", SW_SHOWNORMAL, &process)) {
    // This text is used as the format itself, so it must contain one %d for the error code. The
    // other three are printed through "%s" and may hold any characters.
    app->log.Printf(failed, static_cast<int>(GetLastError()));
    return;
  }
  // The shell can report success without having started a process, and then there is nothing to
  // wait for.
  if (process == nullptr) {
    app->log.Printf("%s", no_process);
    return;
  }
  app->log.Printf("%s", started);
  WaitAndClose(process);
  app->log.Printf("%s", finished);
}

bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// SHFileOperation takes double-terminated lists.
std::wstring DoubleTerminated(const std::wstring& path) { return path + L'\0'; }

int ShellFileOperation(UINT function, const std::wstring& from, const std::wstring& to) {
  // The structure stores only pointers, so both lists are kept in named variables that outlive the
  // call.
  std::wstring from_list = DoubleTerminated(from);
  std::wstring to_list = DoubleTerminated(to);
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = function;
  operation.pFrom = from_list.c_str();
  // A delete has no target; its empty text becomes a null pointer.
  operation.pTo = to.empty() ? nullptr : to_list.c_str();
  operation.fFlags = 0x635;
  // The result is the error itself, 0 for success; GetLastError is not involved.
  return SHFileOperationW(&operation);
}

// A hook procedure gets no parameter of the caller's own, so the handle is shared here. Null means
// that no hook is installed; there is room for one message box at a time.
HHOOK g_button_hook = nullptr;

// Runs when a window of the hooked thread is about to become active, by which time the message box
// has its buttons. Setting the text of a button the box lacks merely fails, so all three are set
// whatever the box type. The hook then removes itself, leaving later windows alone.
LRESULT CALLBACK SetButtonLabels(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wparam);
    SetDlgItemTextW(box, IDYES, L"Yes");
    SetDlgItemTextW(box, IDNO, L"No");
    SetDlgItemTextW(box, IDOK, L"OK");
    UnhookWindowsHookEx(g_button_hook);
    g_button_hook = nullptr;
    return 0;
  }
  return CallNextHookEx(g_button_hook, code, wparam, lparam);
}

}  // namespace

void InstallUmdf(App* app) {
  RunQuietInstaller(app, L"ms\\umdf.exe", "Start to install umdf.\n", "Install umdf finished.\n",
                    "Install umdf process is NULL\n", "lanuch umdf failed, error = %d\n");
}

void InstallWmf11(App* app) {
  // The second path is where 64-bit Windows keeps the uninstall entries of 32-bit programs.
  if (KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WMFDist11") ||
      KeyExists("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WMFDist11")) {
    app->log.Printf("wmf11 already installed.\n");
    return;
  }
  app->log.Printf("wmf11 NOT installed.\n");
  RunQuietInstaller(app, L"ms\\wmfdist11.exe", "Start to install wmf11.\n", "Install wmf11 finished.\n",
                    "Install wmf11 process is NULL\n", "lanuch wmf11 failed, error = %d\n");
}

void LaunchWmp11Installer(App* app) {
  app->log.Printf("In WinXP, WMP11 is not installed, launch WMP11 Installer.\n");
  ShellOpen(JoinFolder(app->current_directory, L"wmp11-windowsxp-x86-enu.exe"), nullptr, SW_SHOWNORMAL, nullptr);
}

bool ShellCopyInstallerFolder(App* app) {
  int result = ShellFileOperation(FO_COPY, JoinFolder(app->current_directory, L"QJZDrivers"), kInstallerCopyFolder);
  if (result != 0) {
    app->log.Printf("Copy Installer folder is failed. error=%d\n", result);
    return false;
  }
  app->log.Printf("Copy Installer folder is successful.\n");
  return true;
}

bool ShellDeleteInstallerFolder(App* app) {
  app->log.WPrintf(L"Delete Installer folder %ls\n", kInstallerCopyFolder);
  int result = ShellFileOperation(FO_DELETE, kInstallerCopyFolder, std::wstring());
  if (result == ERROR_SHARING_VIOLATION) {
    app->log.Printf("The process cannot access the Folder because it is being used by another process.\n");
    Sleep(5000);
    // This result replaces the first, so the check below judges the last attempt alone.
    result = ShellFileOperation(FO_DELETE, kInstallerCopyFolder, std::wstring());
  }
  if (result != 0) {
    app->log.Printf("Delete Installer folder is failed. error=%d\n", result);
    return false;
  }
  app->log.Printf("Delete Installer folder is successful.\n");
  return true;
}

int MessageBoxWithEnglishButtons(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  // Must be installed before MessageBoxW, which returns only once the box is gone. The hook covers
  // just the current thread, so a procedure in this program needs no module handle.
  g_button_hook = SetWindowsHookExW(WH_CBT, SetButtonLabels, nullptr, GetCurrentThreadId());
  int pressed = MessageBoxW(owner, text, caption, type);
  // Still set when no window was activated, for example because the box could not be created.
  if (g_button_hook != nullptr) {
    UnhookWindowsHookEx(g_button_hook);
    g_button_hook = nullptr;
  }
  return pressed;
}

bool NarrowToWide(const char* text, std::wstring* wide) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  // Null is treated like an empty text. On false the output is left untouched.
  if (length == 0 || length > kConfigValueMax) return false;
  *wide = Wide(text);
  return true;
}

std::wstring SystemMessage(DWORD error) {
  wchar_t buffer[160] = {};
  // No insert arguments are supplied, so placeholders in a message have to stay as they are. On
  // failure the length is 0 and the result is empty.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                sizeof(buffer) / sizeof(buffer[0]), nullptr);
  return std::wstring(buffer, length);
}

}  // namespace brevant
