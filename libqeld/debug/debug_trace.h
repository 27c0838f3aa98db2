// The debug-trace registry: diagnostic output of the engine grouped into named
// channels. A channel prints only when its name has been registered; the
// application registers the channels it wants (a comma-separated list).
//
// One process-wide DebugTrace, created on first use by any trace site and
// never destroyed. Its token set (the enabled names) lives on the plain heap,
// outside the memory manager's budget, so tracing works before the manager
// exists and from inside it.
//
// Threads: any thread may trace, register or unregister. The mutex guards the
// token set; the mode is an atomic value. Every change of the token set also
// advances a generation number, which lets a trace site keep a
// TraceChannelCache and answer IsEnabled without the mutex while nothing was
// registered or unregistered since its last look-up.
//
// Trace sites go through QELD_TRACE(channel, format, ...), which asks
// IsEnabled first and formats only for enabled channels.
#ifndef LIBQELD_DEBUG_DEBUG_TRACE_H_
#define LIBQELD_DEBUG_DEBUG_TRACE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace debug {

// A trace site's memory of its channel's last answer: the token-set
// generation it was read at and whether the channel was enabled. Zero-
// initialised static storage means "not read yet".
struct TraceChannelCache {
  std::atomic<uint64_t> state{0};
};

class DebugTrace {
 public:
  // Size of one trace line, prefix and closing "]\n" included.
  static constexpr size_t kLineSize = 2048;
  // The mode that selects the long line prefix (the initial mode).
  static constexpr int32_t kModeLongPrefix = 1;
  // Entry count the token set is made for; it starts at the first prime of
  // the hash-table prime table above it.
  static constexpr uint32_t kInitialTokenCapacity = 23;

  // The process-wide registry, created (and constructed) on first use.
  static DebugTrace* GetInstance();

  DebugTrace();
  ~DebugTrace();
  DebugTrace(const DebugTrace&) = delete;
  DebugTrace& operator=(const DebugTrace&) = delete;

  // Creates the mutex and the token set when absent; kErrNoMemory when either
  // cannot be had. Calling it again does nothing. The constructor calls it.
  ErrorType Construct();

  // Enables channels. A text without a comma is one name, taken whole. A text
  // with commas is split at each comma; every non-empty piece is trimmed of
  // " \n\r\t" at both ends and enabled.
  void RegisterTokens(const char* text);
  // Splits at commas and disables every non-empty piece as written.
  void UnregisterTokens(const char* text);
  void SetMode(int32_t mode);
  int32_t GetMode() const { return mode_.load(std::memory_order_relaxed); }

  // Whether the channel's name is registered (under the mutex).
  bool IsEnabled(const char* channel);
  // The same answer; the mutex is taken only when the token set changed since
  // the cache was last filled.
  bool IsEnabled(const char* channel, TraceChannelCache* cache);

  // Writes one trace line through OsalLogPrint: in the long-prefix mode
  // "[<base name>:<function>:<line>]-[<channel>: ", else "[<channel>: ", then
  // the message and "]\n", at most kLineSize bytes; when the message or the
  // closing bracket had to be cut, a second record
  // "  ...  ##output cropped##\n" follows. The base name is the path after its
  // last '/', cut before its first '.'.
  void Print(const char* channel, const char* source_path, const char* function, int line,
             const char* format, ...) __attribute__((format(printf, 6, 7)));

  // Number of buckets / names of the token set (under the mutex).
  uint32_t GetBucketCount();
  uint32_t GetTokenCount();

 private:
  class TokenSet;

  void Enable(const char* name, size_t length);
  void Disable(const char* name, size_t length);

  OsalMutex* mutex_;
  TokenSet* tokens_;
  std::atomic<int32_t> mode_;
  // Advanced (under the mutex) whenever the token set changes.
  std::atomic<uint32_t> generation_;
};

}  // namespace debug
}  // namespace libqeld

// Traces one line on `channel` when it is enabled. The enabled check is cached
// per site, so a disabled channel normally costs two atomic loads; a site must
// therefore always trace on the same channel.
#define QELD_TRACE(channel, ...) QELD_TRACE_AT(channel, __LINE__, __VA_ARGS__)

// The same with an explicit line number, where a fixed number is part of the
// traced text's prefix.
#define QELD_TRACE_AT(channel, line, ...)                                                \
  do {                                                                                   \
    static ::libqeld::debug::TraceChannelCache qeld_trace_cache;                         \
    ::libqeld::debug::DebugTrace* qeld_trace = ::libqeld::debug::DebugTrace::GetInstance(); \
    if (qeld_trace->IsEnabled(channel, &qeld_trace_cache)) {                             \
      qeld_trace->Print(channel, __FILE__, __func__, line, __VA_ARGS__);                 \
    }                                                                                    \
  } while (0)

#endif  // LIBQELD_DEBUG_DEBUG_TRACE_H_
