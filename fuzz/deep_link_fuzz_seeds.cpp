// Writes the seed corpus of deep_link_fuzz: every command form, every query
// key, numbers with both separators and escaped texts.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* links[] = {
      "kj8://map/?lat=38,72&lon=-9.14&scale=5000",
      "kj8://map?title=Caf%C3%A9+Lisboa&name=%zz&city=a%2",
      "kj8://favorites/add/?id=42&lng=1.5&name=A+B",
      "kj8://route/goto?foo=1&lat=2;",
      "kj8://search/address",
      "https://example.org/?title=%22%5C%00",
      "kj8://sharing/bp/?lat=-0.000000000000000000001&scale=99999999999999999999999",
  };
  bool ok = true;
  int n = 0;
  for (const char* link : links) ok &= fuzz::WriteSeed(dir + "/link" + std::to_string(n++), std::string(link));
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(deep_link_fuzz, WriteSeeds)
