// HuffmanCoder<Symbol, SymbolCoder, Compare>: one Huffman codebook of a map
// content file, and the decoder of its codes. Files store no codes, only the
// codebook: a 32-bit count n (at most 1024) and n entries of (symbol in its
// stored form, 32-bit weight), little-endian. The code tree is rebuilt from
// the weights with the engine's priority queue, whose exact tie rules
// (container/pqueue.h) decide the codes, so a writer must build its tree the
// same way (see LoadCodebook and BuildTree) from the entries in the order in
// which it writes them.
//
// Symbol forms: StandardCoder for the integer symbols (1, 2 or 4 bytes,
// little-endian), MapCoder for the map records (see io/map_coder.h).
//
// Tree layout. Node ids are 16 bits: an even id 2i names leaf i (entry i of
// the symbol array, in codebook order), an odd id 2k + 1 names internal node
// k, whose two children are child0 (code bit 0) and child1 (code bit 1).
// With two symbols or more the root is internal node 0 (id 1); a single
// symbol is the whole tree and decodes without consuming a bit. With at most
// 1024 symbols every id stays below 2048.
//
// Writing: a writer fills the histogram (symbol -> weight), creates and fills
// the code table with the codes of its own tree, then SaveCodebook writes the
// entries in ascending symbol order. The engine itself only decodes.
//
// Decode table. Mode 1 decodes through a table built by LoadCodebook from
// the tree (the tree stays the one source of the codes): for every value of
// the next `table bits` bits (up to 8, 10 or 11 by codebook size, never more
// than the longest code) an entry names the leaf whose code they start and
// its length, or the internal node reached after all of them. Decoding looks
// at the bits the stream holds ahead (BitIStreamInterface look-ahead),
// continues a longer code in the tree over the held bits, and consumes
// exactly the code's length. Whenever the held bits do not cover the whole
// code (a stream without look-ahead, the end of the stream, a code longer
// than the held bits), the symbol is decoded by the tree walk from the root,
// which reads bit by bit and fails where it always did. A table that cannot
// be allocated leaves the coder with the tree walk alone.
//
// Life: Construct, LoadCodebook (mode 1 for tree decoding; every map reader
// uses it), then any number of Decode calls. A failed load leaves the coder
// empty, and an empty coder refuses to decode with kErrInvalidCodebook.
//
// Threads: no lock. Loading happens once on the opening thread; Decode only
// reads the coder, so several threads may decode with one loaded coder at
// once, each with its own bit stream.
#ifndef LIBQELD_COMPRESSION_HUFFMAN_CODER_H_
#define LIBQELD_COMPRESSION_HUFFMAN_CODER_H_

#include <cstdint>
#include <new>
#include <type_traits>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "libqeld/container/bit_array32.h"
#include "libqeld/container/compare.h"
#include "libqeld/container/map.h"
#include "libqeld/container/pqueue.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/memory/standard_pool_allocator.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace compression {

template <class Symbol, class SymbolCoder, class Compare = container::compare::Less>
class HuffmanCoder : public io::BaseCoder {
  static_assert(std::is_trivially_destructible<Symbol>::value, "codebook symbols are plain records");

 public:
  static constexpr uint32_t kMaxSymbolCount = 1024;

  enum DecodeMode {
    kDecodeByTree = 1,   // DecodeSymbolByTree
    kDecodeByTable = 2,  // table decoding: loads, but decodes nothing
  };

  using Histogram = container::Histogram<Symbol, Compare>;
  using CodeTable = container::Map<Symbol, container::BitArray32, Compare>;

  // An internal node: the ids of its two children.
  struct InternalNode {
    uint16_t child0;
    uint16_t child1;
  };

  HuffmanCoder() : io::BaseCoder(static_cast<io::IStreamInterface*>(nullptr)) {}
  ~HuffmanCoder() override { Clear(); }

  // Constructs the histogram; its failure code is passed on.
  ErrorType Construct() {
    ErrorType error_ck = histogram_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Replaces whatever the coder held by the codebook at the stream's current
  // position and selects the decoder of `mode`. kErrBadStream (null stream),
  // kErrOverflow (more than 1024 symbols), kErrNoMemory, the stream's code,
  // kErrNotSupported (a mode other than 1 or 2). The coder is empty after a
  // failure.
  ErrorType LoadCodebook(io::IStreamInterface* in, int mode) {
    if (in == nullptr) {
      QELD_ERROR_LINE(kErrBadStream);
      return kErrBadStream;
    }
    Clear();
    ErrorType error_ck = LoadTree(in);
    if (error_ck == kErrNone) error_ck = SelectDecoder(mode);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      Clear();
      return error_ck;
    }
    return kErrNone;
  }

  // Decodes one symbol from `bits` with the selected decoder.
  // kErrInvalidCodebook when no codebook with a symbol is loaded.
  ErrorType Decode(Symbol* out, io::BitIStreamInterface* bits) const {
    if (decode_by_lookup_) return DecodeSymbolByLookup(out, bits);
    if (decoder_ == nullptr || symbol_count_ == 0) {
      QELD_ERROR_LINE(kErrInvalidCodebook);
      return kErrInvalidCodebook;
    }
    return (this->*decoder_)(out, bits);
  }

  // Mode 1 with the decode table: the codes of the tree walk, resolved from
  // the held bits when they cover the code, else by the tree walk itself.
  ErrorType DecodeSymbolByLookup(Symbol* out, io::BitIStreamInterface* bits) const {
    if (table_ == nullptr) return DecodeSymbolByTree(out, bits);
    uint32_t held = bits->HeldBitCount();
    if (held < table_bits_) held = bits->TopUpHeldBits();
    uint32_t used = 0;
    if (!DecodeBits(bits->HeldBits(), held, out, &used)) return DecodeSymbolByTree(out, bits);
    bits->DropHeldBits(used);
    return kErrNone;
  }

  // Mode 1 without a stream: the symbol whose code starts the first `count`
  // bits of `window` (left-aligned) and the code's length in `used`. False
  // when those bits do not hold the whole code, or when Decode would not
  // decode by the tree (no codebook, another mode): Decode then answers.
  QELD_ALWAYS_INLINE bool DecodeBits(uint64_t window, uint32_t count, Symbol* out, uint32_t* used) const {
    if (!tree_mode_ || symbol_count_ == 0) return false;
    uint32_t id = symbol_count_ >= 2 ? 1 : 0;
    uint32_t length = 0;
    if (table_ != nullptr) {
      const uint32_t entry = table_[window >> (64 - table_bits_)];
      id = entry & kTableIdMask;
      length = entry >> kTableLengthShift;
    }
    // A code longer than the table goes on in the tree.
    while ((id & 1u) != 0 && length < count) {
      const InternalNode& node = nodes_[id >> 1];
      id = ((window << length) >> 63) != 0 ? node.child1 : node.child0;
      ++length;
    }
    if ((id & 1u) != 0 || length > count) return false;
    *used = length;
    *out = symbols_[id >> 1];
    return true;
  }

  // A code of at most kDirectBits bits with its symbol itself: what the
  // table view reads.
  struct DirectEntry {
    Symbol symbol;
    uint8_t length;  // 0: the code is longer than the entry's index
  };
  static constexpr uint32_t kDirectBits = 10;

  // The codes of the decode table with their symbols, apart from the coder,
  // for a decoder that makes a run of reads with one codebook: it resolves
  // the codes of up to 10 bits (the common ones) with one load, and answers
  // false for the rest (a longer code, fewer bits than the code, no table, a
  // coder that would not decode from bits), which DecodeBits then decodes or
  // refuses. Valid while the coder's codebook stays loaded.
  class TableView {
   public:
    TableView() = default;
    QELD_ALWAYS_INLINE bool Decode(uint64_t window, uint32_t count, Symbol* out, uint32_t* used) const {
      const DirectEntry& entry = entries_[window >> shift_];
      const uint32_t length = entry.length;
      // One test for both refusals: a length of 0 wraps to the largest.
      if (length - 1u >= count) return false;
      *out = entry.symbol;
      *used = length;
      return true;
    }

   private:
    friend class HuffmanCoder;
    // Without a usable table: two entries of no code, so that every decode
    // answers false without a test of its own.
    static const DirectEntry kNoEntries[2];
    const DirectEntry* entries_ = kNoEntries;
    uint32_t shift_ = 63;
  };

  TableView GetTableView() const {
    TableView view;
    if (tree_mode_ && symbol_count_ >= 2 && direct_ != nullptr && direct_bits_ >= 1) {
      view.entries_ = direct_;
      view.shift_ = 64 - direct_bits_;
    }
    return view;
  }

  // One step per code bit from the root; the bit stream's failure ends the
  // call with its code.
  ErrorType DecodeSymbolByTree(Symbol* out, io::BitIStreamInterface* bits) const {
    if (symbol_count_ == 0) {
      QELD_ERROR_LINE(kErrInvalidCodebook);
      return kErrInvalidCodebook;
    }
    uint32_t id = symbol_count_ >= 2 ? 1 : 0;
    while ((id & 1u) != 0) {
      uint8_t bit = 0;
      ErrorType error_ck = bits->ReadBit(&bit);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      const InternalNode& node = nodes_[id >> 1];
      id = bit != 0 ? node.child1 : node.child0;
    }
    *out = symbols_[id >> 1];
    return kErrNone;
  }

  // Writes the histogram as a codebook, in ascending symbol order.
  // kErrBadStream (null stream), kErrInvalidCodebook (no code table, or one
  // whose entry count differs from the histogram's), kErrOverflow (more than
  // 1024 symbols), or the stream's code.
  ErrorType SaveCodebook(io::OStreamInterface* out) {
    if (out == nullptr) {
      QELD_ERROR_LINE(kErrBadStream);
      return kErrBadStream;
    }
    if (code_table_ == nullptr || code_table_->Count() != histogram_.Count()) {
      QELD_ERROR_LINE(kErrInvalidCodebook);
      return kErrInvalidCodebook;
    }
    if (histogram_.Count() > kMaxSymbolCount) {
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    io::StandardCoder counts(out);
    ErrorType error_ck = counts.Encode(histogram_.Count());
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    typename Histogram::DepthFirstIterator walk;
    error_ck = histogram_.CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    for (;;) {
      typename Histogram::Node* entry = walk.Next(&error_ck);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      if (entry == nullptr) break;
      error_ck = EncodeSymbol<SymbolCoder>(out, entry->key);
      if (error_ck == kErrNone) error_ck = counts.Encode(entry->value);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  // Makes an empty code table for a writer to fill (an existing one is
  // replaced). kErrNoMemory.
  ErrorType CreateCodeTable() {
    ReleaseCodeTable();
    void* block = memory::MemoryManager::GetInstance()->Alloc(sizeof(CodeTable));
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    code_table_ = new (block) CodeTable();
    ErrorType error_ck = code_table_->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      ReleaseCodeTable();
      return error_ck;
    }
    return kErrNone;
  }

  // Releases the code table, the symbols, the internal nodes and the decode
  // table.
  void Clear() {
    ReleaseCodeTable();
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    if (symbols_ != nullptr) manager->Free(symbols_);
    if (nodes_ != nullptr) manager->Free(nodes_);
    if (table_ != nullptr) manager->Free(table_);
    if (direct_ != nullptr) manager->Free(direct_);
    symbols_ = nullptr;
    nodes_ = nullptr;
    table_ = nullptr;
    table_bits_ = 0;
    direct_ = nullptr;
    direct_bits_ = 0;
    symbol_count_ = 0;
    decoder_ = nullptr;
    decode_by_lookup_ = false;
    tree_mode_ = false;
  }

  Histogram& GetHistogram() { return histogram_; }
  CodeTable* GetCodeTable() { return code_table_; }
  uint32_t GetSymbolCount() const { return symbol_count_; }
  // DecodeBits answers every code that its bits hold (it refuses only the
  // codes that run past them).
  bool DecodesFromBits() const { return tree_mode_ && symbol_count_ != 0; }
  // Symbol i of the loaded codebook (i below the count).
  const Symbol& GetSymbol(uint32_t i) const { return symbols_[i]; }
  // Internal node k of the loaded tree (k below count - 1).
  const InternalNode& GetInternalNode(uint32_t k) const { return nodes_[k]; }
  // The width of the decode table's index (0 when the coder has none).
  uint32_t GetTableBits() const { return table_bits_; }

 private:
  using Decoder = ErrorType (HuffmanCoder::*)(Symbol*, io::BitIStreamInterface*) const;
  // The queue of (weight, node id) from which the tree is built; its nodes
  // come from a page pool.
  using Queue = container::PriorityQueue<uint32_t, uint16_t, container::compare::Less,
                                         memory::StandardPoolAllocator<threading::NoLock>>;

  // Count, arrays, entries and tree; the coder holds them even on failure
  // (the caller clears).
  ErrorType LoadTree(io::IStreamInterface* in) {
    Queue queue;
    ErrorType error_ck = queue.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    io::StandardCoder counts(in);
    uint32_t count = 0;
    error_ck = counts.Decode(&count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    QELD_ASSERT(count <= kMaxSymbolCount, "kErrOverflow");
    if (count > kMaxSymbolCount) {
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    error_ck = AllocateArrays(count);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    SymbolCoder symbol_coder(in);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t weight = 0;
      error_ck = symbol_coder.Decode(&symbols_[i]);
      if (error_ck == kErrNone) error_ck = counts.Decode(&weight);
      if (error_ck == kErrNone) error_ck = queue.Push(weight, static_cast<uint16_t>(2 * i));
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    error_ck = BuildTree(&queue);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType AllocateArrays(uint32_t count) {
    symbol_count_ = count;
    if (count == 0) return kErrNone;
    memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
    symbols_ = static_cast<Symbol*>(manager->Alloc(count * sizeof(Symbol)));
    if (symbols_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    for (uint32_t i = 0; i < count; ++i) new (&symbols_[i]) Symbol();
    if (count >= 2) {
      nodes_ = static_cast<InternalNode*>(manager->Alloc((count - 1) * sizeof(InternalNode)));
      if (nodes_ == nullptr) {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
    }
    return kErrNone;
  }

  // Joins the two lightest entries into internal node k, for k from n - 2
  // down to 0; the sum of the weights wraps at 2^32.
  ErrorType BuildTree(Queue* queue) {
    for (int32_t k = static_cast<int32_t>(symbol_count_) - 2; k >= 0 && queue->Count() > 1; --k) {
      uint32_t weight_a = 0;
      uint32_t weight_b = 0;
      uint16_t a = 0;
      uint16_t b = 0;
      queue->Pop(&weight_a, &a);
      queue->Pop(&weight_b, &b);
      nodes_[k].child0 = a;
      nodes_[k].child1 = b;
      ErrorType error_ck = queue->Push(weight_a + weight_b, static_cast<uint16_t>(2 * k + 1));
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    return kErrNone;
  }

  // A table entry: the node id (11 bits, below 2048) and, from bit 11, the
  // number of bits that lead to it.
  static constexpr uint32_t kTableIdMask = 0x7FF;
  static constexpr uint32_t kTableLengthShift = 11;

  // The widest index by codebook size: at most 2^12 entries of 2 bytes.
  uint32_t TableBitsLimit() const {
    if (symbol_count_ > 256) return 12;
    if (symbol_count_ > 64) return 10;
    return 8;
  }

  // Fills the decode table by walking the tree to the table's depth; with
  // fewer than two symbols, or when the memory manager refuses the table,
  // the coder keeps the tree walk alone.
  void BuildDecodeTable() {
    if (symbol_count_ < 2) return;
    struct Step {
      uint16_t id;
      uint16_t depth;
      uint32_t prefix;
    };
    // Depth-first with an explicit stack; it holds at most one pending
    // sibling per level.
    Step stack[2 * 12 + 2];
    const uint32_t limit = TableBitsLimit();
    uint32_t bits = 0;
    uint32_t top = 0;
    stack[top++] = Step{1, 0, 0};
    while (top != 0) {
      const Step step = stack[--top];
      if (step.depth > bits) bits = step.depth;
      if ((step.id & 1u) == 0 || step.depth == limit) continue;
      const InternalNode& node = nodes_[step.id >> 1];
      const uint16_t depth = static_cast<uint16_t>(step.depth + 1);
      stack[top++] = Step{node.child1, depth, step.prefix << 1 | 1u};
      stack[top++] = Step{node.child0, depth, step.prefix << 1};
    }
    const size_t table_size = (size_t{1} << bits) * sizeof(uint16_t);
    table_ = static_cast<uint16_t*>(memory::MemoryManager::GetInstance()->Alloc(table_size));
    if (table_ == nullptr) return;
    table_bits_ = bits;
    top = 0;
    stack[top++] = Step{1, 0, 0};
    while (top != 0) {
      const Step step = stack[--top];
      if ((step.id & 1u) == 0 || step.depth == bits) {
        // Every index that starts with this prefix reaches this node.
        const uint32_t free_bits = bits - step.depth;
        const uint32_t first = step.prefix << free_bits;
        const uint16_t entry = static_cast<uint16_t>(step.id | step.depth << kTableLengthShift);
        for (uint32_t i = 0; i < (1u << free_bits); ++i) table_[first + i] = entry;
        continue;
      }
      const InternalNode& node = nodes_[step.id >> 1];
      const uint16_t depth = static_cast<uint16_t>(step.depth + 1);
      stack[top++] = Step{node.child1, depth, step.prefix << 1 | 1u};
      stack[top++] = Step{node.child0, depth, step.prefix << 1};
    }
    BuildDirectTable();
  }

  // The direct entries from the decode table: an index of the table's first
  // (at most kDirectBits) bits names the symbol when the table entry with
  // those bits and zeros after them is a leaf no deeper than the index (all
  // the table entries with those first bits then name it). Without memory
  // the view has no entries and the reads take DecodeBits.
  void BuildDirectTable() {
    const uint32_t bits = table_bits_ < kDirectBits ? table_bits_ : kDirectBits;
    if (bits == 0) return;
    const size_t count = size_t{1} << bits;
    direct_ = static_cast<DirectEntry*>(memory::MemoryManager::GetInstance()->Alloc(count * sizeof(DirectEntry)));
    if (direct_ == nullptr) return;
    direct_bits_ = bits;
    for (size_t i = 0; i < count; ++i) {
      DirectEntry* entry = new (&direct_[i]) DirectEntry();
      const uint32_t table_entry = table_[i << (table_bits_ - bits)];
      const uint32_t id = table_entry & kTableIdMask;
      const uint32_t length = table_entry >> kTableLengthShift;
      if ((id & 1u) != 0 || length > bits) continue;
      entry->symbol = symbols_[id >> 1];
      entry->length = static_cast<uint8_t>(length);
    }
  }

  ErrorType SelectDecoder(int mode) {
    switch (mode) {
      case kDecodeByTree:
        decoder_ = &HuffmanCoder::DecodeSymbolByTree;
        BuildDecodeTable();
        decode_by_lookup_ = table_ != nullptr;
        tree_mode_ = true;
        return kErrNone;
      case kDecodeByTable:
        decoder_ = &HuffmanCoder::DecodeSymbolByTable;
        return kErrNone;
      default:
        QELD_ERROR_LINE(kErrNotSupported);
        return kErrNotSupported;
    }
  }

  // Table decoding has no tables: it answers kErrNotSupported.
  ErrorType DecodeSymbolByTable(Symbol*, io::BitIStreamInterface*) const {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }

  // Integer symbols: their bytes, little-endian.
  template <class Coder, class S>
  static typename std::enable_if<std::is_same<Coder, io::StandardCoder>::value && std::is_integral<S>::value,
                                 ErrorType>::type
  EncodeSymbol(io::OStreamInterface* out, const S& symbol) {
    using Unsigned = typename std::make_unsigned<S>::type;
    const Unsigned value = static_cast<Unsigned>(symbol);
    uint8_t bytes[sizeof(S)];
    for (uint32_t i = 0; i < sizeof(S); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    const uint32_t size = sizeof(S);
    ErrorType error_ck = out->WriteBytes(bytes, size, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Record symbols: their coder's stored form.
  template <class Coder, class S>
  static typename std::enable_if<!(std::is_same<Coder, io::StandardCoder>::value && std::is_integral<S>::value),
                                 ErrorType>::type
  EncodeSymbol(io::OStreamInterface* out, const S& symbol) {
    Coder coder(out);
    return coder.Encode(symbol);
  }

  void ReleaseCodeTable() {
    if (code_table_ == nullptr) return;
    code_table_->~CodeTable();
    memory::MemoryManager::GetInstance()->Free(code_table_);
    code_table_ = nullptr;
  }

  Histogram histogram_;                // symbol -> weight; a writer's source
  CodeTable* code_table_ = nullptr;    // a writer's codes; owned, may be null
  uint32_t symbol_count_ = 0;          // n of the loaded codebook
  Symbol* symbols_ = nullptr;          // n symbols in codebook order; owned
  InternalNode* nodes_ = nullptr;      // n - 1 internal nodes; owned
  Decoder decoder_ = nullptr;          // chosen by LoadCodebook
  uint16_t* table_ = nullptr;          // 2^table_bits_ entries; owned, may be null
  uint32_t table_bits_ = 0;            // 1 to 12 with a table
  DirectEntry* direct_ = nullptr;      // 2^direct_bits_ entries; owned, may be null
  uint32_t direct_bits_ = 0;           // 1 to kDirectBits with direct entries
  bool decode_by_lookup_ = false;      // mode 1 with a table
  bool tree_mode_ = false;             // mode 1
};

template <class Symbol, class SymbolCoder, class Compare>
const typename HuffmanCoder<Symbol, SymbolCoder, Compare>::DirectEntry
    HuffmanCoder<Symbol, SymbolCoder, Compare>::TableView::kNoEntries[2] = {};

}  // namespace compression
}  // namespace libqeld

#endif  // LIBQELD_COMPRESSION_HUFFMAN_CODER_H_
