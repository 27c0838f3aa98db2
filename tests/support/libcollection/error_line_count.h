// Counts the engine error lines (first record "Error [<item>] at ...") that a
// log capture has seen, for tests that check a refusal is reported once.
#ifndef TESTS_SUPPORT_LIBCOLLECTION_ERROR_LINE_COUNT_H_
#define TESTS_SUPPORT_LIBCOLLECTION_ERROR_LINE_COUNT_H_

#include <string>

#include "platform/android/log_capture.h"

namespace testing_support {

inline int ErrorLineCount(const platform::android::LogCapture& capture,
                          const std::string& item = "kErrNoMemory") {
  const std::string head = "Error [" + item + "] at ";
  int lines = 0;
  for (const auto& record : capture.Records()) {
    if (record.text.rfind(head, 0) == 0) ++lines;
  }
  return lines;
}

}  // namespace testing_support

#endif  // TESTS_SUPPORT_LIBCOLLECTION_ERROR_LINE_COUNT_H_
