// DataCacheIStream: an input stream over a SharedFileIStream that reads
// through the process-wide DataCache. Stream position 0 is file position
// `start offset`; the stream holds exactly one cached page while constructed
// and reads from it byte by byte from memory, so only page crossings take the
// cache's mutex.
//
// A page is loaded when a byte of it is wanted: reading the last byte of a
// page delivers it with kErrNone, and the next read loads the following page
// (kErrEndOfStream when the file ends there). Reading on into the next page
// asks the cache for read-ahead, so a cold sequential read loads several
// pages per disk read; Construct and Seek load only the page they need. Seek within the held page moves
// the cursor without touching the cache; Seek elsewhere loads the page of the
// new position at once. Reads are bounded by the file: bytes beyond the
// file's end inside its last page are never delivered (kErrEndOfStream).
//
// After a failed page load the stream keeps its previous page; Seek
// repositions it.
//
// Threads: one thread at a time per stream; any number of streams over one
// file on any threads. The file must outlive the stream; the stream does not
// own it. Allocated through the memory manager (Base).
#ifndef LIBQELD_IO_DATA_CACHE_ISTREAM_H_
#define LIBQELD_IO_DATA_CACHE_ISTREAM_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class SharedFileIStream;

class DataCacheIStream : public IStreamInterface, public libcommon::base::Base<> {
 public:
  DataCacheIStream();
  ~DataCacheIStream() override;
  DataCacheIStream(const DataCacheIStream&) = delete;
  DataCacheIStream& operator=(const DataCacheIStream&) = delete;

  // Reads `file` from file position `start_offset` on and loads that
  // position's page. kErrNotInitialized without a process data cache,
  // kErrArgument for a null file, kErrAlreadyConstructed on a second call,
  // else the page load's result.
  ErrorType Construct(SharedFileIStream* file, uint32_t start_offset);

  ErrorType GetByte(uint8_t* byte) override;
  ErrorType ReadByte(uint8_t* byte) override;
  ErrorType Skip(const uint32_t& count) override;
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  ErrorType Size(uint32_t* size) override;

  // The key of the held page (DataCache::kNoPageKey when none).
  uint64_t GetHeldKey() const { return held_key_; }

 private:
  // Takes the page holding file position `absolute` and releases the one
  // held before (when different); `read_ahead` lets a miss load the pages
  // that follow it as well.
  ErrorType LoadMemoryPage(uint32_t absolute, bool read_ahead = false);
  // Makes the cursor's byte available: loads the page of the current
  // position when the cursor stands at the held page's limit.
  ErrorType CheckPageFault();

  SharedFileIStream* file_;
  // File positions of the held page's first byte and one past its last.
  uint32_t page_start_;
  uint32_t page_end_;
  uint8_t* page_;
  // page_ + the number of file bytes in the page (less than a page size only
  // for the last page of the file).
  uint8_t* page_limit_;
  uint8_t* cursor_;
  uint32_t start_offset_;
  // Current position relative to start_offset_.
  uint32_t position_;
  uint64_t held_key_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_DATA_CACHE_ISTREAM_H_
