// The English lexicon (EngPronLex): American English pronunciations of words
// and phrases. Text is normalised (digits to number words, word splits at
// case changes), accented Latin letters are folded to A-Z, and each word is
// looked up in a compact lexicon whose entries are Huffman-coded and stored
// as exclusive-or differences from the letter-to-sound prediction; words not
// held get the letter-to-sound phones (or are spelled when they have no
// vowel letter). Words with several pronunciations get alternatives from
// edit lists, clitics ('S 'D 'LL 'VE 'RE) add their phones, and a phrase's
// words combine into at most 8 pronunciations.
//
// The data (EngLexData) is read in place; the reader takes it as an
// argument so tests build small lexicons with the test kit. Every offset,
// count and code read from it is checked against the sizes given.
//
// A phone byte is 4 * phone index + stress (0-2 for a vowel, 3 for a
// consonant or an unstressed copy).
//
// Letter-to-sound tree layout (after the two u32 context widths, 4 and 4):
//   node     := leaf | question
//   leaf     := 0xFF, output index (one byte, into kEngLtsOutputs)
//   question := window position (0-8, the letter at 4), answers
// On the first two levels (the root and its children) an answer is
//   u16 skip (bytes from this answer to the next; 65535 on the last),
//   feature byte, child node;
// deeper an answer is
//   feature byte, u16 length of the child node, child node.
// Feature bytes index kEngFeatures; 0xFF is the default answer, which
// matches any character and is always the last answer of a question.
//
// One thread at a time per lexicon object (it caches the last phrase).
#ifndef SPEECH_LEXBANK_ENG_PRON_LEX_H_
#define SPEECH_LEXBANK_ENG_PRON_LEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "speech/lexbank/lex_handle.h"

namespace speech {
namespace lexbank {

constexpr int kEngPhoneCount = 40;
extern const char* const kEngPhoneNames[kEngPhoneCount];
constexpr int kEngLtsOutputCount = 97;
extern const char* const kEngLtsOutputs[kEngLtsOutputCount];
// The characters tree questions test: '@' (padding), 'A'-'Z', '\''.
constexpr char kEngFeatures[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ'";
constexpr int kEngFeatureCount = 28;
constexpr uint8_t kEngDefaultAnswer = 0xFF;
constexpr uint8_t kEngLeaf = 0xFF;
constexpr int kEngContext = 4;
// Keys of this many bits or more are not looked up.
constexpr int kEngMaxKeyBits = 83;
// Letter code symbols: 0-25 'A'-'Z', 26 the apostrophe; key codes add 27,
// the end symbol, which sits at entry kEngKeyEndEntry of the key table.
constexpr int kEngApostropheSymbol = 26;
constexpr int kEngKeyEndSymbol = 27;
constexpr int kEngKeyEndEntry = 10;
constexpr uint8_t kEngWordEnd = 255;
constexpr uint8_t kEngConsonantStress = 3;

struct EngHuffCode {
  uint32_t code;    // written most significant bit first
  uint16_t length;  // bits
  uint8_t symbol;
};

struct EngLexData {
  const EngHuffCode* letter_codes = nullptr;  // 27 entries
  int32_t letter_code_count = 0;
  // Pronunciation byte codes; the last entry is the end code.
  const EngHuffCode* phone_codes = nullptr;
  int32_t phone_code_count = 0;
  const EngHuffCode* key_codes = nullptr;  // 28 entries, the multi-pronunciation keys
  int32_t key_code_count = 0;
  const uint8_t* pool = nullptr;
  size_t pool_size = 0;
  // Per key bit length 0..kEngMaxKeyBits: pool offset of the group and index
  // of its first entry (the next length's index ends the group).
  const uint16_t* group_offset = nullptr;
  const uint16_t* group_first = nullptr;
  int32_t group_count = 0;  // kEngMaxKeyBits + 1
  int32_t entry_count = 0;
  const uint8_t* tree = nullptr;  // u32 4, u32 4, tree
  size_t tree_size = 0;
  // u16 group count, per group (key bytes, key count, offset from the start
  // of this block); a group holds its sorted keys, then one u16 per key into
  // multi_ops (65535: none).
  const uint8_t* multi_index = nullptr;
  size_t multi_index_size = 0;
  const uint16_t* multi_ops = nullptr;
  size_t multi_op_count = 0;
};

// Bit stream of the lexicon: codes most significant bit first, each byte
// filled from its least significant bit upward.
class EngBitWriter {
 public:
  void Put(uint32_t code, int length);
  // Pads the last byte with zero bits.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t bit_count() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// Letter code of an upper-case word (A-Z and the apostrophe) with `codes`;
// false when a letter has no code. `end_entry` >= 0 appends that entry's
// code.
bool EngEncodeWord(const std::string& word, const EngHuffCode* codes, int32_t count, int end_entry,
                   EngBitWriter* writer);

// Letter-to-sound phone bytes of an upper-case word; false on a malformed
// tree.
bool EngLetterToSound(const EngLexData& data, const std::string& word, std::vector<uint8_t>* phones);

// The phones of one word as the lexicon gives them: spelled, looked up or
// letter-to-sound (no end marks).
std::vector<uint8_t> EngWordPhones(const EngLexData& data, const std::string& word);

// Phone bytes of a name list ("HH AH0 L OW1"); consonants get stress 3.
// False for an unknown name.
bool EngPhonesFromNames(const std::string& names, std::vector<uint8_t>* phones);

// A Huffman code from a table of symbol counts: codes[i] (most significant
// bit first) and lengths[i] for symbol i; a symbol with a count of 0 gets no
// code (length 0), a lone coded symbol the 1-bit code 0. The two lightest
// nodes are joined first, ties going to the symbol of lower number, then to
// the node joined earlier; the lighter node takes bit 0. Returns the number
// of coded symbols; -1 for a missing table or a code longer than 32 bits.
int32_t HuffBuild(const uint32_t* counts, int32_t symbol_count, uint32_t* codes, uint16_t* lengths);

// A tokenizer that keeps its place in the caller's record, for byte strings
// in which bytes 161 to 249 lead a two-byte character: only single bytes are
// compared with the delimiters, and the byte after a lead byte always belongs
// to its token. A non-null string starts over, null carries on; each token's
// end is overwritten by a terminator. Null when no token is left.
struct EngTokState {
  char* string;
  int32_t position;
  int32_t length;
};
char* EngStrtokR(EngTokState* state, char* string, const char* delimiters);

LexObject* EngPronLexCreate(const EngLexData& data);
LexObject* EngPronLexCreateBuiltIn();
// The built-in tables (eng_lex_data.cpp).
const EngLexData& EngBuiltInData();

}  // namespace lexbank
}  // namespace speech

#endif  // SPEECH_LEXBANK_ENG_PRON_LEX_H_
