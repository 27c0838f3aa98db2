// Fuzz target of the prompt file: arbitrary bytes opened as "VCWave.bin";
// every key of its key table and every wave id of its wave table is
// prepared and decoded to the end.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/vocalbridge/prompt_bank.h"

namespace {

void DecodeToEnd(VCWaveBank* bank, int key) {
  int frame = SpeexDecoder_GetWaveInit(bank, key);
  if (frame <= 0) return;
  std::vector<int16_t> out(static_cast<size_t>(frame));
  int frames = 0;
  while (SpeexDecoder_GetWaveNextBuffer(bank, out.data(), frame) == 1) {
    if (++frames > (1 << 16)) __builtin_trap();  // the data must run out
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> copy(data, data + size);  // the bank keeps no pointer past Release
  VCWaveBank* bank = SpeexDecoder_Init(nullptr, copy.data(), copy.size());
  if (bank == nullptr) return 0;
  size_t keys = size >= 8 ? (copy[4] | (copy[5] << 8)) : 0;
  size_t waves = size >= 8 ? (copy[6] | (copy[7] << 8)) : 0;
  for (size_t k = 0; k < keys && k < 128 && 8 + 4 * k + 2 <= size; ++k) {
    DecodeToEnd(bank, copy[8 + 4 * k] | (copy[9 + 4 * k] << 8));
  }
  size_t table = 8 + 4 * keys;
  for (size_t w = 0; w < waves && table + 12 * w + 4 <= size; ++w) {
    const uint8_t* p = copy.data() + table + 12 * w;
    DecodeToEnd(bank, static_cast<int>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)));
  }
  SpeexDecoder_Release(bank);
  return 0;
}
