// The autorun program's log file "C:\Temp\QSMAutoRun-<start time>.txt":
// narrow and wide formatted lines, each flushed at once. Owned by the entry
// for the whole run; one thread.
#ifndef BREVANT_LOG_H_
#define BREVANT_LOG_H_

#include <windows.h>

#include <cstdio>
#include <string>

namespace brevant {

class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Creates "C:\Temp" when needed and the log named after `start`. The file
  // is created new and a link at its name is not followed: when anything is
  // already there, or it cannot be created, nothing is logged.
  void Open(const SYSTEMTIME& start);
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Name() const { return name_; }

  // One narrow line (runtime formatted output).
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One wide line; its text reaches the file in the system code page, as
  // the runtime's wide output to a text stream writes it. Use "%ls" for wide
  // arguments.
  void WPrintf(const wchar_t* format, ...);

 private:
  FILE* file_ = nullptr;
  std::string name_;
};

// Standard-output prints of the program (no console in a GUI program).
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace brevant

#endif  // BREVANT_LOG_H_
