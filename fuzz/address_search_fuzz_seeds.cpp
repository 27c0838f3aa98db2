// Writes the seed corpus of address_search_fuzz: per replaceable entry of
// the town, its selector byte, a search text and the entry as the test kit
// writes it.
#include <string>
#include <vector>

#include "fuzz/address_search.h"
#include "fuzz/seed_corpus.h"
#include "tools/testkit/map/town_scenario.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const formats::ProductBuilder product = testkit::TownScenario().Build().Product();
  const std::vector<std::string>& entries = fuzz::AddressSearchEntries();
  const std::string texts[] = {"rua", "lisboa", "1100", ""};
  bool ok = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& text = texts[i % 4];
    std::vector<uint8_t> body(text.begin(), text.end());
    const std::vector<uint8_t> entry = product.EntryBytes(entries[i]);
    body.insert(body.begin(), static_cast<uint8_t>(text.size()));
    body.insert(body.end(), entry.begin(), entry.end());
    ok = fuzz::WriteSeed(dir + "/entry" + std::to_string(i), static_cast<uint8_t>(i), body) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(address_search_fuzz, WriteSeeds)
