/*
 * Reads a file through one OS-layer handle, presenting the file position given to Open as stream
 * position 0. Open goes through OpenFileHandle, which yields the handle and a kept copy of the
 * path, then seeks to the start; the reading operations then work at the handle's own position.
 * Seek adds the base offset and Tell subtracts it, so callers deal only in stream positions.
 * OS-layer statuses become engine error codes in TranslateFileStatus, and Size works from the kept
 * path instead of the handle.
 */
#include "libqeld/io/file_istream.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace io {

// A status outside the three named ones becomes kErrGeneral, so an unknown result is never taken
// for success.
ErrorType TranslateFileStatus(int status) {
  switch (status) {
    case kOsalIoComplete:
      return kErrNone;
    case kOsalIoError:
      return kErrBadStream;
    case kOsalIoEndOfFile:
      return kErrEndOfStream;
    default:
      return kErrGeneral;
  }
}

// Handle and path are obtained together or not at all: when the path cannot be copied, the new
// handle is closed and nulled before kErrNoMemory is returned.
ErrorType OpenFileHandle(const char* path, uint32_t mode, int create_directories, OsalFile** file,
                         libutils::VornString<>* kept_path) {
  *file = OsalFileOpen(path, mode, create_directories);
  if (*file == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  if (!kept_path->Assign(path)) {
    OsalFileClose(*file);
    *file = nullptr;
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Nulling the handle makes a repeated call harmless, which the destructor relies on after an
// explicit Close.
void CloseFileHandle(OsalFile** file, libutils::VornString<>* kept_path) {
  if (*file != nullptr) {
    OsalFileClose(*file);
    *file = nullptr;
  }
  kept_path->Clear();
}

FileIStream::FileIStream() : file_(nullptr), base_offset_(0) {}

FileIStream::~FileIStream() {
  // Not the virtual Close: a derived stream's Close has run its course (or
  // been chosen not to run) by the time this destructor runs.
  FileIStream::Close();
  path_.Clear();
}

ErrorType FileIStream::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  // An open handle is refused, not replaced, since overwriting file_ would lose it.
  if (file_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyOpen);
    return kErrAlreadyOpen;
  }
  ErrorType error_ck = OpenFileHandle(path, mode, 0, &file_, &path_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  base_offset_ = base_offset;
  error_ck = Seek(0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void FileIStream::Close() { CloseFileHandle(&file_, &path_); }

int FileIStream::IsEndOfStream() { return OsalFileIsEof(file_); }

// Peeks by noting the position, reading one byte and seeking back. Tell comes first and also
// rejects a stream that is not open, so the read needs no check of its own.
ErrorType FileIStream::GetByte(uint8_t* byte) {
  uint32_t position = 0;
  ErrorType error_ck = Tell(&position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = TranslateFileStatus(OsalFileRead(file_, byte, 1, nullptr));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = Seek(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileIStream::ReadByte(uint8_t* byte) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  ErrorType error_ck = TranslateFileStatus(OsalFileRead(file_, byte, 1, nullptr));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Moves relative to the handle's current position, so the base offset plays no part; the unsigned
// count can only go forward.
ErrorType FileIStream::Skip(const uint32_t& count) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  ErrorType error_ck = TranslateFileStatus(OsalFileSeek(file_, kOsalFileSeekCurrent, count));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileIStream::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  ErrorType error_ck = TranslateFileStatus(OsalFileRead(file_, buffer, count, read));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileIStream::Seek(const uint32_t& position) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  // Added in 64 bits: position 4294967295 with base offset 16 gives 4294967311 instead of wrapping
  // to 15.
  const int64_t target = static_cast<int64_t>(position) + base_offset_;
  ErrorType error_ck = TranslateFileStatus(OsalFileSeek(file_, kOsalFileSeekStart, target));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileIStream::Tell(uint32_t* position) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  int64_t told = 0;
  ErrorType error_ck = TranslateFileStatus(OsalFileTell(file_, &told));
  // With base offset 100, a handle at 150 tells 50, while one at 40 is an error.
  if (error_ck == kErrNone && (told < base_offset_ || told - base_offset_ > UINT32_MAX)) {
    // Before the stream's start (moved there by a caller of the handle) or
    // beyond what a 32-bit position can name.
    error_ck = kErrBadStream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *position = static_cast<uint32_t>(told - base_offset_);
  return kErrNone;
}

ErrorType FileIStream::Size(uint32_t* size) {
  const int64_t file_size = OsalFileGetInfo(path_.GetText(), kOsalFileInfoSize);
  if (file_size < 0) return kErrBadStream;
  // A file that ends before the base offset counts as empty: with base offset 100, 80 bytes give
  // size 0 and 250 give 150.
  if (file_size < base_offset_) {
    *size = 0;
  } else if (file_size - base_offset_ > UINT32_MAX) {
    return kErrBadStream;
  } else {
    *size = static_cast<uint32_t>(file_size - base_offset_);
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
