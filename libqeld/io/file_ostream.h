// FileOStream: an output stream over one file opened through the OS layer.
// Stream position 0 lies `base offset` bytes after the start of the file.
// The application layer writes with kFileModeWriteBinary and creates missing
// directories.
//
// Every positioning or writing operation answers kErrBadStream with an error
// line when the platform call fails, else kErrNone; Size answers
// kErrBadStream without a line when the size is unknown; Flush answers
// kErrBadStream without a line. Reserved answers kErrNotSupported.
//
// Threads: one thread at a time per stream. Allocated through the memory
// manager (Base).
#ifndef LIBQELD_IO_FILE_OSTREAM_H_
#define LIBQELD_IO_FILE_OSTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/ostream_interface.h"
#include "osal/osal_file.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {

// The open mode of the engine's writers: write and binary.
constexpr uint32_t kFileModeWriteBinary = kOsalFileModeWrite | kOsalFileModeBinary;

class FileOStream : public OStreamInterface, public libcommon::base::Base<> {
 public:
  FileOStream();
  ~FileOStream() override;
  FileOStream(const FileOStream&) = delete;
  FileOStream& operator=(const FileOStream&) = delete;

  ErrorType Reserved() override;
  ErrorType WriteByte(uint8_t byte) override;
  ErrorType Skip(const uint32_t& count) override;
  ErrorType WriteBytes(const uint8_t* bytes, const uint32_t& count, uint32_t* written) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  ErrorType Size(uint32_t* size) override;

  // Opens `path` with the OS-layer mode flags (creating its directories when
  // `create_directories` is 1) and positions on stream position 0.
  // kErrNotFound when the file cannot be opened. A file already open is
  // closed first, so its handle is never lost.
  ErrorType Open(const char* path, uint32_t mode, uint32_t base_offset, int create_directories);
  // Closes the file (if any) and empties the path.
  void Close();
  // Flushes the platform's buffers to the file.
  ErrorType Flush();

  bool IsOpen() const { return file_ != nullptr; }

 private:
  // Null while closed.
  OsalFile* file_;
  libutils::VornString<> path_;
  uint32_t base_offset_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_FILE_OSTREAM_H_
