// In-memory view of the log for tests. While a LogCapture is alive every record
// written through the log interface is also kept here, in call order. Captures
// nest: each live capture sees every record. Thread-safe.
#ifndef PLATFORM_ANDROID_LOG_CAPTURE_H_
#define PLATFORM_ANDROID_LOG_CAPTURE_H_

#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace android {

struct LogRecord {
  int priority;
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  // `echo` keeps writing records to stderr as well.
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> Records() const;
  // The texts of all records, concatenated in order.
  std::string Texts() const;
  // The records whose tag equals `tag`.
  std::vector<LogRecord> RecordsWithTag(const std::string& tag) const;
  // The messages of the debug-trace lines of `channel`, in order: what
  // follows "[<channel>: " (in either prefix mode), without the closing "]\n".
  std::vector<std::string> TraceMessages(const std::string& channel) const;
  void Clear();

  // Called by the backend for every record.
  void Append(int priority, const char* tag, const char* text);
  bool echo() const { return echo_; }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
  bool echo_;
};

}  // namespace android
}  // namespace platform

#endif  // PLATFORM_ANDROID_LOG_CAPTURE_H_
