// Writes the seed corpus of vocalbridge_wave_fuzz: WAV files from the test
// kit at the two rates the player takes, at one it skips, and with a header
// cut short.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/wav_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  for (uint32_t rate : {8000u, 16000u, 11025u}) {
    testkit::WavWriter wav;
    wav.sample_rate = rate;
    for (int i = 0; i < 3000; ++i) {
      auto s = static_cast<int16_t>(5000 * std::sin(0.05 * i));
      wav.data.push_back(static_cast<uint8_t>(s));
      wav.data.push_back(static_cast<uint8_t>(s >> 8));
    }
    std::vector<uint8_t> bytes = wav.Build();
    ok &= fuzz::WriteSeed(dir + "/rate" + std::to_string(rate), bytes.data(), bytes.size());
    if (rate == 8000) ok &= fuzz::WriteSeed(dir + "/cut", bytes.data(), 30);
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocalbridge_wave_fuzz, WriteSeeds)
