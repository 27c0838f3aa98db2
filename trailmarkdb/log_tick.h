// Diagnostic log and timing of the place-log bridge.
//
// Every message of the library goes to the Android log under the tag
// "VasquilBrowserUtilJni", filtered by the platform's per-tag priority mask.
// Each log call site keeps its own cached mask byte (see platform/qjzlog), so a
// disabled priority costs one byte test. VASQUIL_LOG writes one message from
// one call site.
//
// CLogTick is the scoped logger that every public operation opens on entry: it
// logs "<name> +" when it starts and "<name> - <n> ms" when it ends (both at
// debug priority), and prefixes the operation's own messages with the name.
// A CLogTick belongs to the scope that made it; the log itself may be written
// from any thread.
#ifndef TRAILMARKDB_LOG_TICK_H_
#define TRAILMARKDB_LOG_TICK_H_

#include <stdarg.h>
#include <stdint.h>

#include "platform/android/log.h"
#include "support/bstr/cbstring.h"

namespace Vasquil {

using Bstrlib::CBString;

extern const char kLogTag[];  // "VasquilBrowserUtilJni"

// Milliseconds of system uptime.
uint32_t GetTickCount();
int64_t GetTickCount64();

namespace Log {

// The mask bit of an Android log priority (3 debug .. 6 error), 0 for others.
unsigned char MaskBitOf(int priority);
// Whether the call site whose cached mask byte is `cached` may write at
// `priority`; reads the platform mask on the site's first use.
bool SiteEnabled(unsigned char* cached, int priority);
void Write(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void WriteV(int priority, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

}  // namespace Log

// One log call site: VASQUIL_LOG(ANDROID_LOG_ERROR, "text %d\n", n).
#define VASQUIL_LOG(priority, ...)                                         \
  do {                                                                     \
    static unsigned char vasquil_log_site_mask = 0x80;                     \
    if (::Vasquil::Log::SiteEnabled(&vasquil_log_site_mask, (priority))) { \
      ::Vasquil::Log::Write((priority), __VA_ARGS__);                      \
    }                                                                      \
  } while (0)

#define VASQUIL_LOGD(...) VASQUIL_LOG(ANDROID_LOG_DEBUG, __VA_ARGS__)
#define VASQUIL_LOGI(...) VASQUIL_LOG(ANDROID_LOG_INFO, __VA_ARGS__)
#define VASQUIL_LOGW(...) VASQUIL_LOG(ANDROID_LOG_WARN, __VA_ARGS__)
#define VASQUIL_LOGE(...) VASQUIL_LOG(ANDROID_LOG_ERROR, __VA_ARGS__)

// A new string formatted printf-style.
CBString ToBString(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

class CLogTick {
 public:
  explicit CLogTick(const CBString& name);
  ~CLogTick();
  CLogTick(const CLogTick&) = delete;
  CLogTick& operator=(const CLogTick&) = delete;

  const CBString& GetName() const { return m_name; }

  void LogEnter();
  void LogLeave();

  // "<name> <message>": LogD and LogI at debug priority, LogW at warning,
  // LogE at error; LogV writes nothing.
  void LogV(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void LogD(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void LogI(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void LogW(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void LogE(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

 private:
  CBString Prefixed(const char* fmt, va_list ap) const;

  CBString m_name;
  int64_t m_start;  // GetTickCount64() at construction
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_LOG_TICK_H_
