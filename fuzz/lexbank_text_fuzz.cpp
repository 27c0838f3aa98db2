// Fuzz target of the pronunciation calls: the first byte picks the option
// and flags, the rest is UTF-16LE text given to LexMgr_GetPron (each lexicon
// and the automatic choice), LexMgr_GetPronString and LexMgr_VsrGetPron.
// Outputs are sized as the interface documents (16 bytes per character plus
// 16), so any write past them is caught.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/lexbank/lex_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  static LexMgrHandle* manager = LexMgr_Create();
  uint8_t control = data[0];
  std::vector<BsrWchar> text;
  for (size_t i = 1; i + 1 < size; i += 2) {
    BsrWchar c = static_cast<BsrWchar>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  text.push_back(0);
  size_t room = 16 * text.size() + 16;
  std::vector<uint8_t> phones(room), tones(room), segmentation(text.size() + 1);
  uint8_t option = control & 1;
  for (uint16_t lexicon : {uint16_t{0}, uint16_t{1}, uint16_t{65535}}) {
    LexMgr_GetPron(manager, lexicon, text.data(), phones.data(), tones.data(), segmentation.data(), option,
                   (control >> 1) & 1);
  }
  for (uint16_t lexicon : {uint16_t{0}, uint16_t{1}}) {
    int32_t n = LexMgr_GetPronString(manager, lexicon, text.data(), nullptr, option, (control >> 2) & 1,
                                     (control >> 3) & 1);
    if (n >= 0) {
      std::vector<char> out(n + 1);
      if (LexMgr_GetPronString(manager, lexicon, text.data(), out.data(), option, (control >> 2) & 1,
                               (control >> 3) & 1) != n)
        __builtin_trap();
    }
  }
  int32_t count = LexMgr_VsrGetNumPron(manager, text.data(), option);
  if (count > 8) __builtin_trap();
  for (int32_t k = 0; k < count; ++k) {
    int32_t n = LexMgr_VsrGetPron(manager, text.data(), k, nullptr, option);
    if (n < 0) __builtin_trap();
    std::vector<uint16_t> out(n + 1);
    if (LexMgr_VsrGetPron(manager, text.data(), k, out.data(), option) != n) __builtin_trap();
  }
  return 0;
}
