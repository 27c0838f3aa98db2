// Starting outside programs: through the shell (the sync manager, its setup
// program, the driver installer, web pages) and directly (the Windows
// Installer, by its full path in the system folder, never searched for).
#ifndef BREVANT_PROCESS_H_
#define BREVANT_PROCESS_H_

#include <windows.h>

#include <string>

namespace brevant {

// ShellExecuteEx with the verb "open". With `process` the new process's
// handle is kept there (null when the shell started none). False when the
// start failed; GetLastError tells why.
bool ShellOpen(const std::wstring& file, const wchar_t* parameters, int show, HANDLE* process);

// Waits for `process` without limit and closes it.
void WaitAndClose(HANDLE process);

// Starts "<system folder>\msiexec.exe" /x <product code> /qn; the process
// handle, or null when it could not be started (GetLastError tells why).
HANDLE StartMsiexecUninstall(const char* product_code);

// Waits for `process` without limit, closes it and returns its exit code.
long WaitForExitCode(HANDLE process);

}  // namespace brevant

#endif  // BREVANT_PROCESS_H_
