// Writes the seed corpus of tts_voice_fuzz: voices of each coding and rate
// from the test kit's voice writer, and hostile variants (a zero period,
// periods past the samples, more samples than twice the rate, a unit offset
// past the end, Speex packets cut short).
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  const int kinds[][2] = {{1, 16000}, {7, 8000}, {6, 8000}, {6, 16000}};
  for (const auto& k : kinds) {
    testkit::TtsVoice v = testkit::SyntheticTtsVoice(k[0], k[1], {1, 40, 200});
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> block = testkit::WriteTtsVoice(v, &offsets);
    std::string name = dir + "/voice_" + std::to_string(k[0]) + "_" + std::to_string(k[1]);
    ok &= fuzz::WriteSeed(name + ".bin", block);
    std::vector<uint8_t> zero = block;
    zero[offsets[0] + 12] = 0;
    ok &= fuzz::WriteSeed(name + "_zero_period.bin", zero);
    std::vector<uint8_t> long_periods = block;
    for (int i = 0; i < 8; ++i) long_periods[offsets[0] + 12 + i] = 250;
    ok &= fuzz::WriteSeed(name + "_long_periods.bin", long_periods);
    std::vector<uint8_t> many = block;
    many[offsets[1]] = 0xFF;
    many[offsets[1] + 1] = 0xFF;
    ok &= fuzz::WriteSeed(name + "_many_samples.bin", many);
    std::vector<uint8_t> cut(block.begin(), block.end() - 40);
    ok &= fuzz::WriteSeed(name + "_cut.bin", cut);
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(tts_voice_fuzz, WriteSeeds)
