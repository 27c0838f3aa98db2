// Writes the seed corpus of kml_writer_fuzz: operation sequences with
// ordinary and hostile names, and names that once went wrong.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"

namespace {

std::string Text(const std::string& text) {
  std::string out;
  out.push_back(static_cast<char>(text.size() >> 3));
  out.push_back(static_cast<char>(text.size() & 7));
  return out + text;
}

std::string Op(int op, const std::string& a, const std::string& b) {
  return std::string(1, static_cast<char>(op)) + Text(a) + Text(b) + std::string("\x10\x20", 2);
}

bool WriteSeeds(const std::string& dir) {
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"folder_path", Op(0, "Path", "") + Op(3, "style", "") + Op(5, "my path", "style") + Op(6, "", "")},
      {"hostile", Op(0, "A<b>&\"c\"]]>--", "d]]>e") + Op(1, "x\xFFy\x01z", "--") + Op(2, "]]>", "<!--")},
      {"maneuvers", Op(0, "Maneuvers", "") + Op(2, "GoRight to Main", "Name: GoRight") + Op(7, "", "") +
                        Op(8, "a -- comment -", "")},
      // Regression: the cut at the text limit among stray continuation
      // bytes, after a valid character and in a long run of them.
      {"cut_among_strays", Op(2, std::string(1016, 'n') + "\xF0\xA1\xA1\xA1" + std::string(8, '\xA1') + "tail", "") +
                               Op(2, std::string(1000, 'n') + std::string(30, '\xA1'), "")},
  };
  bool ok = true;
  for (const auto& seed : seeds) ok = fuzz::WriteSeed(dir + "/" + seed.first, seed.second) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(kml_writer_fuzz, WriteSeeds)
