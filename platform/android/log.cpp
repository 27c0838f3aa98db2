/*
 * Host backend for the phone's log calls. The print functions format their text and pass it to
 * Emit, which appends the record to each live LogCapture and may write it to stderr. One registry
 * mutex guards the list of captures and is held for the whole of Emit, while each capture guards
 * its records with its own mutex. Where both are taken, the registry's comes first.
 */
#include "platform/android/log.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "platform/visibility.h"

namespace platform {
namespace android {
namespace {

// Built on first use, so code that logs during static initialisation finds it ready whatever the
// order of the source files.
std::mutex& Registry() {
  static std::mutex mutex;
  return mutex;
}

// A process that forks while other threads log must not leave the registry
// locked in the child.
struct ForkGuard {
  ForkGuard() {
    // The forking thread takes the lock before the fork, so no other thread can hold it at that
    // moment; parent and child then each release their own copy.
    pthread_atfork([] { Registry().lock(); }, [] { Registry().unlock(); },
                   [] { Registry().unlock(); });
  }
} g_fork_guard;

std::vector<LogCapture*>& Captures() {
  static std::vector<LogCapture*> captures;
  return captures;
}

// Priority 4 gives 'I' and 8 gives 'S'; 0, 1 and values outside 0 to 8 give '?'.
char PriorityLetter(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

// One record: to every live capture, and to stderr unless a capture that does
// not echo is listening (tests keep their output readable that way).
int Emit(int prio, const char* tag, const char* text) {
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  std::lock_guard<std::mutex> lock(Registry());
  bool echo = true;
  for (LogCapture* capture : Captures()) {
    capture->Append(prio, tag, text);
    // One capture that does not echo silences stderr even if others echo; with no captures, echo
    // stays true.
    echo = echo && capture->echo();
  }
  if (echo) {
    std::string line;
    line += PriorityLetter(prio);
    line += '/';
    line += tag;
    line += ": ";
    line += text;
    // Text that already ends in a newline gets no second one: "up" with tag "net" at priority 4
    // becomes "I/net: up" and a newline.
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return 1;
}

}  // namespace

LogCapture::LogCapture(bool echo) : echo_(echo) {
  std::lock_guard<std::mutex> lock(Registry());
  Captures().push_back(this);
}

LogCapture::~LogCapture() {
  // Waits for a running Emit to finish, so no record is appended to a capture that is being
  // destroyed.
  std::lock_guard<std::mutex> lock(Registry());
  auto& captures = Captures();
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

std::vector<LogRecord> LogCapture::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::string LogCapture::Texts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const LogRecord& record : records_) all += record.text;
  return all;
}

std::vector<LogRecord> LogCapture::RecordsWithTag(const std::string& tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LogRecord> out;
  for (const LogRecord& record : records_) {
    if (record.tag == tag) out.push_back(record);
  }
  return out;
}

std::vector<std::string> LogCapture::TraceMessages(const std::string& channel) const {
  const std::string head = "[" + channel + ": ";
  std::vector<std::string> out;
  // Works on a copy from Records(), which takes the mutex itself; holding it here as well would
  // lock it twice. For channel "net", "7 [net: up]\n" yields "up"; text without the closing "]\n"
  // is kept to its end.
  for (const LogRecord& record : Records()) {
    const size_t at = record.text.find(head);
    if (at == std::string::npos) continue;
    std::string message = record.text.substr(at + head.size());
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, "]\n") == 0) message.resize(message.size() - 2);
    out.push_back(message);
  }
  return out;
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

void LogCapture::Append(int priority, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(LogRecord{priority, tag, text});
}

}  // namespace android
}  // namespace platform

extern "C" {

int __android_log_write(int prio, const char* tag, const char* text) {
  return platform::android::Emit(prio, tag, text);
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  if (fmt == nullptr) return platform::android::Emit(prio, tag, "");
  va_list copy;
  // Formatting may take two passes and the first uses up its argument list, so it runs on a copy
  // and leaves `ap` for the second.
  va_copy(copy, ap);
  char small[1024];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return platform::android::Emit(prio, tag, "");
  // vsnprintf returns the full length without the terminator: 1023 still fits the buffer, while
  // 1024 takes the heap path with 1025 bytes.
  if (static_cast<size_t>(n) < sizeof small) return platform::android::Emit(prio, tag, small);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&big[0], big.size(), fmt, ap);
  big.resize(static_cast<size_t>(n));
  return platform::android::Emit(prio, tag, big.c_str());
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return rc;
}

}  // extern "C"
