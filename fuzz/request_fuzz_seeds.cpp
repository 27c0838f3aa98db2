// Writes the seed corpus of request_fuzz: request lines of the kinds clients
// send (attribute reads and writes, lists, dictionaries, quoted strings with
// escapes and non-ASCII text, numbers, booleans) and a few broken ones.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* kLines[] = {
      ("17,Search.Start \"Hauptstra\xc3\x9f" "e 1\"\n"),
      "5,Map.Get [visible,zoom,bounds]\n",
      "6,Map.Set {zoom:12,visible:yes,name:\"a \\\"b\\\" \\\\ \\n c\"}\n",
      "3,CreateMap main,[-1.5,2.25,1e3,.5]\n",
      "268435461,SetAsDebugConnection\n",
      "9,Routing.Itinerary.Add [+12,-7,4294967297,-,.,1.5.2]\n",
      "1,Op \"\xe4\xb8\xad\xe6\x96\x87\" nothing yes no\n",
      "2,Op \"unterminated\n",
      "Search.Start x\n",
      "4,.Op {a:[1,2],b:{c:\"d\"}}\n",
  };
  bool ok = true;
  int index = 0;
  for (const char* line : kLines) ok = fuzz::WriteSeed(dir + "/line_" + std::to_string(index++), line) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(request_fuzz, WriteSeeds)
