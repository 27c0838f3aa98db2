// Helpers of the lexicon data generators: C++ text of a byte table and the
// write-or-compare step every generator ends with. Header only.
#ifndef TOOLS_LEXBANK_DATA_TABLE_OUTPUT_H_
#define TOOLS_LEXBANK_DATA_TABLE_OUTPUT_H_

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lexbank_data {

// "extern const uint8_t name[] = {...}; extern const size_t nameSize = n;"
// with 24 values a line.
inline std::string ByteTable(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string out = "extern const uint8_t " + name + "[] = {\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += std::to_string(bytes[i]);
    out += ',';
    if (i % 24 == 23 || i + 1 == bytes.size()) out += '\n';
  }
  out += "};\nextern const size_t " + name + "Size = " + std::to_string(bytes.size()) + ";\n\n";
  return out;
}

// Writes `text` to `path`, or with `check` compares: 0 same, 1 different.
inline int WriteOrCheck(const std::string& path, const std::string& text, bool check) {
  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream existing;
    existing << in.rdbuf();
    if (existing.str() != text) {
      std::fprintf(stderr, "%s is not what the generator writes; regenerate it\n", path.c_str());
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out ? 0 : 1;
}

}  // namespace lexbank_data

#endif  // TOOLS_LEXBANK_DATA_TABLE_OUTPUT_H_
