// The outgoing side of the message protocol.
//
// OutputMessageInternal is a reply or notification being built: its text is
// written a byte at a time into 256-byte blocks from the transport's page
// pool, so building a message of any size never copies or moves earlier
// text. The text is the concatenation of the full pages and the filled part
// of the last one; it is not NUL-terminated. The transports send straight
// from the pages (GetPageCount / GetPage / GetPageLength).
//
// OutputMessage adds the target connection slot (kAllConnections: every
// connection; every message the transport creates starts so). A message is
// made by the transport's CreateMessage, filled by its creator, then either
// deleted or handed to the transport in an OutputMessagePtr; every queue that
// holds it holds a copy, and the last release destroys it (its pages go back
// to the pool).
//
// Threads: a message belongs to its creator until it is handed over; after
// that it is only read, and the shared count changes atomically.
#ifndef LIBQELD_API_OUTPUT_MESSAGE_H_
#define LIBQELD_API_OUTPUT_MESSAGE_H_

#include <cstdint>

#include "libcommon/parsing/base_output_message.h"
#include "libqeld/base/error_type.h"
#include "libqeld/base/shared_ptr.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

// The transport's pool of message pages; any thread may take and return one.
using MessagePagePool = memory::StandardPoolAllocator<threading::MutexLock>;

class OutputMessageInternal : public libcommon::parsing::BaseOutputMessage, public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kPageSize = 256;

  explicit OutputMessageInternal(MessagePagePool* pool) : pool_(pool) {}
  ~OutputMessageInternal() override;
  OutputMessageInternal(const OutputMessageInternal&) = delete;
  OutputMessageInternal& operator=(const OutputMessageInternal&) = delete;

  // Takes the first page; kErrNoMemory when the pool or the page list
  // cannot supply it.
  ErrorType Construct();

  int PutChar(char byte) override {
    if (fill_ == kPageSize || page_count_ == 0) {
      if (!AddPage()) return libcommon::parsing::kParseNoMemory;
    }
    pages_[page_count_ - 1][fill_++] = byte;
    return libcommon::parsing::kParseDone;
  }
  uint32_t GetLength() const override {
    return page_count_ == 0 ? 0 : (page_count_ - 1) * kPageSize + fill_;
  }

  uint32_t GetPageCount() const { return page_count_; }
  const char* GetPage(uint32_t index) const { return pages_[index]; }
  // kPageSize for every page but the last, which holds what was written.
  uint32_t GetPageLength(uint32_t index) const { return index + 1 < page_count_ ? kPageSize : fill_; }

  // Copies the whole text to `out` (at most `capacity` bytes) and answers the
  // number of bytes copied. For traces and tests.
  uint32_t CopyText(char* out, uint32_t capacity) const;

 private:
  bool AddPage();

  MessagePagePool* pool_;
  char** pages_ = nullptr;  // in write order
  uint32_t page_count_ = 0;
  uint32_t page_capacity_ = 0;
  uint32_t fill_ = 0;  // bytes written in the last page, 0..kPageSize
};

class OutputMessage : public OutputMessageInternal {
 public:
  static constexpr int32_t kAllConnections = -1;

  explicit OutputMessage(MessagePagePool* pool) : OutputMessageInternal(pool) {}

  // The identifier as it is (PutRaw).
  int PutIdentifier(const String& identifier) { return PutRaw(identifier); }
  int PutIdentifier(const char* identifier) { return PutRaw(identifier); }

  int32_t GetTarget() const { return target_; }
  void SetTarget(int32_t target) { target_ = target; }

 private:
  int32_t target_ = kAllConnections;
};

// Shared between the queues of every connection; the count is atomic.
using OutputMessagePtr = base::SharedPtr<OutputMessage, base::DeletingScalar<OutputMessage>, true>;

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_OUTPUT_MESSAGE_H_
