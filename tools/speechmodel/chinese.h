// The Chinese set's corpus: words made of syllables of the lexicon's
// inventory (speech/lexbank/chi_phones.h), spoken by espeak-ng's Mandarin
// voice. espeak-ng misreads much Han text, so it is given phoneme strings:
// what its pinyin reader makes of each syllable's toned spelling. A word's
// phones are the lexicon's own numbers, initial then final per syllable
// ("#" for a syllable without initial), so the recogniser's pronunciations
// from the real lexicon name the states trained here.
//
// Toolkit code for tests and tools: heap only, one thread (espeak-ng keeps
// process-wide state).
#ifndef TOOLS_SPEECHMODEL_CHINESE_H_
#define TOOLS_SPEECHMODEL_CHINESE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "speech/lexbank/chi_phones.h"
#include "tools/speechmodel/corpus.h"

namespace speechmodel {

// Lexicon phones of the Chinese set after silence (index 0, "SIL").
constexpr int kChinesePhoneCount = speech::lexbank::kChiPhoneCount - 1;

struct ChineseSyllable {
  int initial = -1;      // lexicon phone index
  int final_phone = -1;  // lexicon phone index
  int tone = 1;          // 1..5 (5 the neutral tone)
};
using ChineseWord = std::vector<ChineseSyllable>;

// "zhong1-guo2": each syllable's pinyin and tone digit, joined by "-".
std::string ChineseWordName(const ChineseWord& word);
// Initial and final of each syllable, lexicon numbers.
std::vector<int> ChineseWordPhones(const ChineseWord& word);
// What espeak-ng speaks for each word: each syllable's phoneme mnemonics
// (see PinyinPhonemes), a space between syllables, inside [[ ]]. False (with
// `error`) when a syllable is outside the inventory or espeak-ng fails.
bool ChinesePhonemeTexts(const std::vector<ChineseWord>& words, std::vector<std::string>* texts,
                         std::string* error);

// Every syllable of the inventory once, in a seeded order and with seeded
// tones, in words of two syllables (the last may have one).
std::vector<ChineseWord> ChineseTrainingWords(uint32_t seed);
// espeak-ng Mandarin voice variants at 150..190 words a minute.
std::vector<Voice> ChineseTrainingVoices();

// Speaks every word in every voice (as MakeCorpus does for English, silence
// padding and noise alike); the utterances' word is ChineseWordName.
// MakeChineseCorpus is SpeakChineseCorpus, then FinishCorpus.
bool MakeChineseCorpus(const std::vector<ChineseWord>& words, const std::vector<Voice>& voices, int rate,
                       double padding_seconds, const std::vector<double>& snr_db, uint32_t seed,
                       const std::string& work_dir, std::vector<Utterance>* out, std::string* error);
bool SpeakChineseCorpus(const std::vector<ChineseWord>& words, const std::vector<Voice>& voices,
                        double padding_seconds, Speech* out, std::string* error);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_CHINESE_H_
