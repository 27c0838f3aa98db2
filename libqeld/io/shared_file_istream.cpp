/*
 * Puts a mutex and a data cache file id around a plain file stream, so that several readers can
 * take turns on one handle. Open builds the mutex first, then opens the file, then asks the cache
 * for an id. The methods here take no lock themselves; callers bracket their work with Lock and
 * Unlock.
 */
#include "libqeld/io/shared_file_istream.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace io {

SharedFileIStream::SharedFileIStream() : handle_mutex_(nullptr), file_id_(kNoFileId) {}

// The mutex was built by placement new in separately allocated memory, so it is destroyed by hand
// before that memory is freed.
SharedFileIStream::~SharedFileIStream() {
  if (handle_mutex_ != nullptr) {
    handle_mutex_->~HandleMutex();
    memory::DefaultAllocator::Free(handle_mutex_);
    handle_mutex_ = nullptr;
  }
}

ErrorType SharedFileIStream::Open(const char* path, const uint32_t& mode,
                                  const uint32_t& base_offset) {
  if (handle_mutex_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  void* holder = memory::DefaultAllocator::Allocate(sizeof(HandleMutex));
  if (holder == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  // Kept also when its mutex cannot be had: a stream is opened once.
  handle_mutex_ = new (holder) HandleMutex();
  ErrorType error_ck = handle_mutex_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = FileIStream::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Without a cache the open still succeeds and the id stays kNoFileId.
  DataCache* cache = DataCache::GetInstance();
  if (cache != nullptr) {
    error_ck = cache->AcquireFileId(&file_id_);
    if (error_ck != kErrNone) {
      file_id_ = kNoFileId;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Resetting the id makes a repeated Close harmless: the id is released once.
void SharedFileIStream::Close() {
  DataCache* cache = DataCache::GetInstance();
  if (cache != nullptr && file_id_ != kNoFileId) cache->ReleaseFileId(file_id_);
  file_id_ = kNoFileId;
}

ErrorType SharedFileIStream::Size(uint32_t* size) {
  if (!size_known_) {
    // Nothing is marked as known until the query succeeds, so a failure leaves *size untouched and
    // the next call asks again.
    const ErrorType error_ck = FileIStream::Size(&size_);
    if (error_ck != kErrNone) return error_ck;
    size_known_ = true;
  }
  *size = size_;
  return kErrNone;
}

void SharedFileIStream::Lock() {
  if (handle_mutex_ != nullptr) handle_mutex_->Lock();
}

void SharedFileIStream::Unlock() {
  if (handle_mutex_ != nullptr) handle_mutex_->Unlock();
}

}  // namespace io
}  // namespace libqeld
