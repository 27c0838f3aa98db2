// HuffmanCodebookWriter: writes a Huffman codebook and codes symbols with it,
// from the stored layout: a little-endian uint32 count, then per entry the
// symbol's stored bytes and its little-endian uint32 weight, in the order in
// which the entries were added (a reader takes that order as it stands).
//
// The codes are those of the tree the engine rebuilds from the codebook: the
// entries' (weight, leaf id 2i) pairs go into a binary min-heap in entry
// order (array positions 1..count; between two children the left is taken
// only when its weight is strictly smaller; an entry moves only past a
// strictly greater weight); then, for k from count - 2 down to 0, the top
// (a) and the next top (b) are taken and internal node k = (child0 a,
// child1 b) goes back with the sum of their weights (modulo 2^32) and id
// 2k + 1. A symbol's code is its path from the root (internal node 0; a lone
// symbol has the empty code), 0 for child0, 1 for child1, first step first.
// The heap here is an array of its own, not the engine's queue.
//
//   HuffmanCodebookWriter book;
//   book.AddU8('a', 5).AddU8('b', 2);
//   BitOStream out;
//   book.WriteCodebook(&out);          // the codebook bytes
//   book.WriteCode(&out, 1);           // the bits of 'b'
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_HUFFMAN_CODEBOOK_WRITER_H_
#define TOOLS_FORMATS_HUFFMAN_CODEBOOK_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/bit_ostream.h"

namespace formats {

class HuffmanCodebookWriter {
 public:
  // Adds an entry: the symbol in its stored form, and its weight.
  HuffmanCodebookWriter& Add(const std::vector<uint8_t>& symbol, uint32_t weight);
  HuffmanCodebookWriter& AddU8(uint8_t symbol, uint32_t weight) { return AddLittleEndian(symbol, 1, weight); }
  HuffmanCodebookWriter& AddU16(uint16_t symbol, uint32_t weight) { return AddLittleEndian(symbol, 2, weight); }
  HuffmanCodebookWriter& AddU32(uint32_t symbol, uint32_t weight) { return AddLittleEndian(symbol, 4, weight); }

  size_t Count() const { return entries_.size(); }
  // The stored symbol of entry `index`.
  const std::vector<uint8_t>& Symbol(size_t index) const { return entries_[index].symbol; }
  // The index of the first entry whose stored symbol is `symbol`, or Count().
  size_t IndexOf(const std::vector<uint8_t>& symbol) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].symbol == symbol) return i;
    }
    return entries_.size();
  }

  // The code of entry `index` as bits (0 or 1), first step first.
  std::vector<uint8_t> Code(size_t index) const { return Codes()[index]; }
  // The codes of all entries, in entry order.
  std::vector<std::vector<uint8_t>> Codes() const;
  // The same as text, "0110".
  std::string CodeText(size_t index) const;

  // The codebook at the stream's position (byte aligned).
  libqeld::ErrorType WriteCodebook(BitOStream* out) const;
  // The code of entry `index` at the stream's bit position.
  libqeld::ErrorType WriteCode(BitOStream* out, size_t index) const { return WriteCodes(out, {index}); }
  // The codes of the entries `indices`, one after the other.
  libqeld::ErrorType WriteCodes(BitOStream* out, const std::vector<size_t>& indices) const;
  // Makes the codes the writes take now rather than on the first write:
  // until the next Add, writes from several threads at once only read them.
  void PrepareCodes() const;

 private:
  struct Entry {
    std::vector<uint8_t> symbol;
    uint32_t weight;
  };
  struct Inner {
    uint16_t child0;
    uint16_t child1;
  };

  HuffmanCodebookWriter& AddLittleEndian(uint32_t symbol, uint32_t size, uint32_t weight);
  // The internal nodes of the tree of the current entries.
  std::vector<Inner> BuildTree() const;

  std::vector<Entry> entries_;
  // The codes of the entries, made on the first write after an Add (large
  // generated maps write millions of codes from a few books).
  mutable std::vector<std::vector<uint8_t>> code_cache_;
  mutable bool code_cache_valid_ = false;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_HUFFMAN_CODEBOOK_WRITER_H_
