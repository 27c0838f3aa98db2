// Writers of the Chinese lexicon's two data blocks, from their layout
// descriptions (never through the readers):
//   - WriteChineseSinglePron: the single-pronunciation block ("0x0955AA"
//     magic, counts and offsets in a 76-byte head, surnames, a 256-bucket
//     index of the characters by low byte, characters, 2- to 4-character
//     words with their syllables, composite words as keys only);
//   - WriteChineseToneTable: the multi-pronunciation tone table (16-byte
//     text, four section offsets, each section a word count, the sorted
//     words, n + 1 pronunciation numbers and the pronunciations).
// A syllable is the 2-byte code of ChineseSyllableCode: initial in the low 6
// bits of byte 0, final in the low 6 bits of byte 1, tone split over the top
// 2 bits of both.
//
//   testkit::ChineseLexiconSpec spec;
//   spec.characters[u'银'] = testkit::ChineseSyllableCode(kIn, kFinIn, 2);
//   spec.words.push_back({u"银行", {...}});
//   std::vector<uint8_t> block = testkit::WriteChineseSinglePron(spec);
//
// Words are sorted by the writers; hostile variants come from editing the
// bytes afterwards. Test-kit code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_CHINESE_LEXICON_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_CHINESE_LEXICON_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

// Two bytes: initial | (tone & 3) << 6, final | (tone >> 2) << 6.
std::vector<uint8_t> ChineseSyllableCode(int initial, int final_phone, int tone);

struct ChineseWord {
  std::u16string text;            // 2 to 4 characters
  std::vector<uint8_t> syllables;  // 2 bytes per character
};

struct ChineseLexiconSpec {
  uint32_t magic = 0x000955AA;
  std::map<char16_t, std::vector<uint8_t>> characters;  // character -> syllable
  std::vector<ChineseWord> words;                        // any order
  std::vector<std::u16string> composites;                // 2 to 4 characters
  std::vector<std::pair<char16_t, std::vector<uint8_t>>> surname_characters;
  std::vector<std::u16string> two_character_surnames;
};

std::vector<uint8_t> WriteChineseSinglePron(const ChineseLexiconSpec& spec);

struct ChineseToneEntry {
  std::u16string text;                              // 1 to 4 characters
  std::vector<std::vector<uint8_t>> pronunciations;  // 2 bytes per character each
};

// Entries of every length in any order; an empty length gets a section with
// no words.
std::vector<uint8_t> WriteChineseToneTable(const std::vector<ChineseToneEntry>& entries,
                                           const std::string& text = "ZRW MPTone v1.00");

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_CHINESE_LEXICON_WRITER_H_
