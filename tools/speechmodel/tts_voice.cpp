#include "tools/speechmodel/tts_voice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "speech/lexbank/chi_phones.h"
#include "speech/saytone/saytone_tables.h"
#include "tools/speechmodel/corpus.h"

namespace speechmodel {

namespace {

struct Frame {
  int lag = 0;
  double score = 0;
  double rms = 0;
};

// Normalised autocorrelation of the frame at `start`: the shortest lag whose
// score is close to the best one (so a doubled period is not taken).
Frame AnalyseFrame(const std::vector<int16_t>& x, int start, int window, int min_lag, int max_lag) {
  Frame f;
  double e0 = 0;
  for (int i = start; i < start + window; ++i) e0 += static_cast<double>(x[i]) * x[i];
  f.rms = std::sqrt(e0 / window);
  if (e0 <= 0) return f;
  std::vector<double> scores(max_lag + 1, 0.0);
  double best = 0;
  for (int lag = min_lag; lag <= max_lag; ++lag) {
    double cross = 0, e1 = 0;
    for (int i = start; i < start + window; ++i) {
      cross += static_cast<double>(x[i]) * x[i + lag];
      e1 += static_cast<double>(x[i + lag]) * x[i + lag];
    }
    scores[lag] = e1 > 0 ? cross / std::sqrt(e0 * e1) : 0;
    best = std::max(best, scores[lag]);
  }
  for (int lag = min_lag + 1; lag < max_lag; ++lag) {
    if (scores[lag] >= 0.9 * best && scores[lag] >= scores[lag - 1] && scores[lag] >= scores[lag + 1]) {
      f.lag = lag;
      f.score = scores[lag];
      return f;
    }
  }
  return f;
}

}  // namespace

bool FindPitchMarks(const std::vector<int16_t>& x, int rate, PitchMarks* marks) {
  *marks = PitchMarks();
  const int min_lag = rate / 400;
  const int max_lag = std::min(255, rate / 60);
  const int window = rate * 16 / 1000;
  const int hop = rate / 200;
  const int n = static_cast<int>(x.size());
  std::vector<Frame> frames;
  for (int start = 0; start + window + max_lag <= n; start += hop) {
    frames.push_back(AnalyseFrame(x, start, window, min_lag, max_lag));
  }
  double loudest = 0;
  for (const Frame& f : frames) loudest = std::max(loudest, f.rms);
  auto voiced = [&](size_t i) { return frames[i].lag > 0 && frames[i].score > 0.6 && frames[i].rms > 0.08 * loudest; };
  // The longest voiced run; a single unvoiced frame inside it is bridged.
  size_t best_first = 0, best_end = 0;
  for (size_t i = 0; i < frames.size();) {
    if (!voiced(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < frames.size() && (voiced(j) || (j + 1 < frames.size() && voiced(j + 1)))) ++j;
    if (j - i > best_end - best_first) {
      best_first = i;
      best_end = j;
    }
    i = j;
  }
  if (best_end - best_first < 2) return false;
  // A median over five frames of the run steadies the lag where voicing
  // starts or stops (friction and creak mislead single frames).
  std::vector<int> lags;
  for (size_t i = best_first; i < best_end; ++i) lags.push_back(frames[i].lag);
  for (size_t i = best_first; i < best_end; ++i) {
    std::vector<int> around;
    for (size_t k = i > best_first + 2 ? i - 2 : best_first; k <= i + 2 && k < best_end; ++k) {
      if (lags[k - best_first] > 0) around.push_back(lags[k - best_first]);
    }
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    if (!around.empty()) frames[i].lag = around[around.size() / 2];
  }
  const int begin = static_cast<int>(best_first) * hop;
  const int end = static_cast<int>(best_end - 1) * hop + window;
  auto period_at = [&](int sample) {
    int f = (sample - window / 2) / hop;
    f = std::clamp(f, static_cast<int>(best_first), static_cast<int>(best_end) - 1);
    if (frames[f].lag == 0) f = f > static_cast<int>(best_first) ? f - 1 : f + 1;
    return frames[f].lag;
  };
  // Marks sit on the peaks of the polarity with the larger excursions.
  int high = 0, low = 0;
  for (int i = begin; i < end; ++i) {
    high = std::max<int>(high, x[i]);
    low = std::min<int>(low, x[i]);
  }
  const int sign = high >= -low ? 1 : -1;
  auto peak = [&](int from, int to) {
    int at = from;
    for (int i = from; i < to; ++i) {
      if (sign * x[i] > sign * x[at]) at = i;
    }
    return at;
  };
  int mark = peak(begin, std::min(end, begin + period_at(begin)));
  marks->first = mark;
  // Each next mark is where the period after the last one repeats best
  // (0.8 to 1.2 periods on), so every mark sits at the same phase.
  while (marks->periods.size() < 254) {
    const int period = period_at(mark);
    const int lo = mark + period * 4 / 5;
    const int hi = mark + period * 6 / 5;
    if (hi >= end || hi + period > n) break;
    int next = -1;
    double best = -1e300;
    for (int d = lo; d <= hi; ++d) {
      double c = 0;
      for (int k = 0; k < period; ++k) c += static_cast<double>(x[mark + k]) * x[d + k];
      if (c > best) {
        best = c;
        next = d;
      }
    }
    if (next - mark > 255) break;
    marks->periods.push_back(static_cast<uint8_t>(next - mark));
    mark = next;
  }
  return marks->periods.size() >= 2;
}

bool PinyinPhonemesOf(const std::vector<std::string>& pinyin, std::vector<std::string>* out, std::string* error) {
  if (!InitEspeak(error)) return false;
  // Once per list: espeak-ng leaks a voice each time one is chosen again.
  if (!ChooseVoice("cmn-latn-pinyin", false)) {
    *error = "espeak-ng has no pinyin voice";
    return false;
  }
  out->clear();
  for (const std::string& spelled : pinyin) {
    const void* text = spelled.c_str();
    std::string raw;
    while (text != nullptr) {
      const char* part = espeak_TextToPhonemes(&text, espeakCHARS_UTF8, 0);
      if (part) raw += part;
    }
    std::string phonemes;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '_' || raw[i] == '|' || std::isspace(static_cast<unsigned char>(raw[i]))) continue;
      phonemes += raw[i];
    }
    if (phonemes.empty()) {
      *error = "espeak-ng gave no phonemes for " + spelled;
      return false;
    }
    out->push_back(phonemes);
  }
  return true;
}

std::string PinyinPhonemes(const std::string& pinyin, std::string* error) {
  std::vector<std::string> out;
  return PinyinPhonemesOf({pinyin}, &out, error) ? out[0] : "";
}

bool MakeListeningVoice(const ListeningVoiceSpec& spec, const std::string& work_dir, testkit::TtsVoice* voice,
                        std::string* error, int* left_out) {
  if (!InitEspeak(error)) return false;
  std::vector<int> syllables = spec.syllables;
  if (syllables.empty()) {
    for (int j = 1; j <= saytone::kSyllableCount; ++j) syllables.push_back(j);
  }
  struct Job {
    uint16_t key;
    int tone;
  };
  std::vector<Job> jobs;
  std::vector<Utterance> made;
  std::vector<int16_t> all;
  std::vector<int64_t> starts;
  const Voice cmn{"cmn", 175, 50};
  // Every spelling's phonemes first (the pinyin voice), then every syllable
  // spoken in the Mandarin voice chosen once: not two voices (each reading
  // the Mandarin dictionary) chosen for every syllable. A syllable given as
  // phonemes is spoken the same either way, so the voice's units are too.
  std::vector<std::string> spellings;
  std::vector<Job> planned;
  for (int j : syllables) {
    const uint16_t key = testkit::TtsSyllableKey(j);
    const std::string pinyin = speech::lexbank::SyllablePinyin({key & 0xFF, key >> 8});
    if (pinyin.empty()) {
      *error = "syllable " + std::to_string(j) + " has no spelling";
      return false;
    }
    for (int tone : spec.tones) {
      spellings.push_back(pinyin + std::to_string(tone));
      planned.push_back({key, tone});
    }
  }
  std::vector<std::string> spelled_phonemes;
  if (!PinyinPhonemesOf(spellings, &spelled_phonemes, error)) return false;
  for (size_t i = 0; i < spellings.size(); ++i) {
    const std::string& spelled = spellings[i];
    const std::string& phonemes = spelled_phonemes[i];
    std::vector<int16_t> pcm;
    std::vector<PhoneEvent> events;
    if (!SpeakText(cmn, "[[" + phonemes + "]]", &pcm, &events, error, true)) return false;
    // The syllable runs from its first phoneme to the pause after it.
    int64_t begin = -1, end = static_cast<int64_t>(pcm.size());
    for (const PhoneEvent& e : events) {
      if (e.name[0] != '_' && begin < 0) begin = e.start;
      if (e.name[0] == '_' && begin >= 0) {
        end = e.start;
        break;
      }
    }
    if (begin < 0 || begin >= end) {
      *error = "espeak-ng spoke nothing for " + spelled;
      return false;
    }
    Utterance u;
    u.word = spelled;
    u.voice = phonemes;
    u.speech_start = begin;
    u.speech_end = std::min<int64_t>(end, static_cast<int64_t>(pcm.size()));
    starts.push_back(static_cast<int64_t>(all.size()));
    // Three quarters of espeak-ng's level: its peaks would clip in sox.
    for (int16_t s : pcm) all.push_back(static_cast<int16_t>(s * 3 / 4));
    made.push_back(u);
    jobs.push_back(planned[i]);
  }
  std::vector<Utterance> resampled;
  if (!FinishCorpus(std::move(made), std::move(all), std::move(starts), spec.rate, {100.0}, 1, work_dir, &resampled,
                    error)) {
    return false;
  }
  *voice = testkit::TtsVoice();
  voice->coding = spec.coding;
  voice->rate = spec.rate;
  int missing = 0;
  for (size_t i = 0; i < resampled.size(); ++i) {
    const Utterance& u = resampled[i];
    const int64_t end = std::min<int64_t>(u.speech_end, static_cast<int64_t>(u.samples.size()));
    testkit::TtsUnit unit;
    unit.key = jobs[i].key;
    unit.tone = jobs[i].tone;
    unit.samples.assign(u.samples.begin() + u.speech_start, u.samples.begin() + end);
    PitchMarks marks;
    if (unit.samples.size() > static_cast<size_t>(2 * spec.rate) || !FindPitchMarks(unit.samples, spec.rate, &marks)) {
      ++missing;
      continue;
    }
    unit.unvoiced = marks.first;
    unit.periods = marks.periods;
    voice->units.push_back(std::move(unit));
  }
  if (left_out) *left_out = missing;
  return true;
}

}  // namespace speechmodel
