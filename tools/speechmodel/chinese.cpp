/*
 * Builds a Mandarin training corpus: words are made from the syllable inventory, turned into
 * espeak-ng phoneme strings and spoken once per voice. The recordings go end to end into one
 * Speech buffer, with the sample position where each utterance begins and its labels kept beside
 * it. Those labels, the phones, phoneme times and speech limits, are set while the synthesiser's
 * events are at hand. FinishCorpus then takes over the whole buffer, so speaking has to come
 * first.
 */
#include "tools/speechmodel/chinese.h"

#include <algorithm>
#include <random>
#include <utility>

#include "tools/speechmodel/tts_voice.h"

namespace speechmodel {

std::string ChineseWordName(const ChineseWord& word) {
  std::string name;
  for (const ChineseSyllable& s : word) {
    if (!name.empty()) name += '-';
    name += speech::lexbank::SyllablePinyin({s.initial, s.final_phone}) + std::to_string(s.tone);
  }
  return name;
}

std::vector<int> ChineseWordPhones(const ChineseWord& word) {
  std::vector<int> phones;
  for (const ChineseSyllable& s : word) {
    phones.push_back(s.initial);
    phones.push_back(s.final_phone);
  }
  return phones;
}

// Checks and collects the toned spellings of all words first, so espeak-ng is asked for each
// distinct one once, then builds each word's text from the results. The output vector is cleared
// only after both steps succeed, so a failure leaves its old content.
bool ChinesePhonemeTexts(const std::vector<ChineseWord>& words, std::vector<std::string>* texts,
                         std::string* error) {
  std::vector<std::string> spelled;
  for (const ChineseWord& word : words) {
    for (const ChineseSyllable& s : word) {
      const std::string pinyin = speech::lexbank::SyllablePinyin({s.initial, s.final_phone});
      if (pinyin.empty() || s.tone < 1 || s.tone > 5) {
        *error = "a syllable outside the inventory";
        return false;
      }
      spelled.push_back(pinyin + std::to_string(s.tone));
    }
  }
  std::sort(spelled.begin(), spelled.end());
  spelled.erase(std::unique(spelled.begin(), spelled.end()), spelled.end());
  std::vector<std::string> phonemes;
  if (!PinyinPhonemesOf(spelled, &phonemes, error)) return false;
  texts->clear();
  for (const ChineseWord& word : words) {
    std::string text;
    for (const ChineseSyllable& s : word) {
      const std::string key = speech::lexbank::SyllablePinyin({s.initial, s.final_phone}) + std::to_string(s.tone);
      // The spellings are sorted and phonemes runs parallel to them, so the position found here
      // indexes both. The key is always present because the first loop collected it from the same
      // words.
      const size_t at = static_cast<size_t>(std::lower_bound(spelled.begin(), spelled.end(), key) - spelled.begin());
      text += (text.empty() ? "" : " ") + phonemes[at];
    }
    texts->push_back("[[" + text + "]]");
  }
  return true;
}

std::vector<ChineseWord> ChineseTrainingWords(uint32_t seed) {
  std::vector<ChineseSyllable> syllables;
  std::mt19937 random(seed);
  for (const speech::lexbank::ChiSyllable& s : speech::lexbank::ChiSyllableInventory()) {
    // Draws tones 1 to 4 only; the neutral tone 5 never occurs in training words. Tones and the
    // shuffle share one generator, so changing the order of the draws changes the corpus of a
    // given seed.
    syllables.push_back({s.initial, s.final_phone, static_cast<int>(random() % 4) + 1});
  }
  std::shuffle(syllables.begin(), syllables.end(), random);
  std::vector<ChineseWord> words;
  for (size_t i = 0; i < syllables.size(); i += 2) {
    // The upper bound is cut at the list's end: five syllables give words of two, two and one.
    words.emplace_back(syllables.begin() + static_cast<std::ptrdiff_t>(i),
                       syllables.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, syllables.size())));
  }
  return words;
}

std::vector<Voice> ChineseTrainingVoices() {
  return {{"cmn", 165, 50}, {"cmn+m3", 190, 40}, {"cmn+f2", 150, 60}, {"cmn+f4", 175, 70}};
}

bool MakeChineseCorpus(const std::vector<ChineseWord>& words, const std::vector<Voice>& voices, int rate,
                       double padding_seconds, const std::vector<double>& snr_db, uint32_t seed,
                       const std::string& work_dir, std::vector<Utterance>* out, std::string* error) {
  Speech speech;
  return SpeakChineseCorpus(words, voices, padding_seconds, &speech, error) &&
         FinishCorpus(std::move(speech), rate, snr_db, seed, work_dir, out, error);
}

bool SpeakChineseCorpus(const std::vector<ChineseWord>& words, const std::vector<Voice>& voices,
                        double padding_seconds, Speech* out, std::string* error) {
  if (!InitEspeak(error)) return false;
  std::vector<std::string> texts;
  if (!ChinesePhonemeTexts(words, &texts, error)) return false;
  const int64_t pad = static_cast<int64_t>(padding_seconds * kSynthesisRate);
  std::vector<int16_t>& all = out->samples;
  std::vector<Utterance>& made = out->made;
  std::vector<int64_t>& starts = out->starts;
  for (const Voice& voice : voices) {
    for (size_t i = 0; i < words.size(); ++i) {
      std::vector<int16_t> pcm;
      std::vector<PhoneEvent> events;
      if (!SpeakText(voice, texts[i], &pcm, &events, error)) return false;
      // The word runs from its first phoneme to the end of its last one (a
      // pause event or the end of the samples).
      int64_t begin = -1, end = static_cast<int64_t>(pcm.size());
      Utterance u;
      for (size_t k = 0; k < events.size(); ++k) {
        const PhoneEvent& e = events[k];
        if (e.name.empty() || e.name[0] == '_') continue;
        if (begin < 0) begin = e.start;
        // Worked out again for each phoneme, so the last one decides and a pause inside the word
        // does not end it. With phonemes at 0 and 800 and pauses at 500 and 1500, end is first
        // 500, then 1500.
        end = static_cast<int64_t>(pcm.size());
        for (size_t n = k + 1; n < events.size(); ++n) {
          if (!events[n].name.empty() && events[n].name[0] == '_') {
            end = events[n].start;
            break;
          }
        }
        // Event times count from the start of the synthesised samples; adding the leading padding
        // makes them count from the utterance start, as speech_start does.
        u.phonemes.push_back({e.name, e.start + pad});
      }
      if (begin < 0 || begin >= end) {
        *error = "espeak-ng spoke nothing for " + ChineseWordName(words[i]);
        return false;
      }
      u.word = ChineseWordName(words[i]);
      u.voice = voice.name + "/" + std::to_string(voice.speed) + "/" + std::to_string(voice.pitch);
      u.rate = kSynthesisRate;
      u.phones = ChineseWordPhones(words[i]);
      u.speech_start = pad + begin;
      u.speech_end = pad + std::min<int64_t>(end, static_cast<int64_t>(pcm.size()));
      // Must be taken before the padding is appended, since it marks where this utterance begins
      // in the shared buffer.
      starts.push_back(static_cast<int64_t>(all.size()));
      all.insert(all.end(), pad, 0);
      // Three quarters of espeak-ng's level: its peaks would clip in sox.
      for (int16_t s : pcm) all.push_back(static_cast<int16_t>(s * 3 / 4));
      all.insert(all.end(), pad, 0);
      made.push_back(u);
    }
  }
  return true;
}

}  // namespace speechmodel
