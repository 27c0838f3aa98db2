/*
 * Encodes English words and their pronunciations into lookup tables. Symbol counts become Huffman
 * codes, and EnglishBitStream packs those codes into the keys and pronunciations of the pool and
 * into the keys of the multi-pronunciation index. The code tables therefore have to be built
 * first, and the same ones must serve for reading the result. The letter-to-sound tree is
 * separate: it is written recursively from nodes that own their children. Subtrees or codes too
 * large for their fields abort the process.
 */
#include "tools/testkit/speech/english_lexicon_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "speech/lexbank/eng_pron_lex.h"
#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {

namespace {

const HuffEntry* Find(const std::vector<HuffEntry>& codes, int symbol) {
  for (const HuffEntry& e : codes) {
    if (e.symbol == symbol) return &e;
  }
  return nullptr;
}

// Writes a leaf as 0xFF and its output, and a question as its position byte followed by one branch
// per answer. A position of 255 would therefore look like a leaf. The fallback goes last under
// answer 0xFF and is dereferenced unchecked, so every question needs one.
void WriteNode(const EnglishTreeNode& node, int level, std::vector<uint8_t>* out) {
  if (node.output >= 0) {
    out->push_back(0xFF);
    out->push_back(static_cast<uint8_t>(node.output));
    return;
  }
  out->push_back(static_cast<uint8_t>(node.position));
  std::vector<std::pair<uint8_t, const EnglishTreeNode*>> answers;
  for (const auto& a : node.answers) answers.push_back({a.first, a.second.get()});
  answers.push_back({0xFF, node.fallback.get()});
  for (size_t i = 0; i < answers.size(); ++i) {
    // The child is built in its own buffer because its size has to be written ahead of it.
    std::vector<uint8_t> child;
    WriteNode(*answers[i].second, level + 1, &child);
    bool last = i + 1 == answers.size();
    // Keeps a real skip value from ever equalling 0xFFFF, which marks the last branch on the upper
    // levels.
    if (child.size() + 3 >= 0xFFFF) {
      std::fprintf(stderr, "letter-to-sound subtree of %zu bytes does not fit 16 bits\n", child.size());
      std::abort();
    }
    // The upper levels store the distance from the start of this branch to the next, counting its
    // 3 bytes of overhead; deeper levels put the answer first and store the bare child size. A
    // 2-byte leaf thus gets 5 on level 0 and 2 on level 2.
    if (level < 2) {
      PutU16(out, last ? 0xFFFF : static_cast<uint32_t>(3 + child.size()));
      out->push_back(answers[i].first);
    } else {
      out->push_back(answers[i].first);
      PutU16(out, static_cast<uint32_t>(child.size()));
    }
    out->insert(out->end(), child.begin(), child.end());
  }
}

}  // namespace

std::vector<HuffEntry> EnglishHuffman(const std::map<int, uint64_t>& counts) {
  std::vector<int> symbols;
  std::vector<uint32_t> table;
  for (const auto& [symbol, count] : counts) {
    if (count > UINT32_MAX) {
      std::fprintf(stderr, "symbol count %llu beyond 32 bits\n", static_cast<unsigned long long>(count));
      std::abort();
    }
    symbols.push_back(symbol);
    table.push_back(static_cast<uint32_t>(count));
  }
  // Codes and lengths share the index of `symbols`, which is how each result finds its symbol
  // again below.
  std::vector<uint32_t> codes(table.size());
  std::vector<uint16_t> lengths(table.size());
  if (speech::lexbank::HuffBuild(table.data(), static_cast<int32_t>(table.size()), codes.data(), lengths.data()) < 0) {
    std::fprintf(stderr, "Huffman code longer than 32 bits\n");
    std::abort();
  }
  std::vector<HuffEntry> out;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (lengths[i] == 0) continue;
    HuffEntry e;
    e.code = codes[i];
    e.length = lengths[i];
    e.symbol = symbols[i];
    out.push_back(e);
  }
  return out;
}

// Appending code 110 of length 3 to an empty stream gives the byte 0x03: the leading 1 lands in
// bit 0, the next in bit 1. Unused high bits of the last byte stay 0.
void EnglishBitStream::Put(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
    ++bits_;
  }
}

// "IT'S" gives 8, 19, 26, 18. Characters are not checked: a lower-case 'a' becomes 32.
std::vector<int> EnglishLetterSymbols(const std::string& word) {
  std::vector<int> out;
  for (char c : word) out.push_back(c == '\'' ? 26 : c - 'A');
  return out;
}

// Codes each entry's key and pronunciation and files it under the key's exact bit length. An entry
// with a letter or byte that has no code is dropped silently, so entry_count can be below the
// input size. Entries of equal key length keep their input order, duplicates included.
EnglishPool WriteEnglishPool(const std::vector<EnglishPoolEntry>& entries,
                             const std::vector<HuffEntry>& letter_codes,
                             const std::vector<HuffEntry>& phone_codes, const HuffEntry& end,
                             int max_key_bits) {
  std::vector<std::vector<std::vector<uint8_t>>> groups(max_key_bits);
  for (const EnglishPoolEntry& e : entries) {
    EnglishBitStream key;
    bool ok = true;
    for (int s : EnglishLetterSymbols(e.word)) {
      const HuffEntry* code = Find(letter_codes, s);
      if (code == nullptr) {
        ok = false;
        break;
      }
      key.Put(code->code, code->length);
    }
    if (!ok || key.bits() >= static_cast<size_t>(max_key_bits)) continue;
    EnglishBitStream pron;
    for (uint8_t b : e.stored) {
      const HuffEntry* code = Find(phone_codes, b);
      if (code == nullptr) {
        ok = false;
        break;
      }
      pron.Put(code->code, code->length);
    }
    if (!ok) continue;
    pron.Put(end.code, end.length);
    std::vector<uint8_t> entry;
    // The length byte counts itself: a 10-bit key and a 20-bit pronunciation give 1 + 2 + 3 = 6.
    entry.push_back(static_cast<uint8_t>(1 + key.bytes().size() + pron.bytes().size()));
    entry.insert(entry.end(), key.bytes().begin(), key.bytes().end());
    entry.insert(entry.end(), pron.bytes().begin(), pron.bytes().end());
    groups[key.bits()].push_back(entry);
  }
  EnglishPool out;
  for (int bits = 0; bits < max_key_bits; ++bits) {
    out.group_offset.push_back(static_cast<uint16_t>(out.pool.size()));
    out.group_first.push_back(static_cast<uint16_t>(out.entry_count));
    for (const auto& entry : groups[bits]) {
      out.pool.insert(out.pool.end(), entry.begin(), entry.end());
      ++out.entry_count;
    }
  }
  // The closing element lets group b be read as the range from offset b to offset b + 1, even for
  // the last group; an empty group has two equal offsets.
  out.group_offset.push_back(static_cast<uint16_t>(out.pool.size()));
  out.group_first.push_back(static_cast<uint16_t>(out.entry_count));
  return out;
}

std::unique_ptr<EnglishTreeNode> EnglishLeaf(int output) {
  auto leaf = std::make_unique<EnglishTreeNode>();
  leaf->output = output;
  return leaf;
}

std::vector<uint8_t> WriteEnglishTree(const EnglishTreeNode& root) {
  std::vector<uint8_t> out;
  PutU32(&out, 4);
  PutU32(&out, 4);
  WriteNode(root, 0, &out);
  return out;
}

// From the top bit down: position 5 bits, kind 2, phone 6, close 1, end 1. Position 2, kind 1,
// phone 5 with both flags set gives 0x122B. Larger values are masked to their field.
uint16_t EnglishEditOp(int position, int kind, int phone, bool close, bool end) {
  return static_cast<uint16_t>(((position & 31) << 11) | ((kind & 3) << 9) | ((phone & 63) << 3) |
                               (close ? 2 : 0) | (end ? 1 : 0));
}

std::vector<uint8_t> WriteEnglishMultiIndex(const std::map<std::string, uint16_t>& word_ops,
                                            const std::vector<HuffEntry>& key_codes, int end_entry) {
  std::map<size_t, std::vector<std::pair<std::vector<uint8_t>, uint16_t>>> groups;
  for (const auto& [word, ops] : word_ops) {
    EnglishBitStream key;
    for (int s : EnglishLetterSymbols(word)) {
      for (size_t i = 0; i < key_codes.size(); ++i) {
        // Skipping the end entry keeps a letter from being written as the end code if both share a
        // symbol.
        if (key_codes[i].symbol == s && static_cast<int>(i) != end_entry) {
          key.Put(key_codes[i].code, key_codes[i].length);
          break;
        }
      }
    }
    key.Put(key_codes[end_entry].code, key_codes[end_entry].length);
    groups[key.bytes().size()].push_back({key.bytes(), ops});
  }
  std::vector<uint8_t> out;
  PutU16(&out, static_cast<uint32_t>(groups.size()));
  size_t heads = out.size();
  // The group heads are reserved now and filled in later, once each group's offset is known. With
  // two groups the first keys start at 2 + 12 = 14, counted from the start of the index.
  out.resize(heads + 6 * groups.size(), 0);
  size_t g = 0;
  for (auto& [length, keys] : groups) {
    // Sorting moves each operation with its key, so the two runs written below stay parallel.
    std::sort(keys.begin(), keys.end());
    size_t head = heads + 6 * g++;
    uint32_t values[3] = {static_cast<uint32_t>(length), static_cast<uint32_t>(keys.size()),
                          static_cast<uint32_t>(out.size())};
    for (int k = 0; k < 3; ++k) {
      out[head + 2 * k] = static_cast<uint8_t>(values[k]);
      out[head + 2 * k + 1] = static_cast<uint8_t>(values[k] >> 8);
    }
    for (const auto& k : keys) out.insert(out.end(), k.first.begin(), k.first.end());
    for (const auto& k : keys) PutU16(&out, k.second);
  }
  return out;
}

}  // namespace testkit
