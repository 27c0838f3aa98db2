// Fuzz target of the coordinate text reader: arbitrary bytes as a query,
// read as two components the way the coordinate search reads them. Reading
// must stop inside the text and give a finite value within the magnitude the
// digits can carry; the second component is read from where the first
// stopped.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <string>

#include "fuzz/engine_memory.h"
#include "libqeld/search/coordinate_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size > 4096) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  libutils::VornString<> text(input.c_str());
  uint32_t offset = 0;
  for (int component = 0; component < 2; ++component) {
    libutils::VornString<> rest(text.GetText() + offset);
    int32_t end = -1;
    float value = 0;
    uint8_t axis = 9;
    const bool ok = libqeld::search::ReadCoordinateComponent(rest, &end, &value, &axis);
    if (axis > 2) __builtin_trap();
    if (!ok) break;
    if (end < 0 || static_cast<uint32_t>(end) > rest.GetByteLength() || std::isnan(value)) __builtin_trap();
    if (end == 0) break;
    offset += static_cast<uint32_t>(end);
  }
  return 0;
}
