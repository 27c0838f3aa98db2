// Fuzz target of the speech helpers' UTF-8 reader: arbitrary bytes converted
// with a count and up to the terminator (the buffer holds exactly the input
// and one terminator, so any read past it is caught), into destinations of
// several capacities, and written back as UTF-8.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <vector>

#include "speech/bsr/bsr_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<char> text(data, data + size);
  text.push_back(0);
  for (int32_t capacity : {1, 3, 64, static_cast<int32_t>(size) + 1}) {
    std::vector<BsrWchar> units(static_cast<size_t>(capacity));
    bsr_UTF8ToUTF16(text.data(), static_cast<int32_t>(size), units.data(), capacity);
    if (units[static_cast<size_t>(capacity) - 1] != 0) std::abort();  // always terminated
    bsr_UTF8ToUTF16(text.data(), -1, units.data(), capacity);
    std::vector<char> back(static_cast<size_t>(capacity) * 4 + 1);
    bsr_UTF16ToUTF8(units.data(), -1, back.data(), static_cast<int32_t>(back.size()));
    if (back.back() != 0) std::abort();
  }
  return 0;
}
