// Writes the digit fixture of the JVM speech test from the toolkit's
// held-out Mandarin digit strings (espeak-ng "cmn"), and the direct results
// they must match:
//   <dir>/lib/libnumvoice8k.0409.so   the 8 kHz build under 0x0409's name;
//   <dir>/utt_<k>.raw     the first 20 held-out strings (8000 Hz, 16-bit LE);
//   <dir>/expected.txt    per string, what the build gives when loaded by
//                         itself and fed the same 0.1 s parts:
//                         "<k> <spoken> <last AddSample result> <records>".
// Usage: vocalbridge_digit_fixture <dir> <model dir> <libnumvoice8k>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/speechmodel/corpus.h"

namespace {

constexpr int kChunk = 800;
constexpr int kUtterances = 20;
constexpr int kResultUnits = 20 * 19;

template <typename T>
T Find(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <dir> <model dir> <libnumvoice8k>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string dir = argv[1];
  fs::remove_all(dir);
  fs::create_directories(dir + "/lib");
  fs::copy_file(argv[3], dir + "/lib/libnumvoice8k.0409.so");
  std::vector<speechmodel::Utterance> corpus;
  if (!speechmodel::ReadCorpus(argv[2], "digits_test_8k", &corpus) || corpus.size() < kUtterances) {
    std::fprintf(stderr, "no digit corpus in %s\n", argv[2]);
    return 1;
  }
  void* library = dlopen((dir + "/lib/libnumvoice8k.0409.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 1;
  auto create = Find<void* (*)(uint16_t, const char*, const uint8_t*)>(library, "Vsr_DigitCreateRecognizer");
  auto destroy = Find<int32_t (*)(void*)>(library, "Vsr_DigitDestroyRecognizer");
  auto start = Find<int32_t (*)(void*)>(library, "Vsr_DigitStartRecognition");
  auto add = Find<int32_t (*)(void*, const int16_t*, int32_t)>(library, "Vsr_DigitAddSample");
  auto stop = Find<int32_t (*)(void*, uint16_t*)>(library, "Vsr_DigitStopRecognition");
  if (!create || !destroy || !start || !add || !stop) return 1;
  std::ofstream expected(dir + "/expected.txt");
  for (int k = 0; k < kUtterances; ++k) {
    const speechmodel::Utterance& u = corpus[static_cast<size_t>(k)];
    std::ofstream(dir + "/utt_" + std::to_string(k) + ".raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(u.samples.data()), static_cast<std::streamsize>(2 * u.samples.size()));
    void* r = create(0, nullptr, nullptr);
    if (r == nullptr || start(r) != 0) return 1;
    int32_t last = -14;
    for (size_t at = 0; at < u.samples.size(); at += kChunk) {
      last = add(r, u.samples.data() + at, static_cast<int32_t>(std::min<size_t>(kChunk, u.samples.size() - at)));
      if (last != -3 && last != -14) break;
    }
    std::vector<uint16_t> records(kResultUnits);
    int32_t count = stop(r, records.data());
    std::string line = std::to_string(k) + " " + u.word + " " + std::to_string(last) + " " + std::to_string(count);
    for (int32_t i = 0, at = 0; i < count; ++i) {
      int n = records[static_cast<size_t>(at++)];
      line += " ";
      for (int d = 0; d < n; ++d) line += std::to_string(records[static_cast<size_t>(at++)]) + (d + 1 < n ? "," : "");
    }
    expected << line << "\n";
    destroy(r);
  }
  dlclose(library);
  return 0;
}
