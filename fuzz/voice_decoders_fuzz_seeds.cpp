// Writes the seed corpus of voice_decoders_fuzz: WAV entries written by the
// test kit (plain, "fact", long format chunk, declared sizes beyond the
// entry) and, when sox and oggenc are present, a short Ogg Vorbis entry.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/wav_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  std::vector<uint8_t> samples(600);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 5);
  testkit::WavWriter plain;
  plain.data = samples;
  testkit::WavWriter fact = plain;
  fact.format_chunk_size = 18;
  fact.fact = true;
  testkit::WavWriter beyond = plain;
  beyond.declared_data_size = 1 << 30;
  bool ok = fuzz::WriteSeed(dir + "/plain.wav", plain.Build());
  ok &= fuzz::WriteSeed(dir + "/fact.wav", fact.Build());
  ok &= fuzz::WriteSeed(dir + "/beyond.wav", beyond.Build());
  // An Ogg seed made by the real encoder, when the tools are installed.
  const std::string wav = dir + "/.tone.wav";
  const std::string ogg = dir + "/tone.ogg";
  const std::string command = "sox -n -r 8000 -b 16 -c 1 " + wav + " synth 0.05 sine 300 2>/dev/null && oggenc -Q -o " +
                              ogg + " " + wav + " && rm -f " + wav;
  if (std::system(command.c_str()) != 0) std::remove(wav.c_str());
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(voice_decoders_fuzz, WriteSeeds)
