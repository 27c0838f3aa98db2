// Writes the recogniser fixture of the JVM speech test from the model
// toolkit's corpus and models, and the direct results it must match:
//   <dir>/lib     libvocrel and the real lexicon manager under 0x0409's name;
//   <dir>/data    the 8 kHz acoustic and voice-detection models under the
//                 names the bridge maps;
//   <dir>/commands.txt   the 20 command words, one a line (id = line index);
//   <dir>/utt_<k>.raw    the held-out espeak-ng utterances of those words
//                        (8000 Hz, 16-bit little-endian);
//   <dir>/data/VCWave.0409.bin   a prompt file whose key 1 is the first
//                        held-out 16 kHz utterance of a command word, in
//                        packets of libspeex's encoder;
//   <dir>/prompt_expected.txt   "<word> <first result>" of that utterance
//                        taken to 8000 Hz by sox and recognised directly;
//   <dir>/expected.txt   per utterance, what libvocrel gives directly, loaded
//                        by itself with the same lexicon and models and fed
//                        the same 160-sample blocks: "<k> <word> <outcome>".
// Usage: vocalbridge_speech_fixture <dir> <model dir> <libvocrel> <liblexbank>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/quantise.h"
#include "tools/testkit/speech/speex_stream.h"
#include "tools/testkit/speech/vc_wave_writer.h"

namespace {

constexpr int32_t kContinue = -3;
constexpr int32_t kNoFrame = -31;
constexpr int32_t kNoRank = -14;
constexpr int kBlock = 160;

// A command table entry as the recogniser takes it.
struct VsrGrammarEntry {
  const uint16_t* name;
  int32_t identifier;
};

std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <typename T>
T Find(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <dir> <model dir> <libvocrel> <liblexbank>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string dir = argv[1], models = argv[2];
  fs::remove_all(dir);
  fs::create_directories(dir + "/lib");
  fs::create_directories(dir + "/data");
  fs::copy_file(argv[3], dir + "/lib/libvocrel.so");
  fs::copy_file(argv[4], dir + "/lib/liblexbank.0409.so");
  // The toolkit's end-to-end acoustic model: a set for each of the real
  // lexicon's languages (Chinese, English) in its order, costs from 0.
  const std::string end_to_end = models + "/" + speechmodel::EndToEndModelName(8000);
  if (!fs::exists(end_to_end)) {
    std::fprintf(stderr, "no acoustic model %s\n", end_to_end.c_str());
    return 1;
  }
  fs::copy_file(end_to_end, dir + "/data/Vocrel_8k.0409.bin");
  fs::copy_file(models + "/Vocrel_8k_GB.bin", dir + "/data/Vocrel_8k_GB.bin");

  std::vector<speechmodel::Utterance> held_out;
  if (!speechmodel::ReadCorpus(models, "test_8k", &held_out)) {
    std::fprintf(stderr, "no corpus in %s\n", models.c_str());
    return 1;
  }
  std::map<std::string, int> index;
  std::vector<std::string> words;
  for (const auto& u : held_out) {
    if (u.phones.empty() || index.count(u.word) != 0 || words.size() >= 20) continue;
    index[u.word] = static_cast<int>(words.size());
    words.push_back(u.word);
  }
  std::ofstream commands(dir + "/commands.txt");
  for (const std::string& w : words) commands << w << "\n";

  void* lexbank = dlopen((dir + "/lib/liblexbank.0409.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* vocrel = dlopen((dir + "/lib/libvocrel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lexbank == nullptr || vocrel == nullptr) return 1;
  void* lexicon = Find<void* (*)()>(lexbank, "LexMgr_Create")();
  auto create = Find<void* (*)(void*, const VsrGrammarEntry*, int32_t, const VsrGrammarEntry*, int32_t,
                               const VsrGrammarEntry*, int32_t, int32_t, const void*, const void*, int32_t,
                               const void*)>(vocrel, "Vsr_CreateRecognizerPro");
  auto destroy = Find<int32_t (*)(void*)>(vocrel, "Vsr_DestroyRecognizer");
  auto start = Find<int32_t (*)(void*)>(vocrel, "Vsr_StartRecognition");
  auto add = Find<int32_t (*)(void*, const int16_t*, int32_t)>(vocrel, "Vsr_AddSample");
  auto result = Find<int32_t (*)(void*, uint16_t*, int32_t*, int32_t*, uint16_t*, int32_t*, int32_t*, uint16_t*,
                                 int32_t*, int32_t*)>(vocrel, "Vsr_GetResultEx");
  auto nbest = Find<int32_t (*)(void*, int32_t, uint16_t*, int32_t*, int32_t*, int32_t)>(vocrel, "Vsr_GetNBest");
  if (lexicon == nullptr || !create || !destroy || !start || !add || !result || !nbest) return 1;

  std::vector<std::u16string> names;
  for (const std::string& w : words) names.emplace_back(w.begin(), w.end());
  std::vector<VsrGrammarEntry> table;
  for (size_t i = 0; i < names.size(); ++i) {
    table.push_back({reinterpret_cast<const uint16_t*>(names[i].c_str()), static_cast<int32_t>(i)});
  }
  std::vector<uint8_t> dtm = Read(dir + "/data/Vocrel_8k.0409.bin");
  std::vector<uint8_t> gb = Read(dir + "/data/Vocrel_8k_GB.bin");
  std::ofstream expected(dir + "/expected.txt");
  int k = 0, correct = 0;
  for (const auto& u : held_out) {
    if (index.count(u.word) == 0) continue;
    std::ofstream(dir + "/utt_" + std::to_string(k) + ".raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(u.samples.data()), static_cast<std::streamsize>(2 * u.samples.size()));
    void* h = create(lexicon, table.data(), static_cast<int32_t>(table.size()), nullptr, 0, nullptr, 0, 0, dtm.data(),
                     nullptr, 8000, gb.data());
    if (h == nullptr) {
      void* bare = create(lexicon, nullptr, 0, nullptr, 0, nullptr, 0, 0, dtm.data(), nullptr, 8000, gb.data());
      std::fprintf(stderr, "no recogniser with the command table (without: %s)\n", bare ? "made" : "none");
      return 1;
    }
    int32_t status = start(h);
    for (size_t at = 0; status == 0 || status == kContinue || status == kNoFrame; at += kBlock) {
      if (at >= u.samples.size()) break;
      int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, u.samples.size() - at));
      status = add(h, u.samples.data() + at, n);
    }
    // What Java reads back: the result's main command and the N-best list.
    std::ostringstream out;
    out << "status " << (status == kNoFrame ? kContinue : status);
    uint16_t main[128] = {};
    int32_t lengths[3] = {128, 128, 128}, ids[3] = {-1, -1, -1};
    uint16_t prefix[128] = {}, suffix[128] = {};
    if (status == 0 && result(h, prefix, &lengths[0], &ids[0], main, &lengths[1], &ids[1], suffix, &lengths[2],
                              &ids[2]) == 0) {
      std::string name;
      for (int i = 0; main[i] != 0; ++i) name += static_cast<char>(main[i]);
      out << " result " << ids[1] << " " << name;
      correct += ids[1] == index[u.word];
    }
    for (int32_t rank = 0; rank < 16; ++rank) {
      int32_t length = 128, id = -1;
      uint16_t name[128] = {};
      int32_t score = nbest(h, rank, name, &length, &id, 1);
      if (score == kNoRank) break;
      out << " nbest " << id << "@" << score;
    }
    expected << k << " " << u.word << " " << out.str() << "\n";
    destroy(h);
    ++k;
  }
  // The prompt: a 16 kHz utterance of a command word.
  std::vector<speechmodel::Utterance> wide;
  if (!speechmodel::ReadCorpus(models, "test_16k", &wide)) return 1;
  const speechmodel::Utterance* prompt = nullptr;
  for (const auto& u : wide) {
    if (index.count(u.word) != 0) {
      prompt = &u;
      break;
    }
  }
  if (prompt == nullptr) return 1;
  std::vector<int16_t> padded = prompt->samples;
  padded.resize((padded.size() + 319) / 320 * 320, 0);
  testkit::VcWaveWriter prompts;
  prompts.AddWave(1, testkit::LibspeexPackets(padded));
  std::vector<uint8_t> prompt_file = prompts.Bytes();
  std::ofstream(dir + "/data/VCWave.0409.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(prompt_file.data()), static_cast<std::streamsize>(prompt_file.size()));
  std::ofstream(dir + "/prompt16k.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(prompt->samples.data()),
             static_cast<std::streamsize>(2 * prompt->samples.size()));
  std::string sox = "sox -t raw -r 16000 -e signed -b 16 -c 1 " + dir + "/prompt16k.raw -t raw -r 8000 -e signed -b 16 " +
                    dir + "/prompt8k.raw";
  if (std::system(sox.c_str()) != 0) return 1;
  std::vector<uint8_t> narrow_bytes = Read(dir + "/prompt8k.raw");
  std::vector<int16_t> narrow(narrow_bytes.size() / 2);
  std::memcpy(narrow.data(), narrow_bytes.data(), 2 * narrow.size());
  {
    void* h = create(lexicon, table.data(), static_cast<int32_t>(table.size()), nullptr, 0, nullptr, 0, 0, dtm.data(),
                     nullptr, 8000, gb.data());
    int32_t status = start(h);
    for (size_t at = 0; (status == 0 || status == kContinue || status == kNoFrame) && at < narrow.size();
         at += kBlock) {
      status = add(h, narrow.data() + at, static_cast<int32_t>(std::min<size_t>(kBlock, narrow.size() - at)));
    }
    int32_t first = -1;
    uint16_t main[128] = {}, prefix[128] = {}, suffix[128] = {};
    int32_t lengths[3] = {128, 128, 128}, ids[3] = {-1, -1, -1};
    if (status == 0 && result(h, prefix, &lengths[0], &ids[0], main, &lengths[1], &ids[1], suffix, &lengths[2],
                              &ids[2]) == 0) {
      first = ids[1];
    } else {
      int32_t length = 128;
      uint16_t name[128] = {};
      if (nbest(h, 0, name, &length, &first, 1) == kNoRank) first = -1;
    }
    std::ofstream(dir + "/prompt_expected.txt") << prompt->word << " " << first << "\n";
    destroy(h);
  }
  Find<int32_t (*)(void*, int32_t)>(lexbank, "LexMgr_Destroy")(lexicon, 0);
  std::printf("%d utterances, %d recognised directly\n", k, correct);
  return k > 0 ? 0 : 1;
}
