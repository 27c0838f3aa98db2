/*
 * Turns a set of text keys into a tree of nodes on a seekable stream. Write splits the keys into
 * nibbles, sorts them and writes the header; NodeWriter then recurses over ranges of that sorted
 * list, where the run a range shares becomes a label and the nibble after it divides the range
 * among children. Child positions are not known when a node is written, so their slots are filled
 * in later by seeking back.
 */
#include "tools/formats/patricia_index_writer.h"

#include <algorithm>

#include "tools/formats/code_writer.h"

namespace formats {

using libqeld::ErrorType;
using libqeld::kErrNone;

bool PatriciaIndexWriter::Add(const std::string& key, const std::vector<uint8_t>& payload) {
  // For a key already there emplace changes nothing: the first payload stays.
  return entries_.emplace(key, payload).second;
}

// Writes the nodes of a range of sorted keys that share their nibbles up to
// at least `from`, depth first.
class PatriciaIndexWriter::NodeWriter {
 public:
  NodeWriter(const std::vector<Key>& keys, BitOStream* out) : keys_(keys), out_(out) {}

  ErrorType Node(size_t lo, size_t hi, size_t from) {
    const std::vector<uint8_t>& first = keys_[lo].nibbles;
    size_t end = first.size();
    if (hi - lo > 1) {
      // Keys never prefix one another (each ends in NUL), so the common
      // prefix of the range ends before every key does.
      const std::vector<uint8_t>& last = keys_[hi - 1].nibbles;
      // The range is sorted, so what its first and last key share, the keys between share too.
      end = 0;
      while (first[end] == last[end]) ++end;
    }
    // A run of 300 nibbles gives a node of 254 and a child that starts at 254 with the other 46.
    const bool chained = end - from > kMaxLabelNibbles;
    const size_t label_end = chained ? from + kMaxLabelNibbles : end;

    // Children: (selecting nibble, key range, label start of the child).
    struct Child {
      uint8_t nibble;
      size_t lo;
      size_t hi;
      size_t from;
    };
    std::vector<Child> children;
    if (chained) {
      children.push_back({first[label_end], lo, hi, label_end});
    } else if (hi - lo > 1) {
      for (size_t i = lo; i < hi;) {
        size_t j = i;
        while (j < hi && keys_[j].nibbles[end] == keys_[i].nibbles[end]) ++j;
        // A run ending at 3 gives start 2, so the child's label repeats nibble 2 before the
        // selecting nibble; one ending at 4 gives 4, the selecting nibble itself.
        children.push_back({keys_[i].nibbles[end], i, j, end & ~static_cast<size_t>(1)});
        i = j;
      }
    }

    CodeWriter writer(out_);
    const size_t n = label_end - from;
    writer.U8(static_cast<uint8_t>(n));
    for (size_t i = from; i < label_end; i += 2) {
      const uint8_t low = i + 1 < label_end ? first[i + 1] : 0;
      writer.U8(static_cast<uint8_t>(first[i] << 4 | low));
    }
    uint16_t mask = 0;
    // Keys "x" and "xy" part after nibbles 7, 8 into 0 (the NUL) and 7: bits 0 and 7, mask 0x81.
    for (const Child& child : children) mask = static_cast<uint16_t>(mask | 1u << child.nibble);
    writer.U16(mask);
    uint32_t table = 0;
    ErrorType error = out_->Tell(&table);
    if (error != kErrNone) return error;
    for (size_t i = 0; i < children.size(); ++i) writer.U32(0);
    // Without children the range is one key, and this label runs to its last nibble.
    if (children.empty()) writer.Raw(*keys_[lo].payload);
    if (writer.Status() != kErrNone) return writer.Status();

    // Each subtree leaves the stream at its end, which is where the next child starts; the seek
    // back after filling the slot keeps that child from overwriting the table.
    for (size_t i = 0; i < children.size(); ++i) {
      uint32_t position = 0;
      error = out_->Tell(&position);
      if (error == kErrNone) error = out_->Seek(table + 4 * static_cast<uint32_t>(i));
      if (error == kErrNone) error = CodeWriter(out_).U32(position).Status();
      if (error == kErrNone) error = out_->Seek(position);
      if (error == kErrNone) error = Node(children[i].lo, children[i].hi, children[i].from);
      if (error != kErrNone) return error;
    }
    return kErrNone;
  }

 private:
  const std::vector<Key>& keys_;
  BitOStream* out_;
};

ErrorType PatriciaIndexWriter::Write(BitOStream* out) const {
  std::vector<Key> keys;
  size_t longest = 0;
  for (const auto& entry : entries_) {
    Key key;
    for (unsigned char c : entry.first) {
      key.nibbles.push_back(static_cast<uint8_t>(c >> 4));
      key.nibbles.push_back(static_cast<uint8_t>(c & 0x0F));
    }
    key.nibbles.push_back(0);
    key.nibbles.push_back(0);
    key.payload = &entry.second;
    longest = std::max(longest, entry.first.size() + 1);
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.nibbles < b.nibbles; });

  out->AlignToByte();
  uint32_t start = 0;
  ErrorType error = out->Tell(&start);
  if (error != kErrNone) return error;
  // Two nibbles per byte: a longest key "xy" has 3 bytes with its NUL, so 6.
  const uint32_t key_buffer_size = key_buffer_size_set_ ? key_buffer_size_ : static_cast<uint32_t>(2 * longest);
  error = CodeWriter(out).U32(key_buffer_size).U32(start + 8).Status();
  if (error != kErrNone) return error;
  if (keys.empty()) {
    // The index of no key: a root without label or children.
    return CodeWriter(out).U8(0).U16(0).Status();
  }
  return NodeWriter(keys, out).Node(0, keys.size(), 0);
}

}  // namespace formats
