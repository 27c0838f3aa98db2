/*
 * Turns English text into phone sequences and serves them through the function table at the head
 * of a lexicon object. Text is split into words, each word gets its phones from a compressed
 * dictionary, letter-to-sound rules or spelled letters, and the words' alternatives are multiplied
 * into phrase combinations. Those combinations stay cached in the object, so asking for the count
 * and then for each reading does the work once, and one object must not serve two threads at the
 * same time. The bit writer and reader must agree on bit order, since dictionary keys are compared
 * as raw bytes. A Huffman code builder and a re-entrant tokenizer stand apart from that path.
 */
#include "speech/lexbank/eng_pron_lex.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace speech {
namespace lexbank {

// A phone's place here is its number in every phone byte, which is 4 * index + stress: EY is entry
// 13, so EY1 is 53. Reordering the table would change the meaning of stored pronunciations and
// edit lists.
const char* const kEngPhoneNames[kEngPhoneCount] = {
    "AA", "AE", "AH", "AO", "AW", "AX", "AY", "B",  "CH", "D",  "DH", "EH", "ER", "EY",
    "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M",  "N",  "NG", "OW", "OY", "P",
    "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};

// Tree leaves hold indexes into this table, so the order is part of the data format. "_" gives no
// phone, and "+" joins several phones produced by one letter, as in "K+S".
const char* const kEngLtsOutputs[kEngLtsOutputCount] = {
    "_",     "EY1",   "AA1",   "AX0",   "AE1",   "EH1",   "AA0",   "IY1",   "EY0",   "AW2",
    "EY2",   "AE2",   "AE0",   "ER0",   "AA2",   "W+EY2", "IH0",   "ER2",   "EH2",   "ER1",
    "AY1",   "AY0",   "AY2",   "AO1",   "AO0",   "IY0",   "AO2",   "W+AX0", "AW1",   "EH0",
    "AW0",   "IY2",   "AH2",   "W+EY1", "IH1",   "AH1",   "B",     "K",     "S",     "CH",
    "SH",    "D",     "T",     "JH",    "Y",     "UW2",   "UW0",   "OW0",   "IH2",   "OW2",
    "OW1",   "UW1",   "F",     "V",     "G",     "ZH",    "HH",    "TH",    "L",     "AX0+L",
    "M",     "AX0+M", "M+AX0", "M+AE1", "N",     "NG",    "AX0+N", "OY1",   "UH2",   "UH1",
    "OY2",   "UH0",   "W+AA1", "W+AH2", "OY0",   "W+AA0", "W+AA2", "W+AH1", "P",     "R",
    "Z",     "IH0+Z", "DH",    "Y+UW1", "AX0+W", "Y+UW2", "Y+AX0", "Y+UW0", "W",     "Y+UH1",
    "Y+UH2", "Y+UH0", "HH+W",  "K+S",   "G+Z",   "K+SH",  "T+S"};

namespace {

constexpr int32_t kErrFailed = -1;
constexpr int32_t kErrEmpty = -2;
// The cap for one word equals the cap for a whole phrase, so a single word can fill the phrase
// limit but not pass it.
constexpr size_t kMaxWordAlternatives = kMaxPronunciations;

constexpr const char* kDigitWords[] = {"ZERO", "ONE", "TWO",   "THREE", "FOUR",
                                       "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};

// Spelled letters, A-Z; vowel letters have none.
constexpr const char* kSpelled[26] = {
    nullptr,  "B IY1", "S IY1",    "D IY1", nullptr,  "EH1 F", "JH IY1", "EY1 CH", nullptr,
    "JH EY1", "K EY1", "EH1 L",    "EH1 M", "EH1 N",  nullptr, "P IY1",  "K Y UW1", "AA1 R",
    "EH1 S",  "T IY1", nullptr,    "V IY1", "D AH1 B AX0 L Y UW0",       "EH1 K S", "W AY1",
    "Z IY1"};

bool IsVowelPhone(int index) {
  static const char* const kVowels[] = {"AA", "AE", "AH", "AO", "AW", "AX", "AY", "EH",
                                        "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  for (const char* v : kVowels) {
    if (std::strcmp(kEngPhoneNames[index], v) == 0) return true;
  }
  return false;
}

// Decides whether a final 'S is sounded as S or Z in AddClitic.
bool IsVoicelessPhone(int index) {
  static const char* const kVoiceless[] = {"CH", "F", "HH", "K", "P", "S", "SH", "T", "TH"};
  for (const char* v : kVoiceless) {
    if (std::strcmp(kEngPhoneNames[index], v) == 0) return true;
  }
  return false;
}

// Expects the bare name: EngPhonesFromNames strips the stress digit first, because "EY1" would
// match nothing and give -1.
int PhoneIndex(const std::string& name) {
  for (int i = 0; i < kEngPhoneCount; ++i) {
    if (name == kEngPhoneNames[i]) return i;
  }
  return -1;
}

bool InRange(BsrWchar c, int low, int high) { return c >= low && c <= high; }

// The gaps at 215 and 247 leave out the multiplication and division signs, which sit among the
// accented Latin letters. Full-width digits and letters count as legal too.
bool IsLegalChar(BsrWchar c) {
  if (InRange(c, '0', '9') || InRange(c, 'A', 'Z') || InRange(c, 'a', 'z') || c == '\'') return true;
  if (InRange(c, 192, 214) || InRange(c, 216, 246) || InRange(c, 248, 255)) return true;
  if (InRange(c, 268, 271) || c == 282 || c == 283 || c == 327 || c == 328 || InRange(c, 344, 353) ||
      c == 356 || c == 357 || c == 366 || c == 367 || c == 376 || c == 381 || c == 382)
    return true;
  return InRange(c, 0xFF10, 0xFF19) || InRange(c, 0xFF21, 0xFF3A) || InRange(c, 0xFF41, 0xFF5A);
}

int DigitValue(BsrWchar c) {
  if (InRange(c, '0', '9')) return c - '0';
  if (InRange(c, 0xFF10, 0xFF19)) return c - 0xFF10;
  return -1;
}

bool IsLower(BsrWchar c) {
  return InRange(c, 'a', 'z') || InRange(c, 0xFF41, 0xFF5A) || InRange(c, 223, 246) || InRange(c, 248, 255);
}
bool IsUpper(BsrWchar c) {
  return InRange(c, 'A', 'Z') || InRange(c, 0xFF21, 0xFF3A) || InRange(c, 192, 214) || InRange(c, 216, 222);
}

// Folds a normalised character to A-Z, a digit, the apostrophe or a space.
char Fold(BsrWchar c) {
  if (InRange(c, 'A', 'Z') || InRange(c, '0', '9') || c == '\'') return static_cast<char>(c);
  if (InRange(c, 'a', 'z')) return static_cast<char>(c - 'a' + 'A');
  if (InRange(c, 0xFF21, 0xFF3A)) return static_cast<char>(c - 0xFF21 + 'A');
  if (InRange(c, 0xFF41, 0xFF5A)) return static_cast<char>(c - 0xFF41 + 'A');
  struct Row {
    int low, high;
    char letter;
  };
  static const Row kRows[] = {
      {192, 198, 'A'}, {224, 230, 'A'}, {199, 199, 'C'}, {231, 231, 'C'}, {268, 269, 'C'},
      {200, 203, 'E'}, {232, 235, 'E'}, {282, 283, 'E'}, {204, 207, 'I'}, {236, 239, 'I'},
      {208, 208, 'D'}, {240, 240, 'D'}, {270, 271, 'D'}, {209, 209, 'N'}, {241, 241, 'N'},
      {327, 328, 'N'}, {210, 214, 'O'}, {216, 216, 'O'}, {242, 246, 'O'}, {248, 248, 'O'},
      {217, 220, 'U'}, {249, 252, 'U'}, {366, 367, 'U'}, {221, 221, 'Y'}, {253, 253, 'Y'},
      {255, 255, 'Y'}, {376, 376, 'Y'}, {223, 223, 'S'}, {352, 353, 'S'}, {344, 345, 'R'},
      {356, 357, 'T'}, {381, 382, 'Z'}};
  // The rows do not overlap, so their order is free. A character without a row becomes a space,
  // which RunPhrase treats as a word break.
  for (const Row& r : kRows) {
    if (InRange(c, r.low, r.high)) return r.letter;
  }
  return ' ';
}

std::vector<BsrWchar> NormaliseText(const BsrWchar* text) {
  std::vector<BsrWchar> out;
  // Set after a digit has been written as a word, so that a letter right behind it starts a new
  // word.
  bool previous_digit_word = false;
  BsrWchar previous = 0;  // the previous legal character copied, 0 after a break
  // Adds a separator only after other text and never twice in a row, so the result has no leading
  // or doubled spaces.
  auto space = [&out]() {
    if (!out.empty() && out.back() != u' ') out.push_back(u' ');
  };
  for (const BsrWchar* p = text; *p != 0; ++p) {
    BsrWchar c = *p;
    int digit = DigitValue(c);
    if (digit >= 0) {
      // Each digit becomes a word of its own: "x2y" gives "x TWO y", and "10" gives "ONE ZERO".
      // The output can therefore be longer than the input.
      space();
      for (const char* d = kDigitWords[digit]; *d != 0; ++d) out.push_back(static_cast<BsrWchar>(*d));
      out.push_back(u' ');
      previous_digit_word = true;
      previous = 0;
    } else if (IsLegalChar(c)) {
      // A capital directly after a small letter starts a new word, so "helloWorld" becomes "hello
      // World", while "HELLO" stays whole because its capitals follow capitals.
      if (previous_digit_word || (IsUpper(c) && previous != 0 && IsLower(previous))) space();
      out.push_back(c);
      previous_digit_word = false;
      previous = c;
    } else {
      space();
      previous_digit_word = false;
      previous = 0;
    }
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

bool IsVowelLetter(char c) { return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y'; }

int LetterSymbol(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c == '\'') return kEngApostropheSymbol;
  return -1;
}

// A character without a spelling adds nothing and is not an error, so callers must be ready for an
// empty result.
void AppendSpelled(char letter, std::vector<uint8_t>* phones) {
  if (letter < 'A' || letter > 'Z' || kSpelled[letter - 'A'] == nullptr) return;
  EngPhonesFromNames(kSpelled[letter - 'A'], phones);
}

// Bit reader over a byte range (codes MSB first, bytes from bit 0).
class BitReader {
 public:
  BitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool Next(uint32_t* bit) {
    // The position counts bits, so dividing by 8 gives the byte. Padding bits in the last byte are
    // still delivered; it is the end code that stops DecodePron before them.
    if (position_ / 8 >= size_) return false;
    *bit = (bytes_[position_ / 8] >> (position_ % 8)) & 1;
    ++position_;
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t position_ = 0;
};

// Decodes pronunciation bytes up to the end code; false when the stream ends
// first or holds no code.
bool DecodePron(const EngLexData& data, const uint8_t* bytes, size_t size, std::vector<uint8_t>* out) {
  if (data.phone_code_count <= 0) return false;
  // The last table entry is the end code, not a phone, which is why the search below stops one
  // entry short.
  const EngHuffCode& end = data.phone_codes[data.phone_code_count - 1];
  BitReader reader(bytes, size);
  while (true) {
    uint32_t code = 0;
    int length = 0;
    bool matched = false;
    while (!matched) {
      uint32_t bit;
      // The limit of 32 keeps the code within its 32-bit variable and stops a run of bits that
      // matches nothing.
      if (length >= 32 || !reader.Next(&bit)) return false;
      code = (code << 1) | bit;
      ++length;
      if (length == end.length && code == end.code) return true;
      // The first code that matches at the current length is taken, so the table must be
      // prefix-free: no code may begin another.
      for (int32_t i = 0; i + 1 < data.phone_code_count; ++i) {
        if (data.phone_codes[i].length == length && data.phone_codes[i].code == code) {
          out->push_back(data.phone_codes[i].symbol);
          matched = true;
          break;
        }
      }
    }
  }
}

// The stored difference of a word, or false when the word is not held.
bool LookupStored(const EngLexData& data, const std::string& word, std::vector<uint8_t>* stored) {
  EngBitWriter key;
  // No end code is added here, because the exact bit count already selects the group. Words with a
  // letter outside the code table are reported as not held.
  if (!EngEncodeWord(word, data.letter_codes, data.letter_code_count, -1, &key)) return false;
  size_t bits = key.bit_count();
  // The group's end is read from group_first[bits + 1], so that index has to exist as well.
  if (bits >= static_cast<size_t>(kEngMaxKeyBits) || static_cast<int32_t>(bits) + 1 >= data.group_count)
    return false;
  size_t key_bytes = key.bytes().size();
  uint32_t first = data.group_first[bits], last = data.group_first[bits + 1];
  if (last > static_cast<uint32_t>(data.entry_count) || first > last) return false;
  // Entries vary in size, so the group is walked from its first entry. Each one is a length byte
  // that counts itself, then the key bytes, then the coded pronunciation.
  size_t offset = data.group_offset[bits];
  for (uint32_t e = first; e < last; ++e) {
    if (offset >= data.pool_size) return false;
    size_t length = data.pool[offset];
    // The length must cover at least itself and the key. With a 13-bit key, which takes 2 bytes,
    // anything under 3 is refused. This also rules out a zero length, which would keep the walk in
    // place.
    if (length < 1 + key_bytes || length > data.pool_size - offset) return false;
    if (std::memcmp(data.pool + offset + 1, key.bytes().data(), key_bytes) == 0) {
      stored->clear();
      return DecodePron(data, data.pool + offset + 1 + key_bytes, length - 1 - key_bytes, stored);
    }
    offset += length;
  }
  return false;
}

// Low byte first: the bytes 0x34 0x12 give 0x1234.
uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Index into the edit operations of a word's alternatives, or -1.
int32_t MultiPronIndex(const EngLexData& data, const std::string& word) {
  if (data.multi_index == nullptr || data.multi_index_size < 2) return -1;
  EngBitWriter key;
  // These keys are grouped by byte length rather than bit length, so the end code is needed to
  // tell a word's last bits from padding.
  if (!EngEncodeWord(word, data.key_codes, data.key_code_count, kEngKeyEndEntry, &key)) return -1;
  size_t key_bytes = key.bytes().size();
  uint32_t groups = U16(data.multi_index);
  if (2 + 6ull * groups > data.multi_index_size) return -1;
  for (uint32_t g = 0; g < groups; ++g) {
    // The block starts with the group count, followed by 6 bytes per group: key length in bytes,
    // number of keys, and offset of the keys from the start of the block.
    const uint8_t* head = data.multi_index + 2 + 6 * g;
    uint32_t length = U16(head), count = U16(head + 2), offset = U16(head + 4);
    if (length != key_bytes) continue;
    // The group holds all its keys and then one 2-byte value per key, hence length + 2 for each.
    // The 64-bit product cannot wrap before it is compared.
    if (offset > data.multi_index_size ||
        static_cast<uint64_t>(length + 2) * count > data.multi_index_size - offset)
      return -1;
    const uint8_t* keys = data.multi_index + offset;
    int low = 0, high = static_cast<int>(count) - 1;
    while (low <= high) {
      int mid = (low + high) / 2;
      // The search relies on keys sorted in memcmp order, that is by unsigned bytes, and not by
      // the spelling of the words.
      int c = std::memcmp(keys + static_cast<size_t>(length) * mid, key.bytes().data(), length);
      if (c == 0) {
        uint32_t index = U16(keys + static_cast<size_t>(length) * count + 2 * mid);
        // 0xFFFF marks a key that has no edit list.
        return index == 0xFFFF ? -1 : static_cast<int32_t>(index);
      }
      if (c < 0) {
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    return -1;
  }
  return -1;
}

// Adds the alternatives of the edit list at `index`, built from the
// stress-less copy of alternatives[0].
void AddEditedAlternatives(const EngLexData& data, int32_t index, std::vector<std::vector<uint8_t>>* alts) {
  std::vector<uint8_t> base = (*alts)[0];
  // Clearing the stress gives vowels the consonant mark too, so these alternatives report tone 255
  // for them and print no stress digit.
  for (uint8_t& b : base) b = static_cast<uint8_t>((b & ~3) | kEngConsonantStress);
  std::vector<uint8_t> current = base;
  int shift = 0;
  for (size_t i = static_cast<size_t>(index); i < data.multi_op_count; ++i) {
    uint16_t op = data.multi_ops[i];
    // Positions refer to the unedited base, and shift corrects for edits already made. After one
    // deletion, an operation at position 4 acts on index 3 of the current copy.
    int position = (op >> 11) + shift;
    int kind = (op >> 9) & 3;
    // Bits 3 to 8 hold the phone, bits 9 and 10 the kind and the top five bits the position. The
    // operation 4227, for example, is position 2, kind 0 (replace), phone 16 (HH), with both end
    // bits set.
    uint8_t phone = static_cast<uint8_t>(4 * ((op >> 3) & 63) + kEngConsonantStress);
    if (((op >> 3) & 63) >= kEngPhoneCount) return;
    // An insertion may sit at the very end, where replacing or deleting has nothing to act on. An
    // operation out of range is skipped, but its end bits below still count.
    if (position >= 0 && position <= static_cast<int>(current.size())) {
      if (kind == 0 && position < static_cast<int>(current.size())) {
        current[position] = phone;
      } else if (kind == 1 && position < static_cast<int>(current.size())) {
        current.erase(current.begin() + position);
        --shift;
      } else if (kind >= 2) {
        current.insert(current.begin() + position, phone);
        ++shift;
      }
    }
    // Bit 1 completes one alternative, and the next starts again from the base with no shift.
    // Edits not followed by this bit are never added.
    if (op & 2) {
      if (alts->size() >= kMaxWordAlternatives) return;
      alts->push_back(current);
      current = base;
      shift = 0;
    }
    // Bit 0 ends the word's list. Without it the loop would run on into the operations of another
    // word.
    if (op & 1) return;
  }
}

// The ending's sound follows from the last phone of the stem: CAT'S ends in T and gains S, DOG'S
// ends in G and gains Z. An empty stem is left alone because there is no last phone to look at.
void AddClitic(const std::string& clitic, std::vector<uint8_t>* phones) {
  if (phones->empty()) return;
  int last = phones->back() / 4;
  const char* name = kEngPhoneNames[last];
  bool vowel = IsVowelPhone(last);
  std::string add;
  if (clitic == "'S") {
    bool sibilant = !std::strcmp(name, "CH") || !std::strcmp(name, "JH") || !std::strcmp(name, "S") ||
                    !std::strcmp(name, "Z") || !std::strcmp(name, "ZH");
    add = sibilant ? "IH0 Z" : IsVoicelessPhone(last) ? "S" : "Z";
  } else if (clitic == "'D") {
    add = (!std::strcmp(name, "D") || !std::strcmp(name, "T")) ? "IH0 D" : "D";
  } else if (clitic == "'LL") {
    add = vowel ? "L" : "AX0 L";
  } else if (clitic == "'VE") {
    add = vowel ? "V" : "AX0 V";
  } else if (clitic == "'RE") {
    add = vowel ? "R" : "ER0";
  }
  EngPhonesFromNames(add, phones);
}

// The head must stay the first member, because Self casts the LexObject pointer that callers hold
// straight back to this type. The combinations belong to the cached text and option.
struct EngPronLex {
  LexObject head;
  EngLexData data;
  std::vector<std::vector<uint8_t>> combos;  // phone bytes, kEngWordEnd before each word
  std::vector<BsrWchar> cached;
  int32_t cached_option = 0;
  bool cache_valid = false;
};

EngPronLex* Self(LexObject* lexicon) { return reinterpret_cast<EngPronLex*>(lexicon); }

int32_t RunPhrase(EngPronLex* lex, const BsrWchar* text, int32_t option) {
  int32_t n = bsr_wcslen(text);
  // The original text is compared, not the normalised one. The option takes part in the match,
  // though it does not alter the combinations built here.
  if (lex->cache_valid && option == lex->cached_option && static_cast<size_t>(n) == lex->cached.size() &&
      std::equal(text, text + n, lex->cached.begin()))
    return static_cast<int32_t>(lex->combos.size());
  // Invalidated before the combinations are cleared, so the early return for text without usable
  // characters cannot leave the old text paired with an empty list.
  lex->cache_valid = false;
  lex->combos.clear();
  std::vector<BsrWchar> normal = NormaliseText(text);
  if (normal.empty()) return kErrEmpty;
  std::string folded;
  for (BsrWchar c : normal) folded += c == u' ' ? ' ' : Fold(c);
  std::vector<std::string> words;
  std::string word;
  // The added space flushes the last word without a separate step after the loop.
  for (char c : folded + ' ') {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  static const char* const kClitics[] = {"'S", "'D", "'LL", "'VE", "'RE"};
  for (std::string w : words) {
    std::string clitic;
    for (const char* c : kClitics) {
      size_t len = std::strlen(c);
      // A clitic standing alone is read as a word without its apostrophe: "'S" becomes "S" and is
      // spelled as a letter.
      if (w == c) {
        w = w.substr(1);
        break;
      }
      // The size test keeps at least one character of stem. The ending is removed before lookup,
      // so the dictionary is asked for "DOG" rather than "DOG'S".
      if (w.size() > len && w.compare(w.size() - len, len, c) == 0) {
        clitic = c;
        w.resize(w.size() - len);
        break;
      }
    }
    std::vector<uint8_t> phones = EngWordPhones(lex->data, w);
    // A word without phones is left out of the phrase. If that happens to every word, the count is
    // 0, which is a valid cached result and not an error code.
    if (phones.empty()) continue;
    std::vector<std::vector<uint8_t>> alts{phones};
    int32_t multi = MultiPronIndex(lex->data, w);
    if (multi >= 0) AddEditedAlternatives(lex->data, multi, &alts);
    if (!clitic.empty()) {
      // Added after the edits, whose positions refer to the stem, and once per alternative, since
      // alternatives may end in different phones.
      for (auto& alt : alts) AddClitic(clitic, &alt);
    }
    size_t current = lex->combos.empty() ? 1 : lex->combos.size();
    size_t use = alts.size();
    // Later alternatives are dropped to stay within the limit. With 3 combinations so far and a
    // limit of 8, for instance, 2 alternatives are used and 6 combinations result. At least one
    // always remains, because the count so far never exceeds the limit.
    if (current * use > static_cast<size_t>(kMaxPronunciations)) use = kMaxPronunciations / current;
    // The first word extends a single empty combination; with none, the loops below would produce
    // nothing.
    std::vector<std::vector<uint8_t>> base =
        lex->combos.empty() ? std::vector<std::vector<uint8_t>>(1) : lex->combos;
    std::vector<std::vector<uint8_t>> next;
    for (const auto& combo : base) {
      // The last word varies fastest: two words with two alternatives each come out as 1-1, 1-2,
      // 2-1, 2-2. The first combination uses the first alternative of each word.
      for (size_t a = 0; a < use; ++a) {
        std::vector<uint8_t> extended = combo;
        extended.push_back(kEngWordEnd);
        extended.insert(extended.end(), alts[a].begin(), alts[a].end());
        next.push_back(std::move(extended));
      }
    }
    lex->combos = std::move(next);
  }
  lex->cached.assign(text, text + n);
  lex->cached_option = option;
  lex->cache_valid = true;
  return static_cast<int32_t>(lex->combos.size());
}

// Combination `index` of the text's phrase, or null with the error code.
const std::vector<uint8_t>* Combination(LexObject* lexicon, const BsrWchar* text, int32_t index, int32_t option,
                                        int32_t* error) {
  *error = kErrFailed;
  if (lexicon == nullptr) return nullptr;
  *error = kErrEmpty;
  if (text == nullptr || text[0] == 0) return nullptr;
  EngPronLex* lex = Self(lexicon);
  int32_t count = RunPhrase(lex, text, option);
  *error = count < 0 ? count : kErrFailed;
  if (count < 0 || index < 0 || index >= count) return nullptr;
  // Points into the cache, so it is good only until the next call that runs a different text or
  // option, or destroys the lexicon.
  return &lex->combos[index];
}

int32_t EngDestroy(LexObject* lexicon) {
  delete Self(lexicon);
  return 0;
}

// The answer for an illegal character is -1, not 0, so testing the result for non-zero would
// accept everything.
int32_t EngIsLegalChar(LexObject* lexicon, BsrWchar character) {
  if (lexicon == nullptr) return -1;
  return IsLegalChar(character) ? 1 : -1;
}

int32_t EngNumPron(LexObject* lexicon, const BsrWchar* text, int32_t option) {
  if (lexicon == nullptr) return kErrFailed;
  if (text == nullptr || text[0] == 0) return kErrEmpty;
  return RunPhrase(Self(lexicon), text, option);
}

// Returns the number of entries written to phones and tones, word marks included. Any of the three
// buffers may be null, so a first call without them gives the size needed. No capacity is passed,
// and the caller must provide enough room.
int32_t EngGetPron(LexObject* lexicon, const BsrWchar* text, int32_t index, uint8_t* phones, uint8_t* tones,
                   uint8_t* segmentation, int32_t option) {
  int32_t error = 0;
  const std::vector<uint8_t>* found = Combination(lexicon, text, index, option, &error);
  if (found == nullptr) return error;
  const std::vector<uint8_t>& combo = *found;
  int32_t written = 0;
  for (uint8_t b : combo) {
    bool mark = b == kEngWordEnd;
    // Phones are shifted up by one to keep 0 free for the word mark: AA is 1, B is 8.
    if (phones != nullptr) phones[written] = mark ? 0 : static_cast<uint8_t>(b / 4 + 1);
    if (tones != nullptr) {
      // 255 stands for no stress and is used for word marks and consonants; other phones give
      // their stress digit.
      tones[written] = mark || (b & 3) == kEngConsonantStress ? 255 : static_cast<uint8_t>(b & 3);
    }
    ++written;
  }
  if (segmentation != nullptr) {
    for (const BsrWchar* p = text; *p != 0;) {
      size_t i = p - text;
      if (!IsLegalChar(*p)) {
        segmentation[i] = 1;
        ++p;
        continue;
      }
      const BsrWchar* end = p;
      while (*end != 0 && IsLegalChar(*end)) ++end;
      // The first character of a run carries the run's length and the others 0; each illegal
      // character is a run of 1. "ab, c" gives 2 0 1 1 1. This covers the original text, one byte
      // per character, and lengths are capped at 255 to fit.
      segmentation[i] = static_cast<uint8_t>(std::min<ptrdiff_t>(end - p, 255));
      for (const BsrWchar* q = p + 1; q < end; ++q) segmentation[q - text] = 0;
      p = end;
    }
  }
  return written;
}

// Returns the length without the terminator, so the buffer needs one byte more; a null output only
// measures. Word marks are skipped, which leaves a plain "-" between words too.
int32_t EngPronString(LexObject* lexicon, const BsrWchar* text, int32_t index, char* output, int32_t option,
                      int32_t flag) {
  int32_t error = 0;
  const std::vector<uint8_t>* found = Combination(lexicon, text, index, option, &error);
  if (found == nullptr) return error;
  std::string s;
  for (uint8_t b : *found) {
    if (b == kEngWordEnd) continue;
    if (!s.empty()) s += '-';
    s += kEngPhoneNames[b / 4];
    if (flag != 0 && IsVowelPhone(b / 4) && (b & 3) != kEngConsonantStress) s += static_cast<char>('0' + (b & 3));
  }
  if (output != nullptr) {
    std::memcpy(output, s.data(), s.size());
    output[s.size()] = 0;
  }
  return static_cast<int32_t>(s.size());
}

int32_t EngLanguage(int16_t* language, int16_t* accent) {
  if (language != nullptr) *language = kEnglishLanguage;
  if (accent != nullptr) *accent = kEnglishAccent;
  return 0;
}

// Accents and letter case are kept, since folding happens later in RunPhrase. Returns the length
// without the terminator, and a null output only measures. Null text gives 0, but a null lexicon
// is an error.
int32_t EngNormalise(LexObject* lexicon, const BsrWchar* text, BsrWchar* output, int32_t) {
  if (lexicon == nullptr) return kErrFailed;
  if (text == nullptr) return 0;
  std::vector<BsrWchar> normal = NormaliseText(text);
  if (output != nullptr) {
    std::copy(normal.begin(), normal.end(), output);
    output[normal.size()] = 0;
  }
  return static_cast<int32_t>(normal.size());
}

}  // namespace

// Takes the code from its highest bit but fills each byte from bit 0, matching BitReader. Code 6
// with length 3 is written as 1, 1, 0 and leaves the byte 0x03. Unused bits of the last byte stay
// 0, which keeps key comparison exact.
void EngBitWriter::Put(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((code >> i) & 1) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bits_ % 8)));
    ++bits_;
  }
}

// Pass -1 as end_entry to write no end code. On failure the writer may already hold the codes of
// earlier letters, so its content must be discarded.
bool EngEncodeWord(const std::string& word, const EngHuffCode* codes, int32_t count, int end_entry,
                   EngBitWriter* writer) {
  if (codes == nullptr) return false;
  for (char c : word) {
    int symbol = LetterSymbol(c);
    bool found = false;
    for (int32_t i = 0; i < count && !found; ++i) {
      // The end entry is passed over so that its code can never stand for a letter, whatever
      // symbol it carries.
      if (codes[i].symbol == symbol && i != end_entry) {
        writer->Put(codes[i].code, codes[i].length);
        found = true;
      }
    }
    if (!found) return false;
  }
  if (end_entry >= 0) {
    if (end_entry >= count) return false;
    writer->Put(codes[end_entry].code, codes[end_entry].length);
  }
  return true;
}

// Appends to phones. "IH0+Z" gives 68 for IH0, then Z as 152 plus the consonant mark. An unknown
// name stops the parse with false, but the phones before it have already been added.
bool EngPhonesFromNames(const std::string& names, std::vector<uint8_t>* phones) {
  std::string name;
  for (char c : names + ' ') {
    if (c != ' ' && c != '+') {
      name += c;
      continue;
    }
    if (name.empty() || name == "_") {
      name.clear();
      continue;
    }
    int stress = kEngConsonantStress;
    if (name.back() >= '0' && name.back() <= '2') {
      stress = name.back() - '0';
      name.pop_back();
    }
    int index = PhoneIndex(name);
    if (index < 0) return false;
    phones->push_back(static_cast<uint8_t>(4 * index + stress));
    name.clear();
  }
  return true;
}

// Walks the decision tree once per letter and appends the phones of the leaf reached. A failure
// partway leaves the earlier letters' phones in place, so callers clear them.
bool EngLetterToSound(const EngLexData& data, const std::string& word, std::vector<uint8_t>* phones) {
  constexpr size_t kTreeHead = 8;
  if (data.tree == nullptr || data.tree_size <= kTreeHead) return false;
  // Padding lets the window reach kEngContext letters to either side of any letter. Position
  // kEngContext is the letter itself and the next one up is the letter after it.
  std::string padded = std::string(kEngContext, '@') + word + std::string(kEngContext, '@');
  const uint8_t* tree = data.tree;
  size_t size = data.tree_size;
  for (size_t letter = 0; letter < word.size(); ++letter) {
    size_t node = kTreeHead;
    int level = 0;
    int output = -1;
    // The step limit ends the walk even if damaged data never reaches a leaf; output is then still
    // negative and the word fails.
    for (int steps = 0; steps < 4096 && output < 0; ++steps) {
      if (node + 2 > size) return false;
      if (tree[node] == kEngLeaf) {
        output = tree[node + 1];
        break;
      }
      int position = tree[node];
      if (position > 2 * kEngContext) return false;
      char window = padded[letter + position];
      size_t answer = node + 1;
      size_t child = 0;
      // Tries the node's answers in order until one matches. A matching answer's child node begins
      // right after its 3-byte head, so child cannot be 0 once found.
      while (child == 0) {
        // The top two levels store the distance first, measured from the start of the answer: a
        // skip of 40 at offset 100 leads to 140.
        if (level < 2) {
          if (answer + 3 > size) return false;
          uint32_t skip = U16(tree + answer);
          uint8_t feature = tree[answer + 2];
          if (feature == kEngDefaultAnswer ||
              (feature < kEngFeatureCount && kEngFeatures[feature] == window)) {
            child = answer + 3;
          } else {
            if (skip == 0xFFFF || skip == 0) return false;
            answer += skip;
          }
        } else {
          // Deeper answers put the feature first, and their length excludes the 3-byte head: a
          // length of 20 at offset 100 leads to 123.
          if (answer + 3 > size) return false;
          uint8_t feature = tree[answer];
          uint32_t length = U16(tree + answer + 1);
          if (feature == kEngDefaultAnswer ||
              (feature < kEngFeatureCount && kEngFeatures[feature] == window)) {
            child = answer + 3;
          } else {
            answer += 3 + length;
          }
        }
      }
      node = child;
      ++level;
    }
    if (output < 0 || output >= kEngLtsOutputCount) return false;
    if (!EngPhonesFromNames(kEngLtsOutputs[output], phones)) return false;
  }
  return true;
}

// Tries the sources in a fixed order: spelling for a single letter that is not a vowel, the
// dictionary, the rules for words with a vowel letter, then spelling letter by letter. Y counts as
// a vowel letter. An empty result means no pronunciation was found.
std::vector<uint8_t> EngWordPhones(const EngLexData& data, const std::string& word) {
  std::vector<uint8_t> phones;
  if (word.empty()) return phones;
  if (word.size() == 1 && !IsVowelLetter(word[0])) {
    AppendSpelled(word[0], &phones);
    return phones;
  }
  std::vector<uint8_t> stored;
  if (LookupStored(data, word, &stored)) {
    std::vector<uint8_t> rules;
    if (!EngLetterToSound(data, word, &rules)) rules.clear();
    // The stored length decides. Surplus rule phones are cut off, and missing ones become 0, so
    // the stored byte stands as it is.
    rules.resize(stored.size(), 0);
    // The dictionary keeps only the difference from the rules: a stored 52 against a rule result
    // of 1 (AA1) gives 53 (EY1), and a stored 0 confirms the rule. Any change to the rules or
    // their tree therefore changes the dictionary words as well.
    for (size_t i = 0; i < stored.size(); ++i) phones.push_back(static_cast<uint8_t>(stored[i] ^ rules[i]));
    // A difference that gives no phone means a damaged entry: the rules stand.
    bool valid = std::all_of(phones.begin(), phones.end(), [](uint8_t b) { return b < 4 * kEngPhoneCount; });
    if (valid) return phones;
    phones.clear();
  }
  bool has_vowel = std::any_of(word.begin(), word.end(), IsVowelLetter);
  if (has_vowel) {
    if (!EngLetterToSound(data, word, &phones)) phones.clear();
    return phones;
  }
  // A word without vowel letters is read as an abbreviation, so "BBC" becomes the names of its
  // three letters.
  for (char c : word) AppendSpelled(c, &phones);
  return phones;
}

LexObject* EngPronLexCreate(const EngLexData& data) {
  EngPronLex* lex = new (std::nothrow) EngPronLex();
  if (lex == nullptr) return nullptr;
  // Copies the descriptor but not the tables its pointers refer to; those must outlive the
  // lexicon.
  lex->data = data;
  lex->head.functions = {EngDestroy,    EngIsLegalChar, EngNumPron,   EngGetPron,
                         EngPronString, EngLanguage,    EngNormalise, nullptr};
  return &lex->head;
}

// Returns the number of symbols given a code, or -1 for bad arguments or a code longer than 32
// bits. Counts 5, 2, 1 join the last two first and give the codes 1, 01 and 00, with lengths 1, 2
// and 2.
int32_t HuffBuild(const uint32_t* counts, int32_t symbol_count, uint32_t* codes, uint16_t* lengths) {
  if (symbol_count < 0 || (symbol_count > 0 && (counts == nullptr || codes == nullptr || lengths == nullptr))) {
    return -1;
  }
  struct Node {
    uint64_t weight;
    int32_t order;  // symbols first, then joined nodes as they are made
    int32_t symbol;  // -1 for a joined node
    int32_t child[2];
  };
  std::vector<Node> nodes;
  std::vector<int32_t> open;  // nodes not joined yet
  for (int32_t i = 0; i < symbol_count; ++i) {
    codes[i] = 0;
    lengths[i] = 0;
    // A symbol that never occurs keeps length 0, meaning it has no code.
    if (counts[i] == 0) continue;
    open.push_back(static_cast<int32_t>(nodes.size()));
    nodes.push_back({counts[i], static_cast<int32_t>(nodes.size()), i, {-1, -1}});
  }
  if (nodes.empty()) return 0;
  const int32_t coded = static_cast<int32_t>(nodes.size());
  // Equal weights are settled by order of creation, so the same counts produce the same codes on
  // every run.
  auto lighter = [&nodes](int32_t a, int32_t b) {
    return nodes[a].weight != nodes[b].weight ? nodes[a].weight < nodes[b].weight : nodes[a].order < nodes[b].order;
  };
  // Heaviest first, so the two lightest sit at the back.
  auto heavier = [&lighter](int32_t a, int32_t b) { return lighter(b, a); };
  std::sort(open.begin(), open.end(), heavier);
  while (open.size() > 1) {
    const int32_t a = open.back();
    open.pop_back();
    const int32_t b = open.back();
    open.pop_back();
    const int32_t joined = static_cast<int32_t>(nodes.size());
    nodes.push_back({nodes[a].weight + nodes[b].weight, joined, -1, {a, b}});
    // Inserting at the sorted place keeps the list ordered, so the two lightest nodes are at the
    // back for the next round without sorting again.
    open.insert(std::upper_bound(open.begin(), open.end(), joined, heavier), joined);
  }
  // Depth-first from the root: (node, code, length).
  struct Step {
    int32_t node;
    uint32_t code;
    int32_t length;
  };
  std::vector<Step> stack = {{open.back(), 0, 0}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const Node& node = nodes[step.node];
    if (node.symbol >= 0) {
      codes[node.symbol] = step.code;
      // With a single symbol the root is itself a leaf at depth 0. It is given length 1 and code
      // 0, because a code of no bits could not be read back.
      lengths[node.symbol] = static_cast<uint16_t>(step.length == 0 ? 1 : step.length);
      continue;
    }
    // A joined node at depth 32 would need 33-bit codes. Symbols visited before this point have
    // already been filled in, so the arrays are not usable after -1.
    if (step.length == 32) return -1;
    stack.push_back({node.child[1], (step.code << 1) | 1, step.length + 1});
    stack.push_back({node.child[0], step.code << 1, step.length + 1});
  }
  return coded;
}

// Pass the string on the first call and null afterwards; the state carries the position between
// calls. Tokens are cut by writing zeros into the caller's string, which must be writable and stay
// alive. Runs of delimiters count as one, so no empty token is returned.
char* EngStrtokR(EngTokState* state, char* string, const char* delimiters) {
  if (state == nullptr) return nullptr;
  if (string != nullptr) {
    state->string = string;
    state->position = 0;
    state->length = static_cast<int32_t>(std::strlen(string));
  }
  char* s = state->string;
  if (s == nullptr || state->position < 0 || state->position >= state->length) return nullptr;
  const char* set = delimiters == nullptr ? "" : delimiters;
  // Bytes 161 to 249 are taken as the first half of a two-byte character. The scan then steps over
  // both, so a second byte equal to a delimiter does not cut the character in two.
  auto lead = [](char c) {
    const unsigned byte = static_cast<unsigned char>(c);
    return byte >= 161 && byte <= 249;
  };
  // The zero test is needed because strchr also finds the terminator of the set.
  auto delimiter = [set](char c) { return c != 0 && std::strchr(set, c) != nullptr; };
  int32_t i = state->position;
  while (i < state->length && delimiter(s[i])) ++i;
  if (i >= state->length) {
    state->position = state->length;
    return nullptr;
  }
  const int32_t start = i;
  while (i < state->length && !delimiter(s[i])) i += lead(s[i]) && i + 1 < state->length ? 2 : 1;
  if (i < state->length) {
    s[i] = 0;
    // The next call resumes after the zero just written: in "a,b" the first token leaves the
    // position at 2, the start of "b".
    state->position = i + 1;
  } else {
    state->position = state->length;
  }
  return s + start;
}

}  // namespace lexbank
}  // namespace speech
