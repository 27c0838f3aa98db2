/*
 * Creates the run's log file and appends formatted lines to it, flushing each one so the text is
 * already with the system if the program ends abruptly. Until opening succeeds the file pointer
 * stays null, and both line writers then return without doing anything, so callers need no check
 * of their own.
 */
#include "brevant/log.h"

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cwchar>

#include "brevant/text.h"

namespace brevant {

Log::~Log() {
  if (file_ != nullptr) std::fclose(file_);
}

void Log::Open(const SYSTEMTIME& start) {
  CreateDirectoryA("C:\\Temp", nullptr);
  char name[64];
  std::snprintf(name, sizeof(name), "C:\\Temp\\QSMAutoRun-%d_%d_%d-%d_%d_%d.txt", start.wYear, start.wMonth,
                start.wDay, start.wHour, start.wMinute, start.wSecond);
  name_ = name;
  HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  // The descriptor takes over the handle, and the stream later takes over the descriptor. Each
  // failure path therefore closes only the outermost owner reached so far.
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
  if (descriptor == -1) {
    CloseHandle(handle);
    return;
  }
  file_ = _fdopen(descriptor, "w");
  if (file_ == nullptr) _close(descriptor);
}

void Log::Printf(const char* format, ...) {
  if (file_ == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file_, format, args);
  va_end(args);
  std::fflush(file_);
}

void Log::WPrintf(const wchar_t* format, ...) {
  if (file_ == nullptr) return;
  wchar_t line[2048];
  va_list args;
  va_start(args, format);
  int length = std::vswprintf(line, sizeof(line) / sizeof(line[0]), format, args);
  va_end(args);
  // A line that does not fit in 2048 wide characters with its terminator is dropped whole, not
  // cut.
  if (length < 0) return;
  std::string narrow = Narrow(std::wstring(line, static_cast<size_t>(length)));
  std::fputs(narrow.c_str(), file_);
  std::fflush(file_);
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

}  // namespace brevant
