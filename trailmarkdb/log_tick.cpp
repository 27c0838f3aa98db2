/*
 * Filters, formats and writes log messages under one tag, and times scopes with them. A message
 * first passes SiteEnabled, which tests the priority's bit in the mask byte cached by the call
 * site, and then reaches the Android log through Write and WriteV. CLogTick takes its start time
 * on construction, logs the elapsed time on destruction and puts its name before the messages in
 * between.
 */
#include "trailmarkdb/log_tick.h"

#include "platform/android_utils/system_clock.h"
#include "platform/qjzlog/qjzlog.h"

namespace Vasquil {

const char kLogTag[] = "VasquilBrowserUtilJni";

// The cast keeps the low 32 bits, so this value wraps to 0 after about 49.7 days of uptime;
// CLogTick subtracts the 64-bit form instead.
uint32_t GetTickCount() { return static_cast<uint32_t>(android::uptimeMillis()); }

int64_t GetTickCount64() { return android::uptimeMillis(); }

namespace Log {

unsigned char MaskBitOf(int priority) {
  switch (priority) {
    case ANDROID_LOG_DEBUG:
      return QJZLOG_MASK_DEBUG;
    case ANDROID_LOG_INFO:
      return QJZLOG_MASK_INFO;
    case ANDROID_LOG_WARN:
      return QJZLOG_MASK_WARN;
    case ANDROID_LOG_ERROR:
      return QJZLOG_MASK_ERROR;
    // A priority without a bit makes SiteEnabled return false, so verbose and fatal messages are
    // not written through it.
    default:
      return 0;
  }
}

bool SiteEnabled(unsigned char* cached, int priority) {
  unsigned char mask = __atomic_load_n(cached, __ATOMIC_ACQUIRE);
  if ((mask & QJZLOG_MASK_UNREAD) != 0) {
    mask = static_cast<unsigned char>(__qjzlog_init_mask(kLogTag, -1, cached));
  }
  return (mask & MaskBitOf(priority)) != 0;
}

void WriteV(int priority, const char* fmt, va_list ap) {
  __android_log_vprint(priority, kLogTag, fmt, ap);
}

void Write(int priority, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  WriteV(priority, fmt, ap);
  va_end(ap);
}

}  // namespace Log

CBString ToBString(const char* fmt, ...) {
  CBString text;
  va_list ap;
  va_start(ap, fmt);
  text.formatv(fmt, ap);
  va_end(ap);
  return text;
}

CLogTick::CLogTick(const CBString& name) : m_name(name), m_start(GetTickCount64()) {
  LogEnter();
}

CLogTick::~CLogTick() { LogLeave(); }

// The name goes through "%s" both times, so a percent sign in it is not taken for a format. The
// text is built inside the macro's test, so a disabled site builds none.
void CLogTick::LogEnter() { VASQUIL_LOGD("%s", ToBString("%s +\n", m_name.data()).data()); }

void CLogTick::LogLeave() {
  long long elapsed = static_cast<long long>(GetTickCount64() - m_start);
  VASQUIL_LOGD("%s", ToBString("%s - %lld ms\n", m_name.data(), elapsed).data());
}

// Only the message is formatted; the name is appended as plain text. This uses up `ap`, so the
// caller may do nothing but va_end with it afterwards.
CBString CLogTick::Prefixed(const char* fmt, va_list ap) const {
  CBString text = m_name;
  text += ' ';
  CBString message;
  message.formatv(fmt, ap);
  text += message;
  return text;
}

void CLogTick::LogV(const char* /*fmt*/, ...) {}

// The static mask belongs to the generated method, so all CLogTick objects share one per method.
// It is tested before Prefixed runs, which spares a disabled message the formatting.
#define VASQUIL_TICK_LOG(method, priority)                           \
  void CLogTick::method(const char* fmt, ...) {                        \
    static unsigned char site_mask = QJZLOG_MASK_UNREAD;               \
    if (!Log::SiteEnabled(&site_mask, (priority))) return;             \
    va_list ap;                                                        \
    va_start(ap, fmt);                                                 \
    CBString text = Prefixed(fmt, ap);                                 \
    va_end(ap);                                                        \
    Log::Write((priority), "%s", text.data());                         \
  }

VASQUIL_TICK_LOG(LogD, ANDROID_LOG_DEBUG)
VASQUIL_TICK_LOG(LogI, ANDROID_LOG_DEBUG)
VASQUIL_TICK_LOG(LogW, ANDROID_LOG_WARN)
VASQUIL_TICK_LOG(LogE, ANDROID_LOG_ERROR)

#undef VASQUIL_TICK_LOG

}  // namespace Vasquil
