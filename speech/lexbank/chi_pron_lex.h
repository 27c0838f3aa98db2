// The Chinese lexicon: ChineseLexicon reads the single-pronunciation block
// (characters, words, composite words and surnames with their syllables),
// ChiLexMP reads the multi-pronunciation tone table, and ChiPronLex is the
// lexicon object the manager calls through its LexFunctions head. Both blocks
// are read in place (the caller keeps them alive) and checked when opened:
// counts and offsets must lie inside the block, so a bad block is refused
// rather than read past.
//
// A syllable is two bytes: the initial in the low 6 bits of byte 0, the final
// in the low 6 bits of byte 1, the tone (byte 0 >> 6) | ((byte 1 >> 6) << 2).
//
// One thread at a time per lexicon object (it caches the last sentence).
#ifndef SPEECH_LEXBANK_CHI_PRON_LEX_H_
#define SPEECH_LEXBANK_CHI_PRON_LEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "speech/lexbank/lex_handle.h"

namespace speech {
namespace lexbank {

constexpr int kChiMaxWordLength = 4;

// Reader codes of the tone table.
constexpr int32_t kChiErrNoReader = -1000;
constexpr int32_t kChiErrNoMemory = -1001;
constexpr int32_t kChiErrNotInSection = -1002;
constexpr int32_t kChiErrBadLength = -1003;
constexpr int32_t kChiErrNoPronunciations = -1004;
constexpr int32_t kChiErrNoSection = -1005;
constexpr int32_t kChiErrPronIndex = -1006;

class ChineseLexicon {
 public:
  // False when the magic or any count or offset does not fit the block.
  bool Open(const uint8_t* block, size_t size);

  // The syllable (2 bytes) of one character; false when it is not held.
  bool LookupCharacter(BsrWchar character, uint8_t syllable[2]) const;
  // The syllables (2 bytes per character) of a 2- to 4-character word, from
  // the words or, failing that, the composite words; false when not held.
  bool LookupWord(const BsrWchar* text, int length, uint8_t* syllables) const;
  // A surname character's syllable; false when it is not one.
  bool SurnameCharacter(BsrWchar character, uint8_t syllable[2]) const;
  bool TwoCharacterSurname(const BsrWchar* text) const;

 private:
  uint32_t U16(size_t offset) const { return block_[offset] | (block_[offset + 1] << 8); }
  uint32_t U32(size_t offset) const {
    return U16(offset) | (static_cast<uint32_t>(U16(offset + 2)) << 16);
  }
  // Binary search of `key_bytes` among `count` sorted keys of that size.
  int FindKey(size_t table, uint32_t count, const uint8_t* key, size_t key_bytes) const;

  const uint8_t* block_ = nullptr;
  size_t size_ = 0;
  uint32_t single_count_ = 0;
  uint32_t word_count_[kChiMaxWordLength + 1] = {};
  uint32_t composite_count_[kChiMaxWordLength + 1] = {};
  uint32_t highest_bucket_ = 0;
  uint32_t bucket_index_ = 0;
  uint32_t first_bucket_ = 0;
  uint32_t surname_count_ = 0;
  uint32_t two_surname_count_ = 0;
  uint32_t surname_chars_ = 0, surname_syllables_ = 0, two_surnames_ = 0;
  uint32_t single_table_ = 0, single_syllables_ = 0;
  uint32_t words_[kChiMaxWordLength + 1] = {};
  uint32_t word_syllables_[kChiMaxWordLength + 1] = {};
  uint32_t composites_[kChiMaxWordLength + 1] = {};
};

class ChiLexMP {
 public:
  bool Open(const uint8_t* block, size_t size);
  // Number of readings of the word (0 when absent or on any reader error).
  int32_t ReadingCount(const BsrWchar* text, int length) const;
  // Reading `index` of the word into `syllables` (2 bytes per character);
  // 0 or a reader code.
  int32_t Reading(const BsrWchar* text, int length, int index, uint8_t* syllables) const;

 private:
  struct Section {
    uint32_t words = 0;   // offset of the first word
    uint32_t count = 0;
    uint32_t starts = 0;  // offset of the n + 1 pronunciation numbers
    uint32_t prons = 0;   // offset of the pronunciations
    uint32_t pron_count = 0;
  };
  uint32_t U16(size_t offset) const { return block_[offset] | (block_[offset + 1] << 8); }
  // Word index in its section or a reader code.
  int32_t Find(const BsrWchar* text, int length) const;

  const uint8_t* block_ = nullptr;
  size_t size_ = 0;
  Section sections_[kChiMaxWordLength + 1];
};

// The lexicon object. The head must stay first: the manager and the
// recogniser call through it.
struct ChiPronLex {
  LexObject head;
  ChineseLexicon single;
  ChiLexMP tones;
  std::vector<std::vector<uint8_t>> alternatives;  // syllable codes, at most 8
  std::vector<uint8_t> word_syllables;             // syllables of each word the alternatives hold
  int32_t exposed_count = 0;
  int32_t longest_word = kChiMaxWordLength;
  int32_t cached_option = 0;
  std::vector<uint8_t> segmentation;  // one byte per character
  std::vector<BsrWchar> cached;       // the cached sentence
  bool cache_valid = false;
};

// A lexicon over the two blocks (kept alive by the caller); null when either
// does not open. The built-in blocks are in chi_lex_data.cpp.
LexObject* ChiPronLexCreate(const uint8_t* single, size_t single_size, const uint8_t* tones,
                            size_t tones_size);
LexObject* ChiPronLexCreateBuiltIn();

// The third-tone rule over the last sentence's alternatives: unless `flag`
// is 1, within each word, from its last syllable to its first, a third tone
// directly before another third tone becomes a second tone. -7 without a
// lexicon, else 0.
int32_t ChiPronLexThirdTone(LexObject* lexicon, int32_t flag);

extern const uint8_t kChiLexSinglePron[];
extern const size_t kChiLexSinglePronSize;
extern const uint8_t kChiLexMultiPron[];
extern const size_t kChiLexMultiPronSize;

}  // namespace lexbank
}  // namespace speech

#endif  // SPEECH_LEXBANK_CHI_PRON_LEX_H_
