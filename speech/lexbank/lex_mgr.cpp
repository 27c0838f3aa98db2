/*
 * Routes text to a Chinese and an English lexicon through their function tables and joins what
 * they return. Text usually passes through the user's convert table, then a lexicon's normaliser,
 * and is then cut into stretches one lexicon accepts, which are pronounced one by one.
 * Whole-phrase results are kept in the manager, keyed by phrase and option, so asking for the
 * count and then for each alternative does the work once. They also depend on the active lexicons
 * and the convert table, so changing either must drop them. Results below zero are errors; others
 * are counts, lengths, indexes or success.
 */
#include "speech/lexbank/lex_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "speech/lexbank/chi_pron_lex.h"
#include "speech/lexbank/eng_pron_lex.h"

namespace speech {
namespace lexbank {

namespace {

// The size of this array, terminator included, is what MgrGetVersion copies and returns.
constexpr char kVersion[] =
    "SXHD(LexM,LexM-CHT_Bilingual-2011070101-CHT: V2.0, + Multi-Pron / Tone, USA: V1.0,3.5.0.4)";

// All are negative so that they cannot be mistaken for a count, a length or a lexicon index, which
// start at 0.
constexpr int32_t kErrFailed = -1;
constexpr int32_t kErrNoLexicon = -6;
constexpr int32_t kErrNullManager = -7;
constexpr int32_t kErrNoLanguage = -9;
constexpr int32_t kErrEmpty = -11;
constexpr int32_t kErrConvertFile = -16;
constexpr int32_t kErrIllegalChar = -40;

using WString = std::vector<BsrWchar>;

// Carriage return counts as blank, which lets ParseConvertFile split at line feeds alone and still
// trim lines ending in both characters.
bool IsBlank(BsrWchar c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// Token separators of the convert step: tab, line feed, carriage return and
// the ASCII punctuation except the apostrophe, backslash and underscore.
bool IsConvertSeparator(BsrWchar c) {
  // The gaps between the ranges matter: 39 is the apostrophe, so "don't" stays one token, and 48
  // to 57 are the digits.
  if (c == u'\t' || c == u'\n' || c == u'\r') return true;
  return (c >= 32 && c <= 38) || (c >= 40 && c <= 47) || (c >= 58 && c <= 64) || c == 91 ||
         c == 93 || c == 94 || c == 96 || (c >= 123 && c <= 126);
}

// Null becomes empty text, so callers need one emptiness test for both cases.
WString FromText(const BsrWchar* text) {
  if (text == nullptr) return {};
  return WString(text, text + bsr_wcslen(text));
}

// WString holds no terminator of its own, while the lexicon functions take plain pointers; the
// terminator is added to a copy just before such a call.
WString Terminated(WString s) {
  s.push_back(0);
  return s;
}

// The bounds test also turns away kAutomaticLexicon (65535), so functions without a whole-phrase
// mode answer it with kErrNoLexicon.
LexObject* Lexicon(LexMgrHandle* m, int32_t index) {
  if (index < 0 || index >= m->lexicon_count) return nullptr;
  return m->lexicons[index];
}

// A lexicon answers 1 or -1, and both are true as a condition, hence the comparison with 1. A null
// lexicon or table entry accepts nothing.
bool Accepts(LexObject* lex, BsrWchar c) {
  return lex != nullptr && lex->functions.is_legal_char != nullptr &&
         lex->functions.is_legal_char(lex, c) == 1;
}

// Lexicon index that pronounces the character, or -1.
int32_t CharLexicon(LexMgrHandle* m, BsrWchar c) {
  // The first active lexicon wins a character that both accept, so the order given to SetActive
  // decides who pronounces shared characters.
  if (m->first_active >= 0 && Accepts(Lexicon(m, m->first_active), c)) return m->first_active;
  if (m->second_active >= 0 && Accepts(Lexicon(m, m->second_active), c)) return m->second_active;
  return -1;
}

// Gives -1 when the lexicon has no language function, which matches none of the language numbers
// tested by the callers.
int16_t LexiconLanguage(LexObject* lex) {
  int16_t language = -1, accent = -1;
  if (lex->functions.language != nullptr) lex->functions.language(&language, &accent);
  return language;
}

// Calls the lexicon twice, first with a null output to learn the length, then to fill a buffer of
// that size. A negative result is handed on with out left empty, so callers can tell failure from
// text that normalises to nothing.
int32_t Normalise(LexObject* lex, const WString& text, int32_t option, WString* out) {
  out->clear();
  if (lex->functions.normalise == nullptr) return 0;
  WString input = Terminated(text);
  int32_t n = lex->functions.normalise(lex, input.data(), nullptr, option);
  if (n <= 0) return n;
  // The extra element is for the terminator; the resize below removes it again.
  out->assign(n + 1, 0);
  n = lex->functions.normalise(lex, input.data(), out->data(), option);
  out->resize(n > 0 ? n : 0);
  return n;
}

int32_t NumPron(LexObject* lex, const WString& text, int32_t option) {
  if (lex->functions.num_pron == nullptr) return 0;
  WString input = Terminated(text);
  return lex->functions.num_pron(lex, input.data(), option);
}

// Room the phone and tone outputs of one lexicon call need.
size_t PronRoom(size_t characters) { return 16 * characters + 16; }

// The three vectors are sized from the text, not from the result: for 5 characters phones and
// tones get 96 bytes and segmentation 6. They keep that size afterwards, so just the first bytes
// up to the returned count are phones.
int32_t LexGetPron(LexObject* lex, const WString& text, int32_t index, std::vector<uint8_t>* phones,
                   std::vector<uint8_t>* tones, std::vector<uint8_t>* segmentation, int32_t option) {
  if (lex->functions.get_pron == nullptr) return 0;
  WString input = Terminated(text);
  phones->assign(PronRoom(text.size()), 0);
  tones->assign(PronRoom(text.size()), 0);
  segmentation->assign(text.size() + 1, 0);
  return lex->functions.get_pron(lex, input.data(), index, phones->data(), tones->data(),
                                 segmentation->data(), option);
}

// Converts the text through the convert table (unchanged without one).
WString Convert(const LexMgrHandle* m, const WString& text) {
  // Without a table the text keeps its case and punctuation. With one, even text that matches no
  // key is rewritten: "Hello, World!" becomes "hello world".
  if (m->convert.empty()) return text;
  WString out;
  WString token;
  auto flush = [&]() {
    if (token.empty()) return;
    // Binary search relies on the key order ParseConvertFile leaves. A token must equal a key in
    // full, and a replacement is not looked up again.
    auto it = std::lower_bound(m->convert.begin(), m->convert.end(), token,
                               [](const ConvertEntry& e, const WString& key) { return e.key < key; });
    const WString& word = (it != m->convert.end() && it->key == token) ? it->replacement : token;
    // Spaces are added between words, not after separators, so a row of separators gives one space
    // and none at either end.
    if (!out.empty()) out.push_back(u' ');
    out.insert(out.end(), word.begin(), word.end());
    // Clearing has to wait until after the insert, because word may refer to token itself.
    token.clear();
  };
  for (BsrWchar c : text) {
    if (IsConvertSeparator(c)) {
      flush();
    } else {
      // Keys were lowered the same way when the file was parsed, which makes the match ignore
      // case.
      token.push_back(static_cast<BsrWchar>(bsr_towlower(c)));
    }
  }
  // The last token has no separator after it, so it is still pending here.
  flush();
  return out;
}

// Runs of characters of one lexicon: (lexicon index, text); characters of
// no lexicon split runs and are dropped.
std::vector<std::pair<int32_t, WString>> Runs(LexMgrHandle* m, const WString& text) {
  std::vector<std::pair<int32_t, WString>> runs;
  int32_t current = -1;
  for (BsrWchar c : text) {
    int32_t lex = CharLexicon(m, c);
    if (lex < 0) {
      // Forgetting the current lexicon makes the next accepted character open a new run, even when
      // it belongs to the same lexicon as the run before the dropped character.
      current = -1;
      continue;
    }
    if (lex != current) runs.push_back({lex, {}});
    runs.back().second.push_back(c);
    current = lex;
  }
  return runs;
}

// Needed whenever something outside the cache key changes: the active lexicons or the convert
// table.
void DropCache(LexMgrHandle* m) {
  for (auto& p : m->cached_prons) p.clear();
  m->cached_count = 0;
  m->cached_phrase.clear();
  m->cache_valid = false;
}

// The automatic whole-phrase pronunciations of `phrase`, cached.
int32_t PhraseProns(LexMgrHandle* m, const BsrWchar* phrase, int32_t option) {
  WString text = FromText(phrase);
  // The key is the phrase as the caller gave it, before conversion, so a repeated request skips
  // every later step.
  if (m->cache_valid && m->cached_option == option && m->cached_phrase == text) return m->cached_count;
  // Dropped before any work starts, so each error return below leaves an empty, invalid cache
  // rather than results of an earlier phrase.
  DropCache(m);
  WString converted = Convert(m, text);
  // A null or empty phrase ends here, as does one made of separators alone when a convert table is
  // loaded.
  if (converted.empty()) return kErrFailed;
  WString joined;
  // Each run is normalised by its own lexicon and the results are joined with spaces. Normalising
  // can replace characters, so the joined text is cut into runs afresh below instead of reusing
  // these.
  for (const auto& [lex_index, run] : Runs(m, converted)) {
    WString normal;
    if (Normalise(Lexicon(m, lex_index), run, option, &normal) < 0) return kErrFailed;
    if (normal.empty()) continue;
    if (!joined.empty()) joined.push_back(u' ');
    joined.insert(joined.end(), normal.begin(), normal.end());
  }
  std::vector<std::vector<uint16_t>> combos;
  for (const auto& [lex_index, run] : Runs(m, joined)) {
    LexObject* lex = Lexicon(m, lex_index);
    int32_t n = NumPron(lex, run, option);
    if (n < 0) return kErrFailed;
    // A run without pronunciations is passed over and adds no phones; the other runs still
    // combine.
    if (n == 0) continue;
    size_t current = combos.empty() ? 1 : combos.size();
    // Keeps the product within 8 by trimming this run's alternatives. With 3 combinations so far
    // and 4 alternatives, 8 / 3 leaves 2, giving 6. As there are at most 8 combinations, the
    // quotient is at least 1 and no run is lost.
    if (current * n > static_cast<size_t>(kMaxPronunciations)) n = kMaxPronunciations / static_cast<int32_t>(current);
    // The first run extends one empty combination, which lets the same loops serve it and later
    // runs.
    std::vector<std::vector<uint16_t>> base = combos.empty() ? std::vector<std::vector<uint16_t>>(1) : combos;
    std::vector<std::vector<uint16_t>> next;
    std::vector<uint8_t> phones, tones, segmentation;
    std::vector<std::vector<uint16_t>> run_prons;
    for (int32_t k = 0; k < n; ++k) {
      int32_t bytes = LexGetPron(lex, run, k, &phones, &tones, &segmentation, option);
      if (bytes < 0) return kErrFailed;
      std::vector<uint16_t> values;
      for (int32_t b = 0; b < bytes; ++b) {
        // Marks the phone with its lexicon: byte 23 from lexicon 1 becomes 10023, from lexicon 0
        // it stays 23. The largest value with two lexicons, 10255, fits 16 bits.
        values.push_back(static_cast<uint16_t>(lex_index * kLexIndexScale + phones[b]));
      }
      run_prons.push_back(std::move(values));
    }
    // Later runs vary fastest: with 2 alternatives and then 3, index 4 is the second of the first
    // run with the second of the next. Index 0 joins the first alternative of each run.
    for (const auto& combo : base) {
      for (const auto& values : run_prons) {
        std::vector<uint16_t> extended = combo;
        extended.insert(extended.end(), values.begin(), values.end());
        next.push_back(std::move(extended));
      }
    }
    combos = std::move(next);
  }
  for (size_t k = 0; k < combos.size(); ++k) m->cached_prons[k] = std::move(combos[k]);
  m->cached_count = static_cast<int32_t>(combos.size());
  m->cached_phrase = text;
  m->cached_option = option;
  // Set last, once count, phrase and option agree. A count of 0 is cached too.
  m->cache_valid = true;
  return m->cached_count;
}

// ---- The recogniser's table.

LexObject* TableGetLexicon(LexMgrHandle* m, int32_t index) { return MgrVsrGetLexicon(m, index); }
// The table entries repeat the signatures of LexMgrFunctions exactly, and LexMgrCreateWith lists
// them in that order; callers reach them by position.
int32_t TableSetActive(LexMgrHandle* m, int32_t first, int32_t second) {
  return MgrVsrSetActiveLanguage(m, first, second);
}
int32_t TableCodes(LexMgrHandle* m, int32_t* destination, int32_t count) {
  return MgrVsrGetAvailableLanguage(m, destination, count);
}
int32_t TableGetPron(LexMgrHandle* m, const BsrWchar* text, int32_t index, uint16_t* destination,
                     int32_t option) {
  return MgrVsrGetPron(m, text, index, destination, option);
}
int32_t TableNumPron(LexMgrHandle* m, const BsrWchar* text, int32_t option) {
  return MgrVsrGetNumPron(m, text, option);
}
int32_t TableLexGetPron(LexObject* lex, const BsrWchar* text, int32_t index, uint8_t* phones,
                        uint8_t* tones, uint8_t* segmentation, int32_t option) {
  // Takes the lexicon itself, not the manager, and answers 0 for a null entry as the table's
  // contract asks. The buffers go straight to the lexicon, so their room is the caller's duty.
  if (lex == nullptr || lex->functions.get_pron == nullptr) return 0;
  return lex->functions.get_pron(lex, text, index, phones, tones, segmentation, option);
}
int32_t TableSetWordBreak(LexMgrHandle* m, int32_t flag) {
  if (m == nullptr) return kErrNullManager;
  for (int32_t i = 0; i < m->lexicon_count; ++i) {
    LexObject* lex = m->lexicons[i];
    // The flag goes just to lexicons with code 17; the others are passed over, and the result is 0
    // either way.
    if (m->codes[i] == kWordBreakLexiconCode && lex->functions.set_word_break != nullptr) {
      lex->functions.set_word_break(lex, flag, 0);
    }
  }
  return 0;
}

int32_t AvailableLanguages(LexMgrHandle* m, int32_t* codes, int32_t count) {
  if (m == nullptr) return kErrNullManager;
  // Without a usable destination this is a size query.
  if (count <= 0 || codes == nullptr) return m->lexicon_count;
  // Places past the last lexicon are set to 0: with room for 4 the built-in manager writes 1, 4,
  // 0, 0 and returns 2. The result is the full number of lexicons even when count is smaller.
  for (int32_t i = 0; i < count; ++i) codes[i] = i < m->lexicon_count ? m->codes[i] : 0;
  return m->lexicon_count;
}

int32_t LexiconOfCode(const LexMgrHandle* m, int32_t code) {
  // Aliases are turned into the English code first, so 13, 31 and 32 find the same lexicon as 4.
  for (int32_t alias : kEnglishAliasCodes) {
    if (code == alias) code = kEnglishLexiconCode;
  }
  for (int32_t i = 0; i < m->lexicon_count; ++i) {
    if (m->codes[i] == code) return i;
  }
  return -1;
}

int32_t SetActive(LexMgrHandle* m, int32_t first, int32_t second) {
  if (m == nullptr) return kErrNullManager;
  int32_t a = LexiconOfCode(m, first);
  // Returns before anything is stored, so a bad first code leaves the earlier choice and the cache
  // as they were.
  if (a < 0) return kErrNoLanguage;
  // This may be -1, which is stored as it is and makes CharLexicon skip the second lexicon.
  int32_t b = LexiconOfCode(m, second);
  // Choosing the same pair again keeps the cache; swapping the two drops it, since the order
  // decides shared characters.
  if (a != m->first_active || b != m->second_active) DropCache(m);
  m->first_active = a;
  m->second_active = b;
  return 0;
}

}  // namespace

// Reads lines of a key, blanks and a replacement that may stand in square brackets. False is
// returned just for a bad start of the file; a line lacking either part is skipped.
bool ParseConvertFile(const uint8_t* bytes, size_t size, std::vector<ConvertEntry>* entries) {
  entries->clear();
  // FF FE is the UTF-16 little-endian byte order mark, which is why the low byte comes first in
  // the loop below.
  if (bytes == nullptr || size < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) return false;
  WString text;
  // A lone byte at the end is ignored, since a unit needs two.
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<BsrWchar>(bytes[i] | (bytes[i + 1] << 8)));
  size_t pos = 0;
  std::vector<ConvertEntry> parsed;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != u'\n') ++end;
    // For the line "TV [tele vision]" the key becomes "tv" and the replacement "tele vision":
    // blanks and brackets are trimmed at the ends, while those inside the replacement stay.
    size_t p = pos;
    while (p < end && IsBlank(text[p])) ++p;
    ConvertEntry entry;
    while (p < end && !IsBlank(text[p])) entry.key.push_back(static_cast<BsrWchar>(bsr_towlower(text[p++])));
    while (p < end && (IsBlank(text[p]) || text[p] == u'[')) ++p;
    size_t stop = end;
    while (stop > p && (IsBlank(text[stop - 1]) || text[stop - 1] == u']')) --stop;
    entry.replacement.assign(text.begin() + p, text.begin() + stop);
    if (!entry.key.empty() && !entry.replacement.empty()) parsed.push_back(std::move(entry));
    // Steps over the line feed; on a last line without one this passes the end and stops the loop.
    pos = end + 1;
  }
  // A key already present keeps its first replacement.
  std::stable_sort(parsed.begin(), parsed.end(),
                   [](const ConvertEntry& a, const ConvertEntry& b) { return a.key < b.key; });
  // The stable sort kept equal keys in file order, so comparing with the last entry stored is
  // enough to keep the earliest. The result is sorted and free of duplicates, as the search in
  // Convert needs.
  for (auto& e : parsed) {
    if (entries->empty() || entries->back().key != e.key) entries->push_back(std::move(e));
  }
  return true;
}

}  // namespace lexbank
}  // namespace speech

namespace speech {
namespace lexbank {

// Takes ownership of both lexicons whatever the outcome: on failure those that exist are
// destroyed, so the caller must not free them.
LexMgrHandle* LexMgrCreateWith(LexObject* chinese, LexObject* english) {
  LexMgrHandle* m = new (std::nothrow) LexMgrHandle();
  if (m == nullptr) {
    for (LexObject* lex : {chinese, english}) {
      if (lex != nullptr) lex->functions.destroy(lex);
    }
    return nullptr;
  }
  m->functions = {TableGetLexicon, TableSetActive, TableCodes,       TableGetPron,
                  TableNumPron,    TableLexGetPron, TableSetWordBreak};
  m->lexicons[kChineseLexiconIndex] = chinese;
  m->lexicons[kEnglishLexiconIndex] = english;
  m->lexicon_count = kLexiconCount;
  m->codes[kChineseLexiconIndex] = kChineseLexiconCode;
  m->codes[kEnglishLexiconIndex] = kEnglishLexiconCode;
  m->first_active = kChineseLexiconIndex;
  m->second_active = kEnglishLexiconIndex;
  // Tested after both pointers are stored, so that MgrDestroy releases the one that was made along
  // with the handle.
  if (chinese == nullptr || english == nullptr) {
    MgrDestroy(m, 0);
    return nullptr;
  }
  return m;
}

LexMgrHandle* MgrCreate() { return LexMgrCreateWith(ChiPronLexCreateBuiltIn(), EngPronLexCreateBuiltIn()); }

int32_t MgrDestroy(LexMgrHandle* m, int32_t) {
  if (m == nullptr) return kErrNullManager;
  // The array is walked whole, and null entries are allowed because a half-built manager also ends
  // here.
  for (LexObject* lex : m->lexicons) {
    if (lex != nullptr && lex->functions.destroy != nullptr) lex->functions.destroy(lex);
  }
  delete m;
  return 0;
}

// The destination must hold the full returned size; no length is taken from the caller.
int32_t MgrGetVersion(char* destination) {
  if (destination != nullptr) std::memcpy(destination, kVersion, sizeof(kVersion));
  return static_cast<int32_t>(sizeof(kVersion));
}

int32_t MgrGetAvailableLanguage(LexMgrHandle* m, int32_t* codes, int32_t count) {
  return AvailableLanguages(m, codes, count);
}
int32_t MgrVsrGetAvailableLanguage(LexMgrHandle* m, int32_t* codes, int32_t count) {
  return AvailableLanguages(m, codes, count);
}
int32_t MgrSetActiveLanguage(LexMgrHandle* m, int32_t first, int32_t second) {
  return SetActive(m, first, second);
}
int32_t MgrVsrSetActiveLanguage(LexMgrHandle* m, int32_t first, int32_t second) {
  return SetActive(m, first, second);
}

int32_t MgrGetCharLanguage(LexMgrHandle* m, BsrWchar character, int16_t* language, int16_t* accent) {
  if (m == nullptr) return kErrNullManager;
  int32_t index = CharLexicon(m, character);
  if (index < 0) return kErrIllegalChar;
  // No null test is needed: CharLexicon returns an index just after that lexicon accepted the
  // character.
  LexObject* lex = m->lexicons[index];
  if (lex->functions.language == nullptr) return kErrFailed;
  return lex->functions.language(language, accent);
}

// Zero for language or accent matches any value, so 2 and 0 find English at index 1, while 0 and 0
// give the first lexicon that reports a language.
int32_t MgrGetLexID(LexMgrHandle* m, int32_t language, int32_t accent) {
  if (m == nullptr) return kErrNullManager;
  for (int32_t i = 0; i < m->lexicon_count; ++i) {
    LexObject* lex = m->lexicons[i];
    int16_t l = -1, a = -1;
    if (lex->functions.language == nullptr || lex->functions.language(&l, &a) < 0) continue;
    if ((language == 0 || language == l) && (accent == 0 || accent == a)) return i;
  }
  return kErrNoLanguage;
}

int32_t MgrGetLanguage(LexMgrHandle* m, int32_t index, int16_t* language, int16_t* accent) {
  if (m == nullptr) return kErrNullManager;
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  if (lex->functions.language == nullptr) return kErrFailed;
  return lex->functions.language(language, accent);
}

int32_t MgrCheckLegalChar(LexMgrHandle* m, int32_t index, BsrWchar character) {
  if (m == nullptr) return kErrNullManager;
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  // The sense differs from the lexicon's own answer: 0 means legal here. The lexicon need not be
  // active.
  return Accepts(lex, character) ? 0 : kErrIllegalChar;
}

int32_t MgrConvertCommand(LexMgrHandle* m, const BsrWchar* text, BsrWchar* output) {
  if (m == nullptr) return kErrNullManager;
  if (text == nullptr || text[0] == 0) return 0;
  // The result is built apart from the input and copied at the end. It can be longer than the text
  // when a replacement is longer than its key.
  WString converted = Convert(m, FromText(text));
  if (output != nullptr) {
    std::copy(converted.begin(), converted.end(), output);
    output[converted.size()] = 0;
  }
  return static_cast<int32_t>(converted.size());
}

int32_t MgrLoadConvertFile(LexMgrHandle* m, const char* path) {
  if (m == nullptr) return kErrNullManager;
  // The old table goes before the file is opened, so any failure below leaves the manager with no
  // conversion at all. A null path therefore clears the table and reports an error.
  m->convert.clear();
  DropCache(m);
  if (path == nullptr) return kErrConvertFile;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kErrConvertFile;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  // A file with just the byte order mark is valid and gives 0 entries.
  if (bytes.empty() || !ParseConvertFile(bytes.data(), bytes.size(), &m->convert)) return kErrConvertFile;
  return static_cast<int32_t>(m->convert.size());
}

int32_t MgrResetConvertTable(LexMgrHandle* m) {
  if (m == nullptr) return kErrNullManager;
  m->convert.clear();
  DropCache(m);
  return 0;
}

int32_t MgrGetPron(LexMgrHandle* m, uint16_t index, const BsrWchar* word, uint8_t* phones,
                       uint8_t* tones, uint8_t* segmentation, uint8_t option, uint8_t boundary) {
  if (m == nullptr) return kErrNullManager;
  if (word == nullptr || word[0] == 0) return kErrEmpty;
  if (index == kAutomaticLexicon) {
    int32_t count = PhraseProns(m, word, option);
    if (count <= 0) return kErrFailed;
    return static_cast<int32_t>(m->cached_prons[0].size());
  }
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  // One buffer passed for all three outputs is a special request, handled apart from the
  // run-by-run path.
  if (phones != nullptr && phones == tones && phones == segmentation) {
    int16_t language = LexiconLanguage(lex);
    if (language == 1 || language == 8) {
      if (lex->functions.get_pron == nullptr) return kErrFailed;
      WString text = Terminated(FromText(word));
      return lex->functions.get_pron(lex, text.data(), 0, phones, phones, phones, option) == 0 ? 0
                                                                                               : kErrFailed;
    }
    // Writing three outputs into one buffer would overwrite each value with the next, so for other
    // languages nothing is written and the length alone is returned.
    phones = tones = segmentation = nullptr;
  }
  WString normal;
  if (Normalise(lex, Convert(m, FromText(word)), option, &normal) < 0 || normal.empty()) return kErrEmpty;
  // Normalising can lengthen the word (digits become number words); the
  // caller's segmentation has room for the word it gave, so nothing is
  // written past it.
  const size_t limit = static_cast<size_t>(bsr_wcslen(word));
  int32_t written = 0;
  bool first_run = true;
  // Phone 0 with tone 255 marks a boundary. The position advances even when the arrays are null,
  // which keeps the measured length equal to the written one.
  auto boundary_mark = [&]() {
    if (phones != nullptr) phones[written] = 0;
    if (tones != nullptr) tones[written] = 255;
    ++written;
  };
  size_t i = 0;
  std::vector<uint8_t> run_phones, run_tones, run_segmentation;
  while (i < normal.size()) {
    if (!Accepts(lex, normal[i])) {
      // A character the lexicon does not accept forms a segment of its own and adds no phones.
      if (segmentation != nullptr && i < limit) segmentation[i] = 1;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < normal.size() && Accepts(lex, normal[end])) ++end;
    WString run(normal.begin() + i, normal.begin() + end);
    // One mark goes before each run and one after the last, so two runs carry three marks.
    if (boundary != 0) boundary_mark();
    first_run = false;
    int32_t bytes = LexGetPron(lex, run, 0, &run_phones, &run_tones, &run_segmentation, option);
    // Arrays may already be partly filled when a later run fails.
    if (bytes < 0) return bytes;
    int32_t from = 0, to = bytes;
    // Removes the zero byte a lexicon may put at each end, so it does not double the marks written
    // here: 0 12 40 0 is reduced to 12 40. A lone 0 is taken by the first test, and the second
    // then finds nothing left.
    if (to > from && run_phones[from] == 0) ++from;
    if (to > from && run_phones[to - 1] == 0) --to;
    for (int32_t b = from; b < to; ++b) {
      if (phones != nullptr) phones[written] = run_phones[b];
      if (tones != nullptr) tones[written] = run_tones[b];
      ++written;
    }
    // Indexes refer to the normalised text, and the limit stops at the length of the caller's
    // word.
    for (size_t k = 0; segmentation != nullptr && k < run.size() && i + k < limit; ++k) {
      segmentation[i + k] = run_segmentation[k];
    }
    i = end;
  }
  // Closes the last run; text without an accepted character gets no mark.
  if (boundary != 0 && !first_run) boundary_mark();
  return written;
}

int32_t MgrGetPronString(LexMgrHandle* m, uint16_t index, const BsrWchar* word, char* output,
                             int32_t option, int32_t string_option, int32_t silence) {
  if (m == nullptr) return kErrNullManager;
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  if (word == nullptr || word[0] == 0) return kErrEmpty;
  WString converted = Convert(m, FromText(word));
  if (converted.empty()) return kErrEmpty;
  WString normal;
  if (Normalise(lex, converted, option, &normal) < 0) return kErrFailed;
  if (normal.empty()) return 0;
  int16_t language = LexiconLanguage(lex);
  // Separator between words, chosen by language: a space for 1 and 8, a hyphen for languages not
  // named here.
  const char* between = language == 11 ? "*" : (language == 1 || language == 8) ? " " : language == 13 ? "/" : "-";
  std::string out;
  // With silence on and hyphens as separators, words a and b give "SIL-a-SIL-b-SIL".
  if (silence != 0) out += language == 11 ? "SIL#" : "SIL-";
  bool previous_wrote = false;
  size_t i = 0;
  while (i < normal.size()) {
    if (normal[i] == u' ') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < normal.size() && normal[end] != u' ') ++end;
    WString w = Terminated(WString(normal.begin() + i, normal.begin() + end));
    i = end;
    if (lex->functions.pron_string == nullptr) continue;
    // Asks for the length first, then fills a buffer with one more byte for the terminator, which
    // the resize cuts off.
    int32_t n = lex->functions.pron_string(lex, w.data(), 0, nullptr, option, string_option);
    std::string piece;
    if (n > 0) {
      piece.assign(n + 1, 0);
      n = lex->functions.pron_string(lex, w.data(), 0, piece.data(), option, string_option);
      piece.resize(n > 0 ? n : 0);
    }
    if (!piece.empty()) {
      // The separator waits for a second piece, so words that give no text leave no doubled
      // separators.
      if (previous_wrote) out += between;
      out += piece;
      previous_wrote = true;
    }
    if (silence != 0) out += language == 11 ? "#SIL" : "-SIL";
  }
  while (!out.empty() && std::strchr("*-/|", out.back()) != nullptr) out.pop_back();
  // No terminator is counted in the result, so the output needs one byte more than a null-output
  // call returns.
  if (output != nullptr) {
    std::memcpy(output, out.data(), out.size());
    output[out.size()] = 0;
  }
  return static_cast<int32_t>(out.size());
}

int32_t MgrGetNumMultiPron(LexMgrHandle* m, uint16_t index, const BsrWchar* word, int32_t option) {
  if (m == nullptr) return kErrNullManager;
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  if (lex->functions.num_pron == nullptr) return 0;
  // The word reaches the lexicon as given, without the conversion and normalising that MgrGetPron
  // applies, so counts can differ from those for the converted text.
  return lex->functions.num_pron(lex, word, option);
}

int32_t MgrGetMultiPron(LexMgrHandle* m, uint16_t index, const BsrWchar* word, int32_t pron,
                            uint8_t* phones, uint8_t* tones, uint8_t* segmentation, int32_t option) {
  if (m == nullptr) return kErrNullManager;
  LexObject* lex = Lexicon(m, index);
  if (lex == nullptr) return kErrNoLexicon;
  if (lex->functions.get_pron == nullptr) return 0;
  // Treats the word just as MgrGetNumMultiPron does, so pron indexes the alternatives counted
  // there.
  return lex->functions.get_pron(lex, word, pron, phones, tones, segmentation, option);
}

int32_t MgrVsrGetNumPron(LexMgrHandle* m, const BsrWchar* phrase, int32_t option) {
  if (m == nullptr) return kErrNullManager;
  int32_t count = PhraseProns(m, phrase, option);
  // Leaves the pronunciations cached, so MgrVsrGetPron with the same phrase and option reads them
  // without new lexicon calls.
  return count < 0 ? kErrFailed : count;
}

int32_t MgrVsrGetPron(LexMgrHandle* m, const BsrWchar* phrase, int32_t index, uint16_t* destination,
                          int32_t option) {
  if (m == nullptr) return kErrNullManager;
  int32_t count = PhraseProns(m, phrase, option);
  // A phrase with no pronunciations has count 0 and fails here for every index.
  if (count < 0 || index < 0 || index >= count) return kErrFailed;
  const std::vector<uint16_t>& p = m->cached_prons[index];
  if (destination != nullptr) std::copy(p.begin(), p.end(), destination);
  return static_cast<int32_t>(p.size());
}

LexObject* MgrVsrGetLexicon(LexMgrHandle* m, int32_t index) {
  if (m == nullptr) return nullptr;
  return Lexicon(m, index);
}

}  // namespace lexbank
}  // namespace speech
