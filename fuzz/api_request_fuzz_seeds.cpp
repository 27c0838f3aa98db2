// Writes the seed corpus of api_request_fuzz: request lines for the root, the
// service objects and the "Fuzz" object (Get and Set of every attribute
// kind), font and product operations on files in the fuzz target's working
// directory (the product "product.poi" the target writes there with the
// test kit, and the system's DejaVu font), and broken lines. Usage: api_request_fuzz_seeds <dir>.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const char* kLines[] = {
      "1,Nothing.Op\n2,Search.Nothing\n3,Op\n",
      "4,Fuzz.Get [b,i,u,f,s,n,r]\n",
      "5,Fuzz.Set {b:yes,i:-7,u:4294967295,f:1.5,s:\"x \\\"y\\\"\",n:abc,r:[1,2,3,4]}\n",
      "6,Fuzz.Set {b:yes,i:x}\n7,Fuzz.Get [b]\n",
      "8,Environment.GetFilesVersions\n9,GetTextureFormat\n268435461,SetAsDebugConnection\n",
      "10,Environment.LoadFonts [\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\",\"missing\",\".\"]\n",
      "11,ProductRegistry.AddProducts [[\"p\",\"product.poi\"],[\"p\",\"product.poi\"],[\"d\",\".\"]]\n",
      "12,ProductRegistry.RemoveProducts [\"p\",\"nope\"]\n",
      "13,ProductRegistry.RemoveProducts [\"p\"\n",
      "14,CreateMap m,[0,0,1,1]\n15,DestroyMap Search\n16,Search.StartQueueing\n",
      "17,Fuzz.Get [[[[[\n18,Fuzz.Set {\n19,Environment.LoadFonts [\"never\n",
  };
  bool ok = true;
  int index = 0;
  for (const char* line : kLines) ok = fuzz::WriteSeed(dir + "/lines_" + std::to_string(index++), line) && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
