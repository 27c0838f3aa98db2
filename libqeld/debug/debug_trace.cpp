/*
 * Keeps the set of enabled channel names and formats trace lines. Registering splits a text into
 * names, adds each to the set under the mutex and advances the generation; a trace site compares
 * its cached generation with that number and goes to the set only when they differ. Printing
 * touches neither the set nor the mutex: it reads the mode, builds the line in a stack buffer and
 * logs it. Without a token set, look-ups answer false and names are dropped.
 */
#include "libqeld/debug/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "libqeld/base/hashes.h"
#include "libqeld/base/primes.h"
#include "libqeld/debug/error_line.h"
#include "osal/osal_log.h"
#include "osal/osal_mem.h"

namespace libqeld {
namespace debug {

namespace {

constexpr char kCropNotice[] = "  ...  ##output cropped##\n";
constexpr char kTrimmed[] = " \n\r\t";

// strchr also finds the terminator of kTrimmed, so NUL must be ruled out first.
bool IsTrimmed(char c) { return c != '\0' && std::strchr(kTrimmed, c) != nullptr; }

// A NUL-terminated copy of `length` bytes on the plain heap, or null.
char* CopyText(const char* text, size_t length) {
  // One byte more for the terminator; `text` may be a piece of a longer list.
  char* copy = static_cast<char*>(OsalMemAlloc(length + 1));
  if (copy == nullptr) return nullptr;
  OsalMemCopy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

// The enabled names: a chained hash set on the plain heap. Buckets hold
// singly linked chains; names hash with djb2. Bucket counts come from the
// hash-table prime table; the set rehashes into the next prime once the entry
// count passes 80 % of the buckets, and stops growing at the last prime or
// when a larger bucket array cannot be had. Guarded by the trace's mutex.
class DebugTrace::TokenSet {
 public:
  TokenSet()
      : buckets_(nullptr),
        entry_count_(0),
        bucket_count_(0),
        prime_index_(0),
        threshold_(0),
        can_grow_(true) {}

  ~TokenSet() {
    // Until Construct succeeds bucket_count_ is 0, so the loop never touches a null bucket array.
    for (uint32_t i = 0; i < bucket_count_; ++i) {
      Entry* entry = buckets_[i];
      while (entry != nullptr) {
        Entry* next = entry->next;
        FreeEntry(entry);
        entry = next;
      }
    }
    OsalMemFree(buckets_);
  }

  // Starts at the first prime of the table above `requested`.
  ErrorType Construct(uint32_t requested) {
    uint32_t index = 0;
    // Stops at the last prime even when that is not above `requested`; a prime equal to
    // `requested` is passed over.
    while (index + 1 < base::kHashTablePrimeCount && base::kHashTablePrimes[index] <= requested) {
      ++index;
    }
    buckets_ = AllocateBuckets(base::kHashTablePrimes[index]);
    if (buckets_ == nullptr) return kErrNoMemory;
    SetSize(index);
    return kErrNone;
  }

  bool Contains(const char* name) const { return Find(name, nullptr) != nullptr; }

  // kErrNone when the name is (now) present, kErrNoMemory when it cannot be
  // stored.
  ErrorType Insert(const char* name) {
    // A name already present counts as success and is not stored twice, so entry_count_ stays the
    // number of distinct names.
    if (Contains(name)) return kErrNone;
    const size_t length = std::strlen(name);
    Entry* entry = static_cast<Entry*>(OsalMemAlloc(sizeof(Entry)));
    char* copy = CopyText(name, length);
    if (entry == nullptr || copy == nullptr) {
      OsalMemFree(entry);
      OsalMemFree(copy);
      return kErrNoMemory;
    }
    entry->name = copy;
    PushEntry(buckets_, bucket_count_, entry);
    ++entry_count_;
    // The new entry is already linked, so a failed growth costs only longer chains, not the name.
    if (entry_count_ > threshold_ && can_grow_) Grow();
    return kErrNone;
  }

  void Remove(const char* name) {
    Entry** link = nullptr;
    // `link` points at whichever pointer leads to the entry, the bucket head or a predecessor's
    // next, so unlinking the head needs no special case.
    Entry* entry = Find(name, &link);
    if (entry == nullptr) return;
    *link = entry->next;
    FreeEntry(entry);
    --entry_count_;
  }

  uint32_t bucket_count() const { return bucket_count_; }
  uint32_t entry_count() const { return entry_count_; }

 private:
  struct Entry {
    char* name;
    Entry* next;
  };

  static Entry** AllocateBuckets(uint32_t count) {
    Entry** buckets = static_cast<Entry**>(OsalMemAlloc(sizeof(Entry*) * count));
    if (buckets != nullptr) OsalMemZero(buckets, sizeof(Entry*) * count);
    return buckets;
  }

  static void FreeEntry(Entry* entry) {
    OsalMemFree(entry->name);
    OsalMemFree(entry);
  }

  // New entries go to the head of their chain.
  static void PushEntry(Entry** buckets, uint32_t count, Entry* entry) {
    // The count is passed in because Grow fills the new array while bucket_count_ still describes
    // the old one.
    const uint32_t bucket = base::HashString(entry->name, count);
    entry->next = buckets[bucket];
    buckets[bucket] = entry;
  }

  void SetSize(uint32_t prime_index) {
    prime_index_ = prime_index;
    bucket_count_ = base::kHashTablePrimes[prime_index];
    // Widened to 64 bits so that the product cannot overflow. The division rounds down: 53 buckets
    // would give 42, and the 43rd name would trigger growth.
    threshold_ = static_cast<uint32_t>(static_cast<uint64_t>(bucket_count_) * 80 / 100);
    can_grow_ = prime_index + 1 < base::kHashTablePrimeCount;
  }

  // The entry named `name`; `link` receives the pointer that refers to it.
  Entry* Find(const char* name, Entry*** link) const {
    Entry** at = &buckets_[base::HashString(name, bucket_count_)];
    while (*at != nullptr) {
      if (std::strcmp((*at)->name, name) == 0) {
        if (link != nullptr) *link = at;
        return *at;
      }
      at = &(*at)->next;
    }
    return nullptr;
  }

  void Grow() {
    const uint32_t next_index = prime_index_ + 1;
    const uint32_t next_count = base::kHashTablePrimes[next_index];
    Entry** next_buckets = AllocateBuckets(next_count);
    if (next_buckets == nullptr) {
      can_grow_ = false;
      return;
    }
    for (uint32_t i = 0; i < bucket_count_; ++i) {
      Entry* entry = buckets_[i];
      while (entry != nullptr) {
        // Read before PushEntry, which overwrites next with the head of the new chain.
        Entry* next = entry->next;
        PushEntry(next_buckets, next_count, entry);
        entry = next;
      }
    }
    OsalMemFree(buckets_);
    buckets_ = next_buckets;
    SetSize(next_index);
  }

  Entry** buckets_;
  uint32_t entry_count_;
  uint32_t bucket_count_;
  // Position of bucket_count_ in the prime table.
  uint32_t prime_index_;
  // Entry count above which the set grows: 80 % of the buckets.
  uint32_t threshold_;
  bool can_grow_;
};

DebugTrace* DebugTrace::GetInstance() {
  // Static storage, never destroyed: trace sites may run until the process
  // ends, from any thread.
  alignas(DebugTrace) static unsigned char storage[sizeof(DebugTrace)];
  // The language runs this initialiser once even when several threads arrive together; the others
  // wait for it.
  static DebugTrace* const instance = new (storage) DebugTrace();
  return instance;
}

DebugTrace::DebugTrace()
    : mutex_(nullptr), tokens_(nullptr), mode_(kModeLongPrefix), generation_(1) {
  Construct();
}

DebugTrace::~DebugTrace() {
  if (tokens_ != nullptr) {
    tokens_->~TokenSet();
    OsalMemFree(tokens_);
  }
  OsalMutexDestroy(mutex_);
}

ErrorType DebugTrace::Construct() {
  // Each part is created only when absent, so a call after a failure retries just what is still
  // needed.
  if (mutex_ == nullptr) {
    mutex_ = OsalMutexCreate();
    if (mutex_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  if (tokens_ == nullptr) {
    void* storage = OsalMemAlloc(sizeof(TokenSet));
    if (storage == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    TokenSet* tokens = new (storage) TokenSet();
    if (tokens->Construct(kInitialTokenCapacity) != kErrNone) {
      // An object made by placement new needs an explicit destructor call before its storage is
      // freed. tokens_ is set only after success, so it never points to a half-built set.
      tokens->~TokenSet();
      OsalMemFree(storage);
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    tokens_ = tokens;
  }
  return kErrNone;
}

void DebugTrace::Enable(const char* name, size_t length) {
  // The set works on terminated strings, so the piece is copied first, before the mutex is taken.
  char* copy = CopyText(name, length);
  if (copy == nullptr || mutex_ == nullptr || tokens_ == nullptr) {
    OsalMemFree(copy);
    return;
  }
  OsalMutexLock(mutex_);
  if (tokens_->Insert(copy) != kErrNone) QELD_ERROR_LINE(kErrNoMemory);
  // Advanced under the same mutex as the change, so a reader holding it sees a number that matches
  // the contents. It moves even when the name was already present, which only costs each site a
  // fresh look-up.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  OsalMutexUnlock(mutex_);
  OsalMemFree(copy);
}

void DebugTrace::Disable(const char* name, size_t length) {
  char* copy = CopyText(name, length);
  if (copy == nullptr || mutex_ == nullptr || tokens_ == nullptr) {
    OsalMemFree(copy);
    return;
  }
  OsalMutexLock(mutex_);
  tokens_->Remove(copy);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  OsalMutexUnlock(mutex_);
  OsalMemFree(copy);
}

void DebugTrace::RegisterTokens(const char* text) {
  if (text == nullptr) return;
  if (std::strchr(text, ',') == nullptr) {
    // One name, taken whole.
    Enable(text, std::strlen(text));
    return;
  }
  // For "a, b,,c" the pieces are "a", " b", "" and "c": the blank before b is trimmed, the empty
  // piece is skipped, and a, b and c are enabled.
  const char* piece = text;
  for (;;) {
    const char* end = std::strchr(piece, ',');
    if (end == nullptr) end = piece + std::strlen(piece);
    const char* first = piece;
    const char* last = end;
    while (first < last && IsTrimmed(*first)) ++first;
    while (last > first && IsTrimmed(last[-1])) --last;
    if (last > first) Enable(first, static_cast<size_t>(last - first));
    if (*end == '\0') break;
    piece = end + 1;
  }
}

void DebugTrace::UnregisterTokens(const char* text) {
  if (text == nullptr) return;
  const char* piece = text;
  for (;;) {
    const char* end = std::strchr(piece, ',');
    if (end == nullptr) end = piece + std::strlen(piece);
    if (end > piece) Disable(piece, static_cast<size_t>(end - piece));
    if (*end == '\0') break;
    piece = end + 1;
  }
}

void DebugTrace::SetMode(int32_t mode) {
  OsalMutexLock(mutex_);
  mode_.store(mode, std::memory_order_relaxed);
  OsalMutexUnlock(mutex_);
}

bool DebugTrace::IsEnabled(const char* channel) {
  if (channel == nullptr || tokens_ == nullptr) return false;
  OsalMutexLock(mutex_);
  const bool enabled = tokens_->Contains(channel);
  OsalMutexUnlock(mutex_);
  return enabled;
}

bool DebugTrace::IsEnabled(const char* channel, TraceChannelCache* cache) {
  // The cache packs the generation it was filled at (never 0) above the
  // enabled bit.
  const uint64_t generation = generation_.load(std::memory_order_acquire);
  const uint64_t state = cache->state.load(std::memory_order_acquire);
  if (state != 0 && (state >> 1) == generation) return (state & 1) != 0;
  if (channel == nullptr || tokens_ == nullptr) return false;
  OsalMutexLock(mutex_);
  // The answer and the generation are read under one lock, so they belong together even if the set
  // changed after the first load above.
  const bool enabled = tokens_->Contains(channel);
  const uint64_t current = generation_.load(std::memory_order_relaxed);
  OsalMutexUnlock(mutex_);
  // At generation 5 an enabled channel stores 11 and a disabled one 10; shifting right by one
  // gives back 5, and the low bit is the answer. Both share one atomic value, so another thread
  // cannot see them mismatched.
  cache->state.store((current << 1) | (enabled ? 1u : 0u), std::memory_order_release);
  return enabled;
}

uint32_t DebugTrace::GetBucketCount() {
  if (tokens_ == nullptr) return 0;
  OsalMutexLock(mutex_);
  const uint32_t count = tokens_->bucket_count();
  OsalMutexUnlock(mutex_);
  return count;
}

uint32_t DebugTrace::GetTokenCount() {
  if (tokens_ == nullptr) return 0;
  OsalMutexLock(mutex_);
  const uint32_t count = tokens_->entry_count();
  OsalMutexUnlock(mutex_);
  return count;
}

void DebugTrace::Print(const char* channel, const char* source_path, const char* function,
                       int line, const char* format, ...) {
  char buffer[kLineSize];
  int written;
  if (mode_.load(std::memory_order_relaxed) == kModeLongPrefix) {
    const char* path = source_path != nullptr ? source_path : "";
    // "libqeld/debug/debug_trace.cpp" becomes "debug_trace": base_length is 11, and the precision
    // in the format prints just those characters without a copy.
    const char* slash = std::strrchr(path, '/');
    const char* base_name = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strchr(base_name, '.');
    const int base_length =
        static_cast<int>(dot != nullptr ? dot - base_name : std::strlen(base_name));
    written = std::snprintf(buffer, sizeof(buffer), "[%.*s:%s:%d]-[%s: ", base_length, base_name,
                            function != nullptr ? function : "", line,
                            channel != nullptr ? channel : "");
  } else {
    written = std::snprintf(buffer, sizeof(buffer), "[%s: ", channel != nullptr ? channel : "");
  }
  bool cropped = false;
  size_t used;
  if (written < 0) {
    used = 0;
    buffer[0] = '\0';
  } else if (static_cast<size_t>(written) >= sizeof(buffer)) {
    // snprintf returns the length the whole text would need, so a result of kLineSize or more
    // means it was cut; the buffer then holds kLineSize - 1 characters and the terminator.
    used = sizeof(buffer) - 1;
    cropped = true;
  } else {
    used = static_cast<size_t>(written);
  }

  if (!cropped) {
    va_list arguments;
    va_start(arguments, format);
    const int message = std::vsnprintf(buffer + used, sizeof(buffer) - used, format, arguments);
    va_end(arguments);
    if (message < 0) {
      buffer[used] = '\0';
    } else if (static_cast<size_t>(message) >= sizeof(buffer) - used) {
      used = sizeof(buffer) - 1;
      cropped = true;
    } else {
      used += static_cast<size_t>(message);
    }
  }

  // The bracket, the line end and the terminator need three bytes, so a line is closed while
  // `used` is at most 2045. From 2046 on the text is logged unclosed and the notice follows.
  if (!cropped && sizeof(buffer) - used > 2) {
    buffer[used++] = ']';
    buffer[used++] = '\n';
    buffer[used] = '\0';
  } else {
    cropped = true;
  }

  OsalLogPrint(buffer);
  if (cropped) OsalLogPrint(kCropNotice);
}

}  // namespace debug
}  // namespace libqeld
