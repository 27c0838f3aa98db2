#include "speech/lexbank/chi_phones.h"

#include <cstring>

namespace speech {
namespace lexbank {

const char* const kChiPhoneNames[kChiPhoneCount] = {
    "SIL", "#",  "<",   "C",  "E",  "Ei", "R",   "S",   "T",   "U",   "UE",  "Uan", "Un",
    "Y",   "Z",  "a",   "aN", "ai", "an", "au",  "b",   "c",   "d",   "e",   "eN",  "en",
    "er",  "f",  "g",   "h",  "i",  "iE", "iEn", "iN",  "ia",  "iaN", "iai", "iau", "in",
    "io",  "ioN", "iou", "j", "k",  "l",  "m",   "n",   "o",   "oN",  "ou",  "p",   "s",
    "t",   "u",  "uEi", "ua", "uaN", "uai", "uan", "ueN", "un",  "uo",  "y",   "z"};

int ChiPhoneIndex(const std::string& name) {
  for (int i = 0; i < kChiPhoneCount; ++i) {
    if (name == kChiPhoneNames[i]) return i;
  }
  return -1;
}

namespace {

// Pinyin initials and the phone each becomes; longest spellings first. The
// retroflex and palatal series take the upper-case names.
struct InitialRow {
  const char* pinyin;
  const char* phone;
};
constexpr InitialRow kInitials[] = {
    {"zh", "Z"}, {"ch", "C"}, {"sh", "S"}, {"b", "b"}, {"p", "p"}, {"m", "m"}, {"f", "f"},
    {"d", "d"},  {"t", "t"},  {"n", "n"},  {"l", "l"}, {"g", "g"}, {"k", "k"}, {"h", "h"},
    {"j", "j"},  {"q", "T"},  {"x", "Y"},  {"r", "R"}, {"z", "z"}, {"c", "c"}, {"s", "s"}};

// Finals as spelled after an initial ("v" is u-umlaut).
struct FinalRow {
  const char* pinyin;
  const char* phone;
};
constexpr FinalRow kFinals[] = {
    {"a", "a"},      {"ai", "ai"},    {"an", "an"},    {"ang", "aN"},  {"ao", "au"},
    {"e", "e"},      {"ei", "Ei"},    {"en", "en"},    {"eng", "eN"},  {"er", "er"},
    {"o", "o"},      {"ou", "ou"},    {"ong", "oN"},   {"i", "i"},     {"ia", "ia"},
    {"iao", "iau"},  {"ie", "iE"},    {"ian", "iEn"},  {"in", "in"},   {"ing", "iN"},
    {"iang", "iaN"}, {"iu", "iou"},   {"iong", "ioN"}, {"u", "u"},     {"ua", "ua"},
    {"uo", "uo"},    {"uai", "uai"},  {"ui", "uEi"},   {"uan", "uan"}, {"un", "un"},
    {"uang", "uaN"}, {"v", "U"},      {"ve", "UE"},    {"van", "Uan"}, {"vn", "Un"}};

// Syllables without an initial, in their y-/w- spellings.
constexpr FinalRow kZeroInitial[] = {
    {"a", "a"},      {"ai", "ai"},    {"an", "an"},    {"ang", "aN"},  {"ao", "au"},
    {"e", "e"},      {"ei", "Ei"},    {"en", "en"},    {"eng", "eN"},  {"er", "er"},
    {"o", "o"},      {"ou", "ou"},    {"yi", "i"},     {"ya", "ia"},   {"yao", "iau"},
    {"ye", "iE"},    {"yan", "iEn"},  {"yin", "in"},   {"ying", "iN"}, {"yang", "iaN"},
    {"you", "iou"},  {"yong", "ioN"}, {"yo", "io"},    {"yai", "iai"}, {"wu", "u"},
    {"wa", "ua"},    {"wo", "uo"},    {"wai", "uai"},  {"wei", "uEi"}, {"wan", "uan"},
    {"wen", "un"},   {"wang", "uaN"}, {"weng", "ueN"}, {"yu", "U"},    {"yue", "UE"},
    {"yuan", "Uan"}, {"yun", "Un"}};

}  // namespace

bool PinyinToSyllable(const std::string& pinyin_in, ChiSyllable* syllable) {
  std::string pinyin;
  for (size_t i = 0; i < pinyin_in.size(); ++i) {
    if (pinyin_in.compare(i, 2, "\xC3\xBC") == 0) {  // ü
      pinyin += 'v';
      ++i;
    } else {
      pinyin += pinyin_in[i];
    }
  }
  for (const FinalRow& row : kZeroInitial) {
    if (pinyin == row.pinyin) {
      syllable->initial = ChiPhoneIndex("#");
      syllable->final_phone = ChiPhoneIndex(row.phone);
      return true;
    }
  }
  for (const InitialRow& initial : kInitials) {
    size_t n = std::strlen(initial.pinyin);
    if (pinyin.compare(0, n, initial.pinyin) != 0) continue;
    std::string rest = pinyin.substr(n);
    bool palatal = initial.pinyin[0] == 'j' || initial.pinyin[0] == 'q' || initial.pinyin[0] == 'x';
    bool sibilant = pinyin == "zi" || pinyin == "ci" || pinyin == "si" || pinyin == "zhi" ||
                    pinyin == "chi" || pinyin == "shi" || pinyin == "ri";
    if (sibilant) {
      syllable->initial = ChiPhoneIndex(initial.phone);
      syllable->final_phone = ChiPhoneIndex("y");
      return true;
    }
    // After j, q and x a written u is u-umlaut.
    if (palatal && !rest.empty() && rest[0] == 'u') rest[0] = 'v';
    // nue and lue are written with u for ü in some sources.
    if ((pinyin == "nue" || pinyin == "lue")) rest = "ve";
    for (const FinalRow& final_row : kFinals) {
      if (rest == final_row.pinyin) {
        syllable->initial = ChiPhoneIndex(initial.phone);
        syllable->final_phone = ChiPhoneIndex(final_row.phone);
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace lexbank
}  // namespace speech
