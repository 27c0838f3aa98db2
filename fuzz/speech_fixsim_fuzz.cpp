// Fuzz target of the voice-detection model reader, reached as the recogniser
// reaches it: arbitrary bytes given to VDCMS_SetClassifyModel, then frames
// classified and normalised.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/vocrel/vdcms.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> file(data, data + size);
  vocrel::VDCMS* v = vocrel::VDCMS_Init(nullptr, 12, 1, 1);
  if (v == nullptr) return 0;
  const vocrel::ModelBlock block(file.data(), file.size());
  int64_t total = vocrel::VDCMS_GetMemoryUsage(block);
  if (vocrel::VDCMS_SetClassifyModel(v, block) == 0) {
    vocrel::VDCMS_SetSilReward(v, -3);
    for (int frame = 0; frame < 40; ++frame) {
      int32_t x[36];
      for (int i = 0; i < 36; ++i) x[i] = ((frame * 7 + i * 131) % 4000) - 2000;
      vocrel::VDCMS_FrameSyncCMS(v, x, 36, frame == 0);
      total += vocrel::VDCMS_GetVoiceType(v) + x[0];
    }
  }
  asm volatile("" : : "r"(total) : "memory");
  vocrel::VDCMS_Release(v);
  return 0;
}
