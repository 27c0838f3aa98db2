/*
 * Converts toneless pinyin into pairs of phone numbers and back, using constant tables. A phone
 * number is a position in kChiPhoneNames; the other tables name their phones. The inventory text
 * is expanded once into a list of pairs, and both conversions check against that list, so a
 * spelling that splits neatly into initial and final is still refused when the pair is not listed.
 * Syllables without an initial have their own table, because their y- and w- spellings do not
 * split that way.
 */
#include "speech/lexbank/chi_phones.h"

#include <cstring>
#include <string>
#include <vector>

namespace speech {
namespace lexbank {

// The position of a name is its phone number, so reordering would change the meaning of stored
// pronunciations. Numbers 0 to 63 fit in six bits, which lets the pronunciation lexicon keep two
// tone bits in the same byte.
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
// retroflex series and the aspirated palatals take the upper-case names (q
// is "<", x is "T").
struct InitialRow {
  const char* pinyin;
  const char* phone;
};
// PinyinToSyllable takes the first row that is a prefix of the spelling, so "zh" must stay ahead
// of "z"; otherwise "zhong" would split into "z" and "hong".
constexpr InitialRow kInitials[] = {
    {"zh", "Z"}, {"ch", "C"}, {"sh", "S"}, {"b", "b"}, {"p", "p"}, {"m", "m"}, {"f", "f"},
    {"d", "d"},  {"t", "t"},  {"n", "n"},  {"l", "l"}, {"g", "g"}, {"k", "k"}, {"h", "h"},
    {"j", "j"},  {"q", "<"},  {"x", "T"},  {"r", "R"}, {"z", "z"}, {"c", "c"}, {"s", "s"}};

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

// Syllables without an initial, in their y-/w- spellings ("ê" is the open e).
constexpr FinalRow kZeroInitial[] = {
    {"a", "a"},      {"ai", "ai"},    {"an", "an"},    {"ang", "aN"},  {"ao", "au"},
    {"e", "e"},      {"ei", "Ei"},    {"en", "en"},    {"eng", "eN"},  {"er", "er"},
    {"o", "o"},      {"ou", "ou"},    {"yi", "i"},     {"ya", "ia"},   {"yao", "iau"},
    {"ye", "iE"},    {"yan", "iEn"},  {"yin", "in"},   {"ying", "iN"}, {"yang", "iaN"},
    {"you", "iou"},  {"yong", "ioN"}, {"yo", "io"},    {"yai", "iai"}, {"wu", "u"},
    {"wa", "ua"},    {"wo", "uo"},    {"wai", "uai"},  {"wei", "uEi"}, {"wan", "uan"},
    {"wen", "un"},   {"wang", "uaN"}, {"weng", "ueN"}, {"yu", "U"},    {"yue", "UE"},
    {"yuan", "Uan"}, {"yun", "Un"},   {"\xC3\xAA", "E"}};

// The inventory: which finals follow each initial ("#": no initial). "y" is
// the apical vowel after z, c and s, "Y" the one after zh, ch, sh and r.
struct InventoryRow {
  const char* initial;
  const char* finals;
};
// The first row's text runs over two literals; the blank that ends the first one keeps "uo" and
// "uai" apart.
constexpr InventoryRow kInventory[] = {
    {"#", "a o e E ai Ei au ou an en aN eN er i ia io iE iai iau iou iEn in iaN iN ioN u ua uo "
          "uai uEi uan un uaN ueN U UE Uan Un"},
    {"b", "a o ai Ei au an en aN eN i iE iau iEn in iN u"},
    {"p", "a o ai Ei au ou an en aN eN i iE iau iEn in iN u"},
    {"m", "a o e ai Ei au ou an en aN eN i iE iau iou iEn in iN u"},
    {"f", "a o Ei ou an en aN eN u iau"},
    {"d", "a e ai Ei au ou an en aN eN oN i ia iE iau iou iEn iN u uo uEi uan un"},
    {"t", "a e ai Ei au ou an aN eN oN i iE iau iEn iN u uo uEi uan un"},
    {"n", "a e ai Ei au ou an en aN eN oN i iE iau iou iEn in iaN iN u uo uan un U UE"},
    {"l", "a o e ai Ei au ou an aN eN oN i ia iE iau iou iEn in iaN iN u uo uan un U UE"},
    {"g", "a e ai Ei au ou an en aN eN oN u ua uo uai uEi uan un uaN"},
    {"k", "a e ai Ei au ou an en aN eN oN u ua uo uai uEi uan un uaN"},
    {"h", "a e ai Ei au ou an en aN eN oN u ua uo uai uEi uan un uaN"},
    {"j", "i ia iE iau iou iEn in iaN iN ioN U UE Uan Un"},
    {"<", "i ia iE iau iou iEn in iaN iN ioN U UE Uan Un"},
    {"T", "i ia iE iau iou iEn in iaN iN ioN U UE Uan Un"},
    {"Z", "Y a e ai Ei au ou an en aN eN oN u ua uo uai uEi uan un uaN"},
    {"C", "Y a e ai au ou an en aN eN oN u ua uo uai uEi uan un uaN"},
    {"S", "Y a e ai Ei au ou an en aN eN u ua uo uai uEi uan un uaN"},
    {"R", "Y e au ou an en aN eN oN u ua uo uEi uan un"},
    {"z", "y a e ai Ei au ou an en aN eN oN u uo uEi uan un"},
    {"c", "y a e ai Ei au ou an en aN eN oN u uo uEi uan un"},
    {"s", "y a e ai Ei au ou an en aN eN oN u uo uEi uan un"},
};

std::vector<ChiSyllable> BuildInventory() {
  std::vector<ChiSyllable> all;
  for (const InventoryRow& row : kInventory) {
    const char* p = row.finals;
    while (*p) {
      while (*p == ' ') ++p;
      const char* end = p;
      while (*end && *end != ' ') ++end;
      // A trailing blank would leave an empty piece, which is skipped rather than stored as phone
      // -1.
      if (end > p) all.push_back({ChiPhoneIndex(row.initial), ChiPhoneIndex(std::string(p, end))});
      p = end;
    }
  }
  return all;
}

}  // namespace

const std::vector<ChiSyllable>& ChiSyllableInventory() {
  // Built at the first call and then shared; the language makes this initialisation happen once
  // even when several threads arrive together.
  static const std::vector<ChiSyllable> inventory = BuildInventory();
  return inventory;
}

// The arguments are compared and not used as indexes, so any integers, -1 included, may be passed.
bool ChiSyllableKnown(int initial, int final_phone) {
  for (const ChiSyllable& s : ChiSyllableInventory()) {
    if (s.initial == initial && s.final_phone == final_phone) return true;
  }
  return false;
}

std::string SyllablePinyin(const ChiSyllable& syllable) {
  // Comes first because the pair is used to index kChiPhoneNames right after it; -1 or a number
  // past the table stops here.
  if (!ChiSyllableKnown(syllable.initial, syllable.final_phone)) return "";
  const std::string initial = kChiPhoneNames[syllable.initial];
  const std::string final_phone = kChiPhoneNames[syllable.final_phone];
  if (initial == "#") {
    for (const FinalRow& row : kZeroInitial) {
      if (final_phone == row.phone) return row.pinyin;
    }
    return "";
  }
  std::string spelled;
  for (const InitialRow& row : kInitials) {
    if (initial == row.phone) spelled = row.pinyin;
  }
  // The apical vowels have no row in kFinals. Both are spelled "i": "Z" with "Y" gives "zhi", "z"
  // with "y" gives "zi".
  if (final_phone == "y" || final_phone == "Y") return spelled + "i";
  for (const FinalRow& row : kFinals) {
    if (final_phone != row.phone) continue;
    std::string f = row.pinyin;
    // After j, q and x u-umlaut is written u.
    if (f[0] == 'v' && (spelled == "j" || spelled == "q" || spelled == "x")) f[0] = 'u';
    return spelled + f;
  }
  return "";
}

bool PinyinToSyllable(const std::string& pinyin_in, ChiSyllable* syllable) {
  std::string pinyin;
  for (size_t i = 0; i < pinyin_in.size(); ++i) {
    // The letter takes two bytes in UTF-8; both are consumed for one 'v', the form the tables use.
    if (pinyin_in.compare(i, 2, "\xC3\xBC") == 0) {  // ü
      pinyin += 'v';
      ++i;
    } else {
      pinyin += pinyin_in[i];
    }
  }
  ChiSyllable found;
  for (const FinalRow& row : kZeroInitial) {
    if (pinyin == row.pinyin) {
      found.initial = ChiPhoneIndex("#");
      found.final_phone = ChiPhoneIndex(row.phone);
    }
  }
  for (const InitialRow& initial : kInitials) {
    if (found.initial >= 0) break;
    size_t n = std::strlen(initial.pinyin);
    if (pinyin.compare(0, n, initial.pinyin) != 0) continue;
    std::string rest = pinyin.substr(n);
    if (rest == "i" && std::strchr("zcsr", initial.pinyin[0]) != nullptr) {
      // zi ci si: the dental apical vowel; zhi chi shi ri: the retroflex one.
      found.initial = ChiPhoneIndex(initial.phone);
      // "shi" has n = 2 and gets "Y", "si" has n = 1 and gets "y"; "ri" also has n = 1 and needs
      // the extra test to get "Y".
      found.final_phone = ChiPhoneIndex(n == 1 && initial.pinyin[0] != 'r' ? "y" : "Y");
      break;
    }
    // After j, q and x a written u is u-umlaut.
    bool palatal = initial.pinyin[0] == 'j' || initial.pinyin[0] == 'q' || initial.pinyin[0] == 'x';
    // For "xuan" the rest becomes "van" and finds "Uan"; left as "uan" it would give a pair the
    // inventory does not have.
    if (palatal && !rest.empty() && rest[0] == 'u') rest[0] = 'v';
    // nue and lue are written with u for ü in some sources.
    if ((pinyin == "nue" || pinyin == "lue")) rest = "ve";
    for (const FinalRow& final_row : kFinals) {
      if (rest == final_row.pinyin) {
        found.initial = ChiPhoneIndex(initial.phone);
        found.final_phone = ChiPhoneIndex(final_row.phone);
      }
    }
    // The first matching prefix decides, even when no final matched: "hm" leaves found at -1 and
    // is refused below.
    break;
  }
  // "bong" splits into "b" and "oN", but that pair is not in the inventory. On failure *syllable
  // keeps what the caller had in it.
  if (found.initial < 0 || !ChiSyllableKnown(found.initial, found.final_phone)) return false;
  *syllable = found;
  return true;
}

}  // namespace lexbank
}  // namespace speech
