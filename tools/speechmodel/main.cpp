// speechmodel: makes the corpora and trains the recogniser's models for the
// speech tests. One subcommand per model kind:
//   speechmodel corpus --dir D --rate R --set train|test|chinese [--seed S] [--speech P]
//   speechmodel speech --dir P --set train|test|chinese|words|digits [--seed S]
//                      -> speech_<corpus>: espeak-ng's speech of the set's corpora before
//                      resampling, for corpora at either rate (words: train, test and chinese;
//                      digits: digits_train, digits_test and digits_adapt); skipped like build.
//   speechmodel tones  --dir D --rate R
//   speechmodel fixsim --dir D --rate R [--seed S]            -> voice_<r>.txt, Vocrel_<r>_GB.bin
//   speechmodel dtm    --dir D --rate R [--seed S] [--languages 4[,1...]]
//                                                  -> phones_<r>.txt, Vocrel_<r>_DTM.bin,
//                                                     phones_chi_<r>.txt, Vocrel_<r>_E2E.bin
//                      (Chinese set of language 1 from the chinese corpus, English set of language 4)
//   speechmodel fam    --dir D --rate R [--language 4]         -> Vocrel_<r>_FAM.bin
//   speechmodel confidence --dir D --rate R [--language 4]     -> Vocrel_<r>_CRJ.bin (the confidence
//                      model, from the training corpus aligned with the phone states of dtm)
//   speechmodel build  --dir D [--rate R] [--seed S] [--speech P]: all of them for R (else 8
//                      and 16 kHz), skipped when D holds a build of this program with the same seed.
//   speechmodel digits --dir D --rate R [--seed S] [--speech P] [--table F | --check F]
//                      -> digits_{train,test,adapt}_<r> corpora, digit_<r>.bin (the digit
//                      recogniser's model block); skipped like build. --table writes the
//                      model as the build's C++ table F, --check compares F with it.
// <r> is "8k" or "16k". With --speech the corpora are made from the speech the speech command
// of this program left in P (so both rates' fixtures share one synthesis), else espeak-ng speaks
// them here. espeak-ng's speech depends on what it spoke before in the process (its noise comes
// from rand(), from a state only its speech moves: see Speak in corpus.cpp), so the speech
// command speaks a set's corpora in the order, and from the fresh start, of the command that
// would speak them itself: build wants the set words, digits the set digits, corpus its own set.
// Speech of another set is refused; with it the bytes are those that command makes without
// --speech (build without --rate made 16 kHz after 8 kHz in one process; with --speech both
// rates come from the one synthesis).
// Exit status 0 on success, 1 with a message otherwise.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/chinese.h"
#include "tools/speechmodel/confidence.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/digits.h"
#include "tools/speechmodel/quantise.h"
#include "tools/speechmodel/tts_voice.h"

namespace speechmodel {
namespace {

struct Options {
  std::string dir = ".";
  int rate = 16000;
  std::string set = "train";
  uint32_t seed = 1;
  std::vector<uint32_t> languages = {4};
  bool rate_given = false;
  std::string table;  // digits: write the C++ table here
  std::string check;  // digits: compare the C++ table here
  std::string speech;  // corpora: the speech command's directory, else speak here
};

std::string RateName(int rate) { return rate == 16000 ? "16k" : "8k"; }

// At once into a vector of the file's size (the features run to tens of
// megabytes; a vector grown byte by byte copies them over and over).
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat file;
  bytes->clear();
  if (fstat(fileno(f), &file) == 0 && file.st_size > 0) {
    bytes->resize(static_cast<size_t>(file.st_size));
    bytes->resize(fread(bytes->data(), 1, bytes->size(), f));
  }
  // Whatever lies beyond the size seen (a file still growing).
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  const bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Fail(const std::string& message) {
  fprintf(stderr, "speechmodel: %s\n", message.c_str());
  return 1;
}

// The stamp names the seed and this program's modification time, so a
// rebuilt toolkit trains again.
std::string StampText(const Options& o) {
  struct stat self;
  std::ostringstream s;
  s << "seed " << o.seed;
  if (stat("/proc/self/exe", &self) == 0) s << " program " << self.st_mtime;
  return s.str();
}

// Reads the stamp `path`; true when it holds this program's stamp.
bool StampCurrent(const std::string& path, const Options& o) {
  std::ifstream in(path);
  std::string text;
  return in && std::getline(in, text) && text == StampText(o);
}

CorpusSpec WordCorpusSpec(const Options& o, bool train) {
  CorpusSpec spec;
  spec.words = train ? TrainingWords() : HeldOutWords();
  spec.voices = train ? TrainingVoices() : HeldOutVoices();
  spec.rate = o.rate;
  spec.padding_seconds = 0.6;
  spec.snr_db = train ? std::vector<double>{30, 20, 15, 25} : std::vector<double>{20};
  spec.seed = o.seed + (train ? 0 : 1000);
  return spec;
}

// The digit corpora: "digits_train", "digits_test" or "digits_adapt".
DigitCorpusSpec DigitSpec(const Options& o, const std::string& name) {
  DigitCorpusSpec spec;
  spec.rate = o.rate;
  if (name == "digits_train") {
    spec.voices = DigitTrainingVoices();
    spec.strings_per_voice = 40;
    spec.speed_spread = 25;
    spec.pitch_spread = 15;
    spec.snr_db = {30, 20, 25, 15, 100};
    spec.seed = o.seed;
  } else if (name == "digits_test") {
    spec.voices = DigitHeldOutVoices();
    spec.strings_per_voice = 25;
    spec.trailing_seconds = 1.3;  // enough for the end of the string to be found
    spec.snr_db = {20};
    spec.seed = o.seed + 1000;
  } else {
    // The adaptation speaker (a voice of another synthesiser) reads the
    // scripts (long closing silence, so the recording completes), then
    // strings to score it on.
    spec.voices = {DigitAdaptationVoice()};
    spec.fixed = {{1, 1, 0, 0, 6, 6}, {3, 3, 8, 5, 7, 1}, {4, 4, 8, 8, 3, 5}, {5, 5, 2, 8, 2, 2}, {7, 7, 9, 6, 9, 9},
                  {0, 1, 7, 4, 3, 2}, {2, 3, 4, 6, 9, 0}, {1, 0, 2, 4, 5, 3}, {6, 7, 8, 9, 0, 9}, {8, 7, 6, 5, 4, 2}};
    spec.strings_per_voice = 30;
    spec.trailing_seconds = 1.6;
    spec.snr_db = {20};
    spec.seed = o.seed + 2000;
  }
  return spec;
}

// espeak-ng speaks corpus `name` (train, test, chinese or a digit corpus).
bool SpeakNamed(const Options& o, const std::string& name, Speech* speech, std::string* error) {
  if (name == "chinese") {
    return SpeakChineseCorpus(ChineseTrainingWords(o.seed), ChineseTrainingVoices(), 0.6, speech, error);
  }
  if (name == "train" || name == "test") {
    const CorpusSpec spec = WordCorpusSpec(o, name == "train");
    Lexicon lexicon;
    if (!LoadCmuLexicon(DefaultCmuDictionary(), spec.words, &lexicon)) {
      *error = "cannot read the CMU dictionary " + DefaultCmuDictionary();
      return false;
    }
    return SpeakCorpus(spec, lexicon, speech, error);
  }
  return SpeakDigitCorpus(DigitSpec(o, name), speech, error);
}

// The stamp of corpus speech: this program and seed, and the set it was
// spoken in (see above: the set fixes what espeak-ng spoke before it).
std::string SpeechStampText(const Options& o, const std::string& set) { return StampText(o) + " set " + set; }

// The speech of corpus `name`, spoken as part of `set`: from the speech
// command's directory when there is one (made by this program with this
// seed, in that set), else spoken here.
bool CorpusSpeech(const Options& o, const std::string& name, const std::string& set, Speech* speech,
                  std::string* error) {
  if (o.speech.empty()) return SpeakNamed(o, name, speech, error);
  std::ifstream stamp(o.speech + "/speech_" + name + ".stamp");
  std::string text;
  if (!stamp || !std::getline(stamp, text) || text != SpeechStampText(o, set) ||
      !ReadSpeech(o.speech, "speech_" + name, speech)) {
    *error = "no speech of " + name + " in set " + set + " from this program in " + o.speech + " (run speech first)";
    return false;
  }
  return true;
}

int SpeechCommand(const Options& o) {
  std::vector<std::string> names = {o.set};
  if (o.set == "words") names = {"train", "test", "chinese"};
  if (o.set == "digits") names = {"digits_train", "digits_test", "digits_adapt"};
  auto stamp_of = [&o](const std::string& name) { return o.dir + "/speech_" + name + ".stamp"; };
  bool current = true;
  for (const std::string& name : names) {
    std::ifstream in(stamp_of(name));
    std::string text;
    current = current && in && std::getline(in, text) && text == SpeechStampText(o, o.set);
  }
  if (current) return 0;
  // All of the set again, in order: a corpus spoken alone would not be
  // spoken as in the set.
  for (const std::string& name : names) remove(stamp_of(name).c_str());
  for (const std::string& name : names) {
    Speech speech;
    std::string error;
    if (!SpeakNamed(o, name, &speech, &error)) return Fail(error);
    if (!WriteSpeech(o.dir, "speech_" + name, speech)) return Fail("cannot write the speech of " + name);
    std::ofstream out(stamp_of(name));
    out << SpeechStampText(o, o.set) << "\n";
    if (!out) return Fail("cannot write " + stamp_of(name));
  }
  return 0;
}

// Corpus o.set, its speech spoken as part of `speech_set`.
int Corpus(const Options& o, const std::string& speech_set) {
  Speech speech;
  std::string error;
  if (!CorpusSpeech(o, o.set, speech_set, &speech, &error)) return Fail(error);
  std::vector<Utterance> corpus;
  bool made;
  if (o.set == "chinese") {
    made = FinishCorpus(std::move(speech), o.rate, {30, 20, 15, 25}, o.seed + 3000, o.dir, &corpus, &error);
  } else {
    const CorpusSpec spec = WordCorpusSpec(o, o.set == "train");
    made = FinishCorpus(std::move(speech), spec.rate, spec.snr_db, spec.seed, o.dir, &corpus, &error);
  }
  if (!made) return Fail(error);
  if (!WriteCorpus(o.dir, o.set + "_" + RateName(o.rate), corpus)) {
    return Fail(o.set == "chinese" ? "cannot write the Chinese corpus" : "cannot write the corpus");
  }
  return 0;
}

int Tones(const Options& o) {
  // Every phone once between silences, 60..120 ms each.
  std::vector<Utterance> corpus;
  for (int start = 1; start <= kPhoneCount; start += 5) {
    std::vector<int> phones = {0}, durations = {300};
    for (int p = start; p < start + 5 && p <= kPhoneCount; ++p) {
      phones.push_back(p);
      durations.push_back(60 + 10 * (p % 7));
    }
    phones.push_back(0);
    durations.push_back(300);
    corpus.push_back(MakeToneUtterance(phones, durations, o.rate, 8000));
  }
  if (!WriteCorpus(o.dir, "tones_" + RateName(o.rate), corpus)) return Fail("cannot write the tone corpus");
  return 0;
}

// The front end's vectors of the training corpus, computed once and kept
// beside it ("train_<r>.fea": per utterance an i32 frame count, then the
// frames' 36 i32 values).
bool TrainingFeatures(const Options& o, const std::vector<Utterance>& corpus,
                      std::vector<std::vector<std::vector<int32_t>>>* out) {
  const std::string path = o.dir + "/train_" + RateName(o.rate) + ".fea";
  std::vector<uint8_t> bytes;
  if (ReadFile(path, &bytes)) {
    size_t at = 0;
    auto take = [&bytes, &at](int32_t* v) {
      if (at + 4 > bytes.size()) return false;
      memcpy(v, bytes.data() + at, 4);
      at += 4;
      return true;
    };
    out->clear();
    bool ok = true;
    for (size_t u = 0; ok && u < corpus.size(); ++u) {
      int32_t frames = 0;
      ok = take(&frames) && frames >= 0 && static_cast<size_t>(frames) <= bytes.size() / (4 * kDim);
      std::vector<std::vector<int32_t>> utterance(ok ? frames : 0, std::vector<int32_t>(kDim));
      for (auto& v : utterance) {
        for (int32_t& x : v) ok = ok && take(&x);
      }
      out->push_back(std::move(utterance));
    }
    if (ok && at == bytes.size()) return true;
  }
  out->clear();
  bytes.clear();
  for (const Utterance& u : corpus) {
    out->push_back(FrontEnd(u));
    const int32_t frames = static_cast<int32_t>(out->back().size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&frames);
    bytes.insert(bytes.end(), p, p + 4);
    for (const auto& v : out->back()) {
      p = reinterpret_cast<const uint8_t*>(v.data());
      bytes.insert(bytes.end(), p, p + 4 * kDim);
    }
  }
  return WriteFile(path, bytes);
}

int FixSim(const Options& o) {
  std::vector<Utterance> corpus;
  if (!ReadCorpus(o.dir, "train_" + RateName(o.rate), &corpus)) return Fail("no training corpus");
  std::vector<std::vector<std::vector<int32_t>>> features;
  if (!TrainingFeatures(o, corpus, &features)) return Fail("cannot keep the training features");
  const VoiceModel model = TrainVoiceModel(corpus, features, o.seed);
  if (!SaveMixtures(o.dir + "/voice_" + RateName(o.rate) + ".txt", {model.silence, model.speech})) {
    return Fail("cannot write the voice model");
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!QuantiseFixSim(model, &bytes, &error)) return Fail(error);
  if (!WriteFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_GB.bin", bytes)) return Fail("cannot write the model");
  return 0;
}

int Dtm(const Options& o) {
  std::vector<Utterance> corpus;
  if (!ReadCorpus(o.dir, "train_" + RateName(o.rate), &corpus)) return Fail("no training corpus");
  std::vector<uint8_t> fixsim;
  if (!ReadFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_GB.bin", &fixsim)) return Fail("no voice-detection model");
  std::vector<std::vector<std::vector<int32_t>>> features;
  if (!TrainingFeatures(o, corpus, &features)) return Fail("cannot keep the training features");
  PhoneTrainingOptions options;
  options.seed = o.seed;
  PhoneModels models;
  std::string error;
  if (!TrainCorpusPhoneModels(corpus, features, fixsim, options, &models, &error)) return Fail(error);
  if (!SaveMixtures(o.dir + "/phones_" + RateName(o.rate) + ".txt", models.states)) {
    return Fail("cannot write the phone states");
  }
  std::vector<DtmSet> sets;
  for (uint32_t language : o.languages) sets.push_back({language, 0x5E00u + language});
  std::vector<uint8_t> bytes;
  if (!QuantiseDtm(models, sets, &bytes, &error)) return Fail(error);
  if (!WriteFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_DTM.bin", bytes)) return Fail("cannot write the model");
  // The end-to-end model the recogniser is given: a set per language of the
  // real lexicon in its order (Chinese, then English), costs starting at 0.
  // The Chinese set, first, is also the recogniser's garbage set.
  std::vector<Utterance> chinese;
  if (!ReadCorpus(o.dir, "chinese_" + RateName(o.rate), &chinese)) return Fail("no Chinese corpus");
  std::vector<std::vector<std::vector<int32_t>>> chinese_features;
  for (const Utterance& u : chinese) chinese_features.push_back(FrontEnd(u));
  options.phone_count = kChinesePhoneCount;
  PhoneModels chinese_models;
  if (!TrainCorpusPhoneModels(chinese, chinese_features, fixsim, options, &chinese_models, &error)) {
    return Fail(error);
  }
  if (!SaveMixtures(o.dir + "/phones_chi_" + RateName(o.rate) + ".txt", chinese_models.states)) {
    return Fail("cannot write the Chinese phone states");
  }
  const std::vector<DtmSet> end_to_end = EndToEndSets();
  if (!QuantiseDtmSets({{end_to_end[0], &chinese_models}, {end_to_end[1], &models}}, &bytes, &error, true)) {
    return Fail(error);
  }
  if (!WriteFile(o.dir + "/" + EndToEndModelName(o.rate), bytes)) return Fail("cannot write the model");
  return 0;
}

int Fam(const Options& o) {
  PhoneModels models;
  if (!LoadMixtures(o.dir + "/phones_" + RateName(o.rate) + ".txt", &models.states)) {
    return Fail("no phone states (run dtm first)");
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!QuantiseFam(models, o.languages.front(), &bytes, &error)) return Fail(error);
  if (!WriteFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_FAM.bin", bytes)) return Fail("cannot write the model");
  return 0;
}

int Confidence(const Options& o) {
  std::vector<Utterance> corpus;
  if (!ReadCorpus(o.dir, "train_" + RateName(o.rate), &corpus)) return Fail("no training corpus");
  std::vector<uint8_t> fixsim;
  if (!ReadFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_GB.bin", &fixsim)) return Fail("no voice-detection model");
  PhoneModels models;
  if (!LoadMixtures(o.dir + "/phones_" + RateName(o.rate) + ".txt", &models.states)) {
    return Fail("no phone states (run dtm first)");
  }
  std::vector<std::vector<std::vector<int32_t>>> features;
  if (!TrainingFeatures(o, corpus, &features)) return Fail("cannot keep the training features");
  ConfidenceOptions options;
  options.language = o.languages.front();
  std::vector<uint8_t> bytes;
  ConfidenceStats stats;
  std::string error;
  if (!TrainConfidenceModel(corpus, features, fixsim, models, options, &bytes, &error, &stats)) return Fail(error);
  int rows = 0;
  for (int count : stats.segments) rows += count >= options.min_segments ? 1 : 0;
  const std::vector<int32_t>& d = stats.distances;
  if (!d.empty()) {
    printf("confidence model %s: %d of %zu phone rows trained; training words' distance D: median %d, "
           "95th percentile %d\n",
           RateName(o.rate).c_str(), rows, stats.segments.size(), d[d.size() / 2], d[d.size() * 19 / 20]);
  }
  if (!WriteFile(o.dir + "/Vocrel_" + RateName(o.rate) + "_CRJ.bin", bytes)) return Fail("cannot write the model");
  return 0;
}

int Build(Options o) {
  const std::vector<int> rates = o.rate_given ? std::vector<int>{o.rate} : std::vector<int>{8000, 16000};
  const std::string stamp =
      o.dir + "/speechmodel" + (o.rate_given ? "_" + RateName(o.rate) : std::string()) + ".stamp";
  if (StampCurrent(stamp, o)) return 0;
  remove(stamp.c_str());
  for (int rate : rates) {
    o.rate = rate;
    remove((o.dir + "/train_" + RateName(o.rate) + ".fea").c_str());
    int status = 0;
    for (const char* set : {"train", "test", "chinese"}) {
      o.set = set;
      if ((status = Corpus(o, "words")) != 0) return status;
    }
    if ((status = Tones(o)) != 0 || (status = FixSim(o)) != 0 || (status = Dtm(o)) != 0 || (status = Fam(o)) != 0 ||
        (status = Confidence(o)) != 0) {
      return status;
    }
  }
  std::ofstream out(stamp);
  out << StampText(o) << "\n";
  return out ? 0 : Fail("cannot write " + stamp);
}

int DigitCorpus(const Options& o, const std::string& name) {
  const DigitCorpusSpec spec = DigitSpec(o, name);
  Speech speech;
  std::vector<Utterance> corpus;
  std::string error;
  if (!CorpusSpeech(o, name, "digits", &speech, &error) ||
      !FinishCorpus(std::move(speech), spec.rate, spec.snr_db, spec.seed, o.dir, &corpus, &error)) {
    return Fail(error);
  }
  if (corpus.empty()) return Fail("espeak-ng gave no usable digit strings for " + name);
  if (!WriteCorpus(o.dir, name + "_" + RateName(o.rate), corpus)) return Fail("cannot write the corpus " + name);
  return 0;
}

int Digits(const Options& o) {
  const std::string r = RateName(o.rate);
  const std::string stamp = o.dir + "/digits_" + r + ".stamp";
  const std::string model_path = o.dir + "/digit_" + r + ".bin";
  if (!StampCurrent(stamp, o)) {
    remove(stamp.c_str());
    int status = 0;
    if ((status = DigitCorpus(o, "digits_train")) != 0 || (status = DigitCorpus(o, "digits_test")) != 0 ||
        (status = DigitCorpus(o, "digits_adapt")) != 0) {
      return status;
    }
    std::vector<Utterance> corpus;
    if (!ReadCorpus(o.dir, "digits_train_" + r, &corpus)) return Fail("no digit training corpus");
    DigitTrainingOptions options;
    options.seed = o.seed;
    std::vector<uint8_t> block;
    uint32_t checksum = 0;
    std::string error;
    if (!TrainDigitBlock(corpus, options, &block, &checksum, &error)) return Fail(error);
    if (!WriteFile(model_path, block)) return Fail("cannot write " + model_path);
    std::vector<Utterance> held_out;
    if (!ReadCorpus(o.dir, "digits_test_" + r, &held_out)) return Fail("no digit test corpus");
    const DigitScore score = ScoreWithComponents(block, checksum, held_out);
    printf("digit model %s, held-out voices: %s\n", r.c_str(), score.Report().c_str());
    std::ofstream out(stamp);
    out << StampText(o) << "\n";
    if (!out) return Fail("cannot write " + stamp);
  }
  if (o.table.empty() && o.check.empty()) return 0;
  std::vector<uint8_t> block;
  if (!ReadFile(model_path, &block)) return Fail("no digit model " + model_path);
  const std::string source = DigitModelSource(block, DigitBodyChecksum(block), o.rate);
  if (!o.table.empty()) {
    std::ofstream out(o.table, std::ios::binary);
    out << source;
    return out ? 0 : Fail("cannot write " + o.table);
  }
  std::ifstream in(o.check, std::ios::binary);
  const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (held != source) {
    return Fail(o.check + " is not the model trained here (rewrite it with speechmodel digits --table)");
  }
  return 0;
}

// The text-to-speech voice for listening, "<dir>/tts_<rate>/TTS.0404.bin"
// (G.721, tones 1 to 4 of every syllable); skipped while this program is
// unchanged.
int TtsVoice(const Options& o) {
  const std::string dir = o.dir + "/tts_" + RateName(o.rate);
  mkdir(dir.c_str(), 0755);
  const std::string stamp = dir + "/voice.stamp";
  if (StampCurrent(stamp, o)) return 0;
  remove(stamp.c_str());
  ListeningVoiceSpec spec;
  spec.rate = o.rate;
  testkit::TtsVoice voice;
  std::string error;
  int left_out = 0;
  if (!MakeListeningVoice(spec, dir, &voice, &error, &left_out)) return Fail(error);
  printf("listening voice %s: %zu units, %d without two pitch periods left out\n", RateName(o.rate).c_str(),
         voice.units.size(), left_out);
  if (!WriteFile(dir + "/TTS.0404.bin", testkit::WriteTtsVoice(voice))) return Fail("cannot write the voice");
  std::ofstream out(stamp);
  out << StampText(o) << "\n";
  return out ? 0 : Fail("cannot write " + stamp);
}

bool ParseNumbers(const std::string& text, std::vector<uint32_t>* out) {
  out->clear();
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const unsigned long v = strtoul(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || v < 1 || v > 35) return false;
    out->push_back(static_cast<uint32_t>(v));
  }
  return !out->empty() && out->size() <= 6;
}

}  // namespace
}  // namespace speechmodel

int main(int argc, char** argv) {
  using namespace speechmodel;
  if (argc < 2) {
    return Fail("usage: speechmodel corpus|speech|tones|fixsim|dtm|fam|confidence|build|digits|ttsvoice --dir DIR "
                "[options]");
  }
  const std::string command = argv[1];
  Options o;
  if (argc % 2 != 0) return Fail("options come in pairs: --name value");
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--dir") {
      o.dir = value;
    } else if (key == "--rate") {
      o.rate = value == "8000" ? 8000 : (value == "16000" ? 16000 : 0);
      if (o.rate == 0) return Fail("the rate is 8000 or 16000");
      o.rate_given = true;
    } else if (key == "--set") {
      const bool corpus_set = value == "train" || value == "test" || value == "chinese";
      const bool speech_set = value == "words" || value == "digits" || value == "digits_train" ||
                              value == "digits_test" || value == "digits_adapt";
      if (!corpus_set && !(command == "speech" && speech_set)) {
        return Fail("the set is train, test or chinese (for speech also words, digits or a digit corpus)");
      }
      o.set = value;
    } else if (key == "--seed") {
      o.seed = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 10));
    } else if (key == "--table") {
      o.table = value;
    } else if (key == "--speech") {
      o.speech = value;
    } else if (key == "--check") {
      o.check = value;
    } else if (key == "--languages" || key == "--language") {
      if (!ParseNumbers(value, &o.languages)) return Fail("languages are 1 to 6 numbers from 1 to 35");
    } else {
      return Fail("unknown option " + key);
    }
  }
  mkdir(o.dir.c_str(), 0755);
  if (command == "corpus") return Corpus(o, o.set);
  if (command == "speech") return SpeechCommand(o);
  if (command == "tones") return Tones(o);
  if (command == "fixsim") return FixSim(o);
  if (command == "dtm") return Dtm(o);
  if (command == "fam") return Fam(o);
  if (command == "confidence") return Confidence(o);
  if (command == "build") return Build(o);
  if (command == "digits") return Digits(o);
  if (command == "ttsvoice") return TtsVoice(o);
  return Fail("unknown command " + command);
}
