/*
 * Builds Huffman codes from weighted symbols and writes the codebook or runs of coded entries. Add
 * collects entries, BuildTree merges them by weight, Codes reads the bits off the tree, and
 * PrepareCodes keeps the result until the next Add. The codebook stores symbols and weights but no
 * codes, and the codes depend on entry order and on how the heap settles equal weights; changing
 * either can change the bits written.
 */
#include "tools/formats/huffman_codebook_writer.h"

#include <utility>

#include "tools/formats/code_writer.h"

namespace formats {

namespace {

// The binary min-heap of (weight, node id) pairs with the engine's tie rules,
// on a 1-based array.
class WeightHeap {
 public:
  void Push(uint32_t weight, uint16_t id) {
    heap_.emplace_back(weight, id);
    // Only a strictly lighter child moves up, so equal weights keep their places. The first
    // element gives at = 0 and skips the loop.
    for (size_t at = heap_.size() / 2; at >= 1; at /= 2) {
      const size_t child = SmallerChild(at);
      if (!(heap_[child - 1].first < heap_[at - 1].first)) break;
      std::swap(heap_[child - 1], heap_[at - 1]);
    }
  }
  std::pair<uint32_t, uint16_t> Pop() {
    const std::pair<uint32_t, uint16_t> top = heap_.front();
    heap_.front() = heap_.back();
    heap_.pop_back();
    for (size_t at = 1; 2 * at <= heap_.size();) {
      const size_t child = SmallerChild(at);
      if (!(heap_[child - 1].first < heap_[at - 1].first)) break;
      std::swap(heap_[child - 1], heap_[at - 1]);
      at = child;
    }
    return top;
  }
  size_t Size() const { return heap_.size(); }

 private:
  // The left child only when strictly lighter than the right one.
  size_t SmallerChild(size_t at) const {
    const size_t left = 2 * at;
    if (left + 1 > heap_.size()) return left;
    return heap_[left - 1].first < heap_[left].first ? left : left + 1;
  }
  std::vector<std::pair<uint32_t, uint16_t>> heap_;
};

}  // namespace

HuffmanCodebookWriter& HuffmanCodebookWriter::Add(const std::vector<uint8_t>& symbol, uint32_t weight) {
  entries_.push_back({symbol, weight});
  code_cache_valid_ = false;
  return *this;
}

// size must be at most 4, since shifting a 32-bit value by 32 or more is undefined. 0x1234 with
// size 2 becomes 34 12.
HuffmanCodebookWriter& HuffmanCodebookWriter::AddLittleEndian(uint32_t symbol, uint32_t size, uint32_t weight) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(symbol >> (8 * i)));
  return Add(bytes, weight);
}

// Leaf i has id 2 * i and inner node k has 2 * k + 1; filling from the highest k down puts the
// last merge, the root, at index 0 with id 1. Weights 5, 1, 2 give inner[1] = {2, 4} and inner[0]
// = {3, 0}, so the codes are 1, 00 and 01. The 16-bit ids stay distinct for up to 32768 entries.
std::vector<HuffmanCodebookWriter::Inner> HuffmanCodebookWriter::BuildTree() const {
  const size_t n = entries_.size();
  std::vector<Inner> inner(n >= 2 ? n - 1 : 0);
  WeightHeap heap;
  for (size_t i = 0; i < n; ++i) heap.Push(entries_[i].weight, static_cast<uint16_t>(2 * i));
  for (size_t k = inner.size(); k-- > 0 && heap.Size() > 1;) {
    const std::pair<uint32_t, uint16_t> a = heap.Pop();
    const std::pair<uint32_t, uint16_t> b = heap.Pop();
    inner[k] = {a.second, b.second};
    heap.Push(a.first + b.first, static_cast<uint16_t>(2 * k + 1));
  }
  return inner;
}

std::vector<std::vector<uint8_t>> HuffmanCodebookWriter::Codes() const {
  const std::vector<Inner> inner = BuildTree();
  std::vector<std::vector<uint8_t>> codes(entries_.size());
  // A lone entry has no inner node and so gets an empty code.
  if (inner.empty()) return codes;
  // Walk up from each leaf through a child-to-parent table.
  std::vector<std::pair<uint16_t, uint8_t>> parent(2 * entries_.size(), {0, 0});
  for (size_t k = 0; k < inner.size(); ++k) {
    parent[inner[k].child0] = {static_cast<uint16_t>(2 * k + 1), 0};
    parent[inner[k].child1] = {static_cast<uint16_t>(2 * k + 1), 1};
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The walk starts at the leaf, but a code begins with the root's bit, so each bit goes in
    // front.
    for (uint16_t id = static_cast<uint16_t>(2 * i); id != 1; id = parent[id].first) {
      codes[i].insert(codes[i].begin(), parent[id].second);
    }
  }
  return codes;
}

std::string HuffmanCodebookWriter::CodeText(size_t index) const {
  std::string text;
  for (uint8_t bit : Code(index)) text += bit != 0 ? '1' : '0';
  return text;
}

libqeld::ErrorType HuffmanCodebookWriter::WriteCodebook(BitOStream* out) const {
  CodeWriter writer(out);
  writer.U32(static_cast<uint32_t>(entries_.size()));
  for (const Entry& entry : entries_) writer.Raw(entry.symbol).U32(entry.weight);
  return writer.Status();
}

void HuffmanCodebookWriter::PrepareCodes() const {
  if (code_cache_valid_) return;
  code_cache_ = Codes();
  code_cache_valid_ = true;
}

// Indices are positions in the order of Add, not symbol values, and must be below the entry count.
libqeld::ErrorType HuffmanCodebookWriter::WriteCodes(BitOStream* out, const std::vector<size_t>& indices) const {
  PrepareCodes();
  const std::vector<std::vector<uint8_t>>& codes = code_cache_;
  CodeWriter writer(out);
  for (size_t index : indices) {
    for (uint8_t bit : codes[index]) writer.Bits(bit, 1);
  }
  return writer.Status();
}

}  // namespace formats
