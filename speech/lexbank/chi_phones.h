// The Chinese phone inventory: the 64 phone names of the initials and finals
// in their fixed numbering, the syllable inventory (the 417 initial and final
// pairs), and the pinyin spellings of those pairs. The inventory is shared by
// the lexicon's data generator, the text-to-speech engine's table generator
// and its voice toolkit, so a reading the lexicon gives is a syllable the
// voice has.
//
// Constant data only; any thread.
#ifndef SPEECH_LEXBANK_CHI_PHONES_H_
#define SPEECH_LEXBANK_CHI_PHONES_H_

#include <cstdint>
#include <string>
#include <vector>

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

// Every syllable of the inventory, initial by initial.
const std::vector<ChiSyllable>& ChiSyllableInventory();
bool ChiSyllableKnown(int initial, int final_phone);

// Toneless pinyin in lower case ASCII with "v" or "ü" (UTF-8) for u-umlaut:
// "zhong", "lv", "nüe"; "ê" (UTF-8) for the open e. False for anything
// outside the inventory (hm, ng, "bong").
bool PinyinToSyllable(const std::string& pinyin, ChiSyllable* syllable);

// The toneless pinyin of a syllable of the inventory ("v" for u-umlaut after
// n and l), empty for a pair outside it.
std::string SyllablePinyin(const ChiSyllable& syllable);

}  // namespace lexbank
}  // namespace speech

#endif  // SPEECH_LEXBANK_CHI_PHONES_H_
