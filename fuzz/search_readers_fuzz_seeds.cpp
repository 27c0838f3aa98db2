// Writes the seed corpus of search_readers_fuzz: one seed per replaceable
// search entry, its selector byte followed by the entry as the test kit
// writes it.
#include <string>
#include <vector>

#include "fuzz/search_content.h"
#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const formats::ProductBuilder product = fuzz::SearchMap().Product();
  const std::vector<std::string>& entries = fuzz::SearchEntries();
  bool ok = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    ok = fuzz::WriteSeed(dir + "/entry" + std::to_string(i), static_cast<uint8_t>(i),
                         product.EntryBytes(entries[i])) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(search_readers_fuzz, WriteSeeds)
