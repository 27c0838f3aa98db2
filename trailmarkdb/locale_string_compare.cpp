/*
 * Orders two texts as -1, 0 or 1, by ICU collation while a collator is open and by bytes
 * otherwise. The collator pointer is the switch between the two modes and is owned here: what
 * ucol_open returns is released by ucol_close, in Close or on the failure path of Open.
 */
#include "trailmarkdb/locale_string_compare.h"

#include <string.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>

#include "trailmarkdb/log_tick.h"

namespace Vasquil {

CLocaleStringCompare::~CLocaleStringCompare() { Close(); }

bool CLocaleStringCompare::Open(const CBString& locale) {
  if (m_pCollator != nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.data(), &status);
  // ICU warnings, such as a fallback to other locale rules, do not count as failure, so that
  // collator is kept.
  if (collator == nullptr || U_FAILURE(status)) {
    VASQUIL_LOGE("Vasquil::CLocaleStringCompare::Open ucol_open failed (status=%d)\n",
                 static_cast<int>(status));
    if (collator != nullptr) ucol_close(collator);
    return false;
  }
  m_pCollator = collator;
  m_locale = locale;
  return true;
}

bool CLocaleStringCompare::Close() {
  if (m_pCollator == nullptr) return false;
  ucol_close(m_pCollator);
  m_pCollator = nullptr;
  return true;
}

int CLocaleStringCompare::Compare(const CBString& a, const CBString& b) const {
  if (m_pCollator == nullptr) {
    size_t common = static_cast<size_t>(std::min(a.length(), b.length()));
    int result = memcmp(a.data(), b.data(), common);
    // When the common bytes match, the shorter text comes first: "ab" against "abc" compares 2
    // bytes, then 2 - 3 gives -1.
    if (result == 0) result = a.length() - b.length();
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  UCharIterator iter_a;
  UCharIterator iter_b;
  uiter_setUTF8(&iter_a, a.data(), a.length());
  uiter_setUTF8(&iter_b, b.data(), b.length());
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = ucol_strcollIter(m_pCollator, &iter_a, &iter_b, &status);
  // ICU warnings are negative and pass unlogged. An error is logged, and the collation result is
  // still what gets returned.
  if (status > U_ZERO_ERROR) {
    VASQUIL_LOGD("CLocaleStringCompare::Compare Collation iterator error: %d\n",
                 static_cast<int>(status));
  }
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace Vasquil
