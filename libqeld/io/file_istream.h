// FileIStream: an input stream over one file opened through the OS layer
// (an ordinary path or an "apk://<package>:<offset>:<length>" slice). Stream
// position 0 lies `base offset` bytes after the start of the file (of the
// slice for a slice name), so a reader can treat an embedded section as a
// stream of its own.
//
// The platform's read statuses map to results through one table: complete
// gives kErrNone, error kErrBadStream, end of file kErrEndOfStream, anything
// else kErrGeneral. A short read answers kErrEndOfStream together with the
// count actually read, so callers can accept a partial last block. ReadByte,
// Skip, ReadBytes, Seek and Tell write an error line when they fail; Size
// does not.
//
// Size asks the file system for the named file's size (the slice length for a
// slice), independently of the open handle.
//
// Threads: one thread at a time per stream (see SharedFileIStream for the
// shared case). Allocated through the memory manager (Base).
#ifndef LIBQELD_IO_FILE_ISTREAM_H_
#define LIBQELD_IO_FILE_ISTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "osal/osal_file.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {

// The open mode of the engine's readers: read and binary.
constexpr uint32_t kFileModeReadBinary = kOsalFileModeRead | kOsalFileModeBinary;

// The result for an OS-layer read or write status (kOsalIo*).
ErrorType TranslateFileStatus(int status);

// Opens `path` for a file stream: `file` receives the handle and `kept_path`
// a copy of the path. kErrNotFound when the file cannot be opened,
// kErrNoMemory when the path cannot be kept (the file is then closed again);
// both with an error line, and both leave `file` null.
ErrorType OpenFileHandle(const char* path, uint32_t mode, int create_directories, OsalFile** file,
                         libutils::VornString<>* kept_path);

// Undoes OpenFileHandle: closes `file` when it is open (the close result is of
// no use to a stream that is going away), clears it and empties `kept_path`.
void CloseFileHandle(OsalFile** file, libutils::VornString<>* kept_path);

class FileIStream : public IStreamInterface, public libcommon::base::Base<> {
 public:
  FileIStream();
  ~FileIStream() override;
  FileIStream(const FileIStream&) = delete;
  FileIStream& operator=(const FileIStream&) = delete;

  // IStreamInterface. GetByte tells the position, reads one byte and seeks
  // back; when the seek back fails the position stays one byte further on.
  ErrorType GetByte(uint8_t* byte) override;
  ErrorType ReadByte(uint8_t* byte) override;
  ErrorType Skip(const uint32_t& count) override;
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  ErrorType Size(uint32_t* size) override;

  // Opens `path` with the OS-layer mode flags (kFileModeReadBinary for
  // readers) and positions on stream position 0. kErrAlreadyOpen when a file
  // is open already (that file stays open), kErrNotFound when the file cannot
  // be opened (the path stays empty).
  virtual ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset);
  // Closes the file (if any) and empties the path.
  virtual void Close();
  // 1 when the file's end-of-file indicator is set, else 0.
  virtual int IsEndOfStream();

  bool IsOpen() const { return file_ != nullptr; }
  const char* GetPath() const { return path_.GetText(); }
  uint32_t GetBaseOffset() const { return base_offset_; }

 private:
  // Null while closed.
  OsalFile* file_;
  // Empty while closed.
  libutils::VornString<> path_;
  uint32_t base_offset_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_FILE_ISTREAM_H_
