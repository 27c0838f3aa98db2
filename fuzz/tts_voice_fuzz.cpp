// Fuzz target of the text-to-speech voice data: arbitrary bytes read as a
// voice block of known size (the internal entry that takes the size), every
// syllable's units found and decoded, and a short phrase of the block's first
// keys synthesised through the output resampler.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "speech/saytone/voice.h"

using namespace saytone;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || size == 0) return 0;
  std::vector<uint8_t> block(data, data + size);  // exactly the input: reads past it are caught
  VoiceHeader h;
  if (ReadVoiceHeader(block.data(), block.size(), &h) != 0) return 0;
  std::vector<int16_t> out;
  int32_t limit = h.count < 16 ? h.count : 16;
  std::vector<uint16_t> keys;
  for (int32_t i = 0; i < limit; ++i) {
    uint16_t key = static_cast<uint16_t>(block[h.keys + 2 * i] | block[h.keys + 2 * i + 1] << 8);
    keys.push_back(key);
    for (int32_t tone = 0; tone < 5; ++tone) {
      VoiceUnit unit;
      if (!FindUnit(block.data(), block.size(), h, key, tone, &unit)) continue;
      out.assign(static_cast<size_t>(unit.samples), 0);
      int32_t n = DecodeUnit(h, unit, out.data());
      if (n > unit.samples) std::abort();
    }
  }
  if (keys.empty()) return 0;
  ChiTTSDataMgr* m = ChiTTSDataMgr_Create(block.data(), 0, block.size());
  if (!m) std::abort();  // the header was accepted above
  m->out_rate = h.rate == 16000 ? 8000 : 16000;
  size_t n = keys.size();
  std::vector<uint8_t> tones(n, 1), durations(2 * n, 60), breaks(n, 0);
  breaks[n - 1] = 4;
  std::vector<uint16_t> periods(20 * n, static_cast<uint16_t>(h.rate / 150 + 1));
  int32_t chunk = 256;
  ChiSynth* s = ChiSynthStart(m, keys.data(), tones.data(), durations.data(), breaks.data(), periods.data(),
                              static_cast<int32_t>(n), &chunk);
  if (s) {
    std::vector<int16_t> buffer(static_cast<size_t>(chunk));
    SynthControl control{kSynthNormal, 0, 1, 1};
    for (int32_t steps = 0; steps < 64 && ChiSynthNext(s, buffer.data(), control) >= 0; ++steps) {
    }
    ChiSynthFin(s);
  }
  ChiTTSDataMgr_Destroy(m);
  return 0;
}
