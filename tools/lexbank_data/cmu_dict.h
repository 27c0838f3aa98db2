// Reader of the CMU pronouncing dictionary in the Festival lexicon form of
// the Debian package festlex-cmu (cmudict-0.4.out): lines such as
//   ("record" n (((r eh) 1) ((k er d) 0)))
// Words are returned upper case; phones as "NAME" plus the syllable's stress
// digit for vowels ("R EH1 K ER0 D"), with AH0 taken as AX0 and AX1 as AH1.
// Words with characters other than letters and the apostrophe are skipped.
// Header only; used by the lexicon generator and its tests.
#ifndef TOOLS_LEXBANK_DATA_CMU_DICT_H_
#define TOOLS_LEXBANK_DATA_CMU_DICT_H_

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace lexbank_data {

struct CmuEntry {
  std::string word;
  std::vector<std::string> phones;  // "EH1", "K"
};

inline bool CmuIsVowel(const std::string& name) {
  static const char* const kVowels[] = {"AA", "AE", "AH", "AO", "AW", "AX", "AY", "EH",
                                        "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  for (const char* v : kVowels) {
    if (name == v) return true;
  }
  return false;
}

// Entries in file order (variants of a word follow each other). Empty when
// the file cannot be read.
inline std::vector<CmuEntry> ReadCmuDict(const std::string& path) {
  std::vector<CmuEntry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 4 || line[0] != '(' || line[1] != '"') continue;
    size_t quote = line.find('"', 2);
    if (quote == std::string::npos) continue;
    CmuEntry entry;
    bool ok = quote > 2;
    for (size_t i = 2; i < quote; ++i) {
      char c = line[i];
      if (std::isalpha(static_cast<unsigned char>(c))) {
        entry.word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      } else if (c == '\'') {
        entry.word += c;
      } else {
        ok = false;
      }
    }
    if (!ok) continue;
    // Syllables: "((" phones ")" stress ")".
    size_t pos = line.find("(((", quote);
    if (pos == std::string::npos) continue;
    pos += 1;
    while (true) {
      size_t open = line.find("((", pos);
      if (open == std::string::npos) break;
      size_t close = line.find(')', open);
      if (close == std::string::npos || close + 2 >= line.size()) break;
      std::string phones = line.substr(open + 2, close - open - 2);
      char stress = line[close + 2];
      size_t start = 0;
      while (start < phones.size()) {
        size_t end = phones.find(' ', start);
        if (end == std::string::npos) end = phones.size();
        std::string name = phones.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (CmuIsVowel(name)) {
          char digit = stress == '1' ? '1' : '0';
          if (name == "AH" && digit == '0') name = "AX";
          if (name == "AX" && digit == '1') name = "AH";
          name += digit;
        }
        entry.phones.push_back(name);
      }
      pos = close + 1;
    }
    if (!entry.phones.empty()) out.push_back(entry);
  }
  return out;
}

}  // namespace lexbank_data

#endif  // TOOLS_LEXBANK_DATA_CMU_DICT_H_
