// Fuzz target of the recogniser's command files: the first byte chooses the
// form, the category mask and whether the bytes are read from memory or from
// a file (both loads share one record reader); what loads is saved in both
// forms and loaded again.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>

#include "fuzz/vocrel_fuzz_recognizer.h"
#include "speech/vocrel/cmd_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  const uint8_t mode = data[0];
  const int32_t mask = (mode & 15) == 0 ? 15 : (mode & 15);
  vocrel::VsrRecognizer* r = fuzz::FuzzRecognizer();
  if (r == nullptr) return 0;
  const std::string& path = fuzz::FuzzFile("vocrel_command_file");
  if (mode & 0x40) {
    Vsr_LoadMemCommandEx2(r, data + 1, static_cast<int32_t>(size - 1), mask);
  } else {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(data + 1, 1, size - 1, f);
      std::fclose(f);
    }
    if (mode & 0x20) {
      Vsr_LoadCommandEx2(r, path.c_str(), mask);
    } else {
      Vsr_LoadCommandEx(r, path.c_str(), mask);
    }
  }
  // Whatever loaded goes round once more in both forms.
  if (Vsr_SaveCommandEx2(r, path.c_str(), 15) == 0) Vsr_LoadCommandEx2(r, path.c_str(), 15);
  if (Vsr_SaveCommandEx(r, path.c_str(), 15) == 0) Vsr_LoadCommandEx(r, path.c_str(), 15);
  Vsr_DestroyRecognizer(r);
  return 0;
}
