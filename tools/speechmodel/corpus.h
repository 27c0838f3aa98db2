// Speech corpora for training and testing the recogniser's models, made on
// this machine: espeak-ng speaks single words in a chosen voice, speed and
// pitch (with its own phoneme timing), the words are padded with silence,
// resampled to 8 or 16 kHz by sox and mixed with seeded brown noise at a set
// signal-to-noise ratio. Synthetic tone-phones give utterances with exact
// phone boundaries: one sine band per phone.
//
// Pronunciations come from the CMU dictionary of festlex-cmu, mapped to the
// English lexicon's 40 phones (lexicon number = phone index + 1; 0 is the
// silence/context phone).
//
// Toolkit code for tests and tools: heap only, one thread (espeak-ng keeps
// process-wide state).
#ifndef TOOLS_SPEECHMODEL_CORPUS_H_
#define TOOLS_SPEECHMODEL_CORPUS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace speechmodel {

constexpr int kPhoneCount = 40;        // lexicon phones; numbers 1..40
constexpr int kSilencePhone = 0;       // context and silence
constexpr int kSynthesisRate = 22050;  // espeak-ng's output rate

// The lexicon's phone names in index order (AA .. ZH).
const std::vector<std::string>& PhoneNames();
// Lexicon number (index + 1) of an upper- or lower-case phone name, 0 when unknown.
int PhoneNumber(const std::string& name);

// word (lower case) -> phone numbers, first pronunciation of the CMU dictionary.
using Lexicon = std::map<std::string, std::vector<int>>;
// Reads the festlex-cmu dictionary ("cmudict-0.4.out" form); only `words`
// are kept when given. False when the file cannot be read.
bool LoadCmuLexicon(const std::string& path, const std::vector<std::string>& words, Lexicon* lexicon);
std::string DefaultCmuDictionary();

struct Voice {
  std::string name;  // espeak-ng voice, e.g. "en-us+f2"
  int speed = 175;   // words per minute
  int pitch = 50;    // 0..100
};

struct PhoneEvent {
  std::string name;  // espeak-ng's phoneme mnemonic
  int64_t start = 0; // sample at the utterance's rate
};

struct Utterance {
  std::string word;
  std::string voice;
  int rate = 0;
  std::vector<int16_t> samples;
  int64_t speech_start = 0;  // first sample of the word (its first phoneme)
  int64_t speech_end = 0;    // end of its last phoneme
  std::vector<PhoneEvent> phonemes;  // espeak-ng's timing, pauses left out
  std::vector<int> phones;           // lexicon numbers (or tone-phone labels)
  std::vector<int64_t> phone_starts; // exact starts for tone-phones, else empty
};

struct CorpusSpec {
  std::vector<std::string> words;
  std::vector<Voice> voices;
  int rate = 16000;
  double padding_seconds = 0.6;
  std::vector<double> snr_db;  // cycled over utterances; a value >= 100 adds no noise
  uint32_t seed = 1;
};

// A corpus as espeak-ng spoke it, before resampling and noise: `made` holds
// the utterances without samples (positions, phoneme events and phone starts
// at the synthesis rate), `samples` their audio one after another, utterance
// i from `starts[i]` on. Nothing in it depends on the corpus rate, so one
// synthesis serves the 8 and 16 kHz corpora alike.
struct Speech {
  std::vector<Utterance> made;
  std::vector<int16_t> samples;
  std::vector<int64_t> starts;
};

// Speaks every word in every voice. Words missing from the lexicon are left
// out. `work_dir` holds sox's temporary files. False (with `error`) when
// espeak-ng or sox fail. MakeCorpus is SpeakCorpus, then FinishCorpus.
bool MakeCorpus(const CorpusSpec& spec, const Lexicon& lexicon, const std::string& work_dir,
                std::vector<Utterance>* out, std::string* error);
bool SpeakCorpus(const CorpusSpec& spec, const Lexicon& lexicon, Speech* out, std::string* error);

// Starts espeak-ng once (synchronous, phoneme events); false (with `error`)
// when it does not start.
bool InitEspeak(std::string* error);

// Makes `name` espeak-ng's voice; false when it has no such voice. Choosing
// a voice resets what espeak-ng's synthesis carries from one text to the
// next (a corpus chooses it again for every utterance, so that each is spoken
// alike whatever came before), but also reads its language's dictionary
// again (over a megabyte for some) and leaks the voice chosen before. With
// `keep_current` a voice that is already the one in use stays as it is.
bool ChooseVoice(const std::string& name, bool keep_current);

// Speaks `text` (espeak-ng input; phonemes in [[...]] allowed) in `voice`:
// the samples at the synthesis rate and every phoneme event, pauses included
// (named "_..."). False (with `error`) when espeak-ng fails.
// With `keep_voice` the voice is not chosen again when it is the one in use
// (see ChooseVoice).
bool SpeakText(const Voice& voice, const std::string& text, std::vector<int16_t>* pcm,
               std::vector<PhoneEvent>* events, std::string* error, bool keep_voice = false);

// The last steps of a corpus: `made` holds utterances at the synthesis rate
// whose samples are `all` from `starts[i]` on (positions, phoneme events and
// phone starts at that rate); sox resamples the whole to `rate` at once, the
// utterances are cut apart, their positions scaled, and brown noise added
// (`snr_db` cycled, a value >= 100 none).
bool FinishCorpus(std::vector<Utterance> made, std::vector<int16_t> all, std::vector<int64_t> starts, int rate,
                  const std::vector<double>& snr_db, uint32_t seed, const std::string& work_dir,
                  std::vector<Utterance>* out, std::string* error);
bool FinishCorpus(Speech speech, int rate, const std::vector<double>& snr_db, uint32_t seed,
                  const std::string& work_dir, std::vector<Utterance>* out, std::string* error);

// Synthesised speech kept for later corpora: "<name>.idx" and "<name>.pcm"
// as a corpus at the synthesis rate (an index line per utterance of `made`,
// its sample count the length of its part of `samples`). ReadSpeech gives
// back what WriteSpeech was given; false when the files are missing or do
// not agree.
bool WriteSpeech(const std::string& dir, const std::string& name, const Speech& speech);
bool ReadSpeech(const std::string& dir, const std::string& name, Speech* speech);

// Adds brown noise at `snr_db` relative to the power of the word's samples;
// the same seed gives the same noise. `scratch` (any contents) holds the
// noise while it is made; a corpus passes the same one for every utterance.
void AddBrownNoise(Utterance* utterance, double snr_db, uint32_t seed);
void AddBrownNoise(Utterance* utterance, double snr_db, uint32_t seed, std::vector<double>* scratch);

// Tone-phones: each phone p of `phones` lasts `durations` milliseconds and is
// a sine at ToneFrequency(p, rate); phone 0 is silence. Exact boundaries.
Utterance MakeToneUtterance(const std::vector<int>& phones, const std::vector<int>& durations_ms, int rate,
                            int amplitude);
double ToneFrequency(int phone, int rate);
// A word of tone-phones between `padding_ms` of silence on each side, with
// brown noise `snr_db` below the word (so the silence is low noise): phones
// and phone starts are the word's own, speech_start/end its exact bounds.
Utterance MakeToneWord(const std::vector<int>& phones, const std::vector<int>& durations_ms, int rate,
                       int padding_ms, double snr_db, uint32_t seed);

// Corpus files: "<name>.idx" (one text line per utterance) and "<name>.pcm"
// (the samples, 16-bit little-endian, one utterance after another).
bool WriteCorpus(const std::string& dir, const std::string& name, const std::vector<Utterance>& corpus);
bool ReadCorpus(const std::string& dir, const std::string& name, std::vector<Utterance>* corpus);

// The words and voices the toolkit trains and tests with.
std::vector<std::string> TrainingWords();
std::vector<std::string> HeldOutWords();
std::vector<Voice> TrainingVoices();
std::vector<Voice> HeldOutVoices();

}  // namespace speechmodel

#endif  // TOOLS_SPEECHMODEL_CORPUS_H_
