// Writes the seed corpus of speech_utf_fuzz: UTF-8 text of each sequence
// length, the four-byte form of a lone surrogate, and sequences cut short.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  bool ok = fuzz::WriteSeed(dir + "/mixed.txt", std::string("a\xD0\x96\xE4\xB8\xAD\xF0\x8D\xA0\xBD z"));
  ok &= fuzz::WriteSeed(dir + "/cut.txt", std::string("ab\xE4\xB8"));
  ok &= fuzz::WriteSeed(dir + "/stray.txt", std::string("\x80\xBF\xFF\xC0"));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(speech_utf_fuzz, WriteSeeds)
