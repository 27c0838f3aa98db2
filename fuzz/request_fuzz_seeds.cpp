// Writes the seed corpus of request_fuzz: request lines of the kinds clients
// send (attribute reads and writes, lists, dictionaries, quoted strings with
// escapes and non-ASCII text, numbers, booleans) and a few broken ones.
// Usage: request_fuzz_seeds <dir>.
#include <cstdio>
#include <string>

namespace {

bool Write(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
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
  int index = 0;
  for (const char* line : kLines) {
    if (!Write(dir + "/line_" + std::to_string(index++), line)) return 1;
  }
  return 0;
}
