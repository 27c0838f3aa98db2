// Writers of the English lexicon's tables, from their layout descriptions
// (never through the readers):
//   - EnglishHuffman: a Huffman code from symbol counts (a count of 0 gets
//     no code), codes written most significant bit first;
//   - WriteEnglishPool: the lexicon pool, entries grouped by the bit length
//     of their key (a length byte, the key's letter code padded to whole
//     bytes, the stored pronunciation bytes coded and ended by the end
//     code), with the per-length group offsets and first-entry indexes;
//   - WriteEnglishTree: the letter-to-sound tree from a node description;
//   - WriteEnglishMultiIndex / EnglishEditOp: the multi-pronunciation key
//     index and its 16-bit edit operations.
// Bit streams fill each byte from its least significant bit upward.
//
//   auto codes = testkit::EnglishHuffman({{0, 5}, {1, 3}, {2, 1}});
//   testkit::EnglishPool pool = testkit::WriteEnglishPool(entries, letters, phones, end);
//
// Test-kit code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_ENGLISH_LEXICON_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_ENGLISH_LEXICON_WRITER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct HuffEntry {
  uint32_t code = 0;
  uint16_t length = 0;
  int symbol = 0;  // any int, so an end symbol can sit beside the 256 byte values
};

// Codes for every symbol with a non-zero count, in symbol order. A single
// symbol gets a 1-bit code.
std::vector<HuffEntry> EnglishHuffman(const std::map<int, uint64_t>& counts);

// Appends codes MSB first into bytes filled from bit 0.
class EnglishBitStream {
 public:
  void Put(uint32_t code, int length);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t bits() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Symbols of a word: 'A'-'Z' 0-25, apostrophe 26.
std::vector<int> EnglishLetterSymbols(const std::string& word);

struct EnglishPoolEntry {
  std::string word;             // upper case
  std::vector<uint8_t> stored;  // pronunciation bytes as stored
};

struct EnglishPool {
  std::vector<uint8_t> pool;
  std::vector<uint16_t> group_offset;  // per key bit length 0..max_key_bits
  std::vector<uint16_t> group_first;
  int32_t entry_count = 0;
};

// Entries whose key needs `max_key_bits` bits or more are left out.
// `phone_codes` holds the byte codes; `end` is the end code.
EnglishPool WriteEnglishPool(const std::vector<EnglishPoolEntry>& entries,
                             const std::vector<HuffEntry>& letter_codes,
                             const std::vector<HuffEntry>& phone_codes, const HuffEntry& end,
                             int max_key_bits = 83);

struct EnglishTreeNode {
  int output = -1;  // a leaf when >= 0
  int position = 4;  // window position of a question
  std::vector<std::pair<uint8_t, std::unique_ptr<EnglishTreeNode>>> answers;  // feature index
  std::unique_ptr<EnglishTreeNode> fallback;  // the default answer (required)
};

std::unique_ptr<EnglishTreeNode> EnglishLeaf(int output);

// u32 4, u32 4, then the nodes (skip-chained answers on the first two
// levels, length-prefixed deeper).
std::vector<uint8_t> WriteEnglishTree(const EnglishTreeNode& root);

// Operation: position (5 bits), kind (0 replace, 1 delete, 2 insert), phone
// index, closes the alternative, ends the list.
uint16_t EnglishEditOp(int position, int kind, int phone, bool close, bool end);

// Multi-pronunciation index: keys are the words' key codes with
// `key_codes[end_entry]` appended, grouped by byte length.
std::vector<uint8_t> WriteEnglishMultiIndex(const std::map<std::string, uint16_t>& word_ops,
                                            const std::vector<HuffEntry>& key_codes, int end_entry);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_ENGLISH_LEXICON_WRITER_H_
