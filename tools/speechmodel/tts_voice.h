// The text-to-speech voice "for listening": one unit per syllable and tone of
// the Chinese syllable inventory, cut from espeak-ng's Mandarin ("cmn")
// speaking the syllable's phoneme string. The phoneme string is what
// espeak-ng's pinyin reader makes of the syllable's spelling (its Han text
// reader misreads many characters); the speech is resampled by sox, trimmed
// to the syllable and given pitch marks found in the signal: the unvoiced
// start ends at the first mark, and each following mark is where the
// waveform around the last one repeats, one period on. The units go through the test kit's voice writer.
//
// Toolkit code for tests and tools: heap only, one thread (espeak-ng keeps
// process-wide state).
#ifndef TOOLS_SPEECHMODEL_TTS_VOICE_H_
#define TOOLS_SPEECHMODEL_TTS_VOICE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/testkit/speech/tts_voice_writer.h"

namespace speechmodel {

// Pitch marks of a stretch of speech: the first mark and the periods from
// each mark to the next (at most 255 samples each, at most 254 of them).
struct PitchMarks {
  int first = -1;
  std::vector<uint8_t> periods;
};

// Finds the voiced run of `samples` (normalised autocorrelation over 16 ms
// frames every 5 ms, pitch 60 to 400 Hz, at most 255 samples a period),
// puts the first mark on its first peak of the stronger polarity and each
// next one where the waveform around the last mark repeats best. False when the
// samples hold fewer than two periods of voicing.
bool FindPitchMarks(const std::vector<int16_t>& samples, int rate, PitchMarks* marks);

// espeak-ng's phoneme mnemonics for pinyin with a tone digit ("shi4" ->
// "s.'i.51"), read by its pinyin voice. Empty (with `error`) on failure.
std::string PinyinPhonemes(const std::string& pinyin, std::string* error);
// The same for a list, read with one choice of espeak-ng's pinyin voice.
bool PinyinPhonemesOf(const std::vector<std::string>& pinyin, std::vector<std::string>* out, std::string* error);

struct ListeningVoiceSpec {
  int rate = 16000;
  int coding = 7;                      // 1 PCM, 6 Speex, 7 G.721
  std::vector<int> tones = {1, 2, 3, 4};
  std::vector<int> syllables;          // syllable numbers 1..417; empty: all
};

// Speaks, cuts and marks every unit of `spec`; `work_dir` holds sox's
// temporary files. A unit without two pitch periods is left out (its count
// goes to `left_out` when given). False (with `error`) when espeak-ng or sox
// fail.
bool MakeListeningVoice(const ListeningVoiceSpec& spec, const std::string& work_dir, testkit::TtsVoice* voice,
                        std::string* error, int* left_out = nullptr);

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_TTS_VOICE_H_
