// WavWriter: writes a WAV file from its layout description, with every field
// under the test's control (so readers can be given hostile headers):
//    0  "RIFF", size - 8, "WAVE"
//   12  "fmt ", F (the format chunk's size, 16 or more)
//   20  format code, channels, sample rate, byte rate, block align, bits
//   20 + F  optionally a "fact" chunk (size 4, the sample count)
//   then "data", its size (declared; may differ from the bytes that follow)
//        and the data bytes
//
//   testkit::WavWriter wav;
//   wav.data = samples;
//   std::vector<uint8_t> file = wav.Build();
//
// Test-kit struct: one thread at a time.
#ifndef TOOLS_TESTKIT_SPEECH_WAV_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_WAV_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct WavWriter {
  uint32_t format_chunk_size = 16;
  uint16_t format = 1;
  uint16_t channels = 1;
  uint32_t sample_rate = 16000;
  uint16_t bits_per_sample = 16;
  bool fact = false;
  // The chunk id written where "data" belongs.
  std::string data_id = "data";
  // The declared data size; the real size of `data` when negative.
  int64_t declared_data_size = -1;
  std::vector<uint8_t> data;

  std::vector<uint8_t> Build() const;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_WAV_WRITER_H_
