#include "libqeld/io/data_cache_istream.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/io/shared_file_istream.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

DataCacheIStream::DataCacheIStream()
    : file_(nullptr),
      page_start_(0),
      page_end_(0),
      page_(nullptr),
      page_limit_(nullptr),
      cursor_(nullptr),
      start_offset_(0),
      position_(0),
      held_key_(DataCache::kNoPageKey) {}

DataCacheIStream::~DataCacheIStream() {
  DataCache* cache = DataCache::GetInstance();
  if (held_key_ != DataCache::kNoPageKey && cache != nullptr) cache->ReleasePage(held_key_);
  held_key_ = DataCache::kNoPageKey;
}

ErrorType DataCacheIStream::Construct(SharedFileIStream* file, uint32_t start_offset) {
  if (DataCache::GetInstance() == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (file_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  file_ = file;
  ErrorType error_ck = LoadMemoryPage(start_offset);
  if (error_ck != kErrNone) {
    file_ = nullptr;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  start_offset_ = start_offset;
  position_ = 0;
  return kErrNone;
}

ErrorType DataCacheIStream::LoadMemoryPage(uint32_t absolute, bool read_ahead) {
  DataCache* cache = DataCache::GetInstance();
  if (cache == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  uint64_t key = DataCache::kNoPageKey;
  uint8_t* page = nullptr;
  uint32_t length = 0;
  // The new reference is taken first, so giving back the old one never drops
  // a page that is still wanted (also when both are the same page). The
  // cache does both under one hold of its mutex, or (the plain way) the old
  // page goes by a call of its own.
  const bool with_load = cache->ReleaseWithLoad();
  ErrorType released = kErrNone;
  ErrorType error_ck = cache->LoadPage(file_, absolute, &key, &page, &length, read_ahead,
                                       with_load ? held_key_ : DataCache::kNoPageKey, &released);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!with_load && held_key_ != DataCache::kNoPageKey) {
    released = cache->ReleasePage(held_key_);
    if (released != kErrNone) cache->ReleasePage(key);
  }
  if (released != kErrNone) {
    QELD_ERROR_LINE(released);
    return released;
  }
  const uint32_t page_size = memory::MemoryManager::GetInstance()->GetPageSize();
  held_key_ = key;
  page_ = page;
  page_start_ = absolute - absolute % page_size;
  page_end_ = page_start_ + page_size;
  page_limit_ = page + length;
  cursor_ = page + (absolute - page_start_);
  return kErrNone;
}

// The page check is the reading operations' advance step, and its error
// lines name it so: a failed read logs the step, then the operation.
constexpr char kAdvanceStep[] = "AdvanceByteAndCheckPageFault";

ErrorType DataCacheIStream::CheckPageFault() {
  if (cursor_ < page_limit_) return kErrNone;
  if (held_key_ == DataCache::kNoPageKey) {
    QELD_ERROR_LINE_AT_IN(kErrNotConstructed, __LINE__, kAdvanceStep);
    return kErrNotConstructed;
  }
  if (page_limit_ < page_ + (page_end_ - page_start_)) {
    // The held page is the file's last and the cursor has passed its bytes.
    QELD_ERROR_LINE_AT_IN(kErrEndOfStream, __LINE__, kAdvanceStep);
    return kErrEndOfStream;
  }
  // Reading on past the page's end: a sequential read, worth a read-ahead.
  ErrorType error_ck = LoadMemoryPage(page_end_, true);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, kAdvanceStep);
    return error_ck;
  }
  return kErrNone;
}

ErrorType DataCacheIStream::GetByte(uint8_t* byte) {
  ErrorType error_ck = CheckPageFault();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *byte = *cursor_;
  return kErrNone;
}

ErrorType DataCacheIStream::ReadByte(uint8_t* byte) {
  if (cursor_ < page_limit_) {
    *byte = *cursor_++;
    ++position_;
    return kErrNone;
  }
  ErrorType error_ck = CheckPageFault();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *byte = *cursor_++;
  ++position_;
  return kErrNone;
}

ErrorType DataCacheIStream::ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) {
  uint32_t done = 0;
  ErrorType error_ck = kErrNone;
  while (done < count) {
    error_ck = CheckPageFault();
    if (error_ck != kErrNone) break;
    const uint32_t available = static_cast<uint32_t>(page_limit_ - cursor_);
    const uint32_t chunk = count - done < available ? count - done : available;
    std::memcpy(buffer + done, cursor_, chunk);
    cursor_ += chunk;
    position_ += chunk;
    done += chunk;
  }
  if (read != nullptr) *read = done;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType DataCacheIStream::Skip(const uint32_t& count) {
  if (count > UINT32_MAX - position_) {
    QELD_ERROR_LINE(kErrEndOfStream);
    return kErrEndOfStream;
  }
  ErrorType error_ck = Seek(position_ + count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType DataCacheIStream::Seek(const uint32_t& position) {
  if (held_key_ == DataCache::kNoPageKey) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (position > UINT32_MAX - start_offset_) {
    QELD_ERROR_LINE(kErrEndOfStream);
    return kErrEndOfStream;
  }
  const uint32_t absolute = position + start_offset_;
  // The held page's end counts as inside: the cursor then stands at the
  // page's limit and the next read loads the following page.
  if (absolute >= page_start_ && absolute <= page_end_) {
    cursor_ = page_ + (absolute - page_start_);
  } else {
    ErrorType error_ck = LoadMemoryPage(absolute);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  position_ = position;
  return kErrNone;
}

ErrorType DataCacheIStream::Tell(uint32_t* position) {
  *position = position_;
  return kErrNone;
}

ErrorType DataCacheIStream::Size(uint32_t* size) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint32_t file_size = 0;
  file_->Lock();
  ErrorType error_ck = file_->Size(&file_size);
  file_->Unlock();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *size = file_size > start_offset_ ? file_size - start_offset_ : 0;
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
