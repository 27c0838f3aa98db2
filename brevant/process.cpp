/*
 * Starts other programs and waits for them to end. A handle from ShellOpen or
 * StartMsiexecUninstall belongs to the caller, who passes it to just one of WaitAndClose and
 * WaitForExitCode, since both close it.
 */
#include "brevant/process.h"

#include <shellapi.h>

#include "brevant/text.h"

namespace brevant {

bool ShellOpen(const std::wstring& file, const wchar_t* parameters, int show, HANDLE* process) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // The handle is requested only when the caller takes it, as nobody else would close it.
  info.fMask = process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters;
  info.nShow = show;
  BOOL started = ShellExecuteExW(&info);
  if (process != nullptr) *process = started ? info.hProcess : nullptr;
  return started != FALSE;
}

void WaitAndClose(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

HANDLE StartMsiexecUninstall(const char* product_code) {
  wchar_t system_folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would need, not the length of a stored
  // path.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring program = std::wstring(system_folder) + L"\\msiexec.exe";
  // Started by its full path, without a shell: a program of the same name in
  // the current or the program's folder is never run.
  std::wstring command = L"\"" + program + L"\" /x \"" + Wide(product_code) + L"\" /qn";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return nullptr;
  }
  CloseHandle(info.hThread);
  return info.hProcess;
}

long WaitForExitCode(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<long>(code);
}

}  // namespace brevant
