// Fuzz target of speaker adaptation's utterance feature blobs: the input is a
// blob for the slot its own slot field names (0 when that is beyond the
// capacity). An accepted blob must read back byte for byte; ten copies of it
// (each with its slot field) are then trained into a speaker mean file.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "fuzz/vocrel_fuzz_recognizer.h"
#include "speech/vocrel/adapter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t kCapacity = 10;
  if (size > (1u << 20)) return 0;
  vocrel::VsrRecognizer* r = fuzz::FuzzRecognizer();
  if (r == nullptr) return 0;
  int32_t minimum = 0;
  if (Vsr_InitAdapt(r, static_cast<int32_t>(testkit::toy::kLanguage), kCapacity, 0, &minimum) != 0) {
    Vsr_DestroyRecognizer(r);
    return 0;
  }
  uint32_t field = 0;
  if (size >= 8) std::memcpy(&field, data + 4, 4);
  const int32_t slot = field < kCapacity ? static_cast<int32_t>(field) : 0;
  std::vector<uint8_t> blob(data, data + size);
  if (Vsr_SetUttrAdaptFea(r, blob.data(), static_cast<int32_t>(size), slot) == 0) {
    const int32_t length = Vsr_GetUttrAdaptFea(r, nullptr, slot);
    std::vector<uint8_t> back(length > 0 ? static_cast<size_t>(length) : 0);
    if (length > 0 && Vsr_GetUttrAdaptFea(r, back.data(), slot) != length) __builtin_trap();
    if (length > 0 && back != blob) __builtin_trap();
    for (int32_t i = 0; i < kCapacity && length > 0; ++i) {
      const uint32_t copy_slot = static_cast<uint32_t>(i);
      std::memcpy(back.data() + 4, &copy_slot, 4);
      Vsr_SetUttrAdaptFea(r, back.data(), length, i);
    }
    Vsr_TrainAdapt(r, nullptr, 0, fuzz::FuzzFile("vocrel_adapt_blob").c_str());
  }
  Vsr_DestroyRecognizer(r);
  return 0;
}
