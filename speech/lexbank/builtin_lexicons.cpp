// The two lexicons over the built-in tables (kept apart from the readers so
// the table generators can link the readers without the tables).
#include "speech/lexbank/chi_pron_lex.h"
#include "speech/lexbank/eng_pron_lex.h"

namespace speech {
namespace lexbank {

LexObject* ChiPronLexCreateBuiltIn() {
  return ChiPronLexCreate(kChiLexSinglePron, kChiLexSinglePronSize, kChiLexMultiPron,
                          kChiLexMultiPronSize);
}

LexObject* EngPronLexCreateBuiltIn() { return EngPronLexCreate(EngBuiltInData()); }

}  // namespace lexbank
}  // namespace speech
