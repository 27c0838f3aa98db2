// The daemon's one logging routine. Every line goes to the Android log under
// the tag "qvhd" with the thread id in front; levels 1 ("GUESTL") and 4 also go
// to standard output with date, time, tag, thread id and level name, and level
// 1 goes nowhere else. Lines above the threshold (5 unless raised) are
// dropped. Callers use 2 for errors, 3 for warnings and 5 for information.
//
// Callable from every thread of the daemon and of its forked children: the
// standard-output lock is kept usable across fork.
#ifndef QVHD_LOGGING_H_
#define QVHD_LOGGING_H_

#include <stdarg.h>
#include <stddef.h>

namespace qvhd {

constexpr int kLogFatal = 0;
constexpr int kLogGuest = 1;
constexpr int kLogError = 2;
constexpr int kLogWarning = 3;
constexpr int kLogInfo = 4;
constexpr int kLogNotice = 5;
constexpr int kLogDebug = 6;
constexpr int kLogVerbose = 7;

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogV(int level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));
// Level-5 shorthands.
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfoV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Drops lines whose level is above `threshold` (initially 5).
void SetLogThreshold(unsigned char threshold);
unsigned char LogThreshold();

// Local time as "%Y-%m-%d %H:%M:%S" and ".%03d" (milliseconds); returns the
// length written. A failing clock, a size below 5 or a failing conversion
// ends the daemon.
int FormatTime(char* buffer, size_t size);

// The calling thread's kernel id.
int ThreadId();

}  // namespace qvhd

#endif  // QVHD_LOGGING_H_
