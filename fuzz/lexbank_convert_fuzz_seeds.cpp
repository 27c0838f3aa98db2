// Writes the seed corpus of lexbank_convert_fuzz: convert files from the
// test kit with blanks, brackets, repeated keys and a missing mark.
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/speech/convert_file_writer.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const std::vector<std::vector<std::u16string>> files = {
      {u"call [ring]", u"home house"},
      {u"  FOO\t[food]] ", u"foo second", u"lonely", u""},
      {u"\u4e2d [zhong]", u"x\ty\tz"},
  };
  bool ok = true;
  int n = 0;
  for (const auto& lines : files) {
    std::vector<uint8_t> bytes = testkit::WriteConvertFile(lines);
    ok &= fuzz::WriteSeed(dir + "/convert" + std::to_string(n++), bytes.data(), bytes.size());
  }
  std::vector<uint8_t> bare = testkit::WriteConvertFile({u"a b"}, false);
  ok &= fuzz::WriteSeed(dir + "/bare", bare.data(), bare.size());
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(lexbank_convert_fuzz, WriteSeeds)
