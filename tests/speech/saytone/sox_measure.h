// Writes 16-bit mono PCM as a WAV file (the test kit's writer) and reads
// sox's "stat" of it: length in seconds, RMS and maximum amplitude (1.0 is
// full scale). Test helper, header only.
#ifndef TESTS_SPEECH_SAYTONE_SOX_MEASURE_H_
#define TESTS_SPEECH_SAYTONE_SOX_MEASURE_H_

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tools/testkit/speech/wav_writer.h"

namespace saytone {

struct SoxStat {
  double seconds = 0, rms = 0, peak = 0;
};

// Writes 16-bit mono samples as a WAV file at `path`.
inline void WriteMonoWav(const std::vector<int16_t>& samples, int rate, const std::string& path) {
  testkit::WavWriter w;
  w.sample_rate = rate;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  w.data.assign(bytes, bytes + samples.size() * 2);
  std::vector<uint8_t> file = w.Build();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

inline SoxStat MeasureWithSox(const std::vector<int16_t>& samples, int rate, const std::string& path) {
  WriteMonoWav(samples, rate, path);
  FILE* p = popen(("sox '" + path + "' -n stat 2>&1").c_str(), "r");
  SoxStat s;
  char line[256];
  while (p && fgets(line, sizeof line, p)) {
    std::string l(line);
    auto value = [&](const char* key, double* out) {
      if (l.rfind(key, 0) == 0) *out = std::atof(l.substr(l.find(':') + 1).c_str());
    };
    value("Length (seconds):", &s.seconds);
    value("RMS     amplitude:", &s.rms);
    value("Maximum amplitude:", &s.peak);
  }
  if (p) pclose(p);
  return s;
}

}  // namespace saytone

#endif  // TESTS_SPEECH_SAYTONE_SOX_MEASURE_H_
