/*
 * Finds the sync manager through the registry and the process list, and starts or ends it. The
 * install path read by ReadInstallPath, joined with a configured file name, underlies both the
 * presence test and the launch. Closing it goes by process name instead, so it works without a
 * recorded path. No result is cached: each call asks the system again, and the App object supplies
 * configuration, log and message boxes.
 */
#include "brevant/sync_manager.h"

#include <tlhelp32.h>
#include <wininet.h>

#include "brevant/portable/paths.h"
#include "brevant/process.h"
#include "brevant/text.h"

namespace brevant {

namespace {

// Opened under HKEY_LOCAL_MACHINE for the install path and read under HKEY_CURRENT_USER for the
// auto-start setting.
const char kSyncManagerKey[] = "SOFTWARE\\QJZ\\QJZ Ostrel";
const char kSharedKey[] = "SOFTWARE\\QJZ\\QJZ Ostrel\\Shared";
const wchar_t kSyncManagerProcess[] = L"QJZSyncManager.exe";

// The sync manager's executable, when its install path is recorded.
bool SyncManagerPath(const App& app, std::string* path) {
  std::string folder;
  if (!ReadInstallPath(&folder)) return false;
  *path = JoinFolder(folder, app.config.Get(kFileName));
  return true;
}

// The file exists; only "not found" answers count as absent.
bool SyncManagerFileExists(const App& app) {
  std::string path;
  if (!SyncManagerPath(app, &path)) return false;
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Read at once, before another call can replace it. A refusal such as "access denied" still
  // counts as present, because it does not show that the file is missing.
  DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The process id of the running sync manager, or 0.
DWORD FindSyncManagerProcess() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the structure's size is filled in first.
  entry.dwSize = sizeof(entry);
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (wcscmp(entry.szExeFile, kSyncManagerProcess) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

// Enables SeDebugPrivilege in this process's token, which lets OpenProcess reach processes of
// other accounts. It can only switch on a privilege the account already holds. Failure is not
// reported here; it shows later, if OpenProcess is refused.
void EnableDebugPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) {
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
  }
  CloseHandle(token);
}

}  // namespace

bool ReadInstallPath(std::string* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSyncManagerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buffer[500] = {};
  // One byte is held back because a registry string may be stored without its terminator. A value
  // longer than 499 bytes makes the query fail, so the path is refused rather than cut.
  DWORD size = sizeof(buffer) - 1;
  DWORD type = 0;
  LONG result = RegQueryValueExA(key, "InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // The size is now the number of bytes stored: a value of 20 bytes gets its zero at index 20. The
  // bound keeps the index inside the buffer.
  buffer[size < sizeof(buffer) ? size : sizeof(buffer) - 1] = '\0';
  *path = buffer;
  return true;
}

bool IsSyncManagerInstalled(App* app) {
  if (!SyncManagerFileExists(*app)) return false;
  app->log.Printf("QSM already installed\n");
  return true;
}

// Only a stored 0 turns auto-start off. A missing value, one that is not a DWORD (refused by the
// type flag) and any other number all count as enabled.
bool IsAutoStartEnabled(App* app) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueA(HKEY_CURRENT_USER, kSyncManagerKey, "AutoStart", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS) {
    app->log.Printf("AutoStart key is not exist.\n");
    return true;
  }
  if (value == 1) {
    app->log.Printf("AutoStart is enabled %d\n", static_cast<int>(value));
    return true;
  }
  if (value == 0) {
    app->log.Printf("AutoStart is disabled %d\n", static_cast<int>(value));
    return false;
  }
  app->log.Printf("AutoStart is a incorrect value %d\n", static_cast<int>(value));
  return true;
}

bool LaunchSyncManager(App* app) {
  std::string path;
  // The presence test does not hand out its path, so the path is built a second time for the
  // launch.
  if (!SyncManagerFileExists(*app) || !SyncManagerPath(*app, &path)) return false;
  app->log.Printf("file exist, run up QJZ Sync Manager process\n");
  return ShellOpen(Wide(path), nullptr, SW_SHOWDEFAULT, nullptr);
}

bool RunDownloader(App* app) {
  app->log.Printf("QSM not installed, launch Downloader.\n");
  return ShellOpen(JoinFolder(app->current_directory, L"QJZDrivers\\QSMSetup_Global.exe"), nullptr, SW_SHOWNORMAL,
                   nullptr);
}

bool IsSyncManagerRunning(App* app) {
  if (FindSyncManagerProcess() == 0) return false;
  app->log.WPrintf(L"QSM is running...\n");
  return true;
}

bool TerminateSyncManager(App* app) {
  // Must come before OpenProcess, because access is decided when the handle is opened.
  EnableDebugPrivilege();
  DWORD id = FindSyncManagerProcess();
  if (id == 0) {
    app->log.WPrintf(L"QSM is not running...\n");
    return true;
  }
  app->log.WPrintf(L"QSM is running...\n");
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
  if (process == nullptr) {
    app->log.WPrintf(L"Open Process failed. Error = %d\n", static_cast<int>(GetLastError()));
    return false;
  }
  // The box blocks until the user closes it, and only then is the process ended. The handle is
  // already open, so it still refers to the same process even if that one exits in the meantime.
  app->ShowMessage(kTextCloseCaption, kTextCloseSyncManager, MB_ICONINFORMATION | MB_OK);
  bool terminated = TerminateProcess(process, 0) != FALSE;
  // Only a process that was told to end is waited for.
  if (terminated) WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  app->log.WPrintf(terminated ? L"Terminate QSM successful.\n" : L"Terminate QSM failed.\n");
  return terminated;
}

bool IsOnline() {
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool IsSharedKeyPresent() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool OpenDownloadPage(App* app) {
  app->log.Printf("QSM not installed, open download url\n");
  if (!IsOnline()) return false;
  // Zeroed so that a failed locale query leaves an empty text.
  wchar_t language[16] = {};
  wchar_t country[16] = {};
  // The language of the Windows display decides, not the regional format. German as used in
  // Germany gives "de" and "DE", so "de-DE" is appended to the configured address.
  LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, language, 16);
  GetLocaleInfoW(locale, LOCALE_SISO3166CTRYNAME, country, 16);
  std::string address = app->config.Get(kDownloadUrl) + Narrow(language) + "-" + Narrow(country);
  // Anything but a web address would make the shell start a program.
  if (!IsWebAddress(address)) return false;
  return ShellOpen(Wide(address), nullptr, SW_SHOWNORMAL, nullptr);
}

}  // namespace brevant
