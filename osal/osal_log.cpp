/*
 * Sends each text to Android's log and counts calls per thread, whatever the log returns.
 */
#include "osal/osal_log.h"

#include "platform/android/log.h"

namespace {

thread_local unsigned long long t_records = 0;

}  // namespace

extern "C" int OsalLogPrint(const char* text) {
  ++t_records;
  return __android_log_print(ANDROID_LOG_DEBUG, "qeld", "%s", text ? text : "");
}

extern "C" unsigned long long OsalLogRecordCount(void) { return t_records; }
