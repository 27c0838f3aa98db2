// Writes the seed corpus of item_identifier_fuzz: one token of every kind the
// engine writes and reads back, and location texts, including broken ones.
// Usage: item_identifier_fuzz_seeds <dir>.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* kTokens[] = {
      "R3I99", "P1023I4294967295", "F1023I", "G5I0", "C276", "T42", "I12345", "WE9500000S38250000",
      "WW9140000N38720000", "E12I4711P2500R", "X12I90R12I4711R12I4712", "H3I7G12R3I99P5000MBL",
      "H3I7S12R3I99L", "H3I7A1", "[C,9.5,38.25]", "[L,R3I99]", "[X,1]",
  };
  bool ok = true;
  int index = 0;
  for (const char* token : kTokens) ok = fuzz::WriteSeed(dir + "/token_" + std::to_string(index++), token) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
