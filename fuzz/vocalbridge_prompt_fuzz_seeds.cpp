// Writes the seed corpus of vocalbridge_prompt_fuzz: prompt files from the
// test kit with Speex packets of libspeex's wideband encoder, keys mapped
// and unmapped, and hostile waves.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/speex_stream.h"
#include "tools/testkit/speech/vc_wave_writer.h"

namespace {

std::vector<std::vector<uint8_t>> Packets(int frames) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * 320);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(6000 * std::sin(0.07 * i));
  return testkit::LibspeexPackets(samples);
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  auto packets = Packets(4);
  testkit::VcWaveWriter plain;
  plain.AddKey(7, 12);
  plain.AddWave(12, packets);
  plain.AddWave(13, packets).padding_words = 39;
  std::vector<uint8_t> bytes = plain.Bytes();
  ok &= fuzz::WriteSeed(dir + "/keys", bytes.data(), bytes.size());
  testkit::VcWaveWriter hostile;
  hostile.AddWave(1, packets).format_tag = 1;
  hostile.AddWave(2, packets).block_align = 0;
  hostile.AddWave(3, packets).size_extra = 64;
  bytes = hostile.Bytes();
  ok &= fuzz::WriteSeed(dir + "/hostile", bytes.data(), bytes.size());
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(vocalbridge_prompt_fuzz, WriteSeeds)
