// The Chinese phone inventory: the 64 phone names of the initials and finals
// in their fixed numbering, and the pinyin syllable table that maps a toneless
// pinyin syllable onto an (initial, final) pair of that numbering. The table
// is the syllable inventory shared by the lexicon's data generator, the
// text-to-speech voice and the model toolkit.
//
// Constant data only; any thread.
#ifndef SPEECH_LEXBANK_CHI_PHONES_H_
#define SPEECH_LEXBANK_CHI_PHONES_H_

#include <cstdint>
#include <string>

namespace speech {
namespace lexbank {

constexpr int kChiPhoneCount = 64;
extern const char* const kChiPhoneNames[kChiPhoneCount];

// Index of a phone name, or -1.
int ChiPhoneIndex(const std::string& name);

struct ChiSyllable {
  int initial = -1;  // phone index ("#" for a syllable without initial)
  int final_phone = -1;
};

// Toneless pinyin in lower case ASCII with "v" or "ü" (UTF-8) for u-umlaut:
// "zhong", "lv", "nüe". False for anything outside the inventory (ê, hm, ng).
bool PinyinToSyllable(const std::string& pinyin, ChiSyllable* syllable);

}  // namespace lexbank
}  // namespace speech

#endif  // SPEECH_LEXBANK_CHI_PHONES_H_
