// Fuzz target of the confidence model ("CRJVSR") loader: arbitrary bytes as a
// file of known size, loaded against the test kit's small acoustic model. A
// model that loads checks a fixed window of frames against a fixed phone
// sequence and every level.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/vocrel/rejection.h"
#include "tools/testkit/speech/speech_toy_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::vector<uint8_t> acoustic = testkit::toy::AcousticModel();
  static vocrel::ModelMgr* manager =
      vocrel::ModelMgrCreate(vocrel::ModelBlock(acoustic.data(), acoustic.size()), 36);
  std::vector<uint8_t> file(data, data + size);
  vocrel::Rejection* r =
      vocrel::Rejection_Init(nullptr, manager, vocrel::ModelBlock(file.data(), file.size()), 36, 10000, 1000000);
  if (r == nullptr) return 0;
  for (int t = 0; t < 40; ++t) vocrel::Rejection_SetFeature(r, testkit::toy::Frame(t < 5 || t > 34 ? 0 : 1 + (t - 5) / 10).data());
  const int32_t sil = vocrel::Rejection_GetSilenceModelID(r);
  const int32_t phones[] = {sil, 1, 2, 3, sil};
  for (int level = -1; level <= 11; level += 4) {
    vocrel::Rejection_SetRejectionLevel(r, level);
    int32_t score = 0;
    if (vocrel::Rejection_SetStartFeatureOffset(r, 0, 40) == 0) vocrel::Rejection_IsReject(r, 40, 5, phones, 2, &score);
  }
  vocrel::Rejection_Release(r);
  return 0;
}
