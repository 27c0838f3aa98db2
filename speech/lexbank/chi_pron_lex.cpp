/*
 * Pronounces Chinese text from two binary blocks: a lexicon of characters, words and surnames, and
 * a table of further readings. Creation checks the offsets and counts of both, since lookups rely
 * on them, and keeps pointers into the blocks, which must outlive the object. Counting, fetching
 * and printing pronunciations go through RunSentence, which picks the words and leaves the
 * alternatives in the object for later calls with the same text and option. ChiPronLexThirdTone
 * edits those stored alternatives, so it has to follow such a call. Two threads must not use one
 * object at once.
 */
#include "speech/lexbank/chi_pron_lex.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "speech/lexbank/chi_phones.h"

namespace speech {
namespace lexbank {

namespace {

constexpr uint32_t kMagic = 0x0955AA;
constexpr size_t kHeadSize = 76;
constexpr char kToneTableText[] = "ZRW MPTone v1.00";
constexpr size_t kToneTableHead = 32;
constexpr int64_t kStartWords = 30000;
constexpr int64_t kStartReadings = 30000;
// Reading products saturate here: after some twenty polyphonic words they
// would overflow 32 bits and start comparing wrongly.
constexpr int64_t kReadingsCap = 0x7FFFFFFF;

constexpr int32_t kErrNullLexicon = -7;
constexpr int32_t kErrEmptyText = -11;
constexpr int32_t kErrFailed = -1;

bool Fits(size_t size, uint64_t offset, uint64_t bytes) {
  // Written as a subtraction so that a huge offset plus length cannot wrap round and pass. With
  // size 100 and offset 90, 10 bytes fit and 11 do not.
  return offset <= size && bytes <= size - offset;
}

// A syllable is two bytes with a phone number in the low six bits of each. The tone's low two bits
// sit on top of the first byte and its high two bits on top of the second: tone 5 (binary 0101) is
// stored as 01 and 01.
int Tone(const uint8_t* syllable) { return (syllable[0] >> 6) | ((syllable[1] >> 6) << 2); }
void SetTone(uint8_t* syllable, int tone) {
  syllable[0] = static_cast<uint8_t>((syllable[0] & 0x3F) | ((tone & 3) << 6));
  syllable[1] = static_cast<uint8_t>((syllable[1] & 0x3F) | (((tone >> 2) & 3) << 6));
}

}  // namespace

// ---------------------------------------------------------------- ChineseLexicon

bool ChineseLexicon::Open(const uint8_t* block, size_t size) {
  block_ = block;
  size_ = size;
  if (block == nullptr || size < kHeadSize) return false;
  if ((U32(0) & 0xFFFFFF) != kMagic) return false;
  single_count_ = U16(4);
  for (int n = 2; n <= kChiMaxWordLength; ++n) {
    word_count_[n] = U16(6 + 2 * (n - 2));
    composite_count_[n] = U16(12 + 2 * (n - 2));
    words_[n] = U32(40 + 8 * (n - 2));
    word_syllables_[n] = U32(44 + 8 * (n - 2));
    composites_[n] = U32(64 + 4 * (n - 2));
  }
  highest_bucket_ = U16(18);
  bucket_index_ = U16(20);
  first_bucket_ = block_[22];
  surname_count_ = block_[24];
  two_surname_count_ = block_[25];
  surname_chars_ = U16(26);
  surname_syllables_ = U16(28);
  two_surnames_ = U16(30);
  single_table_ = U32(32);
  single_syllables_ = U32(36);

  if (!Fits(size, bucket_index_, 2ull * (highest_bucket_ + 1))) return false;
  // Every bucket's entries must lie inside the character table, in order.
  uint32_t previous = 0;
  // The ascending order keeps end - begin in LookupCharacter from going below zero, and the upper
  // limit keeps its search inside the character table.
  for (uint32_t b = 0; b <= highest_bucket_; ++b) {
    uint32_t entry = U16(bucket_index_ + 2 * b);
    if (entry < previous || entry > single_count_) return false;
    previous = entry;
  }
  if (!Fits(size, single_table_, single_count_) || !Fits(size, single_syllables_, 2ull * single_count_))
    return false;
  if (!Fits(size, surname_chars_, 2ull * surname_count_) ||
      !Fits(size, surname_syllables_, 2ull * surname_count_) ||
      !Fits(size, two_surnames_, 4ull * two_surname_count_))
    return false;
  for (int n = 2; n <= kChiMaxWordLength; ++n) {
    if (!Fits(size, words_[n], 2ull * n * word_count_[n]) ||
        !Fits(size, word_syllables_[n], 2ull * n * word_count_[n]) ||
        !Fits(size, composites_[n], 2ull * n * composite_count_[n]))
      return false;
  }
  return true;
}

// Binary search over fixed-size keys that must be sorted in memcmp order. The result counts from
// the start of `table`; with a count of 0, high starts at -1 and the answer is -1.
int ChineseLexicon::FindKey(size_t table, uint32_t count, const uint8_t* key, size_t key_bytes) const {
  int low = 0, high = static_cast<int>(count) - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = std::memcmp(block_ + table + key_bytes * mid, key, key_bytes);
    if (c == 0) return mid;
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

bool ChineseLexicon::LookupCharacter(BsrWchar character, uint8_t syllable[2]) const {
  uint32_t low = character & 0xFF;
  if (low < first_bucket_) return false;
  uint32_t bucket = low - first_bucket_;
  // The index holds one more entry than there are buckets: the last one ends
  // the last bucket.
  if (bucket >= highest_bucket_) return false;
  uint32_t begin = U16(bucket_index_ + 2 * bucket);
  uint32_t end = U16(bucket_index_ + 2 * (bucket + 1));
  uint8_t high = static_cast<uint8_t>(character >> 8);
  // U+4E2D is looked up in the bucket for its low byte 0x2D by its high byte 0x4E. The result
  // counts from the bucket's start, so begin is added back to reach the syllable.
  int found = FindKey(single_table_ + begin, end - begin, &high, 1);
  if (found < 0) return false;
  std::memcpy(syllable, block_ + single_syllables_ + 2 * (begin + found), 2);
  return true;
}

bool ChineseLexicon::LookupWord(const BsrWchar* text, int length, uint8_t* syllables) const {
  if (length < 2 || length > kChiMaxWordLength) return false;
  uint8_t key[2 * kChiMaxWordLength];
  for (int i = 0; i < length; ++i) {
    // Low byte first whatever the machine's byte order, because FindKey compares raw bytes and the
    // tables hold the units that way.
    key[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    key[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  size_t bytes = 2 * static_cast<size_t>(length);
  int found = FindKey(words_[length], word_count_[length], key, bytes);
  if (found >= 0) {
    std::memcpy(syllables, block_ + word_syllables_[length] + bytes * found, bytes);
    return true;
  }
  // Composite words are stored without syllables: being listed makes them one word, and each
  // character contributes its reading from the character table.
  if (FindKey(composites_[length], composite_count_[length], key, bytes) < 0) return false;
  for (int i = 0; i < length; ++i) {
    if (!LookupCharacter(text[i], syllables + 2 * i)) return false;
  }
  return true;
}

bool ChineseLexicon::SurnameCharacter(BsrWchar character, uint8_t syllable[2]) const {
  for (uint32_t i = 0; i < surname_count_; ++i) {
    if (U16(surname_chars_ + 2 * i) == character) {
      std::memcpy(syllable, block_ + surname_syllables_ + 2 * i, 2);
      return true;
    }
  }
  return false;
}

bool ChineseLexicon::TwoCharacterSurname(const BsrWchar* text) const {
  // Reads two units of text, so the caller must have at least that many; RunSentence tests n >= 2
  // first.
  for (uint32_t i = 0; i < two_surname_count_; ++i) {
    if (U16(two_surnames_ + 4 * i) == text[0] && U16(two_surnames_ + 4 * i + 2) == text[1]) return true;
  }
  return false;
}

// ---------------------------------------------------------------- ChiLexMP

bool ChiLexMP::Open(const uint8_t* block, size_t size) {
  block_ = block;
  size_ = size;
  if (block == nullptr || size < kToneTableHead) return false;
  if (std::memcmp(block, kToneTableText, 16) != 0) return false;
  for (int n = 1; n <= kChiMaxWordLength; ++n) {
    size_t at = 16 + 4 * (n - 1);
    uint32_t offset = U16(at) | (U16(at + 2) << 16);
    Section& s = sections_[n];
    if (!Fits(size, offset, 2)) return false;
    s.count = U16(offset);
    s.words = offset + 2;
    // A section is a count, the words, count + 1 starts and the readings, back to back. For n = 2,
    // count 3 and offset 100, the words begin at 102, the starts at 114 and the readings at 122.
    s.starts = s.words + 2 * n * s.count;
    if (!Fits(size, s.words, 2ull * n * s.count) || !Fits(size, s.starts, 2ull * (s.count + 1)))
      return false;
    s.prons = s.starts + 2 * (s.count + 1);
    uint32_t previous = 0;
    // Runs one past the last word, because the extra start closes that word's readings and gives
    // the total.
    for (uint32_t k = 0; k <= s.count; ++k) {
      uint32_t start = U16(s.starts + 2 * k);
      if (start < previous) return false;
      previous = start;
    }
    s.pron_count = previous;
    if (!Fits(size, s.prons, 2ull * n * s.pron_count)) return false;
  }
  return true;
}

int32_t ChiLexMP::Find(const BsrWchar* text, int length) const {
  if (block_ == nullptr) return kChiErrNoReader;
  if (length < 1 || length > kChiMaxWordLength) return kChiErrBadLength;
  const Section& s = sections_[length];
  if (s.count == 0) return kChiErrNoSection;
  int low = 0, high = static_cast<int>(s.count) - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int c = 0;
    for (int i = 0; i < length && c == 0; ++i) {
      uint32_t unit = U16(s.words + 2 * (length * mid + i));
      // Units are compared as numbers here, unlike the byte order FindKey uses, so this table and
      // the lexicon's word tables are sorted differently.
      c = unit < text[i] ? -1 : (unit > text[i] ? 1 : 0);
    }
    if (c == 0) return mid;
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return kChiErrNotInSection;
}

int32_t ChiLexMP::ReadingCount(const BsrWchar* text, int length) const {
  int32_t k = Find(text, length);
  // An error from Find counts as no further readings, so the segmenter can ask about words the
  // tone table does not hold.
  if (k < 0) return 0;
  const Section& s = sections_[length];
  return static_cast<int32_t>(U16(s.starts + 2 * (k + 1)) - U16(s.starts + 2 * k));
}

int32_t ChiLexMP::Reading(const BsrWchar* text, int length, int index, uint8_t* syllables) const {
  int32_t k = Find(text, length);
  if (k < 0) return k;
  const Section& s = sections_[length];
  uint32_t begin = U16(s.starts + 2 * k), end = U16(s.starts + 2 * (k + 1));
  if (begin == end) return kChiErrNoPronunciations;
  if (index < 0 || static_cast<uint32_t>(index) >= end - begin) return kChiErrPronIndex;
  std::memcpy(syllables, block_ + s.prons + 2 * length * (begin + index), 2 * length);
  return 0;
}

// ---------------------------------------------------------------- ChiPronLex

namespace {

// Works only while head sits at the very start of ChiPronLex, as ChiPronLexCreate hands out the
// address of head.
ChiPronLex* Self(LexObject* lexicon) { return reinterpret_cast<ChiPronLex*>(lexicon); }

bool IsLegal(const ChiPronLex* lex, BsrWchar c) {
  uint8_t syllable[2];
  return lex->single.LookupCharacter(c, syllable);
}

// Candidate word of `length` characters at `text`: its syllables, or false.
bool Candidate(const ChiPronLex* lex, const BsrWchar* text, int length, uint8_t* syllables) {
  if (length == 1) return lex->single.LookupCharacter(text[0], syllables);
  return lex->single.LookupWord(text, length, syllables);
}

// Appends one word to every alternative and, unless `fixed`, adds its tone
// table readings as new alternatives (up to the limit).
void AddWord(ChiPronLex* lex, const BsrWchar* text, int length, const uint8_t* syllables, bool fixed) {
  auto& alts = lex->alternatives;
  size_t bytes = 2 * static_cast<size_t>(length);
  if (alts.empty()) alts.emplace_back();
  // Taken before variants are added, so that new ones are not multiplied again: 2 alternatives and
  // a word with 2 further readings give 2 + 2 * 2 = 6.
  size_t before = alts.size();
  for (auto& alt : alts) alt.insert(alt.end(), syllables, syllables + bytes);
  lex->word_syllables.push_back(static_cast<uint8_t>(length));
  if (fixed) return;
  int32_t readings = lex->tones.ReadingCount(text, length);
  uint8_t reading[2 * kChiMaxWordLength];
  for (int32_t r = 0; r < readings; ++r) {
    if (lex->tones.Reading(text, length, r, reading) != 0) continue;
    for (size_t a = 0; a < before; ++a) {
      if (alts.size() >= static_cast<size_t>(kMaxPronunciations)) return;
      // Copied out first, as push_back may move the vector's storage. The default reading is
      // already appended, so its bytes at the end are overwritten. Alternative 0 is left alone and
      // keeps the default readings throughout.
      std::vector<uint8_t> copy = alts[a];
      std::memcpy(copy.data() + copy.size() - bytes, reading, bytes);
      alts.push_back(std::move(copy));
    }
  }
}

// Segments and pronounces `text`, caching by text and option.
int32_t RunSentence(ChiPronLex* lex, const BsrWchar* text, int32_t option) {
  int32_t n = bsr_wcslen(text);
  // On a hit the stored alternatives are used as they stand, including tones that
  // ChiPronLexThirdTone has changed.
  if (lex->cache_valid && option == lex->cached_option &&
      static_cast<size_t>(n) == lex->cached.size() &&
      std::equal(text, text + n, lex->cached.begin())) {
    return lex->exposed_count;
  }
  // Cleared before the rebuild, so that if an allocation throws midway the partial state is not
  // taken for an answer later.
  lex->cache_valid = false;
  lex->alternatives.clear();
  lex->word_syllables.clear();
  lex->exposed_count = 0;
  lex->segmentation.assign(n, 0);
  int start = 0;
  bool first_fixed = false;
  uint8_t syllables[2 * kChiMaxWordLength];
  if (option != 0 && n >= 2) {
    if (lex->single.TwoCharacterSurname(text)) {
      // This does not force the surname to be a word: the search below still picks the first word,
      // which then gets no further readings.
      first_fixed = true;
    } else if (lex->single.SurnameCharacter(text[0], syllables)) {
      lex->segmentation[0] = 1;
      AddWord(lex, text, 1, syllables, true);
      start = 1;
    }
  }
  int m = n - start;
  const BsrWchar* rest = text + start;
  // Entry i holds the best cost of splitting the text from i to the end; entry m is the empty
  // rest, with 0 words and one way to read it.
  std::vector<int64_t> words(m + 1, kStartWords), readings(m + 1, kStartReadings), squares(m + 1, 0);
  std::vector<int> chosen(m + 1, 1);
  words[m] = 0;
  readings[m] = 1;
  // Right to left, so that the entries at i + j are final when they are read.
  for (int i = m - 1; i >= 0; --i) {
    // Longer candidates come first and a later one must be strictly better, so a full tie keeps
    // the longer word.
    for (int j = std::min(lex->longest_word, m - i); j >= 1; --j) {
      if (!Candidate(lex, rest + i, j, syllables)) continue;
      int64_t r = lex->tones.ReadingCount(rest + i, j);
      int64_t w = words[i + j] + 1;
      int64_t rd = std::min<int64_t>(kReadingsCap, (r + 1) * readings[i + j]);
      int64_t sq = static_cast<int64_t>(j) * j + squares[i + j];
      // Fewer words win, then fewer combined readings, then the smaller sum of squared lengths,
      // which favours even splits: for four characters 2 + 2 costs 8 and 3 + 1 costs 10.
      bool better = w < words[i] || (w == words[i] && rd < readings[i]) ||
                    (w == words[i] && rd == readings[i] && sq < squares[i]);
      if (better) {
        words[i] = w;
        readings[i] = rd;
        squares[i] = sq;
        chosen[i] = j;
      }
    }
  }
  bool any = !lex->alternatives.empty();
  for (int i = 0; i < m;) {
    int j = chosen[i];
    // A word's length is written at its first unit and its other units stay 0. A character without
    // a reading is marked 1 too but adds no syllable, so syllables and text units can differ in
    // number.
    lex->segmentation[start + i] = static_cast<uint8_t>(j);
    if (Candidate(lex, rest + i, j, syllables)) {
      AddWord(lex, rest + i, j, syllables, first_fixed && i == 0);
      any = true;
    }
    i += j;
  }
  if (!any) {
    lex->alternatives.clear();
    lex->word_syllables.clear();
  }
  lex->exposed_count = static_cast<int32_t>(lex->alternatives.size());
  lex->cached.assign(text, text + n);
  lex->cached_option = option;
  lex->cache_valid = true;
  return lex->exposed_count;
}

int32_t ChiDestroy(LexObject* lexicon) {
  delete Self(lexicon);
  return 0;
}

int32_t ChiIsLegalChar(LexObject* lexicon, BsrWchar character) {
  if (lexicon == nullptr) return -1;
  // Both answers are non-zero, so callers have to test the sign.
  return IsLegal(Self(lexicon), character) ? 1 : -1;
}

int32_t ChiNumPron(LexObject* lexicon, const BsrWchar* text, int32_t option) {
  if (lexicon == nullptr) return kErrNullLexicon;
  if (text == nullptr || text[0] == 0) return kErrEmptyText;
  return RunSentence(Self(lexicon), text, option);
}

int32_t ChiGetPron(LexObject* lexicon, const BsrWchar* text, int32_t index, uint8_t* phones,
                   uint8_t* tones, uint8_t* segmentation, int32_t option) {
  if (lexicon == nullptr) return kErrNullLexicon;
  if (text == nullptr || text[0] == 0) return kErrEmptyText;
  ChiPronLex* lex = Self(lexicon);
  // Passing one pointer for all three outputs asks a question instead: 0 means yes and -1 no,
  // nothing is written through it, and the stored alternatives stay as they are.
  if (phones != nullptr && phones == tones && phones == segmentation) {
    // Word test: is the whole text one lexicon word?
    int32_t n = bsr_wcslen(text);
    uint8_t syllables[2 * kChiMaxWordLength];
    return n <= kChiMaxWordLength && Candidate(lex, text, n, syllables) ? 0 : -1;
  }
  RunSentence(lex, text, option);
  if (index < 0 || index >= lex->exposed_count) return kErrFailed;
  const std::vector<uint8_t>& alt = lex->alternatives[index];
  // Three syllables fill 6 bytes in each array: initial and final phone in `phones`, 255 and the
  // tone in `tones`. The caller's arrays must hold that many.
  for (size_t s = 0; s + 1 < alt.size(); s += 2) {
    if (phones != nullptr) {
      phones[s] = alt[s] & 0x3F;
      phones[s + 1] = alt[s + 1] & 0x3F;
    }
    if (tones != nullptr) {
      tones[s] = 255;
      tones[s + 1] = static_cast<uint8_t>(Tone(&alt[s]));
    }
  }
  // One byte for each text unit, not for each syllable, so this buffer is sized by the length of
  // the text.
  if (segmentation != nullptr && !lex->segmentation.empty()) {
    std::memcpy(segmentation, lex->segmentation.data(), lex->segmentation.size());
  }
  return static_cast<int32_t>(alt.size());
}

int32_t ChiPronString(LexObject* lexicon, const BsrWchar* text, int32_t index, char* output,
                      int32_t option, int32_t flag) {
  if (lexicon == nullptr) return kErrNullLexicon;
  if (text == nullptr || text[0] == 0) return kErrEmptyText;
  ChiPronLex* lex = Self(lexicon);
  RunSentence(lex, text, option);
  if (index < 0 || index >= lex->exposed_count) return kErrFailed;
  const std::vector<uint8_t>& alt = lex->alternatives[index];
  std::string s;
  for (size_t k = 0; k + 1 < alt.size(); k += 2) {
    if (!s.empty()) s += ' ';
    s += kChiPhoneNames[alt[k] & 0x3F];
    s += ' ';
    s += kChiPhoneNames[alt[k + 1] & 0x3F];
    if (flag != 0 && index == 0) {
      int tone = Tone(&alt[k]);
      // A tone has four bits and can reach 15; values above 9 are written as '1', which keeps the
      // mark to one character.
      s += tone > 9 ? '1' : static_cast<char>('0' + tone);
    }
  }
  if (output != nullptr) {
    std::memcpy(output, s.data(), s.size());
    output[s.size()] = 0;
  }
  return static_cast<int32_t>(s.size());
}

int32_t ChiLanguage(int16_t* language, int16_t* accent) {
  if (language != nullptr) *language = kChineseLanguage;
  if (accent != nullptr) *accent = kChineseAccent;
  return 0;
}

int32_t ChiNormalise(LexObject* lexicon, const BsrWchar* text, BsrWchar* output, int32_t) {
  if (lexicon == nullptr) return kErrNullLexicon;
  if (text == nullptr) return 0;
  ChiPronLex* lex = Self(lexicon);
  int32_t written = 0;
  bool after_accepted = false;
  // A run of unaccepted characters after an accepted one becomes one blank, and a leading run
  // disappears: with A and B accepted and x not, "xAxxBx" gives "A B " and returns 4.
  for (const BsrWchar* p = text; *p != 0; ++p) {
    if (IsLegal(lex, *p)) {
      if (output != nullptr) output[written] = *p;
      ++written;
      after_accepted = true;
    } else if (after_accepted) {
      if (output != nullptr) output[written] = u' ';
      ++written;
      after_accepted = false;
    }
  }
  if (output != nullptr) output[written] = 0;
  return written;
}

}  // namespace

int32_t ChiPronLexThirdTone(LexObject* lexicon, int32_t flag) {
  if (lexicon == nullptr) return kErrNullLexicon;
  if (flag == 1) return 0;
  ChiPronLex* lex = Self(lexicon);
  for (std::vector<uint8_t>& alt : lex->alternatives) {
    size_t start = 0;
    for (uint8_t length : lex->word_syllables) {
      // Right to left within a word: tones 3 3 3 become 3 2 3, since the middle one has changed
      // before the first is looked at. Pairs that span two words are left alone.
      for (int k = length - 2; k >= 0; --k) {
        uint8_t* syllable = alt.data() + 2 * (start + k);
        if (start + k + 1 < alt.size() / 2 && Tone(syllable) == 3 && Tone(syllable + 2) == 3) SetTone(syllable, 2);
      }
      start += length;
    }
  }
  return 0;
}

LexObject* ChiPronLexCreate(const uint8_t* single, size_t single_size, const uint8_t* tones,
                            size_t tones_size) {
  ChiPronLex* lex = new (std::nothrow) ChiPronLex();
  if (lex == nullptr) return nullptr;
  if (!lex->single.Open(single, single_size) || !lex->tones.Open(tones, tones_size)) {
    delete lex;
    return nullptr;
  }
  // The entries are positional and must keep the order of the function table's members.
  lex->head.functions = {ChiDestroy,    ChiIsLegalChar, ChiNumPron,   ChiGetPron,
                         ChiPronString, ChiLanguage,    ChiNormalise, nullptr};
  return &lex->head;
}

}  // namespace lexbank
}  // namespace speech
