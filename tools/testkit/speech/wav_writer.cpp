/*
 * Turns the struct's fields into WAV bytes in one pass, chunk after chunk, and fills in the RIFF
 * size last, when the length is known. Fields are written as given, without being checked against
 * each other, so a test can make a header that contradicts its data.
 */
#include "tools/testkit/speech/wav_writer.h"

namespace testkit {
namespace {

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}
// Always writes four bytes, cutting a longer id and padding a shorter one with spaces, so an odd
// data_id cannot shift what follows.
void PutId(std::vector<uint8_t>* out, const std::string& id) {
  for (size_t i = 0; i < 4; ++i) out->push_back(i < id.size() ? static_cast<uint8_t>(id[i]) : ' ');
}

}  // namespace

std::vector<uint8_t> WavWriter::Build() const {
  std::vector<uint8_t> out;
  PutId(&out, "RIFF");
  Put32(&out, 0);  // patched below
  PutId(&out, "WAVE");
  PutId(&out, "fmt ");
  Put32(&out, format_chunk_size);
  const size_t format_start = out.size();
  Put16(&out, format);
  Put16(&out, channels);
  Put32(&out, sample_rate);
  const uint32_t block_align = static_cast<uint32_t>(channels) * (bits_per_sample / 8);
  Put32(&out, sample_rate * block_align);
  Put16(&out, static_cast<uint16_t>(block_align));
  Put16(&out, bits_per_sample);
  // A longer format chunk is padded with zero bytes (the extension size).
  while (out.size() < format_start + format_chunk_size) out.push_back(0);
  if (fact) {
    PutId(&out, "fact");
    Put32(&out, 4);
    // Fewer than 8 bits per sample or no channels make block_align 0, and the sample count is then
    // written as 0.
    Put32(&out, block_align != 0 ? static_cast<uint32_t>(data.size() / block_align) : 0);
  }
  PutId(&out, data_id);
  Put32(&out, declared_data_size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declared_data_size));
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return out;
}

}  // namespace testkit
