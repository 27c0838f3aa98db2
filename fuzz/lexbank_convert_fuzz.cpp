// Fuzz target of the convert file: arbitrary bytes read as a convert table,
// which must come out sorted with unique, non-empty keys, then a fixed
// phrase converted through it.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "speech/lexbank/lex_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::vector<speech::lexbank::ConvertEntry> entries;
  speech::lexbank::ParseConvertFile(data, size, &entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key.empty() || entries[i].replacement.empty()) __builtin_trap();
    if (i > 0 && !(entries[i - 1].key < entries[i].key)) __builtin_trap();
  }
  static LexMgrHandle* manager = LexMgr_Create();
  manager->convert = entries;
  const BsrWchar phrase[] = {'c', 'a', 'l', 'l', '.', 'h', 'o', 'm', 'e', ' ', 'a', 'b', 0};
  int32_t n = LexMgr_ConvertCommand(manager, phrase, nullptr);
  std::vector<BsrWchar> out(n + 1);
  if (LexMgr_ConvertCommand(manager, phrase, out.data()) != n) __builtin_trap();
  manager->convert.clear();
  return 0;
}
