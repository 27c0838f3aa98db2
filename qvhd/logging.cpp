/*
 * Filters log lines and sends them to standard output, the Android log or both. The other logging
 * calls end in LogV, which tests the level against g_threshold, lets WriteStdout print where the
 * level asks for it, then passes the line on with the thread id put in front of the format.
 * g_output_lock keeps the printed lines of different threads whole, and the fork handlers cover
 * that same lock.
 */
#include "qvhd/logging.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/android/log.h"
#include "qvhd/exit.h"

namespace qvhd {
namespace {

const char* const kLevelNames[] = {"FATAL", "GUESTL", "ERROR", "WARNING",
                                   "INFO",  "INFO",   "DEBUG", "VERBOSE"};
// Indexed by level like kLevelNames; the -1 for level 1 is not used, since LogV returns before the
// lookup.
const int kPriorities[] = {ANDROID_LOG_VERBOSE, -1, ANDROID_LOG_ERROR, ANDROID_LOG_WARN,
                           ANDROID_LOG_INFO, ANDROID_LOG_INFO, ANDROID_LOG_VERBOSE,
                           ANDROID_LOG_DEBUG};

std::atomic<unsigned char> g_threshold{5};
char g_tag[8] = "qvhd";
pthread_mutex_t g_output_lock = PTHREAD_MUTEX_INITIALIZER;

// A fork from a threaded process must not leave the lock held by a thread
// that does not exist in the child.
void LockForFork() { pthread_mutex_lock(&g_output_lock); }
void UnlockAfterFork() { pthread_mutex_unlock(&g_output_lock); }
// Registers the handlers during static initialisation. The forking thread takes the lock first, so
// parent and child each hold it afterwards and each release it.
struct ForkGuard {
  ForkGuard() { pthread_atfork(LockForFork, UnlockAfterFork, UnlockAfterFork); }
} g_fork_guard;

void WriteStdout(int level, const char* format, va_list arguments) {
  if (pthread_mutex_lock(&g_output_lock) != 0) QVHD_FATAL("logging_android");
  char now[32];
  FormatTime(now, sizeof now);
  printf("%s %s(%d) %s: ", now, g_tag, ThreadId(), kLevelNames[level]);
  vprintf(format, arguments);
  if (fflush(stdout) != 0) {
    pthread_mutex_unlock(&g_output_lock);
    QVHD_FATAL("logging_android");
  }
  if (pthread_mutex_unlock(&g_output_lock) != 0) QVHD_FATAL("logging_android");
}

}  // namespace

int ThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

void SetLogThreshold(unsigned char threshold) { g_threshold = threshold; }
unsigned char LogThreshold() { return g_threshold; }

void LogV(int level, const char* format, va_list arguments) {
  if (level > static_cast<int>(g_threshold.load())) return;
  if (level == kLogGuest || level == kLogInfo) {
    // Printing uses up a va_list, so standard output gets a copy and the original stays usable for
    // the Android log.
    va_list copy;
    va_copy(copy, arguments);
    WriteStdout(level, format, copy);
    va_end(copy);
    if (level == kLogGuest) return;
  }
  int priority = (level >= 0 && level <= kLogVerbose) ? kPriorities[level] : ANDROID_LOG_VERBOSE;
  // Nine bytes hold a six-column id, a colon, a space and the terminator. Id 1234567 needs one
  // more, so the test below fails and the line goes out unprefixed.
  size_t size = strlen(format) + 9;
  char* prefixed = static_cast<char*>(malloc(size));
  const char* used = format;
  if (prefixed != nullptr) {
    int written = snprintf(prefixed, size, "%6.d: %s", ThreadId(), format);
    if (written >= 0 && static_cast<size_t>(written) < size) used = prefixed;
  }
  __android_log_vprint(priority, g_tag, used, arguments);
  free(prefixed);
}

void Log(int level, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogV(level, format, arguments);
  va_end(arguments);
}

void LogInfoV(const char* format, va_list arguments) { LogV(kLogNotice, format, arguments); }

void LogInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogV(kLogNotice, format, arguments);
  va_end(arguments);
}

int FormatTime(char* buffer, size_t size) {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) QVHD_FATAL("logging_android");
  if (size < 5) QVHD_FATAL("logging_android");
  struct tm local;
  if (localtime_r(&now.tv_sec, &local) == nullptr) QVHD_FATAL("logging_android");
  // Holding back 4 bytes leaves room for the milliseconds: with size 24, strftime may use 20,
  // writes 19 characters, and the result is 23 long; size 23 would fail here.
  size_t length = strftime(buffer, size - 4, "%Y-%m-%d %H:%M:%S", &local);
  if (length == 0) QVHD_FATAL("logging_android");
  int millis = snprintf(buffer + length, size - length, ".%03d",
                        static_cast<int>(now.tv_usec / 1000));
  return static_cast<int>(length) + millis;
}

}  // namespace qvhd
