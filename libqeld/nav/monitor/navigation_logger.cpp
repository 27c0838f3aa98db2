/*
 * Turns location fixes into text lines, gathers them in one memory buffer, and writes that buffer
 * out as compressed blocks to a file that moves to a second directory when it is full. Construct
 * must supply the buffer and the owner must fill in the directories and texts before Start, which
 * opens the first file. ReceiveLocation then drops fixes that come too soon and passes the rest to
 * WriteLocationData, which decides when to commit the buffer and when to change files. The buffer
 * with its pending length, the open file and the count of bytes already written are the state
 * these steps share.
 */
#include "libqeld/nav/monitor/navigation_logger.h"

#include <zlib.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace nav {
namespace monitor {

namespace {

constexpr uint32_t kPathSize = 4096;

// A float as an int, saturating at the int range (NaN as 0).
int32_t SaturatingInt(float value) {
  // NaN fails both range tests below, and converting it to an integer is undefined, so it has to
  // be caught here.
  if (!(value == value)) return 0;
  // As a float, 2147483647 rounds up to 2147483648, the first value that no longer fits, so >=
  // catches every value too large for the cast.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Grades a fix by the signs of its accuracies: 5 and 3 give 3, 5 and 0 give 2, 0 and -1 give 1, 0
// and 0 give 0.
int FixQuality(const LocationData& fix) {
  if (fix.horizontalAccuracy > 0.0f) return fix.verticalAccuracy > 0.0f ? 3 : 2;
  return fix.verticalAccuracy < 0.0f ? 1 : 0;
}

// "probe_" + digits + ".zgl": the only names the clean-up removes.
bool IsProbeFileName(const char* name) {
  static const char kPrefix[] = "probe_";
  static const char kSuffix[] = ".zgl";
  const size_t length = std::strlen(name);
  const size_t prefix = sizeof(kPrefix) - 1;
  const size_t suffix = sizeof(kSuffix) - 1;
  // Demands at least one character between prefix and suffix: "probe_.zgl" has exactly 6 + 4 = 10
  // characters and is refused. It also keeps the suffix pointer below from landing before the
  // start of the name.
  if (length <= prefix + suffix) return false;
  if (std::strncmp(name, kPrefix, prefix) != 0) return false;
  if (std::strcmp(name + length - suffix, kSuffix) != 0) return false;
  for (size_t i = prefix; i < length - suffix; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// `inner` equals `root` or lies below it (both resolved).
bool IsInside(const char* inner, const char* root) {
  const size_t length = std::strlen(root);
  // The general test looks for a separator right after the root's text. The root "/" already ends
  // in one, so it needs its own case.
  if (length == 1 && root[0] == '/') return true;
  // The character after the prefix decides: with root "/data", "/data/in" passes but "/database"
  // does not, because 'b' follows the prefix.
  return std::strncmp(inner, root, length) == 0 && (inner[length] == '\0' || inner[length] == '/');
}

}  // namespace

// The empty fields keep the values under their columns in kHeaderLine, so any change to the format
// must keep the 14 columns in step. Speed goes from m/s to km/h (13.888889 becomes about 50) and
// the time from microseconds to whole seconds.
uint32_t FormatProbeLine(const LocationData& fix, OsalTime now, char* out, uint32_t size) {
  float latitude = 0.0f;
  float longitude = 0.0f;
  ConvertMapPointToDegrees(fix.x, fix.y, &latitude, &longitude);
  const int written =
      std::snprintf(out, size, "%d;%c;%f;%f;;;%d;%f;%f;%f;;;;%llu\n", FixQuality(fix), 'M',
                    static_cast<double>(latitude), static_cast<double>(longitude),
                    SaturatingInt(fix.altitude), static_cast<double>(fix.courseOverGround),
                    static_cast<double>(fix.speed * 3.6f), static_cast<double>(fix.horizontalAccuracy),
                    static_cast<unsigned long long>(now / 1000000u));
  if (written < 0) return 0;
  // On truncation snprintf returns the length it would have needed, so the result is cut to the
  // characters really in `out`; the caller copies exactly that many.
  return static_cast<uint32_t>(written) < size ? static_cast<uint32_t>(written) : size - 1;
}

NavigationLogger::NavigationLogger()
    : buffer_(nullptr),
      minInterval_(kDefaultMinInterval),
      maxFileSize_(kDefaultMaxFileSize),
      bytesInFile_(0),
      pendingLength_(0),
      lastLogTime_(0),
      lastFileTime_(0),
      started_(false),
      file_(nullptr) {}

NavigationLogger::~NavigationLogger() {
  // Stop still commits from the buffer, so it has to run before the buffer is freed. The close
  // after it covers a file that stays open when Stop's commit fails.
  if (started_) Stop();
  OsalFileClose(file_);
  if (buffer_ != nullptr) memory::MemoryManager::GetInstance()->Free(buffer_);
}

ErrorType NavigationLogger::Construct() {
  if (buffer_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  buffer_ = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(kProbeBufferSize));
  if (buffer_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  buffer_[0] = '\0';
  pendingLength_ = 0;
  return kErrNone;
}

ErrorType NavigationLogger::SetMinIntervalSeconds(int64_t seconds) {
  if (seconds == -1) return kErrNone;
  // The upper bound keeps the multiplication below from overflowing. Zero is accepted and makes
  // ReceiveLocation log every fix.
  if (seconds < 0 || static_cast<uint64_t>(seconds) > UINT64_MAX / 1000000u) return kErrArgument;
  // 64-bit: 4,295 s and more do not wrap.
  minInterval_ = static_cast<uint64_t>(seconds) * 1000000u;
  return kErrNone;
}

ErrorType NavigationLogger::SetMaxFileSize(int64_t bytes) {
  if (bytes == -1) return kErrNone;
  if (bytes < 0 || bytes > UINT32_MAX) return kErrArgument;
  maxFileSize_ = static_cast<uint32_t>(bytes);
  return kErrNone;
}

bool NavigationLogger::IsUsableDirectory(const libutils::VornString<>& directory) const {
  const char* path = directory.GetText();
  if (OsalFileGetInfo(path, kOsalFileInfoIsDirectory) != 1) return false;
  if (OsalFileGetInfo(path, kOsalFileInfoIsWritable) != 1) return false;
  char resolved[kPathSize];
  char root[kPathSize];
  // Without a root no directory can be accepted, so Start fails until the owner has set one.
  if (rootDirectory.IsEmpty()) return false;
  // Both paths are resolved before they are compared, since a plain text prefix would also match a
  // path such as "/data/../other".
  if (OsalFileResolvePath(path, resolved, kPathSize) != 0) return false;
  if (OsalFileResolvePath(rootDirectory.GetText(), root, kPathSize) != 0) return false;
  return IsInside(resolved, root);
}

void NavigationLogger::DeleteLeftoverProbeFiles() {
  OsalDir* listing = OsalDirOpen(workingDirectory.GetText());
  if (listing == nullptr) return;
  char path[kPathSize];
  int kind = 0;
  while (const char* name = OsalDirRead(listing, &kind)) {
    if (!IsProbeFileName(name)) continue;
    const int written = std::snprintf(path, sizeof(path), "%s/%s", workingDirectory.GetText(), name);
    if (written < 0 || static_cast<size_t>(written) >= sizeof(path)) continue;
    if (OsalFileIsPlainFile(path) == 1) OsalFileDelete(path);
  }
  OsalDirClose(listing);
}

void NavigationLogger::StartText() {
  // snprintf reports the full length even when it truncates, so pendingLength_ is right only
  // because Start has checked that comment and header fit the buffer.
  const int written = std::snprintf(buffer_, kProbeBufferSize, ";%s\n%s\n", headerComment.GetText(), kHeaderLine);
  pendingLength_ = written < 0 ? 0 : static_cast<uint32_t>(written);
}

ErrorType NavigationLogger::Start() {
  if (started_) {
    QELD_ERROR_LINE(kErrNavigationLoggerAlreadyStarted);
    return kErrNavigationLoggerAlreadyStarted;
  }
  if (workingDirectory.IsEmpty() || uploadDirectory.IsEmpty() || extraText.IsEmpty() ||
      headerComment.IsEmpty()) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (buffer_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (!IsUsableDirectory(workingDirectory) || !IsUsableDirectory(uploadDirectory)) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // ";" comment "\n" header "\n" and the terminator must fit the buffer.
  if (headerComment.GetByteLength() + std::strlen(kHeaderLine) + 4 > kProbeBufferSize) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Nothing on disk is touched until all the checks above have passed. The clean-up must come
  // before the new file is created, whose name matches the same pattern.
  DeleteLeftoverProbeFiles();
  ErrorType error_ck = CreateProbeFile(OsalTimeGetMicroseconds());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  started_ = true;
  return kErrNone;
}

ErrorType NavigationLogger::Stop() {
  if (!started_) {
    QELD_ERROR_LINE(kErrNavigationLoggerNotStarted);
    return kErrNavigationLoggerNotStarted;
  }
  // Cleared first, so the logger counts as stopped even when a step below fails, and a second Stop
  // returns kErrNavigationLoggerNotStarted.
  started_ = false;
  ErrorType error_ck = CommitBuffer();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = CloseAndMoveFile();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType NavigationLogger::ReceiveLocation(const LocationData& fix) {
  if (!started_) return kErrNavigationLoggerNotStarted;
  const OsalTime now = OsalTimeGetMicroseconds();
  // With an interval of 1000000 and a last log at 5000000, a fix at 5999999 is dropped without an
  // error and one at 6000000 is logged.
  if (now - lastLogTime_ < minInterval_) return kErrNone;
  ErrorType error_ck = WriteLocationData(fix, now);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Updated only after success, so a fix that failed does not use up the interval and the next one
  // is tried at once.
  lastLogTime_ = now;
  return kErrNone;
}

ErrorType NavigationLogger::CreateProbeFile(OsalTime time) {
  // A file can still be open here when an earlier Stop failed to commit and the logger is started
  // again.
  if (file_ != nullptr) {
    const int closed = OsalFileClose(file_);
    file_ = nullptr;
    if (closed != 0) {
      QELD_ERROR_LINE(kErrGeneral);
      return kErrGeneral;
    }
  }
  // A second file within the same microsecond would take the first one's
  // name and overwrite it in the upload directory.
  if (lastFileTime_ != 0 && time <= lastFileTime_) time = lastFileTime_ + 1;
  // The adjustment also covers a clock that was set back: with a last time of 1000, a call at 990
  // gets 1001.
  lastFileTime_ = time;
  fileName_.Format("probe_%llu.zgl", static_cast<unsigned long long>(time));
  char path[kPathSize];
  const int written = std::snprintf(path, sizeof(path), "%s/%s", workingDirectory.GetText(), fileName_.GetText());
  if (written > 0 && static_cast<size_t>(written) < sizeof(path)) {
    file_ = OsalFileOpen(path, kOsalFileModeAppend | kOsalFileModeBinary, 1);
  }
  // file_ is null at this point unless the open succeeded, so a path that is too long ends in this
  // branch too.
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  StartText();
  // The first lines are only in the buffer so far; this counter covers bytes that have reached the
  // file.
  bytesInFile_ = 0;
  return kErrNone;
}

ErrorType NavigationLogger::CommitBuffer() {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  if (pendingLength_ == 0) return kErrNone;
  // Room for text that does not shrink.
  unsigned long compressed = compressBound(pendingLength_);
  unsigned char* block = static_cast<unsigned char*>(memory::MemoryManager::GetInstance()->Alloc(compressed));
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType result = kErrNone;
  if (OsalCompress(block, &compressed, reinterpret_cast<const unsigned char*>(buffer_), pendingLength_) != 0) {
    result = kErrGeneral;
  }
  uint32_t written = 0;
  if (result == kErrNone &&
      OsalFileWrite(file_, block, static_cast<uint32_t>(compressed), &written) != kOsalIoComplete) {
    // Back to the last whole stream, so the retry leaves a readable file.
    OsalFileTruncate(file_, bytesInFile_);
    result = kErrNoMemory;
  }
  // The stream counts as written only once the flush succeeds. Until then bytesInFile_ marks the
  // end of the previous stream, which is where both truncations cut.
  if (result == kErrNone && OsalFileFlush(file_) != 0) {
    OsalFileTruncate(file_, bytesInFile_);
    result = kErrGeneral;
  }
  memory::MemoryManager::GetInstance()->Free(block);
  if (result != kErrNone) {
    QELD_ERROR_LINE(result);
    return result;
  }
  // Reached only on success. After a failure the text stays in the buffer, so a later commit can
  // write it again.
  bytesInFile_ += static_cast<uint32_t>(compressed);
  buffer_[0] = '\0';
  pendingLength_ = 0;
  return kErrNone;
}

ErrorType NavigationLogger::CloseAndMoveFile() {
  const int closed = OsalFileClose(file_);
  // Cleared before the result is checked, so a failed close cannot lead to a second close of the
  // same handle.
  file_ = nullptr;
  if (closed != 0) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  if (fileName_.IsEmpty()) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  char source[kPathSize];
  char destination[kPathSize];
  const int a = std::snprintf(source, sizeof(source), "%s/%s", workingDirectory.GetText(), fileName_.GetText());
  const int b = std::snprintf(destination, sizeof(destination), "%s/%s", uploadDirectory.GetText(), fileName_.GetText());
  // The source is deleted only after the copy succeeded, so a failed copy leaves the file in the
  // working directory.
  if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof(source) || static_cast<size_t>(b) >= sizeof(destination) ||
      OsalFileCopy(source, destination) != 0 || OsalFileDelete(source) != 0) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  return kErrNone;
}

ErrorType NavigationLogger::WriteLocationData(const LocationData& fix, OsalTime now) {
  char line[kMaxLineLength];
  const uint32_t length = FormatProbeLine(fix, now, line, sizeof(line));
  ErrorType error_ck = kErrNone;
  // A line of 100 bytes with 3995 pending reaches 4095 and forces a commit; with 3994 pending it
  // still fits.
  if (length + pendingLength_ >= kProbeBufferSize - 1) {
    error_ck = CommitBuffer();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Pending text counts uncompressed: 1500 bytes in the file, 2500 pending and a line of 100 make
  // 4100, which reaches the default 4096. The old text is committed and moved first, and the line
  // goes into the new file. The 64-bit sum cannot wrap when the limit is near UINT32_MAX.
  if (uint64_t{length} + bytesInFile_ + pendingLength_ >= maxFileSize_) {
    error_ck = CommitBuffer();
    if (error_ck == kErrNone) error_ck = CloseAndMoveFile();
    if (error_ck == kErrNone) error_ck = CreateProbeFile(now);
    // The new file's first lines may leave too little room for the line.
    if (error_ck == kErrNone && length + pendingLength_ >= kProbeBufferSize - 1) error_ck = CommitBuffer();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Last guard before the copy: it leaves room for the line and the terminator written after it.
  if (buffer_ == nullptr || length + pendingLength_ >= kProbeBufferSize) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  std::memcpy(buffer_ + pendingLength_, line, length);
  pendingLength_ += length;
  buffer_[pendingLength_] = '\0';
  return kErrNone;
}

}  // namespace monitor
}  // namespace nav
}  // namespace libqeld
