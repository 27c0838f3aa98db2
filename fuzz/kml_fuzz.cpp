// Fuzz target of the place-log KML importer: arbitrary bytes as KML text.
// Every input must parse or be refused without a crash, a leak or an access
// outside the input; a document that parses must hand out items whose texts
// stay readable after the document is gone.
#include <stddef.h>
#include <stdint.h>

#include "platform/qjzlog/qjzlog.h"
#include "trailmarkdb/kml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    // The importer's log lines would only slow the run down.
    qjzlog_set_mask(Vasquil::kLogTag, 0);
    return true;
  }();
  (void)quiet;
  if (size > (1u << 20)) return 0;
  Vasquil::CKMLDocument::TTrailmarks trailmarks;
  Vasquil::CKMLDocument::TCategorys categorys;
  {
    Vasquil::CKMLDocument document;
    if (!document.ParseString(Bstrlib::CBString(reinterpret_cast<const char*>(data),
                                                static_cast<int>(size)))) {
      return 0;
    }
    trailmarks = document.GetTrailmarks();
    categorys = document.GetCategorys();
  }
  size_t total = 0;
  for (const auto& t : trailmarks) {
    total += static_cast<size_t>(t->GetName().length() + t->GetCoordinate().length());
    for (const auto& keyword : t->GetCategorys()) total += static_cast<size_t>(keyword.length());
  }
  for (const auto& c : categorys) total += static_cast<size_t>(c->GetKeyword().length());
  // Keep the walk over every decoded field from being optimised away.
  asm volatile("" : : "r"(total) : "memory");
  return 0;
}
