/*
 * Writes bytes to a file whose stream position 0 may lie past the file's start. Open obtains the
 * handle and path, stores the base offset and seeks to position 0; Seek and Tell then convert
 * between stream and file positions. The other operations that use the handle test it for null
 * first, so on a closed stream they answer kErrBadStream. Size works from the kept path instead of
 * the handle.
 */
#include "libqeld/io/file_ostream.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/file_istream.h"

namespace libqeld {
namespace io {

FileOStream::FileOStream() : file_(nullptr), base_offset_(0) {}

FileOStream::~FileOStream() { Close(); }

ErrorType FileOStream::Open(const char* path, uint32_t mode, uint32_t base_offset,
                            int create_directories) {
  // A second Open would otherwise lose the handle of the first.
  Close();
  ErrorType error_ck = OpenFileHandle(path, mode, create_directories, &file_, &path_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Must be stored before Seek(0), which adds it: with a base of 100 the file is then positioned
  // on byte 100.
  base_offset_ = base_offset;
  error_ck = Seek(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void FileOStream::Close() { CloseFileHandle(&file_, &path_); }

ErrorType FileOStream::Flush() {
  if (file_ == nullptr || OsalFileFlush(file_) != 0) return kErrBadStream;
  return kErrNone;
}

ErrorType FileOStream::Reserved() { return kErrNotSupported; }

ErrorType FileOStream::WriteByte(uint8_t byte) {
  if (file_ == nullptr || OsalFileWrite(file_, &byte, 1, nullptr) != kOsalIoComplete) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

// On a closed stream `written` is set to 0 if given; otherwise the OS layer receives the pointer
// to fill in.
ErrorType FileOStream::WriteBytes(const uint8_t* bytes, const uint32_t& count, uint32_t* written) {
  if (file_ == nullptr) {
    if (written != nullptr) *written = 0;
  } else if (OsalFileWrite(file_, bytes, count, written) == kOsalIoComplete) {
    return kErrNone;
  }
  QELD_ERROR_LINE(kErrBadStream);
  return kErrBadStream;
}

ErrorType FileOStream::Skip(const uint32_t& count) {
  if (file_ == nullptr || OsalFileSeek(file_, kOsalFileSeekCurrent, count) != 0) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

ErrorType FileOStream::Seek(const uint32_t& position) {
  // Summed in 64 bits so that a high position does not wrap: 4294967295 with a base of 16 gives
  // 4294967311.
  const int64_t target = static_cast<int64_t>(position) + base_offset_;
  if (file_ == nullptr || OsalFileSeek(file_, kOsalFileSeekStart, target) != 0) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

ErrorType FileOStream::Tell(uint32_t* position) {
  int64_t told = 0;
  // A file position before the base has no stream position, and one more than UINT32_MAX past it
  // does not fit the result.
  if (file_ == nullptr || OsalFileTell(file_, &told) != 0 || told < base_offset_ ||
      told - base_offset_ > UINT32_MAX) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  *position = static_cast<uint32_t>(told - base_offset_);
  return kErrNone;
}

ErrorType FileOStream::Size(uint32_t* size) {
  const int64_t file_size = OsalFileGetInfo(path_.GetText(), kOsalFileInfoSize);
  // A negative size means it is unknown. A file shorter than the base counts as empty: with a base
  // of 100, 250 bytes give 150 and 40 bytes give 0.
  if (file_size < 0 || file_size - base_offset_ > UINT32_MAX) return kErrBadStream;
  *size = file_size < base_offset_ ? 0 : static_cast<uint32_t>(file_size - base_offset_);
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
