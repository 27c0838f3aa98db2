// Word segmentation and pronunciation of Chinese text, through the host's
// pronunciation lexicon.
//
// The segmenter splits a run of CJK characters into words (the first word's
// length is returned) by the lexicon's words and a cascade of chunk filters.
// The pronouncer turns one Word item of a phrase into Syllable items (its
// daughters): the lexicon's readings, re-segmented inside against the pool of
// words with several readings, tone changes of 一, 不 and consecutive third
// tones, and the syllable inventory's numbers.
//
// A WordLexicon names the lexicon record and the Chinese lexicon's index; it
// is the instance's own, passed explicitly (never a process-wide handle). One
// thread per instance.
#ifndef SPEECH_SAYTONE_WORDS_H_
#define SPEECH_SAYTONE_WORDS_H_

#include <cstdint>

#include "speech/saytone/lexicon_access.h"
#include "speech/saytone/utterance.h"

namespace saytone {

struct WordLexicon {
  const TtsLexiconAccess* access;
  int32_t lexicon;  // index of the Chinese lexicon
};

constexpr int32_t kMaxSegmentRun = 15;
constexpr int32_t kMaxLexiconWord = 5;
constexpr int32_t kMaxPronouncedWord = 32;

// Whether text[0..n) (1 to 5 characters) is one lexicon word.
bool IsLexiconWord(const WordLexicon& lex, const BsrWchar* text, int32_t n);

// Length of the first word of a run of n CJK characters (at most 15 used).
int32_t SegmentFirstWord(const WordLexicon& lex, const BsrWchar* run, int32_t n);

// Syllables of a word: initial, final and tone (0..5) per syllable.
struct SyllablePron {
  uint8_t initial;
  uint8_t final;
  uint8_t tone;
};
constexpr int32_t kMaxWordSyllables = 64;

// The lexicon's reading of a word (option 1: surname mode), with the internal
// re-segmentation when resegment is set. Returns the syllable count (0 when
// the lexicon cannot pronounce it).
int32_t WordReading(const WordLexicon& lex, const BsrWchar* word, int32_t option, bool resegment,
                    SyllablePron* out);

// Number of a syllable (1..417) from the lexicon's initial and final, 0 when
// the inventory has none.
int32_t SyllableNumber(int32_t initial, int32_t final);

// Pronounces the Word item `word` (features "name" as a UTF-16 string and
// "break") into new items of `syllables`, as daughters of the word. The
// phrase's type 1 reads the phrase's first word in surname mode. Returns the
// number of syllables added.
int32_t PronounceWord(const WordLexicon& lex, Item* word, Relation* syllables, int32_t phrase_type);

// Appends a silence syllable to `syllables` (no word), with syl_break 1.
Item* AppendSilence(Relation* syllables);
// A silence syllable at the start or the end of `syllables`.
Item* AddSilence(Relation* syllables, bool at_start);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_WORDS_H_
