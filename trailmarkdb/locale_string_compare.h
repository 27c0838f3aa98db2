// CLocaleStringCompare: compares UTF-8 texts in the order of a locale, through
// an ICU collator opened for it; without an open collator, byte-wise. Owned by
// one sorter at a time; not locked.
#ifndef TRAILMARKDB_LOCALE_STRING_COMPARE_H_
#define TRAILMARKDB_LOCALE_STRING_COMPARE_H_

#include "support/bstr/cbstring.h"

struct UCollator;

namespace Vasquil {

using Bstrlib::CBString;

class CLocaleStringCompare {
 public:
  CLocaleStringCompare() = default;
  ~CLocaleStringCompare();
  CLocaleStringCompare(const CLocaleStringCompare&) = delete;
  CLocaleStringCompare& operator=(const CLocaleStringCompare&) = delete;

  // False when a collator is already open or none can be opened; the empty
  // locale opens the default collation.
  bool Open(const CBString& locale);
  bool Close();
  bool IsOpened() const { return m_pCollator != nullptr; }
  const CBString& GetLocale() const { return m_locale; }

  // -1, 0 or 1.
  int Compare(const CBString& a, const CBString& b) const;

 private:
  CBString m_locale;
  UCollator* m_pCollator = nullptr;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_LOCALE_STRING_COMPARE_H_
