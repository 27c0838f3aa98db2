/*
 * Connects an ICU collator to an SQLite connection under the name LOCALIZED. The collator travels
 * as the context pointer: SQLite hands it to the comparison function on each comparison and to the
 * close function at the end. Ownership passes to the connection only when the registration
 * succeeds.
 */
#include "platform/sqlite_android/sqlite3_android.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

namespace {

int ToSign(UCollationResult result) {
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// The iterators read the UTF-8 bytes in place, so no UTF-16 copy is made for each comparison.
// Lengths are passed on because SQLite's text need not end in a zero byte.
int CompareUtf8(void* collator, int length_a, const void* a, int length_b, const void* b) {
  UCharIterator iter_a;
  UCharIterator iter_b;
  uiter_setUTF8(&iter_a, static_cast<const char*>(a), length_a);
  uiter_setUTF8(&iter_b, static_cast<const char*>(b), length_b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result =
      ucol_strcollIter(static_cast<UCollator*>(collator), &iter_a, &iter_b, &status);
  return ToSign(result);
}

int CompareUtf16(void* collator, int length_a, const void* a, int length_b, const void* b) {
  // SQLite hands byte lengths; the collator counts UTF-16 units.
  return ToSign(ucol_strcoll(static_cast<UCollator*>(collator), static_cast<const UChar*>(a),
                             length_a / 2, static_cast<const UChar*>(b), length_b / 2));
}

void CloseCollator(void* collator) { ucol_close(static_cast<UCollator*>(collator)); }

}  // namespace

extern "C" {

int register_localized_collators(sqlite3* handle, const char* system_locale, int utf16_storage) {
  if (handle == nullptr) return SQLITE_MISUSE;
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(system_locale != nullptr ? system_locale : "", &status);
  // ICU reports a fallback to another locale as a warning, which U_FAILURE does not count, so an
  // unknown locale still gets a collator.
  if (collator == nullptr || U_FAILURE(status)) {
    if (collator != nullptr) ucol_close(collator);
    return SQLITE_ERROR;
  }
  // The encoding and the comparison function must be chosen together, or text would be read in the
  // wrong unit. SQLITE_UTF16 means native byte order, as UChar needs.
  int result = utf16_storage != 0
                   ? sqlite3_create_collation_v2(handle, "LOCALIZED", SQLITE_UTF16, collator,
                                                 CompareUtf16, CloseCollator)
                   : sqlite3_create_collation_v2(handle, "LOCALIZED", SQLITE_UTF8, collator,
                                                 CompareUtf8, CloseCollator);
  // A failed registration leaves the collator with us.
  if (result != SQLITE_OK) ucol_close(collator);
  return result;
}

}  // extern "C"
