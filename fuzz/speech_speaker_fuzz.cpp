// Fuzz target of the speaker mean file reader: arbitrary bytes written to a
// file and loaded into a phone model made by the test kit's writer (whose
// model identifier and state counts the seeds match). A file that loads must
// leave the model scoring on the general path, and a reset must bring back the
// model's own means.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/speech_speaker_model.h"
#include "speech/vocrel/phone_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> block = speech_fuzz::SpeakerTestModel();
  static vocrel::ModelMgr* manager = vocrel::ModelMgrCreate(vocrel::ModelBlock(block.data(), block.size()), 36);
  static const std::string path = "/tmp/speech_speaker_fuzz." + std::to_string(getpid());
  if (manager == nullptr) std::abort();
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const bool written = size == 0 || fwrite(data, 1, size, file) == size;
  fclose(file);
  if (!written) return 0;
  vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(manager, 0);
  const int32_t status = vocrel::PhoneModelLoadSpeakerMeans(model, path.c_str());
  int32_t raw[36];
  for (int i = 0; i < 36; ++i) raw[i] = i - 18;
  vocrel::ModelMgrScaleFeature(manager, raw);
  int64_t total = 0;
  for (int32_t s = 0; s < vocrel::ModelMgrGetNumState(manager, 0); ++s) {
    total += vocrel::ModelMgrGetStateScore(manager, s);
    int8_t means[36];
    total += vocrel::ModelMgrGetGaussianMean(manager, s, 0, means);
  }
  if ((status == 0) != (vocrel::PhoneModelGetKind(model) == 1)) std::abort();
  if (vocrel::PhoneModelResetSpeakerMeans(model) != 0 || vocrel::PhoneModelGetKind(model) != 0) std::abort();
  asm volatile("" : : "r"(total) : "memory");
  remove(path.c_str());
  return 0;
}
