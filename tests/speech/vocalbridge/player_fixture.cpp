// Writes the player's speech fixture for the JVM tests:
//   <dir>/lib   the real lexicon manager and Chinese voice under the names
//               of language 0x0409, the stand-in English voice and its data;
//   <dir>/data  the Chinese voice data and a prompt file whose key 1 is a
//               3-second prompt of packets from speexenc.
// Usage: vocalbridge_player_fixture <dir> <liblexbank> <libsaytone> <fake voice>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/testkit/speech/speex_stream.h"
#include "tools/testkit/speech/tts_voice_writer.h"
#include "tools/testkit/speech/vc_wave_writer.h"

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <dir> <liblexbank> <libsaytone> <fake voice>\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string dir = argv[1];
  fs::remove_all(dir);
  fs::create_directories(dir + "/lib");
  fs::create_directories(dir + "/data");
  fs::copy_file(argv[2], dir + "/lib/liblexbank.0409.so");
  fs::copy_file(argv[3], dir + "/lib/libsaytone.0404.so");
  fs::copy_file(argv[4], dir + "/lib/libsaytone.0409.so");
  Write(dir + "/lib/TTS.0409.bin", {'E', 'N', 0, 0});
  Write(dir + "/data/TTS.0404.bin", testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(1, 16000)));

  // Three seconds of a gliding tone: 150 wideband frames.
  std::vector<int16_t> samples(48000);
  for (size_t i = 0; i < samples.size(); ++i) {
    double t = static_cast<double>(i) / 16000;
    samples[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * (300 + 100 * t) * t));
  }
  auto packets = testkit::SpeexencPackets(samples, dir);
  if (packets.size() < 150) {
    std::fprintf(stderr, "speexenc gave %zu packets\n", packets.size());
    return 1;
  }
  packets.resize(150);
  testkit::VcWaveWriter prompts;
  prompts.AddWave(1, packets);
  Write(dir + "/data/VCWave.0409.bin", prompts.Bytes());
  return 0;
}
