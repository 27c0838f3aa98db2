#include "osal/osal_log.h"

#include "platform/android/log.h"

extern "C" int OsalLogPrint(const char* text) {
  return __android_log_print(ANDROID_LOG_DEBUG, "qeld", "%s", text ? text : "");
}
