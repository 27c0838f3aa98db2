// NavigationLogger: records the fixes the client sends to the navigation
// monitor as GPS probe files for later upload. The open file lives in the
// working directory; when it is full, and at Stop, it is moved to the upload
// directory.
//
// Probe file "probe_<microseconds at creation>.zgl": a run of independent
// zlib streams (one compress call each, nothing between them), whose text
// is ";<header comment>", the 14-column header line, and one ';'-separated
// line per logged fix. Text is gathered in a 4096-byte buffer and committed
// as one stream when a line would not fit, when the file would reach its
// maximum size, and at Stop.
//
// The directories come from the client: both must resolve inside the
// logger's root directory (a setting of its owner, the engine's data
// directory), and Start clears from the working directory only regular files
// named "probe_<digits>.zgl", following no link. A failed or short write cuts
// the file back to its last whole stream, so a retry keeps it readable.
//
// Called on the thread of the API navigation monitor's operations; no lock.
#ifndef LIBQELD_NAV_MONITOR_NAVIGATION_LOGGER_H_
#define LIBQELD_NAV_MONITOR_NAVIGATION_LOGGER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/location_data.h"
#include "osal/osal_file.h"
#include "osal/osal_time.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace monitor {

class NavigationLogger {
 public:
  static constexpr uint32_t kProbeBufferSize = 4096;
  static constexpr uint64_t kDefaultMinInterval = 1000000;  // microseconds
  static constexpr uint32_t kDefaultMaxFileSize = 4096;     // bytes
  static constexpr uint32_t kMaxLineLength = 1024;
  static constexpr const char* kHeaderLine =
      "fix;routing_mode;latitude;longitude;snap_latitude;snap_longitude;altitude;"
      "course_over_ground;speed;hdop;number_of_satelites;compass_heading;compass_accuracy;"
      "timestamp";

  NavigationLogger();
  ~NavigationLogger();
  NavigationLogger(const NavigationLogger&) = delete;
  NavigationLogger& operator=(const NavigationLogger&) = delete;

  // The text buffer; kErrAlreadyConstructed, kErrNoMemory.
  ErrorType Construct();

  // The client's overrides: the interval in whole seconds, the file size in
  // bytes; -1 keeps the value. kErrArgument for other negative values.
  ErrorType SetMinIntervalSeconds(int64_t seconds);
  ErrorType SetMaxFileSize(int64_t bytes);

  // kErrNavigationLoggerAlreadyStarted; kErrNotInitialized when a text is
  // empty; kErrArgument when a directory is missing, unwritable or outside
  // the root, or the header comment cannot fit the buffer; then clears old
  // probe files and opens a new one.
  ErrorType Start();
  // kErrNavigationLoggerNotStarted; else commits, closes and moves the file.
  ErrorType Stop();
  // Logs the fix when at least the minimum interval has passed since the
  // last logged one. kErrNavigationLoggerNotStarted before Start.
  ErrorType ReceiveLocation(const LocationData& fix);

  bool IsStarted() const { return started_; }
  const char* GetFileName() const { return fileName_.GetText(); }
  uint64_t GetMinInterval() const { return minInterval_; }
  uint32_t GetMaxFileSize() const { return maxFileSize_; }
  uint32_t GetBytesInFile() const { return bytesInFile_; }
  uint32_t GetPendingLength() const { return pendingLength_; }

  // Set by the owner before Start.
  libutils::VornString<> rootDirectory;
  libutils::VornString<> workingDirectory;
  libutils::VornString<> uploadDirectory;
  libutils::VornString<> extraText;
  libutils::VornString<> headerComment;

 private:
  // Whether `directory` is an existing, writable directory inside the root.
  bool IsUsableDirectory(const libutils::VornString<>& directory) const;
  void DeleteLeftoverProbeFiles();
  ErrorType CreateProbeFile(OsalTime time);
  ErrorType CommitBuffer();
  ErrorType CloseAndMoveFile();
  ErrorType WriteLocationData(const LocationData& fix, OsalTime now);
  // The two first lines of every file into the empty buffer.
  void StartText();

  libutils::VornString<> fileName_;
  char* buffer_;
  uint64_t minInterval_;
  uint32_t maxFileSize_;
  uint32_t bytesInFile_;
  uint32_t pendingLength_;
  OsalTime lastLogTime_;
  // The creation time in the last file name: names never repeat, even for
  // files made within one microsecond.
  OsalTime lastFileTime_;
  bool started_;
  OsalFile* file_;
};

// The probe line of a fix logged at `now` (microseconds): at most
// kMaxLineLength bytes with its newline; its length.
uint32_t FormatProbeLine(const LocationData& fix, OsalTime now, char* out, uint32_t size);

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_MONITOR_NAVIGATION_LOGGER_H_
