// Fuzz target of the recogniser's acoustic model reader: arbitrary bytes as a
// "DTM" container of known size. A block that loads is driven through state
// lists (tree walks), phone mappings, filler states, scores and Gaussian
// export; nothing may read outside the block or loop without end.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/vocrel/phone_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A copy of exactly `size` bytes, so reads past it are caught.
  std::vector<uint8_t> block(data, data + size);
  vocrel::ModelMgr* m = vocrel::ModelMgrCreate(vocrel::ModelBlock(block.data(), block.size()), 36);
  if (m == nullptr) return 0;
  int32_t raw[36];
  for (int i = 0; i < 36; ++i) raw[i] = (i * 37) % 120 - 60;
  vocrel::ModelMgrScaleFeature(m, raw);
  int64_t total = 0;
  const int32_t sets = vocrel::ModelMgrGetNumModelSet(m);
  for (int32_t set = 0; set <= 6; ++set) {
    if (set >= sets && set != 6) continue;
    const int32_t states = vocrel::ModelMgrGetNumState(m, set);
    for (int32_t s = 0; s < states && s < 512; ++s) {
      total += vocrel::ModelMgrGetStateScore(m, set * 1000000 + s);
      int8_t means[36];
      uint16_t variances[36];
      total += vocrel::ModelMgrGetGaussian(m, set * 1000000 + s, 0, means, variances);
    }
    total += vocrel::ModelMgrGetSilenceScore(m, set);
    total += vocrel::ModelMgrGetFillerStateID(m, set);
  }
  // Phone lists made of the block's own bytes, in every set.
  int32_t phones[16];
  for (int32_t set = 0; set < sets; ++set) {
    for (int i = 0; i < 16; ++i) phones[i] = set * 10000 + (size > 0 ? block[(i * 131 + set) % size] : 0);
    const int32_t count = vocrel::ModelMgrGetStateList(m, phones, 16, nullptr);
    if (count > 0 && count < 100000) {
      std::vector<int32_t> units(static_cast<size_t>(count));
      total += vocrel::ModelMgrGetStateList(m, phones, 16, units.data());
    }
    int32_t mapped[33];
    total += vocrel::ModelMgrGetNewPhomemeList(m, phones, 16, mapped);
  }
  asm volatile("" : : "r"(total) : "memory");
  vocrel::ModelMgrDestroy(m);
  return 0;
}
