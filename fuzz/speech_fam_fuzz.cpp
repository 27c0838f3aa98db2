// Fuzz target of the "FAM" model reader: arbitrary bytes as a block of known
// size. A model that loads is scored in every state, asked for its Gaussians,
// and dumped; the dump must have the size the dump announced and load again.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "speech/vocrel/fix_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> block(data, data + size);
  vocrel::FixModel* model = vocrel::FixModel_Init(nullptr, vocrel::ModelBlock(block.data(), block.size()), 36, 100);
  if (model == nullptr) return 0;
  int32_t raw[36];
  for (int i = 0; i < 36; ++i) raw[i] = (i * 29) % 100 - 50;
  vocrel::FixModel_ScaleFeature(model, raw);
  vocrel::FixModel_InitScoreCache(model);
  int64_t total = vocrel::FixModel_GetSGScore(model);
  const int32_t models = vocrel::FixModel_GetNumTotModel(model);
  for (int32_t m = -2; m < models && m < 256; ++m) {
    for (int32_t j = 0; j < vocrel::FixModel_GetNumState(model, m) && j < 16; ++j) {
      total += vocrel::FixModel_GetStateScore(model, m, j);
      total += vocrel::FixModel_GetStateScoreNoBuffer(model, m, j, raw);
    }
    total += vocrel::FixModel_CnvModelID2CDPhoneID(model, m);
    total += vocrel::FixModel_CnvModelID2LangID(model, m);
  }
  const int32_t states = vocrel::FixModel_GetNumOfTotalState(model);
  for (int32_t s = -2; s < states - 2 && s < 256; ++s) {
    uint16_t best = 0;
    total += vocrel::FixModel_GetStateScoreWithIdx(model, s, &best, 3);
    total += vocrel::FixModel_GetStateScoreWithGaussianID(model, s, 0);
    total += vocrel::FixModel_GetGaussianID(model, s, 0);
  }
  const int32_t bytes = vocrel::FixModel_DumpModel(model, nullptr, nullptr, nullptr);
  std::vector<uint8_t> dump(static_cast<size_t>(bytes));
  if (vocrel::FixModel_DumpModel(model, dump.data(), nullptr, nullptr) != bytes) std::abort();
  vocrel::FixModel* again = vocrel::FixModel_Init(nullptr, vocrel::ModelBlock(dump.data(), dump.size()), 36, 100);
  if (again == nullptr) std::abort();
  vocrel::FixModel_Release(again);
  asm volatile("" : : "r"(total) : "memory");
  vocrel::FixModel_Release(model);
  return 0;
}
