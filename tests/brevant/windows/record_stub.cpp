// Stand-in for the outside programs the autorun program starts. What it does
// depends on the name it was copied to:
//   QJZDriverInstaller.exe  records, then writes "DriverVersion" of
//                           HKLM\SOFTWARE\QJZ\QSMAutoRun (BREVANT_INSTALL_VERSION)
//   QJZSyncManager.exe      records, then stays running until the file named
//                           by BREVANT_STOP exists (at most a minute)
//   anything else           records (the setup program, the web page opener)
// The record is one UTF-8 line appended to BREVANT_RECORD:
//   "run <program path> dir=<current directory> args=<command line after the program>"
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
  return out;
}

// The command line after the program name (quoted or not).
std::wstring Arguments() {
  const wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring path(module);
  std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
  wchar_t directory[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, directory);
  std::wstring record = Environment(L"BREVANT_RECORD");
  if (!record.empty()) {
    FILE* file = _wfopen(record.c_str(), L"ab");
    if (file != nullptr) {
      std::fprintf(file, "run %s dir=%s args=%s\n", Utf8(path).c_str(), Utf8(directory).c_str(),
                   Utf8(Arguments()).c_str());
      std::fclose(file);
    }
  }
  if (_wcsicmp(name.c_str(), L"QJZDriverInstaller.exe") == 0) {
    std::wstring version = Environment(L"BREVANT_INSTALL_VERSION");
    HKEY key = nullptr;
    if (!version.empty() && RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QJZ\\QSMAutoRun", 0, nullptr, 0,
                                            KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, L"DriverVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  if (_wcsicmp(name.c_str(), L"QJZSyncManager.exe") == 0) {
    std::wstring stop = Environment(L"BREVANT_STOP");
    for (int i = 0; i < 1200 && (stop.empty() || GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES); ++i) {
      Sleep(50);
    }
  }
  return 0;
}
