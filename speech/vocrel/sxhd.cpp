#include "speech/vocrel/sxhd.h"

#include "speech/bsr/bsr_string.h"

namespace vocrel {

bool SxhdCheck(const ModelBlock& block, const char* tag, SxhdTagCompare compare, int16_t version) {
  if (!block.Has(0, kSxhdDimensionField)) return false;
  if (bsr_memcmp(block.data, "SXHD", 4) != 0) return false;
  char field[kSxhdTagSize + 1];
  std::memcpy(field, block.data + kSxhdTagField, kSxhdTagSize);
  // The comparison stays inside the field even without a NUL in it.
  field[kSxhdTagSize] = 0;
  if (compare == SxhdTagCompare::kFirstEightBytes) {
    char wanted[kSxhdTagSize] = {};
    bsr_strncpy(wanted, tag, static_cast<int32_t>(kSxhdTagSize));
    // strncmp semantics: equal up to and including the wanted terminator.
    if (bsr_strncmp(field, wanted, static_cast<int32_t>(kSxhdTagSize)) != 0) return false;
  } else if (bsr_strcmp(field, tag) != 0) {
    return false;
  }
  int16_t stored = 0;
  return block.I16(kSxhdVersionField, &stored) && stored == version;
}

}  // namespace vocrel
