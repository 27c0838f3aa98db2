// Language codes: the language table, locale texts and the languages of a map.
#include "libqeld/map/language_code.h"

#include <cstring>

#include "libqeld/base/unicode.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

namespace {

// One row of the language table. The map language code is the upper-case
// code the map data uses (alternatives separated by ","); the ISO 639-2 list
// is "," separated; the group mark pairs languages that stand in for each
// other when a map lacks the user's language.
struct LanguageRow {
  // The row position is the language id that maps store, so rows may be neither inserted, removed
  // nor reordered. kEnglishId (27) also counts on ENG staying in its row.
  const char* map_code;
  // Need not be unique: CAT (19) and VAL (134) both carry "ca". A scan from row 0 therefore finds
  // 19 and does not reach 134.
  const char* iso639_1;
  // The order inside the list matters, because GetISO639_2 hands out the first code alone:
  // "zho,chi" answers "zho".
  const char* iso639_2;
  // Compared only for equality with the mark of the user's language when a map's languages are
  // chosen; neither value ranks above the other.
  uint8_t group;
};

// Indexed by language id. Row 2 lists "aqi" as the map data has it.
const LanguageRow kLanguageTable[LanguageCode::kLanguageCount] = {
    {"UND", "", "", 1},  // 0
    {"AFR", "af", "afr", 0},  // 1
    {"ALB", "sq", "aqi,alb", 1},  // 2
    {"ARA", "ar", "ara", 0},  // 3
    {"ARE", "", "", 1},  // 4
    {"ARM", "hy", "arm,hye", 0},  // 5
    {"AUS", "", "aus", 0},  // 6
    {"BAQ", "eu", "eus,baq", 1},  // 7
    {"BAT", "", "bat", 0},  // 8
    {"BEL", "be", "bel", 0},  // 9
    {"BET", "", "", 1},  // 10
    {"BEX", "", "", 1},  // 11
    {"BOS", "bs", "bos", 0},  // 12
    {"BOX", "", "", 1},  // 13
    {"BRE", "br", "bre", 1},  // 14
    {"BUL", "bg", "bul", 0},  // 15
    {"BUR", "my", "bur", 0},  // 16
    {"BUT", "", "", 1},  // 17
    {"BUX,BUN", "", "", 1},  // 18
    {"CAT", "ca", "cat", 1},  // 19
    {"CEL", "", "cel", 0},  // 20
    {"CHT,CHI", "zh", "zho,chi", 0},  // 21
    {"CHL", "", "", 1},  // 22
    {"CZE", "cs", "ces,cze", 0},  // 23
    {"CZX", "", "", 1},  // 24
    {"DAN", "da", "dan", 1},  // 25
    {"DUT", "nl", "nld,dut", 1},  // 26
    {"ENG", "en", "eng", 1},  // 27
    {"EST", "et", "est", 0},  // 28
    {"EPO", "eo", "epo", 0},  // 29
    {"ESX", "", "", 1},  // 30
    {"FAO", "fo", "fao", 0},  // 31
    {"FIN", "fi", "fin", 1},  // 32
    {"FRE", "fr", "fra,fre", 1},  // 33
    {"FRY", "fy", "fry", 0},  // 34
    {"GEM", "", "gem", 1},  // 35
    {"GEO", "ka", "geo,kat", 1},  // 36
    {"GER", "de", "deu,ger", 1},  // 37
    {"GLA", "gd", "gla", 1},  // 38
    {"GLE", "ga", "gle", 1},  // 39
    {"GLG", "gl", "glg", 1},  // 40
    {"GRC", "", "grc", 0},  // 41
    {"GRE", "el", "ell,gre", 0},  // 42
    {"GRN", "gn", "grn", 1},  // 43
    {"GRT", "", "", 1},  // 44
    {"GRL,GRX", "", "", 1},  // 45
    {"GSW", "", "gsw", 1},  // 46
    {"HAW", "", "haw", 1},  // 47
    {"HEB", "he", "heb", 0},  // 48
    {"HEX", "", "", 1},  // 49
    {"HIN", "hi", "hin", 1},  // 50
    {"HIX", "", "", 1},  // 51
    {"HUN", "hu", "hun", 0},  // 52
    {"HUX", "", "", 1},  // 53
    {"ICE", "is", "isl,ice", 1},  // 54
    {"IND", "id", "ind", 1},  // 55
    {"ITA", "it", "ita", 1},  // 56
    {"JPN", "ja", "jpn", 1},  // 57
    {"JPX", "", "", 1},  // 58
    {"KAX", "", "", 1},  // 59
    {"KAZ", "kk", "kaz", 1},  // 60
    {"KHM", "km", "khm", 0},  // 61
    {"KOR", "ko", "kor", 1},  // 62
    {"KOX", "", "", 1},  // 63
    {"LAO", "lo", "lao", 0},  // 64
    {"LAT", "la", "lat", 1},  // 65
    {"LAV", "lv", "lav", 0},  // 66
    {"LAX", "", "", 1},  // 67
    {"LIT", "lt", "lit", 0},  // 68
    {"LIX", "", "", 1},  // 69
    {"LTZ", "lb", "ltz", 1},  // 70
    {"MAC", "mk", "mkd,mac", 0},  // 71
    {"MAO", "mi", "mao,mri", 0},  // 72
    {"MAP", "", "map", 1},  // 73
    {"MAT", "", "", 1},  // 74
    {"MAX", "", "", 1},  // 75
    {"MAY", "ms", "msa,may", 1},  // 76
    {"MLT", "mt", "mlt", 0},  // 77
    {"MLX", "", "", 1},  // 78
    {"MNE", "", "", 0},  // 79
    {"MNX", "", "", 1},  // 80
    {"MON", "mn", "mon", 0},  // 81
    {"MOL", "mo", "mol", 0},  // 82
    {"MOX", "", "", 1},  // 83
    {"MYN", "", "myn", 0},  // 84
    {"NAI", "", "nai", 0},  // 85
    {"NNO", "", "nno", 0},  // 86
    {"NOB", "", "nob", 0},  // 87
    {"NOR", "no", "nor", 1},  // 88
    {"OCI", "oc", "oci", 1},  // 89
    {"PAA", "", "paa", 0},  // 90
    {"PER", "fa", "per,fas", 0},  // 91
    {"POL", "pl", "pol", 0},  // 92
    {"POR", "pt", "por", 1},  // 93
    {"POX", "", "", 1},  // 94
    {"PUS", "ps", "pus", 0},  // 95
    {"PYN,CHL", "", "", 1},  // 96
    {"RMX", "", "", 1},  // 97
    {"ROA", "", "roa", 0},  // 98
    {"ROH", "rm", "roh", 0},  // 99
    {"RST", "", "", 1},  // 100
    {"RUM", "ro", "ron,rum", 1},  // 101
    {"RUS", "ru", "rus", 0},  // 102
    {"RUL,RUX", "", "", 1},  // 103
    {"SCR,HRV", "hr", "hrv,scr", 0},  // 104
    {"SCO", "", "sco", 0},  // 105
    {"SCT", "", "", 1},  // 106
    {"SCC,SCX", "", "", 1},  // 107
    {"XXX", "", "", 0},  // 108
    {"SIX", "", "", 1},  // 109
    {"SLA", "", "sla", 0},  // 110
    {"SLO", "sk", "slk,slo", 0},  // 111
    {"SLV", "sl", "slv", 0},  // 112
    {"SLX", "", "", 1},  // 113
    {"SMI", "", "smi", 0},  // 114
    {"SMN", "", "smn", 0},  // 115
    {"SPA", "es", "spa", 1},  // 116
    {"SRB,SRP,SCY", "sr", "srp,scc", 0},  // 117
    {"SRD", "sc", "srd", 1},  // 118
    {"SRX", "", "", 1},  // 119
    {"SWA", "sw", "swa", 0},  // 120
    {"SWE", "sv", "swe", 1},  // 121
    {"TAM", "ta", "tam", 0},  // 122
    {"TGL", "tl", "tgl", 0},  // 123
    {"THA", "th", "tha", 0},  // 124
    {"THE,THL", "", "", 1},  // 125
    {"TIB", "bo", "tib,bod", 1},  // 126
    {"TUR", "tr", "tur", 0},  // 127
    {"TUX", "", "", 1},  // 128
    {"UKR", "uk", "ukr", 0},  // 129
    {"UKT", "", "", 1},  // 130
    {"UKL,UKX", "", "", 1},  // 131
    {"URD", "ur", "urd", 0},  // 132
    {"UZB", "uz", "uzb", 0},  // 133
    {"VAL", "ca", "cat", 1},  // 134
    {"VIE", "vi", "vie", 0},  // 135
    {"VIX", "", "", 1},  // 136
    {"WEL", "", "wel", 1},  // 137
    {"WEN", "", "wen", 1},  // 138
    {"WLN", "wa", "wln", 0},  // 139
    {"YID", "yi", "yid", 0},  // 140
    {"ZUL", "zu", "zul", 0},  // 141
    {"CTN", "", "ctn", 1},  // 142
};

// Replacements applied, in this order, to every normalised locale.
const char* const kCompatibleLocales[][2] = {
    {"zh_HANT_TW", "zh_TW"},
    {"zh_HANT_HK", "zh_TW"},
    {"zh_HANT", "zh_TW"},
    {"zh_HANS", "zh_CN"},
};

const char* const kTraceChannel = "LanguageCode";

typedef LanguageCode::String String;
typedef LanguageCode::StringList StringList;

bool Equals(const String& text, const char* code) {
  // The lengths are compared first, so a mere prefix does not match ("e" against "en") and memcmp
  // stays within both texts.
  size_t length = std::strlen(code);
  return text.GetByteLength() == length && std::memcmp(text.GetText(), code, length) == 0;
}

// Whether `text` occurs in `list` (strstr semantics: an empty text occurs
// everywhere).
bool Contains(const char* list, const String& text) { return std::strstr(list, text.GetText()) != nullptr; }

// Appends the texts of `from` to `out`, last first.
ErrorType AppendReversed(const StringList& from, StringList* out) {
  // Zero() is the list's end marker in both directions, so an empty list skips the loop. On a
  // failed PushBack the texts already appended stay in `out`.
  for (StringList::Node* node = from.Last(); node != from.Zero(); node = node->prev) {
    ErrorType error_ck = out->PushBack(node->element);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Every code point of `text` mapped by `map`, re-encoded.
template <uint32_t (*kMap)(uint32_t)>
String MapCodePoints(const String& text) {
  // Two passes over the text: the first adds up the encoded size of the mapped code points, the
  // second writes them. The size cannot be taken from `text`, because a mapped character may need
  // a different number of bytes than the original. An empty result stands both for an empty input
  // and for a failure.
  String result;
  if (text.IsEmpty()) return result;
  // Summed in 64 bits so that the total cannot wrap before it is checked against the 32-bit limit
  // below.
  uint64_t bytes = 0;
  String::Iterator it = text.Begin();
  for (uint32_t code_point = it.GetCharacter(); code_point != 0; code_point = it.GetCharacter()) {
    bytes += base::Utf8EncodedLength(kMap(code_point));
    it.Next();
  }
  // Keeping `bytes` below UINT32_MAX makes the later cast to uint32_t exact and leaves room for
  // the terminator in `bytes + 1`.
  if (bytes == 0 || bytes >= UINT32_MAX) return result;
  char* buffer = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes + 1)));
  if (buffer == nullptr) return result;
  uint32_t used = 0;
  it = text.Begin();
  for (uint32_t code_point = it.GetCharacter(); code_point != 0; code_point = it.GetCharacter()) {
    // The limit passed is what remains of `bytes`, without the extra byte, so the terminator's
    // place stays reserved.
    used += base::Utf8Encode(kMap(code_point), buffer + used, static_cast<uint32_t>(bytes) - used);
    it.Next();
  }
  buffer[used] = '\0';
  // The buffer is not freed here: from this point on it belongs to the string, which is why it
  // comes from the memory manager.
  result.Attach(buffer);
  return result;
}

// The receiver of String::Split: appends each piece, keeping the first
// failure.
class PieceAppender {
 public:
  explicit PieceAppender(StringList* out) : out_(out) {}
  void Add(const String& piece) {
    // Split's call gives this class no way to report a failure, so the error is kept for Error()
    // and later pieces are ignored. `out_` then holds exactly the pieces before the failure.
    if (error_ == kErrNone) error_ = out_->PushBack(piece);
  }
  ErrorType Error() const { return error_; }

 private:
  StringList* out_;
  ErrorType error_ = kErrNone;
};

// a + separator + b.
String Join(const String& a, const char* separator, const String& b) {
  // Built in locals, so a caller may assign the result to one of the arguments, as in `prefix =
  // Join(prefix, ...)`. An empty `a` still gets its separator: "" and "BR" give "_BR", which the
  // suffixes of the compatible locales depend on.
  String separator_text(separator);
  String head;
  head.Concatenate(a, separator_text);
  String joined;
  joined.Concatenate(head, b);
  return joined;
}

// The pieces of `text` between `separator`s, empty pieces dropped.
ErrorType SplitPieces(const String& text, const char* separator, StringList* out) {
  // Appends without clearing `out`; callers that need a fresh list clear it or construct it first.
  PieceAppender appender(out);
  String separator_text(separator);
  text.Split(separator_text, &appender);
  return appender.Error();
}

}  // namespace

// The locale and the id have to name the same language from the start: row 27 is the one holding
// "en".
LanguageCode::LanguageCode() : locale_("en"), language_id_(kEnglishId), english_id_(kEnglishId) {
  // Without a mutex the locale is still kept, unguarded.
  lock_.Create();
}

LanguageCode::~LanguageCode() { lock_.Destroy(); }

// An empty text equals the empty code of row 0 and so gives id 0, not kNoLanguage. The comparison
// is exact, so callers with text of unknown case lower it first, as GetAllISO639_2FromISO639_1
// does.
uint16_t LanguageCode::GetLanguageIdFromISO639_1(const String& text) {
  for (uint16_t id = 0; id < kLanguageCount; ++id) {
    if (Equals(text, kLanguageTable[id].iso639_1)) return id;
  }
  return kNoLanguage;
}

uint16_t LanguageCode::GetLanguageIdFromISO639_2(const String& text, String* iso639_1) {
  for (uint16_t id = 0; id < kLanguageCount; ++id) {
    const LanguageRow& row = kLanguageTable[id];
    // Searching inside the list lets any of its codes find the row: "fre" hits "fra,fre" in row 33
    // and yields "fr". The check for a non-empty list matters only for an empty `text`, which
    // would otherwise stop at row 0 instead of row 1.
    if (row.iso639_2[0] != '\0' && Contains(row.iso639_2, text)) {
      // The row may have no ISO 639-1 code, as row 20 (cel) shows, so the receiver can become
      // empty although an id is returned.
      if (iso639_1 != nullptr) iso639_1->Assign(row.iso639_1);
      return id;
    }
  }
  return kNoLanguage;
}

uint16_t LanguageCode::GetLanguageIdFromMapLanguageCode(const String& text) {
  for (uint16_t id = 0; id < kLanguageCount; ++id) {
    // Either alternative of a row matches, so "HRV" finds row 104 ("SCR,HRV"). Where a code stands
    // in two rows the lower id wins: "CHL" gives 22, not 96.
    if (Contains(kLanguageTable[id].map_code, text)) return id;
  }
  return kNoLanguage;
}

LanguageCode::String LanguageCode::GetISO639_1FromISO639_2(const String& text) {
  String iso639_1;
  // The id is ignored because the text stays empty when nothing matches. An empty answer therefore
  // means either no row or a row without an ISO 639-1 code.
  GetLanguageIdFromISO639_2(text, &iso639_1);
  return iso639_1;
}

ErrorType LanguageCode::GetAllISO639_2FromISO639_1(const String& text, StringList* out) {
  out->Clear();
  uint16_t id = GetLanguageIdFromISO639_1(ToLower(text));
  // An unknown language is not an error: the caller gets kErrNone and an empty list. "nl", by
  // contrast, finds row 26 and yields "nld" and "dut".
  if (id == kNoLanguage) return kErrNone;
  String codes(kLanguageTable[id].iso639_2);
  ErrorType error_ck = SplitPieces(codes, ",", out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

LanguageCode::String LanguageCode::GetISO639_1(uint16_t id) {
  // The range check also covers kNoLanguage (0xFFFF), so the result of a failed lookup can be
  // passed straight in.
  return id < kLanguageCount ? String(kLanguageTable[id].iso639_1) : String();
}

LanguageCode::String LanguageCode::GetMapLanguageCode(uint16_t id) {
  return id < kLanguageCount ? String(kLanguageTable[id].map_code) : String();
}

LanguageCode::String LanguageCode::GetISO639_2(uint16_t id) {
  String code;
  // The length check keeps Assign from reading three characters out of an empty list.
  if (id < kLanguageCount && std::strlen(kLanguageTable[id].iso639_2) >= 3) {
    code.Assign(kLanguageTable[id].iso639_2, 3);
  }
  return code;
}

// Ids beyond the table count as group 1, so an entry with an unknown id in a map's list can still
// stand in for a group 1 language.
uint8_t LanguageCode::GetGroupMark(uint16_t id) { return id < kLanguageCount ? kLanguageTable[id].group : 1; }

LanguageCode::String LanguageCode::ToLower(const String& text) { return MapCodePoints<base::UnicodeToLower>(text); }

LanguageCode::String LanguageCode::ToUpper(const String& text) { return MapCodePoints<base::UnicodeToUpper>(text); }

LanguageCode::String LanguageCode::NormalizeLocale(const String& locale) {
  // Works on a copy, since Replace edits the text in place.
  String dashed(locale);
  dashed.Replace("-", "_");
  StringList pieces;
  String normalized;
  // A failure is reported only as an empty text, the same answer an empty locale gets.
  if (pieces.Construct() != kErrNone || SplitPieces(dashed, "_", &pieces) != kErrNone) return normalized;
  uint32_t index = 0;
  for (const String& piece : pieces) {
    if (index == 0) {
      normalized = ToLower(piece);
    } else {
      // The second piece is upper-cased whether it is a region or a script, which is why the
      // replacement table spells the scripts HANT and HANS.
      normalized = Join(normalized, "_", index == 1 ? ToUpper(piece) : piece);
    }
    ++index;
  }
  // The table runs from longer to shorter forms. zh-Hant-TW arrives here as zh_HANT_TW and becomes
  // zh_TW at the first row; were the plain zh_HANT row tried first, the result would be zh_TW_TW.
  for (const auto& replacement : kCompatibleLocales) normalized.Replace(replacement[0], replacement[1]);
  return normalized;
}

ErrorType LanguageCode::SplitLocale(const String& locale, StringList* out) {
  out->Clear();
  // The pieces come from the text after replacement, so zh-Hant-TW yields "zh" and "TW", without
  // the script.
  ErrorType error_ck = SplitPieces(NormalizeLocale(locale), "_", out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

uint16_t LanguageCode::GetMainLanguageIdFromGenericLocale(const String& locale, String* iso639_1) {
  StringList pieces;
  ErrorType error_ck = pieces.Construct();
  // Splitting normalises the locale, so the first piece is already lower-case and fits the
  // case-sensitive lookups below: "EN-gb" is looked up as "en". SetLocale passes an already
  // normalised text, which a second pass leaves as it is for forms such as en_GB.
  if (error_ck == kErrNone) error_ck = SplitLocale(locale, &pieces);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return kNoLanguage;
  }
  // Has to come before First(), which has no element to give when the locale was empty or
  // consisted of separators only.
  if (pieces.IsEmpty()) return kNoLanguage;
  const String& first = pieces.First()->element;
  if (first.GetByteLength() == 2) {
    uint16_t id = GetLanguageIdFromISO639_1(first);
    // Written only on a hit, which matches what GetLanguageIdFromISO639_2 does for the three-byte
    // case.
    if (id != kNoLanguage && iso639_1 != nullptr) iso639_1->Assign(kLanguageTable[id].iso639_1);
    return id;
  }
  if (first.GetByteLength() == 3) return GetLanguageIdFromISO639_2(first, iso639_1);
  return kNoLanguage;
}

ErrorType LanguageCode::ConvertLocaleIntoCompatibleLocales(const String& locale, StringList* out) {
  out->Clear();
  StringList fallback;
  ErrorType error_ck = fallback.Construct();
  // The shorter locales go straight into `out`, while the other-standard forms wait in `fallback`
  // until all of the former are in place. The full locale itself is not added to either list.
  if (error_ck == kErrNone) error_ck = ConvertLocaleIntoCompatibleLocalesRecursive(NormalizeLocale(locale), out, &fallback);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Reversing puts the longest form first. For nl-BE, `out` holds nl and `fallback` holds nld,
  // dut, nld_BE, dut_BE, so the final order is nl, dut_BE, nld_BE, dut, nld.
  error_ck = AppendReversed(fallback, out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Each level of the locale (its first m pieces, m from the piece count down
// to 1) adds its shorter locale to `first` on the way down; the levels' other-
// standard forms reach `fallback` from the shortest level up. The levels are
// walked in a loop rather than by recursion, so a locale of very many pieces
// cannot exhaust the stack.
ErrorType LanguageCode::ConvertLocaleIntoCompatibleLocalesRecursive(const String& locale, StringList* first,
                                                                    StringList* fallback) {
  StringList pieces;
  StringList prefixes;  // prefixes[m - 1]: the first m pieces joined, m = 1 .. count - 1
  StringList codes;
  ErrorType error_ck = pieces.Construct();
  if (error_ck == kErrNone) error_ck = prefixes.Construct();
  if (error_ck == kErrNone) error_ck = codes.Construct();
  if (error_ck == kErrNone) error_ck = SplitPieces(locale, "_", &pieces);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The steps below take First()->element and compare against Last(), so at least one piece is
  // required.
  if (pieces.IsEmpty()) return kErrNone;

  // Step 1 on every level: the locale without its last piece, longest first.
  String prefix;
  // Stops before the last piece, because the full locale is not one of its own shorter forms. A
  // single piece such as "en" adds nothing; de_DE_x collects de and de_DE, which the reversal
  // below hands over as de_DE, de.
  for (StringList::Node* node = pieces.First(); node != pieces.Last(); node = node->next) {
    prefix = node == pieces.First() ? node->element : Join(prefix, "_", node->element);
    error_ck = prefixes.PushBack(prefix);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  error_ck = AppendReversed(prefixes, first);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Step 2 on every level, shortest first: the first piece in the other
  // standard, followed by "_" and the level's remaining pieces.
  const String& language = pieces.First()->element;
  // The length of the first piece tells which standard it is in. Two bytes can give several codes,
  // three bytes at most one ("deu" gives "de"). Any other length leaves `codes` empty, and the
  // loop below then adds no forms.
  if (language.GetByteLength() == 2) {
    error_ck = GetAllISO639_2FromISO639_1(language, &codes);
  } else if (language.GetByteLength() == 3) {
    String iso639_1 = GetISO639_1FromISO639_2(language);
    if (!iso639_1.IsEmpty()) error_ck = codes.PushBack(iso639_1);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  String suffix;
  // Unlike the prefix loop, this one includes the last piece, since the full locale in the other
  // standard is a useful form.
  for (StringList::Node* level = pieces.First(); level != pieces.Zero(); level = level->next) {
    // The suffix is still empty on the first level, giving the bare code. Each later level adds a
    // separator and one piece, so pt_BR produces "por" and then "por" + "_BR".
    if (level != pieces.First()) suffix = Join(suffix, "_", level->element);
    for (const String& code : codes) {
      String form;
      form.Concatenate(code, suffix);
      error_ck = fallback->PushBack(form);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

void LanguageCode::Store(const String& locale, uint16_t language_id) {
  // The copy is made before locking and the old text, swapped into `replacement`, is released
  // after unlocking, so the mutex covers no more than the exchange. Locale and id change under one
  // lock and stay a matching pair.
  String replacement(locale);
  lock_.Lock();
  locale_.Swap(replacement);
  language_id_ = language_id;
  lock_.Unlock();
}

void LanguageCode::SetLocale(const String& locale) {
  String normalized = NormalizeLocale(locale);
  // The id is worked out before Store takes the mutex. A locale whose language is not in the table
  // is still stored, with kNoLanguage as its id.
  Store(normalized, GetMainLanguageIdFromGenericLocale(normalized, nullptr));
}

void LanguageCode::SetLocaleFromISO639_1(const String& text) {
  // The locale is normalised but the lookup is exact, so `text` has to be the lower-case code as
  // the table spells it.
  Store(NormalizeLocale(text), GetLanguageIdFromISO639_1(text));
}

void LanguageCode::SetLocaleFromISO639_2(const String& text) {
  String locale = NormalizeLocale(text);
  // `locale` holds the normalised text as a fallback and is overwritten only when a row matches:
  // "ger" ends up as locale "de" with id 37. This has to happen before Store copies it.
  uint16_t id = GetLanguageIdFromISO639_2(text, &locale);
  Store(locale, id);
}

LanguageCode::String LanguageCode::GetLocale() const {
  lock_.Lock();
  // Returns a copy made under the mutex, since a reference could change once the lock is gone. A
  // caller that reads the locale and the id in two calls may see a Store fall between them.
  String copy(locale_);
  lock_.Unlock();
  return copy;
}

uint16_t LanguageCode::GetLanguageId() const {
  lock_.Lock();
  uint16_t id = language_id_;
  lock_.Unlock();
  return id;
}

ErrorType LanguageCode::DecodeLanguageList(io::IStreamInterface* section, EntryList* out) {
  // Both coders read from the same stream and rely on its one position, so the order of the reads
  // below is the order of the data.
  io::MbCoder mb(section);
  io::StandardCoder standard(section);
  uint32_t leading = 0;
  uint32_t position = 0;
  ErrorType error_ck = section->Seek(0);
  if (error_ck == kErrNone) error_ck = mb.Decode(&leading);
  // The two leading values are read only to get past them; the second overwrites the first and
  // neither is used.
  if (error_ck == kErrNone) error_ck = mb.Decode(&leading);
  if (error_ck == kErrNone) error_ck = standard.Decode(&position);
  // The position counts from the section's first byte, not from the current place, and leads to
  // the entry count.
  if (error_ck == kErrNone) error_ck = section->Seek(position);
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&count);
  if (error_ck != kErrNone) return error_ck;

  // Every entry takes at least two bytes: a count the stream cannot hold is
  // refused before anything is allocated for it.
  uint32_t size = 0;
  uint32_t here = 0;
  error_ck = section->Size(&size);
  if (error_ck == kErrNone) error_ck = section->Tell(&here);
  if (error_ck != kErrNone) return error_ck;
  // Testing `here > size` first keeps the unsigned subtraction from wrapping. With a size of 100
  // and 90 bytes consumed, a count of up to 5 passes and 6 is refused.
  if (here > size || count > (size - here) / 2) return kErrBadStream;

  for (uint32_t i = 0; i < count; ++i) {
    LanguageCodeDecodeStruct entry = {0, 0, 0};
    error_ck = mb.Decode(&entry.language_id);
    if (error_ck == kErrNone) error_ck = mb.Decode(&entry.flags);
    // The mask covers two bits (0x4 and 0x8). Either one, or both together, announces exactly one
    // extra value, which has to be read to reach the next entry.
    if (error_ck == kErrNone && (entry.flags & LanguageCodeDecodeStruct::kFlagExtraValue) != 0) {
      error_ck = mb.Decode(&entry.extra_value);
    }
    // Entries decoded before a failure stay in `out`, so its content counts only when kErrNone is
    // returned.
    if (error_ck == kErrNone) error_ck = out->PushBack(entry);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType LanguageCode::GetDefaultLanguageCodesFromSection(io::IStreamInterface* section, uint16_t* primary,
                                                           uint16_t* secondary, LanguageIdSet* name_languages) {
  *primary = kNoLanguage;
  *secondary = kNoLanguage;
  // A private list that the selection below consumes: chosen entries are taken out of it.
  EntryList entries;
  ErrorType error_ck = entries.Construct();
  if (error_ck == kErrNone) error_ck = DecodeLanguageList(section, &entries);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (const LanguageCodeDecodeStruct& entry : entries) {
    // The id comes from the map and may lie beyond the table, hence the range check before the row
    // is read.
    QELD_TRACE(kTraceChannel, "lc=%u (%s) falgs=%u", static_cast<unsigned>(entry.language_id),
               entry.language_id < kLanguageCount ? kLanguageTable[entry.language_id].map_code : "",
               static_cast<unsigned>(entry.flags));
  }

  // Done before any entry is taken out of the list; otherwise the primary and secondary languages
  // would be missing from the set.
  if (name_languages != nullptr) {
    name_languages->MakeEmpty();
    for (const LanguageCodeDecodeStruct& entry : entries) {
      if ((entry.flags & LanguageCodeDecodeStruct::kFlagNames) == 0) continue;
      error_ck = name_languages->Insert(entry.language_id);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }

  // Read once, so the whole choice is made for one language even if another thread sets a new
  // locale meanwhile.
  const uint16_t language = GetLanguageId();
  const bool has_language = language != kNoLanguage;
  // Without a current language this is the out-of-range mark 1, which means nothing;
  // `names_in_group` is therefore used only when `has_language` holds.
  const uint8_t group = GetGroupMark(language);
  auto first_where = [&entries](auto accept) -> EntryList::Node* {
    for (EntryList::Node* node = entries.First(); node != entries.Zero(); node = node->next) {
      if (accept(node->element)) return node;
    }
    return nullptr;
  };
  auto has_flag = [](uint16_t flag) {
    // The flag is captured by value because the returned predicate outlives the call that received
    // it.
    return [flag](const LanguageCodeDecodeStruct& entry) { return (entry.flags & flag) != 0; };
  };
  auto names_in_group = [group](const LanguageCodeDecodeStruct& entry) {
    return (entry.flags & LanguageCodeDecodeStruct::kFlagNames) != 0 && GetGroupMark(entry.language_id) == group;
  };
  // Takes the chosen entry's id out of the list.
  auto take = [&entries](EntryList::Node* node, uint16_t* out) {
    // With no candidate the output keeps the kNoLanguage set at the start.
    if (node == nullptr) return;
    *out = node->element.language_id;
    // Unlinking keeps the secondary search from picking the same entry again. The id is copied
    // beforehand, while the node is still part of the list.
    entries.Unlink(node);
  };

  EntryList::Node* chosen = nullptr;
  // Preference for the primary: the current language whatever its flags, a names language of the
  // same group, the default language, then simply the first entry. With French (33, group 1) and a
  // map listing RUS (102, default and names) and ENG (27, names), ENG wins by its group, and RUS
  // then becomes the secondary through its default flag.
  if (has_language) {
    chosen = first_where([language](const LanguageCodeDecodeStruct& entry) { return entry.language_id == language; });
    if (chosen == nullptr) chosen = first_where(names_in_group);
  }
  if (chosen == nullptr) chosen = first_where(has_flag(LanguageCodeDecodeStruct::kFlagDefault));
  if (chosen == nullptr && !entries.IsEmpty()) chosen = entries.First();
  take(chosen, primary);

  // The secondary has no last resort: if the remaining entries carry neither a default nor a names
  // flag it stays kNoLanguage, even though the list is not empty.
  chosen = has_language ? first_where(names_in_group) : nullptr;
  if (chosen == nullptr) chosen = first_where(has_flag(LanguageCodeDecodeStruct::kFlagDefault));
  if (chosen == nullptr) chosen = first_where(has_flag(LanguageCodeDecodeStruct::kFlagNames));
  take(chosen, secondary);
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
