/*
 * Turns words into labelled 16-bit audio for training and testing a recogniser, and stores and
 * reloads it. SpeakCorpus has espeak-ng speak each word found in the lexicon into one long buffer
 * at kSynthesisRate, with positions counted from each utterance's own start; FinishCorpus
 * resamples that buffer through sox, cuts it apart, scales the positions and mixes in seeded
 * noise. Audio and phoneme events travel through a SynthesisSink, which a callback fills while
 * Speak waits. The espeak-ng setup, the chosen voice and the noise state live in function statics,
 * so the code must run on one thread. Tone utterances skip espeak-ng and sox, and the Write and
 * Read pairs share one index format.
 */
#include "tools/speechmodel/corpus.h"

#include <espeak-ng/speak_lib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

// POSIX leaves this declaration to the program; Resample hands it to sox, which so runs with the
// caller's environment.
extern char** environ;

namespace speechmodel {

// The order is the numbering: a name's number is its index plus one, so B at index 7 is phone 8.
// Lexicons and written corpora hold these numbers, so inserting or moving a name changes the
// meaning of files already on disk.
const std::vector<std::string>& PhoneNames() {
  static const std::vector<std::string> names = {
      "AA", "AE", "AH", "AO", "AW", "AX", "AY", "B",  "CH", "D",  "DH", "EH", "ER", "EY",
      "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M",  "N",  "NG", "OW", "OY", "P",
      "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
  return names;
}

// Compares an upper-case copy with each name in turn. The 0 for an unknown name is also
// kSilencePhone, so a caller has to test for it before using the result as a phone. The cast to
// unsigned char is needed because toupper is undefined for negative values.
int PhoneNumber(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const std::vector<std::string>& names = PhoneNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == upper) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string DefaultCmuDictionary() { return "/usr/share/festival/dicts/cmu/cmudict-0.4.out"; }

// Scans the dictionary line by line and adds to what `lexicon` already holds; a word present on
// entry keeps its phones. An empty `words` keeps the whole dictionary. Words that are not found
// are not reported: the result is true whenever the file opens, and SpeakCorpus later passes over
// the missing ones.
bool LoadCmuLexicon(const std::string& path, const std::vector<std::string>& words, Lexicon* lexicon) {
  std::ifstream in(path);
  if (!in) return false;
  std::map<std::string, bool> wanted;
  for (const std::string& w : words) wanted[w] = true;
  std::string line;
  while (std::getline(in, line)) {
    // ("word" pos (((p p) stress) ((p) stress)))
    if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
    const size_t close = line.find('"', 2);
    if (close == std::string::npos) continue;
    const std::string word = line.substr(2, close - 2);
    if (!wanted.empty() && wanted.count(word) == 0) continue;
    if (lexicon->count(word) != 0) continue;  // first pronunciation only
    const size_t body = line.find("(((", close);
    if (body == std::string::npos) continue;
    std::vector<int> phones;
    bool ok = true;
    std::string token;
    // Counts from the first of the three parentheses, so phones stand at depth 3 and stress marks
    // at depth 2. In (((k ae) 1)) the blank ends k and the parenthesis ends ae, both at depth 3,
    // giving 21 and 2; the 1 ends at depth 2 and is dropped. The token is tested before the depth
    // changes, or the last phone of each syllable would be lost.
    int depth = 0;
    for (size_t i = body; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '(' || c == ')' || c == ' ') {
        // Phone names stand inside the innermost parentheses (depth 3).
        if (!token.empty() && depth == 3) {
          const int p = PhoneNumber(token);
          // One unknown phone drops the entire entry, so the 0 pushed next never reaches the
          // lexicon as a silence inside a word.
          if (p == 0) ok = false;
          phones.push_back(p);
        }
        token.clear();
        if (c == '(') ++depth;
        if (c == ')') --depth;
      } else {
        token += c;
      }
    }
    // A rejected entry leaves nothing behind, so a later line for the same word can still supply
    // its pronunciation.
    if (ok && !phones.empty()) (*lexicon)[word] = phones;
  }
  return true;
}

namespace {

// What one text's synthesis delivers; Speak needs a fresh one for each text because the callback
// only appends. Event positions and `end` are samples at the synthesis rate from the start of the
// text, and an `end` of -1 means that no closing pause has been seen.
struct SynthesisSink {
  std::vector<int16_t> pcm;
  std::vector<PhoneEvent> phonemes;
  int64_t end = -1;
  bool keep_pauses = false;  // pauses too, as events named "_..."
};

// espeak-ng calls this repeatedly while one text is spoken, each time with the next piece of audio
// and its events, so both are appended. The sink is the user_data pointer that Speak gave to
// espeak_Synth. Returning 0 lets the synthesis go on.
int SynthesisCallback(short* wave, int count, espeak_EVENT* events) {
  SynthesisSink* sink = static_cast<SynthesisSink*>(events->user_data);
  if (wave != nullptr && count > 0) sink->pcm.insert(sink->pcm.end(), wave, wave + count);
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    if (e->type != espeakEVENT_PHONEME) continue;
    // The mnemonic fills up to 8 bytes and has no terminator when it uses them all; the ninth byte
    // keeps the string closed.
    char name[9] = {0};
    memcpy(name, e->id.string, 8);
    // In this mode `end` is never set here, so Speak falls back to the length of the audio.
    if (name[0] == '_' && sink->keep_pauses) {
      sink->phonemes.push_back({name, e->sample});
      continue;
    }
    // Pauses before the first phoneme do not set `end`, since the word has not begun. Only the
    // first later pause counts; phonemes that follow it are still recorded, but `end` stays where
    // it is.
    if (name[0] == '_') {
      // The first pause after the word ends it.
      if (sink->end < 0 && !sink->phonemes.empty()) sink->end = e->sample;
      continue;
    }
    sink->phonemes.push_back({name, e->sample});
  }
  return 0;
}

}  // namespace

// A nonzero `rate` marks espeak-ng as started, so later calls return at once. Any rate other than
// kSynthesisRate is refused because each position and Scale rely on that constant. A failed start
// sets `rate` back to 0, which lets the next call try again.
bool InitEspeak(std::string* error) {
  static int rate = 0;
  if (rate == 0) {
    rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
    if (rate != kSynthesisRate) {
      *error = "espeak-ng does not start (rate " + std::to_string(rate) + ")";
      rate = 0;
      return false;
    }
    espeak_SetSynthCallback(SynthesisCallback);
  }
  return true;
}

bool ChooseVoice(const std::string& name, bool keep_current) {
  static std::string chosen;
  if (keep_current && !chosen.empty() && chosen == name) return true;
  // Forgotten before the attempt: after a failed choice a later call with keep_current must really
  // set the voice and not trust the old name.
  chosen.clear();
  if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
  chosen = name;
  return true;
}

namespace {

// rand()'s state while espeak-ng speaks. espeak-ng draws noise (the breath
// of some voices) from the C library's rand(), whose state is the whole
// process's: any other draw moves it, and the speech after it changes.
// Such a draw is not always the program's own: espeak-ng opens an audio
// output even for synchronous speech, and the PulseAudio client it tries
// draws from rand() to name its runtime directory when it has to make one
// (in a home without one, or after the temporary directory was emptied); of
// processes starting at once, only the first makes it. So espeak-ng speaks
// with a state of its own, swapped in for each text and out again after.
// glibc's rand() is random(), and 128 bytes of state set up with seed 1 are
// the state a process starts with: the speech is the speech of a process
// where nothing else draws.
class SpeechNoise {
 public:
  // State() runs first and leaves the process's state current, so setstate returns that one for
  // `outer_`. As a local object in Speak this swaps back on every return path, errors included.
  SpeechNoise() : outer_(setstate(State())) {}
  ~SpeechNoise() { setstate(outer_); }
  SpeechNoise(const SpeechNoise&) = delete;
  SpeechNoise& operator=(const SpeechNoise&) = delete;

 private:
  static char* State() {
    // Static because the C library goes on writing through the pointer between texts; the 32
    // integers are the 128 bytes and give the alignment the state needs. Seeding happens once, so
    // each text continues the noise sequence where the last one stopped.
    static int32_t state[32];
    static bool seeded = false;
    if (!seeded) {
      // initstate makes the new state the current one; the process's goes back.
      setstate(initstate(1, reinterpret_cast<char*>(state), sizeof(state)));
      seeded = true;
    }
    return reinterpret_cast<char*>(state);
  }

  char* outer_;
};

// Speaks one text into an empty `sink` and returns when espeak-ng has finished. Speed and pitch
// are set for each text, so a voice kept through `keep_voice` still follows the values in `voice`.
// No phonemes counts as a failure, which lets SpeakCorpus take the first phoneme without a check.
bool Speak(const Voice& voice, const std::string& word, SynthesisSink* sink, std::string* error,
           unsigned int flags = espeakCHARS_AUTO, bool keep_voice = false) {
  SpeechNoise noise;
  if (!ChooseVoice(voice.name, keep_voice)) {
    *error = "espeak-ng has no voice " + voice.name;
    return false;
  }
  espeak_SetParameter(espeakRATE, voice.speed, 0);
  espeak_SetParameter(espeakPITCH, voice.pitch, 0);
  // The size includes the terminating zero. espeak_Synchronize has to return before `sink` is
  // read, since the callback may write to it until then.
  if (espeak_Synth(word.c_str(), word.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, sink) != EE_OK ||
      espeak_Synchronize() != EE_OK) {
    *error = "espeak-ng cannot speak " + word;
    return false;
  }
  if (sink->phonemes.empty()) {
    *error = "espeak-ng gave no phonemes for " + word;
    return false;
  }
  // No pause followed the word, so it lasts to the end of the audio.
  if (sink->end < 0) sink->end = static_cast<int64_t>(sink->pcm.size());
  return true;
}

// Runs sox to resample 16-bit mono raw audio; no shell between.
bool Resample(const std::string& in, const std::string& out, int from, int to, std::string* error) {
  const std::string from_rate = std::to_string(from);
  const std::string to_rate = std::to_string(to);
  // No dither: the same input gives the same corpus.
  std::vector<std::string> args = {"sox", "-D", "-t", "raw", "-r", from_rate, "-e", "signed", "-b", "16", "-c", "1",
                                   in,    "-t", "raw", "-r", to_rate,   "-e", "signed", "-b", "16", "-c", "1",
                                   out};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) != 0) {
    *error = "cannot run sox";
    return false;
  }
  int status = 0;
  // Waiting also reaps the child. A sox ended by a signal has no exit status, so WIFEXITED is
  // tested before WEXITSTATUS.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "sox failed";
    return false;
  }
  return true;
}

bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = samples.empty() || fwrite(samples.data(), 2, samples.size(), f) == samples.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail to reach the disk only at this point.
  return fclose(f) == 0 && ok;
}

// Appends the file's samples. The file is read at once into a vector of its
// size: corpora run to tens of megabytes, and a vector grown a few kilobytes
// at a time copies them over and over.
bool ReadRaw(const std::string& path, std::vector<int16_t>* samples) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat file;
  if (fstat(fileno(f), &file) == 0 && file.st_size >= 2) {
    const size_t at = samples->size();
    // Whole samples only: 10001 bytes give 5000 samples and the odd byte is ignored.
    const size_t count = static_cast<size_t>(file.st_size) / 2;
    samples->resize(at + count);
    // fread runs before the vector shrinks, and the second resize cuts off zeros left where the
    // file gave fewer samples than its size promised.
    samples->resize(at + fread(samples->data() + at, 2, count, f));
  }
  // Whatever lies beyond the size seen (a file still growing).
  int16_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 2, 4096, f)) > 0) samples->insert(samples->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

// Multiplies before dividing, in 64 bits, and rounds down: sample 11026 at 16000 Hz becomes 8000
// (8000.7). Larger positions never map to smaller ones, so the order of events survives.
int64_t Scale(int64_t sample, int rate) { return sample * rate / kSynthesisRate; }

}  // namespace

void AddBrownNoise(Utterance* u, double snr_db, uint32_t seed) {
  std::vector<double> scratch;
  AddBrownNoise(u, snr_db, seed, &scratch);
}

// Measures the mean power of the speech span only, so padding does not dilute it, then lays noise
// over the whole utterance, padding included. An empty or entirely silent span leaves the samples
// as they are, since no ratio can be formed. speech_start must not be negative.
void AddBrownNoise(Utterance* u, double snr_db, uint32_t seed, std::vector<double>* scratch) {
  if (snr_db >= 100) return;
  double power = 0;
  int64_t count = 0;
  for (int64_t i = u->speech_start; i < u->speech_end && i < static_cast<int64_t>(u->samples.size()); ++i) {
    power += static_cast<double>(u->samples[i]) * u->samples[i];
    ++count;
  }
  if (count == 0 || power == 0) return;
  power /= static_cast<double>(count);
  // The generator starts anew for each utterance, so its noise depends only on the seed and the
  // length. The standard fixes the output of mt19937 but not that of its distributions, which is
  // why the values are mapped to -1..1 by hand below.
  std::mt19937 random(seed);
  // Every value is written below before it is read.
  std::vector<double>& noise = *scratch;
  noise.resize(u->samples.size());
  double level = 0, noise_power = 0;
  for (double& v : noise) {
    // Leaky integration of white noise: a 1/f^2 spectrum above a few Hz.
    const double white = (static_cast<double>(random()) / 4294967295.0) * 2.0 - 1.0;
    level = 0.995 * level + white;
    v = level;
    noise_power += v * v;
  }
  // The power of this very noise is used, not an expected value, so the ratio holds for short
  // utterances too, apart from rounding and clipping.
  noise_power /= static_cast<double>(noise.size());
  // With speech power 1000000, noise power 25 and 20 dB the gain is sqrt(1000000 / 25 / 100) = 20,
  // which brings the noise power to 10000, a hundredth of the speech.
  const double gain = std::sqrt(power / noise_power / std::pow(10.0, snr_db / 10.0));
  for (size_t i = 0; i < noise.size(); ++i) {
    const double v = std::round(u->samples[i] + gain * noise[i]);
    // Clipped before the cast, because a value outside 16 bits would not convert to a meaningful
    // sample.
    u->samples[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
}

bool MakeCorpus(const CorpusSpec& spec, const Lexicon& lexicon, const std::string& work_dir,
                std::vector<Utterance>* out, std::string* error) {
  Speech speech;
  return SpeakCorpus(spec, lexicon, &speech, error) &&
         FinishCorpus(std::move(speech), spec.rate, spec.snr_db, spec.seed, work_dir, out, error);
}

// Runs through all words for one voice before the next voice. That order fixes each utterance's
// index, from which FinishCorpus derives its noise level and seed, so adding a word or voice in
// the middle changes the noise of those after it. Results are appended to `out`, and a failure
// leaves what was spoken so far.
bool SpeakCorpus(const CorpusSpec& spec, const Lexicon& lexicon, Speech* out, std::string* error) {
  if (!InitEspeak(error)) return false;
  // Samples of silence on each side: 0.6 seconds give 13230.
  const int64_t pad = static_cast<int64_t>(spec.padding_seconds * kSynthesisRate);
  std::vector<int16_t>& all = out->samples;
  std::vector<Utterance>& made = out->made;
  std::vector<int64_t>& starts = out->starts;
  for (const Voice& voice : spec.voices) {
    for (const std::string& word : spec.words) {
      auto entry = lexicon.find(word);
      if (entry == lexicon.end()) continue;
      SynthesisSink sink;
      if (!Speak(voice, word, &sink, error)) return false;
      Utterance u;
      u.word = word;
      u.voice = voice.name + "/" + std::to_string(voice.speed) + "/" + std::to_string(voice.pitch);
      u.rate = kSynthesisRate;
      u.phones = entry->second;
      // Positions at the synthesis rate for now, padding included.
      u.speech_start = pad + sink.phonemes.front().start;
      // Limited to the audio received, so the span cannot reach into the closing padding.
      u.speech_end = pad + std::min<int64_t>(sink.end, static_cast<int64_t>(sink.pcm.size()));
      for (PhoneEvent e : sink.phonemes) {
        e.start += pad;
        u.phonemes.push_back(e);
      }
      // The start lies before the leading padding, and the utterance's positions count from here:
      // a first phoneme at sample 100 of the speech stands at 13330 with 13230 samples of padding.
      starts.push_back(static_cast<int64_t>(all.size()));
      all.insert(all.end(), pad, 0);
      all.insert(all.end(), sink.pcm.begin(), sink.pcm.end());
      all.insert(all.end(), pad, 0);
      made.push_back(u);
    }
  }
  return true;
}

// Uses the path of SpeakCorpus without lexicon or padding, and event positions count from the
// first sample of `pcm`. Both outputs are replaced only on success.
bool SpeakText(const Voice& voice, const std::string& text, std::vector<int16_t>* pcm,
               std::vector<PhoneEvent>* events, std::string* error, bool keep_voice) {
  if (!InitEspeak(error)) return false;
  SynthesisSink sink;
  sink.keep_pauses = true;
  if (!Speak(voice, text, &sink, error, espeakCHARS_AUTO | espeakPHONEMES, keep_voice)) return false;
  *pcm = std::move(sink.pcm);
  *events = std::move(sink.phonemes);
  return true;
}

bool FinishCorpus(Speech speech, int rate, const std::vector<double>& snr_db, uint32_t seed,
                  const std::string& work_dir, std::vector<Utterance>* out, std::string* error) {
  return FinishCorpus(std::move(speech.made), std::move(speech.samples), std::move(speech.starts), rate, snr_db, seed,
                      work_dir, out, error);
}

bool FinishCorpus(std::vector<Utterance> made, std::vector<int16_t> all, std::vector<int64_t> starts, int rate,
                  const std::vector<double>& snr_db, uint32_t seed, const std::string& work_dir,
                  std::vector<Utterance>* out, std::string* error) {
  // A closing entry, so that starts[i + 1] is also valid for the last utterance. It relies on
  // `starts` having exactly one entry per utterance on arrival.
  starts.push_back(static_cast<int64_t>(all.size()));
  // The file names differ only by rate and seed, so runs that share a work_dir at the same time
  // must differ in one of them.
  const std::string tag = std::to_string(rate) + "_" + std::to_string(seed);
  const std::string in = work_dir + "/synthesis_" + tag + ".raw";
  const std::string resampled = work_dir + "/resampled_" + tag + ".raw";
  std::vector<int16_t> converted;
  // Resample sets its own message, and an empty `error` afterwards means that writing or reading
  // the files failed. This distinction needs `error` to be empty on entry.
  if (!WriteRaw(in, all) || !Resample(in, resampled, kSynthesisRate, rate, error) ||
      !ReadRaw(resampled, &converted)) {
    if (error->empty()) *error = "cannot write or read the corpus audio in " + work_dir;
    return false;
  }
  remove(in.c_str());
  remove(resampled.c_str());
  // Assigning a new vector releases the synthesis audio, which clear() would keep allocated while
  // the utterances are copied out.
  all = std::vector<int16_t>();
  std::vector<double> noise;
  for (size_t i = 0; i < made.size(); ++i) {
    Utterance& u = made[i];
    const int64_t begin = Scale(starts[i], rate);
    // The last end is limited because sox may return slightly fewer samples than the scaled
    // length.
    const int64_t end = std::min<int64_t>(Scale(starts[i + 1], rate), static_cast<int64_t>(converted.size()));
    if (begin >= end) {
      *error = "sox returned too little audio";
      return false;
    }
    u.rate = rate;
    // memcpy: the copy of a vector of samples is a memmove, which the
    // sanitizer's run-time (linked into the trainer of a sanitizer build)
    // does a byte at a time.
    u.samples.resize(static_cast<size_t>(end - begin));
    memcpy(u.samples.data(), converted.data() + begin, u.samples.size() * sizeof(int16_t));
    // Positions are rounded on their own, apart from the utterance's start, so one may fall a
    // sample earlier than in the resampled whole.
    u.speech_start = Scale(u.speech_start, rate);
    u.speech_end = Scale(u.speech_end, rate);
    for (PhoneEvent& e : u.phonemes) e.start = Scale(e.start, rate);
    for (int64_t& s : u.phone_starts) s = Scale(s, rate);
    // With three levels utterance 4 takes the second one (4 % 3 = 1). An empty list gives 100,
    // which AddBrownNoise treats as no noise.
    const double snr = snr_db.empty() ? 100.0 : snr_db[i % snr_db.size()];
    // Unsigned arithmetic wraps without harm. Seed 1 gives 7919, 7920 and so on, seed 2 starts at
    // 15838, so corpora with neighbouring seeds share no noise until they exceed 7919 utterances.
    AddBrownNoise(&u, snr, seed * 7919u + static_cast<uint32_t>(i), &noise);
    out->push_back(std::move(u));
  }
  return true;
}

// Phone 1 lies at 330 Hz and phone 40 at 3450 Hz, below the 4000 Hz limit of 8 kHz audio, so a
// phone has the same tone at both rates.
double ToneFrequency(int phone, int rate) {
  // Bands 80 Hz apart from 250 Hz up, inside the lower rate's band.
  (void)rate;
  return 250.0 + 80.0 * phone;
}

// Needs a duration for each phone and an amplitude within 16 bits. Each phone's start is noted
// before its samples are added, which makes the boundaries exact: 100 ms at 16000 Hz are 1600
// samples.
Utterance MakeToneUtterance(const std::vector<int>& phones, const std::vector<int>& durations_ms, int rate,
                            int amplitude) {
  Utterance u;
  u.word = "tones";
  u.voice = "tone";
  u.rate = rate;
  u.phones = phones;
  double phase = 0;
  for (size_t i = 0; i < phones.size(); ++i) {
    u.phone_starts.push_back(static_cast<int64_t>(u.samples.size()));
    const int64_t n = static_cast<int64_t>(durations_ms[i]) * rate / 1000;
    const double step = 2 * M_PI * ToneFrequency(phones[i], rate) / rate;
    for (int64_t k = 0; k < n; ++k) {
      const double v = phones[i] == 0 ? 0.0 : amplitude * std::sin(phase);
      // The phase runs on from phone to phone, so two neighbouring tones join without a jump that
      // would add a click at the boundary.
      phase += step;
      u.samples.push_back(static_cast<int16_t>(std::lround(v)));
    }
  }
  u.speech_start = phones.empty() ? 0 : u.phone_starts.front();
  u.speech_end = static_cast<int64_t>(u.samples.size());
  return u;
}

// Builds silence, word and silence as one tone utterance, then narrows the labels to the word.
// `durations_ms` must match `phones` in length, or the closing padding would pair with the wrong
// phone.
Utterance MakeToneWord(const std::vector<int>& phones, const std::vector<int>& durations_ms, int rate,
                       int padding_ms, double snr_db, uint32_t seed) {
  std::vector<int> all = {kSilencePhone}, durations = {padding_ms};
  all.insert(all.end(), phones.begin(), phones.end());
  durations.insert(durations.end(), durations_ms.begin(), durations_ms.end());
  all.push_back(kSilencePhone);
  durations.push_back(padding_ms);
  Utterance u = MakeToneUtterance(all, durations, rate, 8000);
  // Entry 0 is the opening silence, so entry 1 starts the word, and the last entry, the closing
  // silence, is the word's end. Both are read while the list still holds the silences, and before
  // the noise is added, which measures the word's power between them.
  u.speech_start = u.phone_starts[1];
  u.speech_end = u.phone_starts.back();
  u.phones = phones;
  u.phone_starts.assign(u.phone_starts.begin() + 1, u.phone_starts.end() - 1);
  AddBrownNoise(&u, snr_db, seed);
  return u;
}

namespace {

// Each list is preceded by its length, which is how ReadIndex knows where it ends. Fields are
// separated by blanks, so word, voice and phoneme names must be nonempty and contain none. Any
// change here has to be mirrored in ReadIndex.
void WriteIndexLine(std::ostream& idx, const Utterance& u, size_t samples) {
  idx << u.word << ' ' << u.voice << ' ' << u.rate << ' ' << samples << ' ' << u.speech_start << ' ' << u.speech_end
      << ' ' << u.phones.size();
  for (int p : u.phones) idx << ' ' << p;
  idx << ' ' << u.phone_starts.size();
  for (int64_t s : u.phone_starts) idx << ' ' << s;
  idx << ' ' << u.phonemes.size();
  for (const PhoneEvent& e : u.phonemes) idx << ' ' << e.name << ' ' << e.start;
  idx << '\n';
}

// Reads the index "<name>.idx": the utterances without samples and each
// one's sample count. False when a line does not parse.
bool ReadIndex(const std::string& path, std::vector<Utterance>* made, std::vector<size_t>* counts) {
  std::ifstream idx(path);
  if (!idx) return false;
  std::string line;
  while (std::getline(idx, line)) {
    std::istringstream in(line);
    Utterance u;
    size_t samples = 0, count = 0;
    in >> u.word >> u.voice >> u.rate >> samples >> u.speech_start >> u.speech_end >> count;
    u.phones.resize(count);
    for (int& p : u.phones) in >> p;
    in >> count;
    u.phone_starts.resize(count);
    for (int64_t& s : u.phone_starts) in >> s;
    in >> count;
    u.phonemes.resize(count);
    for (PhoneEvent& e : u.phonemes) in >> e.name >> e.start;
    // One test is enough for the line: a stream that has failed stays failed, so a missing or
    // malformed field anywhere shows here. Lines parsed earlier remain in `made` and `counts`.
    if (!in) return false;
    made->push_back(std::move(u));
    counts->push_back(samples);
  }
  return true;
}

}  // namespace

bool WriteCorpus(const std::string& dir, const std::string& name, const std::vector<Utterance>& corpus) {
  std::ofstream idx(dir + "/" + name + ".idx");
  for (const Utterance& u : corpus) WriteIndexLine(idx, u, u.samples.size());
  idx.close();
  // Tested after close, so that an error in flushing the last lines is seen as well.
  if (!idx) return false;
  // One utterance after another, straight from their own samples.
  FILE* f = fopen((dir + "/" + name + ".pcm").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  for (const Utterance& u : corpus) {
    // After the first failed write nothing more is written, but the loop still ends at the fclose
    // below.
    ok = ok && (u.samples.empty() || fwrite(u.samples.data(), 2, u.samples.size(), f) == u.samples.size());
  }
  return fclose(f) == 0 && ok;
}

bool ReadCorpus(const std::string& dir, const std::string& name, std::vector<Utterance>* corpus) {
  std::vector<Utterance> made;
  std::vector<size_t> counts;
  if (!ReadIndex(dir + "/" + name + ".idx", &made, &counts)) return false;
  // Each utterance's samples are read into it: no copy of the whole file.
  FILE* f = fopen((dir + "/" + name + ".pcm").c_str(), "rb");
  if (f == nullptr) return false;
  struct stat file;
  const bool sized = fstat(fileno(f), &file) == 0;
  const size_t total = sized ? static_cast<size_t>(file.st_size) / 2 : 0;
  size_t at = 0;
  bool ok = sized;
  for (size_t i = 0; ok && i < made.size(); ++i) {
    Utterance& u = made[i];
    // Compared with the file's size before the resize, so an index that promises more than the
    // file holds fails without allocating for it. Utterances already read stay in `corpus`.
    ok = at + counts[i] <= total;
    if (!ok) break;
    u.samples.resize(counts[i]);
    ok = counts[i] == 0 || fread(u.samples.data(), 2, counts[i], f) == counts[i];
    at += counts[i];
    corpus->push_back(std::move(u));
  }
  fclose(f);
  // Samples left over also count as failure: they show that index and audio do not belong
  // together.
  return ok && at == total;
}

// An utterance's length is the distance to the next start, or to the end of the samples for the
// last one, so the starts must ascend. The first has to be 0: ReadSpeech rebuilds the starts by
// adding up lengths and would refuse samples that no line accounts for.
bool WriteSpeech(const std::string& dir, const std::string& name, const Speech& speech) {
  if (speech.starts.size() != speech.made.size()) return false;
  std::ofstream idx(dir + "/" + name + ".idx");
  for (size_t i = 0; i < speech.made.size(); ++i) {
    const int64_t end =
        i + 1 < speech.starts.size() ? speech.starts[i + 1] : static_cast<int64_t>(speech.samples.size());
    if (end < speech.starts[i]) return false;
    WriteIndexLine(idx, speech.made[i], static_cast<size_t>(end - speech.starts[i]));
  }
  idx.close();
  return idx && WriteRaw(dir + "/" + name + ".pcm", speech.samples);
}

bool ReadSpeech(const std::string& dir, const std::string& name, Speech* speech) {
  *speech = Speech();
  std::vector<size_t> counts;
  if (!ReadIndex(dir + "/" + name + ".idx", &speech->made, &counts) ||
      !ReadRaw(dir + "/" + name + ".pcm", &speech->samples)) {
    return false;
  }
  // Counts of 100 and 250 give starts 0 and 100, and the final sum 350 must equal the number of
  // samples read.
  size_t at = 0;
  for (size_t count : counts) {
    speech->starts.push_back(static_cast<int64_t>(at));
    at += count;
  }
  return at == speech->samples.size();
}

// Lower case, as the lexicon's keys are. The position of a word affects the noise it gets in a
// corpus, so new words are least disruptive at the end, though they still shift the later voices.
std::vector<std::string> TrainingWords() {
  return {"zero",   "one",     "two",     "three",   "four",    "five",    "six",     "seven",  "eight",
          "nine",   "yes",     "no",      "call",    "home",    "office",  "mobile",  "phone",  "number",
          "stop",   "cancel",  "repeat",  "next",    "back",    "play",    "music",   "radio",  "voice",
          "boy",    "joy",     "choice",  "measure", "vision",  "usual",   "book",    "good",   "pull",
          "thank",  "think",   "that",    "this",    "the",     "other",   "weather", "church", "judge",
          "village","garage",  "sing",    "ring",    "long",    "young",   "house",   "mouth",  "how",
          "now",    "down",    "out",     "about",   "again",   "around",  "away",    "father", "water",
          "dog",    "cat",     "fish",    "ship",    "shop",    "sure",    "machine", "kitchen","chair",
          "jump",   "happy",   "help",    "hello",   "world",   "word",    "bird",    "turn",   "learn",
          "blue",   "food",    "moon",    "true",    "new",     "view",    "few",     "you",    "yellow",
          "very",   "video",   "value",   "zoo",     "buzz",    "easy",    "please",  "open",   "close",
          "map",    "route",   "street",  "city",    "north",   "south",   "east",    "west",   "left",
          "right",  "straight","traffic", "exit",    "point",   "coin",    "oil",     "toy"};
}

// Some words, such as seven, house and number, are training words too, so results on this list do
// not measure unseen words alone.
std::vector<std::string> HeldOutWords() {
  return {"seven",  "house",   "measure", "choice",  "weather", "kitchen", "village", "morning", "station",
          "bridge", "window",  "garden",  "pleasure","thousand","number",  "mother",  "shadow",  "yesterday",
          "avenue", "highway", "junction","destination", "message", "contact", "answer", "silence"};
}

// Eight voice variants at 150..190 words a minute; the held-out voices are
// other variants, one faster and one slower than any of them.
std::vector<Voice> TrainingVoices() {
  return {{"en-us", 165, 50},    {"en-us+m3", 190, 40}, {"en-us+f2", 150, 60}, {"en-us+f4", 175, 70},
          {"en-us+m1", 185, 50}, {"en-us+f1", 155, 55}, {"en-us+m2", 170, 35}, {"en-us+f5", 160, 75}};
}

std::vector<Voice> HeldOutVoices() { return {{"en-us+m7", 210, 45}, {"en-us+f3", 135, 65}}; }

}  // namespace speechmodel
