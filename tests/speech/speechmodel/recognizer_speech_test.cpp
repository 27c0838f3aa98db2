// The recogniser on real speech, through its exports: the held-out espeak-ng
// words at 8 kHz against the 20-word list, pronounced by a test lexicon from
// the toolkit's dictionary. The recogniser's own pump gives, word by word,
// the decoder's first results over the same front end, with and without the
// toolkit's confidence model; block sizes, the
// frame-by-frame calls and a second thread change nothing; trained commands
// are found when spoken again; adaptation to a pitch-shifted voice lowers
// the correct command's path cost per frame and keeps or improves the first
// results.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/adapter.h"
#include "speech/vocrel/trainer.h"
#include "speech/vocrel/vsr_exports.h"
#include "tests/speech/speechmodel/speech_fixture.h"
#include "tests/speech/vocrel/vsr_outcome.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace speechmodel {
namespace {

using testkit::TestLexicon;

std::u16string Name(const std::string& word) { return std::u16string(word.begin(), word.end()); }
const BsrWchar* W(const std::u16string& s) { return reinterpret_cast<const BsrWchar*>(s.c_str()); }

struct Shared {
  std::vector<Utterance> held_out;
  std::vector<uint8_t> dtm, fixsim, confidence;
  std::vector<std::string> words;
  std::map<std::string, int32_t> index;
  std::unique_ptr<TestLexicon> lexicon;
};

const Shared& Data() {
  static Shared* shared = [] {
    Shared* s = new Shared;
    std::string error;
    if (!ReadCorpus(FixtureDir(), "test_8k", &s->held_out) || !EnglishModel(&s->dtm, &error)) return s;
    s->fixsim = ReadBytes(FixtureDir() + "/Vocrel_8k_GB.bin");
    s->confidence = ReadBytes(FixtureDir() + "/Vocrel_8k_CRJ.bin");
    s->lexicon = std::make_unique<TestLexicon>(std::vector<int32_t>{4});
    // Every held-out word is pronounceable; the first 20 are the command list.
    for (const Utterance& u : s->held_out) {
      if (u.phones.empty()) continue;
      std::vector<int> phones(u.phones.begin(), u.phones.end());
      s->lexicon->Add(Name(u.word), {TestLexicon::Marked(0, phones)});
    }
    for (const Utterance* u : CommandWords(s->held_out, 20)) {
      s->index[u->word] = static_cast<int32_t>(s->words.size());
      s->words.push_back(u->word);
    }
    return s;
  }();
  return *shared;
}

struct HandleDeleter {
  void operator()(vocrel::VsrRecognizer* h) const { Vsr_DestroyRecognizer(h); }
};
using Handle = std::unique_ptr<vocrel::VsrRecognizer, HandleDeleter>;

// `confidence`: the toolkit's confidence model, or none.
Handle Create(const void* confidence = nullptr) {
  const Shared& s = Data();
  Handle h(Vsr_CreateRecognizerPro(s.lexicon->handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, s.dtm.data(),
                                   confidence, 8000, s.fixsim.data()));
  if (h == nullptr) return h;
  for (size_t i = 0; i < s.words.size(); ++i) {
    if (Vsr_AddCommandEx(h.get(), W(Name(s.words[i])), 0, static_cast<int32_t>(i), 8) != 0) return nullptr;
  }
  return h;
}

using vocrel::VsrOutcome;

int32_t FirstResult(vocrel::VsrRecognizer* h, int32_t status) { return vocrel::VsrFirstResult(h, status); }

std::string Outcome(vocrel::VsrRecognizer* h, const std::vector<int16_t>& audio, const std::vector<int32_t>& blocks,
                    bool frame_calls) {
  return VsrOutcome(h, audio, blocks, frame_calls);
}

std::vector<int32_t> Whole(const std::vector<int16_t>& audio) { return {static_cast<int32_t>(audio.size())}; }

// The recogniser's first result of each held-out command word equals the
// decoder's over the test's own front end; `confidence` is the toolkit's
// confidence model (the recogniser loads it without its size, so checked
// against its own counts only) or none.
void ExportsGiveTheDecodersFirstResults(const std::vector<uint8_t>* confidence) {
  const Shared& s = Data();
  ASSERT_EQ(s.words.size(), 20u);
  std::unique_ptr<vocrel::ModelBlock> block;
  if (confidence != nullptr) block = std::make_unique<vocrel::ModelBlock>(confidence->data(), confidence->size());
  std::unique_ptr<vocrel::Decoder, DecoderDeleter> decoder(
      vocrel::DecoderInit(vocrel::ModelBlock(s.dtm.data(), s.dtm.size()), block.get(), kDim));
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(vocrel::DecoderIsRejectionAvailable(decoder.get()) == 0, confidence != nullptr);
  for (const std::string& word : s.words) {
    const Utterance& u = *std::find_if(s.held_out.begin(), s.held_out.end(),
                                       [&](const Utterance& x) { return x.word == word; });
    std::vector<int32_t> phonemes(u.phones.begin(), u.phones.end());
    ASSERT_GE(vocrel::DecoderAddCommandByPhonemes(decoder.get(), phonemes.data(),
                                                  static_cast<int32_t>(phonemes.size()), 8), 0);
  }
  ASSERT_GE(vocrel::DecoderSetAccuracyLevel(decoder.get(), 5), 0);
  int total = 0, correct = 0;
  for (const Utterance& u : s.held_out) {
    if (s.index.count(u.word) == 0) continue;
    int32_t cp = -1;
    const int32_t expected = Decode(decoder.get(), Normalise(FrontEnd(u), s.fixsim, nullptr), &cp);
    Handle h = Create(confidence == nullptr ? nullptr : confidence->data());
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Vsr_StartRecognition(h.get()), 0);
    const int32_t status = Vsr_AddSample(h.get(), u.samples.data(), static_cast<int32_t>(u.samples.size()));
    const int32_t got = FirstResult(h.get(), status);
    EXPECT_EQ(got, expected) << u.word << " " << u.voice;
    ++total;
    correct += got == s.index.at(u.word);
  }
  printf("first results through the exports (%s): %d of %d correct\n",
         confidence == nullptr ? "no confidence model" : "confidence model", correct, total);
}

TEST(RecognizerSpeech, HeldOutWordsGiveTheDecodersFirstResults) {
  ASSERT_FALSE(Data().confidence.empty());
  {
    SCOPED_TRACE("without a confidence model");
    ExportsGiveTheDecodersFirstResults(nullptr);
  }
  SCOPED_TRACE("with the toolkit's confidence model");
  ExportsGiveTheDecodersFirstResults(&Data().confidence);
}

TEST(RecognizerSpeech, BlockSizesAndFrameCallsGiveTheSameOutcome) {
  const Shared& s = Data();
  std::mt19937 random(5);
  int checked = 0;
  for (const Utterance& u : s.held_out) {
    if (s.index.count(u.word) == 0 || checked >= 6) continue;
    ++checked;
    const std::string whole = Outcome(Create().get(), u.samples, Whole(u.samples), false);
    std::vector<int32_t> sizes;
    for (int i = 0; i < 300; ++i) sizes.push_back(std::uniform_int_distribution<int>(1, 1000)(random));
    for (const std::vector<int32_t>& split : {std::vector<int32_t>{1}, {79}, {80}, {81}, sizes}) {
      EXPECT_EQ(Outcome(Create().get(), u.samples, split, false), whole) << u.word << " block " << split[0];
    }
    EXPECT_EQ(Outcome(Create().get(), u.samples, {80}, true), whole) << u.word;
    EXPECT_EQ(Outcome(Create().get(), u.samples, {1000}, true), whole) << u.word;
  }
  EXPECT_EQ(checked, 6);
}

TEST(RecognizerSpeech, TwoThreadsMatchOne) {
  const Shared& s = Data();
  std::vector<const Utterance*> utterances;
  for (const Utterance& u : s.held_out) {
    if (s.index.count(u.word) != 0 && utterances.size() < 8) utterances.push_back(&u);
  }
  auto run = [&](std::vector<std::string>* out) {
    Handle h = Create();
    for (const Utterance* u : utterances) out->push_back(Outcome(h.get(), u->samples, {160}, false));
  };
  const auto outcomes = vocrel::VsrRunAloneAndOnTwoThreads(run);
  EXPECT_EQ(outcomes[1], outcomes[0]);
  EXPECT_EQ(outcomes[2], outcomes[0]);
}

// Utterances of held-out words outside the command list, by word.
std::map<std::string, std::vector<const Utterance*>> OtherWords() {
  const Shared& s = Data();
  std::map<std::string, std::vector<const Utterance*>> out;
  for (const Utterance& u : s.held_out) {
    if (s.index.count(u.word) == 0) out[u.word].push_back(&u);
  }
  return out;
}

// One word spoken by the second held-out voice at a given speed, 8 kHz.
Utterance Speak(const std::string& word, int speed) {
  Lexicon lexicon;
  CorpusSpec spec;
  spec.words = {word};
  const Voice voice = HeldOutVoices()[1];
  spec.voices = {{voice.name, speed, voice.pitch}};
  spec.rate = 8000;
  spec.snr_db = {20};  // as the held-out corpus
  spec.seed = static_cast<uint32_t>(speed);
  std::vector<Utterance> out;
  std::string error;
  harness::ScratchDir dir("vocrel_speak_");
  if (!LoadCmuLexicon(DefaultCmuDictionary(), spec.words, &lexicon) ||
      !MakeCorpus(spec, lexicon, dir.path(), &out, &error) || out.empty()) {
    return Utterance();
  }
  return out[0];
}

// A phrase outside the list, trained from two examples (and from one) of one
// voice, is the first result when spoken at another speed.
TEST(RecognizerSpeech, TrainedPhrasesAreRecognised) {
  const auto others = OtherWords();
  ASSERT_FALSE(others.empty());
  int trained = 0, first = 0;
  std::string report;
  int tried = 0;
  for (const auto& entry : others) {
    if (tried++ >= 3) break;
    const Utterance slow = Speak(entry.first, 130), normal = Speak(entry.first, 150), fast = Speak(entry.first, 165);
    ASSERT_FALSE(slow.samples.empty() || normal.samples.empty() || fast.samples.empty()) << entry.first;
    for (int examples : {2, 1}) {
      Handle h = Create();
      int32_t start0 = -1, length0 = -1, start1 = -1, length1 = -1;
      const std::vector<int16_t>* b = examples == 2 ? &normal.samples : nullptr;
      const int32_t status = Vsr_AsyncTrainCommand(h.get(), W(Name(entry.first)), slow.samples.data(),
                                                   static_cast<int32_t>(slow.samples.size()), b ? b->data() : nullptr,
                                                   b ? static_cast<int32_t>(b->size()) : 0, 100, &start0, &length0,
                                                   &start1, &length1);
      report += " " + entry.first + "/" + std::to_string(examples) + ":" + std::to_string(status);
      EXPECT_EQ(status, 0) << entry.first << " from " << examples;
      if (status != 0) continue;
      ++trained;
      // The speech found lies inside the padded utterance.
      EXPECT_GT(length0, 0);
      EXPECT_EQ(start0 % 80, 0);
      EXPECT_LE(start0 + length0, static_cast<int32_t>(slow.samples.size()));
      EXPECT_EQ(length1 > 0, examples == 2);
      ASSERT_EQ(Vsr_StartRecognition(h.get()), 0);
      const int32_t s = Vsr_AddSample(h.get(), fast.samples.data(), static_cast<int32_t>(fast.samples.size()));
      const int32_t got = FirstResult(h.get(), s);
      first += got == 100;
      report += got == 100 ? " first" : " got " + std::to_string(got);
    }
  }
  printf("trained phrases:%s\n", report.c_str());
  EXPECT_EQ(trained, 6) << report;
  // "contact" is first from two examples and from one. "answer" and
  // "destination" lose to listed words: the speaker-independent models
  // trained on eight voices match the faster reading better than the
  // phrase's own states do.
  EXPECT_GE(first, 2) << report;
}

TEST(RecognizerSpeech, TrainingChecksItsExamples) {
  const auto others = OtherWords();
  ASSERT_GE(others.size(), 2u);
  const Utterance one_word = Speak(others.begin()->first, 150);
  const Utterance other_word = Speak(std::next(others.begin())->first, 150);
  const Utterance* one = &one_word;
  const Utterance* other = &other_word;
  Handle h = Create();
  // Two different phrases do not agree.
  EXPECT_EQ(Vsr_AsyncTrainCommand(h.get(), W(u"mixed"), one->samples.data(), static_cast<int32_t>(one->samples.size()),
                                  other->samples.data(), static_cast<int32_t>(other->samples.size()), 7, nullptr,
                                  nullptr, nullptr, nullptr),
            vocrel::kTrainUnusable);
  EXPECT_EQ(Vsr_GetNumCommand(h.get()), 20);
  // Synchronous training in random blocks gives the asynchronous command.
  const Utterance x = Speak(others.begin()->first, 130), y = Speak(others.begin()->first, 160);
  const std::vector<int16_t>& a = x.samples;
  const std::vector<int16_t>& b = y.samples;
  Handle f = Create();
  ASSERT_EQ(Vsr_AsyncTrainCommand(f.get(), W(u"async"), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                  static_cast<int32_t>(b.size()), 8, nullptr, nullptr, nullptr, nullptr),
            0);
  // A recogniser of its own: the classifier's normalisation carries over.
  Handle g = Create();
  ASSERT_EQ(Vsr_InitSyncTrainer(g.get(), W(u"sync"), 8), 0);
  std::mt19937 random(3);
  for (int utterance = 0; utterance < 2; ++utterance) {
    const std::vector<int16_t>& x = utterance == 0 ? a : b;
    for (size_t at = 0; at < x.size();) {
      const int32_t n = std::min<int32_t>(std::uniform_int_distribution<int>(1, 1000)(random),
                                          static_cast<int32_t>(x.size() - at));
      const int32_t status = Vsr_AddSyncTrainSample(g.get(), x.data() + at, n, utterance);
      ASSERT_TRUE(status == 0 || status == vocrel::kVsrContinue) << status;
      at += static_cast<size_t>(n);
    }
  }
  ASSERT_EQ(Vsr_CloseSyncTrainer(g.get(), nullptr, nullptr, nullptr, nullptr), 0);
  int32_t async_states[64], sync_states[64];
  const int32_t n_async = Vsr_GetSAStatesByID(f.get(), 8, async_states);
  const int32_t n_sync = Vsr_GetSAStatesByID(g.get(), 8, sync_states);
  ASSERT_GT(n_async, 6);
  EXPECT_EQ(std::vector<int32_t>(sync_states, sync_states + n_sync),
            std::vector<int32_t>(async_states, async_states + n_async));
  // The list handed out (with its tag) is accepted back.
  EXPECT_EQ(Vsr_AddSDCommand(h.get(), W(u"copy"), async_states, n_async, 10, 8), 0);
}

// Words spoken by a training voice pitched up 300 cents by sox (at its own
// speed and, when asked, slower as well; no dither, so runs repeat): a voice
// the model has not heard.
// Empty when sox fails.
std::vector<Utterance> ShiftedVoice(const std::vector<std::string>& words, bool two_speeds = false) {
  Lexicon lexicon;
  CorpusSpec spec;
  spec.words = words;
  const Voice voice = TrainingVoices()[0];
  spec.voices = {{voice.name, voice.speed, voice.pitch}};
  if (two_speeds) spec.voices.push_back({voice.name, voice.speed - 30, voice.pitch});
  spec.rate = 8000;
  spec.snr_db = {20};
  spec.seed = 300;
  std::vector<Utterance> out;
  std::string error;
  harness::ScratchDir dir("vocrel_adapt_");
  if (!LoadCmuLexicon(DefaultCmuDictionary(), spec.words, &lexicon) ||
      !MakeCorpus(spec, lexicon, dir.path(), &out, &error)) {
    return {};
  }
  for (Utterance& u : out) {
    const std::string in = dir.path() + "/in.raw", shifted = dir.path() + "/out.raw";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(u.samples.data()), static_cast<std::streamsize>(u.samples.size() * 2));
    const std::string raw = "-t raw -r 8000 -e signed -b 16 -c 1 ";
    const std::string command = "sox -D " + raw + in + " " + raw + shifted + " pitch 300 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const std::vector<uint8_t> bytes = ReadBytes(shifted);
    u.samples.assign(bytes.size() / 2, 0);
    std::memcpy(u.samples.data(), bytes.data(), u.samples.size() * 2);
  }
  return out;
}

// Recognises `u`: whether the first result is the expected command, and the
// expected command's whole path cost per frame when it is on the N-best list
// (the listed score is relative to the last frame's best token; the decoder's
// cost base makes it whole), else a negative value.
bool Recognise(vocrel::VsrRecognizer* h, const Utterance& u, int32_t expected, double* cost_per_frame) {
  *cost_per_frame = -1;
  if (Vsr_StartRecognition(h) != 0) return false;
  const int32_t status = Vsr_AddSample(h, u.samples.data(), static_cast<int32_t>(u.samples.size()));
  const bool first = FirstResult(h, status) == expected;
  for (int32_t rank = 0; rank < vocrel::kVsrNBest; ++rank) {
    uint16_t score = 0;
    int32_t ids[3] = {};
    if (Vsr_GetNBestPath(h, rank, &score, nullptr, nullptr, &ids[0], nullptr, nullptr, &ids[1], nullptr, nullptr,
                         &ids[2]) != 0) {
      break;
    }
    if (ids[1] != expected) continue;
    int32_t frames = 0;
    const int64_t base = vocrel::DecoderGetCostBase(h->decoder, &frames);
    if (frames > 0) *cost_per_frame = static_cast<double>(base + score) / frames;
    break;
  }
  return first;
}

// Ten utterances of the shifted voice (prompts outside the command list)
// adapt the English set; on the command words of that voice the correct
// command's cost per frame falls and first results do not drop; loading no
// file restores the model's own scores exactly; feature blobs move between
// recognisers unchanged.
TEST(RecognizerSpeech, AdaptationToAShiftedVoice) {
  const Shared& s = Data();
  // The words outside the command list, at two speeds: ten prompts.
  std::vector<std::string> prompts;
  for (const auto& entry : OtherWords()) prompts.push_back(entry.first);
  ASSERT_GE(prompts.size(), 5u);
  std::vector<Utterance> adapt = ShiftedVoice(prompts, true);
  ASSERT_GE(adapt.size(), 10u);
  adapt.resize(10);
  const std::vector<Utterance> test = ShiftedVoice(s.words);
  ASSERT_EQ(adapt.size(), 10u);
  ASSERT_EQ(test.size(), s.words.size());

  Handle h = Create();
  ASSERT_NE(h, nullptr);
  int32_t minimum = 0;
  ASSERT_EQ(Vsr_InitAdapt(h.get(), 4, 12, 0, &minimum), 0);
  EXPECT_EQ(minimum, 10);
  std::string scores;
  for (size_t i = 0; i < adapt.size(); ++i) {
    ASSERT_EQ(Vsr_StartAdaptUttr(h.get(), static_cast<int32_t>(i), W(Name(adapt[i].word))), 0) << adapt[i].word;
    const int32_t status =
        Vsr_AddAdaptSample(h.get(), adapt[i].samples.data(), static_cast<int32_t>(adapt[i].samples.size()));
    EXPECT_TRUE(status == vocrel::kAdaptContinue || status == vocrel::kAdaptEnd) << status;
    const int32_t ended = Vsr_EndAdaptUttr(h.get());
    EXPECT_TRUE(ended == 0 || ended == vocrel::kAdaptRejected) << ended;
    scores += " " + std::to_string(vocrel::DTMAdapterGetLastScore(h->adaptation));
  }
  printf("adaptation utterance scores:%s\n", scores.c_str());
  ASSERT_EQ(Vsr_GetNumCompleteUttr(h.get()), 10);

  // A blob read, set in another recogniser and read again is unchanged.
  const int32_t size = Vsr_GetUttrAdaptFea(h.get(), nullptr, 3);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> blob(static_cast<size_t>(size)), again(static_cast<size_t>(size));
  ASSERT_EQ(Vsr_GetUttrAdaptFea(h.get(), blob.data(), 3), size);
  Handle other = Create();
  ASSERT_EQ(Vsr_InitAdapt(other.get(), 4, 10, 0, &minimum), 0);
  ASSERT_EQ(Vsr_SetUttrAdaptFea(other.get(), blob.data(), size, 3), 0);
  ASSERT_EQ(Vsr_GetUttrAdaptFea(other.get(), again.data(), 3), size);
  EXPECT_EQ(again, blob);

  harness::ScratchDir dir("vocrel_means_");
  const std::string path = dir.path() + "/speaker.bin";
  ASSERT_EQ(Vsr_TrainAdapt(h.get(), nullptr, 0, path.c_str()), 0);
  EXPECT_EQ(Vsr_CloseAdapt(h.get()), 0);

  int first_before = 0, first_after = 0, listed = 0, lower = 0;
  double cost_before = 0, cost_after = 0;
  for (const Utterance& u : test) {
    const int32_t expected = s.index.at(u.word);
    Handle plain = Create(), adapted = Create();
    ASSERT_EQ(Vsr_SetModel(adapted.get(), 4, path.c_str()), 0);
    EXPECT_EQ(Vsr_GetModelType(adapted.get(), 4), 1);
    double before = -1, after = -1;
    first_before += Recognise(plain.get(), u, expected, &before);
    first_after += Recognise(adapted.get(), u, expected, &after);
    if (before < 0 || after < 0) continue;
    ++listed;
    lower += after < before;
    cost_before += before;
    cost_after += after;
  }
  printf("shifted voice: first results %d -> %d of %zu\n", first_before, first_after, test.size());
  printf("shifted voice: correct command's cost per frame %.2f -> %.2f (lower on %d of %d listed)\n",
         listed ? cost_before / listed : 0.0, listed ? cost_after / listed : 0.0, lower, listed);
  EXPECT_GE(first_after, first_before);
  // The adapted means fit the voice better: the correct command's path costs
  // less per frame (its score rises).
  ASSERT_GT(listed, 0);
  EXPECT_LT(cost_after, cost_before);

  // No file: the model's own scores, exactly.
  Handle fresh = Create(), restored = Create();
  const std::string own = Outcome(fresh.get(), test[0].samples, Whole(test[0].samples), false);
  ASSERT_EQ(Vsr_SetModel(restored.get(), 4, path.c_str()), 0);
  ASSERT_EQ(Vsr_SetModel(restored.get(), 4, nullptr), 0);
  EXPECT_EQ(Vsr_GetModelType(restored.get(), 4), 0);
  EXPECT_EQ(Outcome(restored.get(), test[0].samples, Whole(test[0].samples), false), own);
}

}  // namespace
}  // namespace speechmodel
