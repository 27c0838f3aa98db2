// The words the English letter-to-sound tree never sees: about one in
// twenty dictionary words, picked by a seeded hash of the upper-case
// spelling. The generator leaves them out of training and of the stored
// lexicon; the tests measure the tree on them. Header only.
#ifndef TOOLS_LEXBANK_DATA_HELD_OUT_H_
#define TOOLS_LEXBANK_DATA_HELD_OUT_H_

#include <cstdint>
#include <string>

namespace lexbank_data {

inline bool HeldOutWord(const std::string& word) {
  uint32_t hash = 2166136261u ^ 0x5EED2026u;  // FNV-1a with a seed
  for (unsigned char c : word) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash % 20 == 0;
}

}  // namespace lexbank_data

#endif  // TOOLS_LEXBANK_DATA_HELD_OUT_H_
