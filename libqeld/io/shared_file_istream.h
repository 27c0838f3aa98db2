// SharedFileIStream: a FileIStream whose one open handle is shared by every
// reader of a product file. Readers do not read it directly: they open
// DataCacheIStreams over it, and the data cache moves the handle's position
// and reads whole pages while holding the handle mutex (Lock/Unlock). Every
// user that seeks and reads the shared handle, or asks its Size, holds that
// mutex around the pair.
//
// Open also takes a file id from the process-wide data cache (when it exists)
// to tell this file's pages apart in the cache; Close gives the id back but
// leaves the handle open, so streams over the file keep reading until the
// owner destroys it. A stream may be opened once: a second Open fails with
// kErrAlreadyConstructed, also after Close. The destructor does not give the
// id back: owners call Close first.
//
// Size asks the file system once and keeps the answer: the data cache keeps
// the file's pages as read, so a product file is taken not to change while
// it is open either way (a failed query is asked again next time).
//
// Threads: Lock/Unlock from any thread; Open, Close and destruction by the
// owner. Lock order: the data cache's mutex, then this handle mutex.
#ifndef LIBQELD_IO_SHARED_FILE_ISTREAM_H_
#define LIBQELD_IO_SHARED_FILE_ISTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace io {

class SharedFileIStream : public FileIStream {
 public:
  // The file id of a stream that holds none.
  static constexpr uint16_t kNoFileId = 0xFFFF;

  SharedFileIStream();
  ~SharedFileIStream() override;

  // Creates the handle mutex, opens the file and takes a file id from the
  // data cache (when one exists). kErrAlreadyConstructed on a second Open,
  // kErrNoMemory when the mutex cannot be had, the FileIStream::Open result,
  // or kErrOutOfResources when no file id is left (the file stays open).
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // Gives the file id back to the data cache; the handle stays open.
  void Close() override;

  // The file's size as first found (under the handle mutex, like the reads).
  ErrorType Size(uint32_t* size) override;

  // The handle mutex (no-ops before Open).
  void Lock();
  void Unlock();

  uint16_t GetFileId() const { return file_id_; }

 private:
  typedef threading::Lockable<threading::MutexLock> HandleMutex;
  // The handle mutex, allocated from the memory manager by Open; null until
  // then. Its presence marks a stream that has been opened.
  HandleMutex* handle_mutex_;
  uint16_t file_id_;
  bool size_known_ = false;
  uint32_t size_ = 0;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_SHARED_FILE_ISTREAM_H_
