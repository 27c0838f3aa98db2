// Fuzz target of the player's WAV items: the input is the file handed to
// PlayWaveFile (its 44-byte header decides rate and blocks), and the same
// bytes as raw PCM for PlayPcmBuffer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "speech/vocalbridge/player.h"

namespace {

// One scratch file for the whole run.
const std::string& ScratchPath() {
  static const std::string path = [] {
    char name[] = "/tmp/vocalbridge_wave_fuzz_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  FILE* file = fopen(ScratchPath().c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0 && fwrite(data, 1, size, file) != size) {
    fclose(file);
    return 0;
  }
  fclose(file);
  PlayWaveFile(ScratchPath().c_str());
  std::vector<int16_t> samples(size / 2);
  if (!samples.empty()) memcpy(samples.data(), data, samples.size() * 2);
  PlayPcmBuffer(samples.data(), static_cast<int>(samples.size()));
  return 0;
}
