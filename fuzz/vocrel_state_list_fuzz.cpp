// Fuzz target of trained state lists given to the recogniser: the input is a
// category byte, a name byte and then 32-bit values (any set, index or tag);
// the list goes through Vsr_AddSDCommand, is read back with its tag, given
// back, saved and loaded in the first form.
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

#include "fuzz/vocrel_fuzz_recognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const int32_t category = (data[0] & 0x80) ? data[0] : (1 << (data[0] % 4));
  const BsrWchar name[2] = {static_cast<BsrWchar>('a' + data[1] % 3), 0};
  std::vector<int32_t> states((size - 2) / 4);
  if (!states.empty()) std::memcpy(states.data(), data + 2, states.size() * 4);
  vocrel::VsrRecognizer* r = fuzz::FuzzRecognizer();
  if (r == nullptr) return 0;
  const int32_t count = static_cast<int32_t>(states.size());
  if (Vsr_AddSDCommand(r, name, states.data(), count, 7, category) == 0) {
    int32_t back[64] = {};
    const int32_t n = Vsr_GetSAStatesByName(r, name, back);
    if (n > 0 && n <= 64) Vsr_AddSDCommand(r, name, back, n, 8, 8);
    const std::string& path = fuzz::FuzzFile("vocrel_state_list");
    if (Vsr_SaveCommandEx(r, path.c_str(), 15) == 0) Vsr_LoadCommandEx(r, path.c_str(), 15);
  }
  Vsr_DestroyRecognizer(r);
  return 0;
}
