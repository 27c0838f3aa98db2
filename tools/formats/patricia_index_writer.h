// PatriciaIndexWriter: writes a text-keyed index in the engine's in-file
// patricia layout, from the layout description:
//   header: key buffer size (u32, nibbles), root position (u32);
//   node:   label length N (u8, nibbles), ceil(N / 2) label bytes (high
//           nibble first, the unused low nibble of an odd label 0), child mask
//           (u16), one u32 child position per set bit in ascending nibble
//           order, then the payload on a node that ends a key.
// Keys are texts with their NUL (which the writer adds); every label starts
// at a byte boundary of the key: a child's label starts N / 2 bytes after its
// parent's, so after an odd label it repeats the parent's last nibble. A
// label longer than 254 nibbles is split into a chain of single-child nodes.
//
// Positions are absolute in the output stream: Write places the index at the
// stream's current byte position (an EPA directory sits at the archive's
// index offset). Nodes are written depth first, children in nibble order.
//
//   PatriciaIndexWriter index;
//   index.Add("x", {1});
//   index.Add("xy", {2});
//   BitOStream out;
//   index.Write(&out);
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_PATRICIA_INDEX_WRITER_H_
#define TOOLS_FORMATS_PATRICIA_INDEX_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/formats/bit_ostream.h"

namespace formats {

class PatriciaIndexWriter {
 public:
  // Longest label one node holds; longer runs become a chain of nodes.
  static constexpr uint32_t kMaxLabelNibbles = 254;

  // Adds `key` (without its NUL; it must hold none) with the payload bytes
  // stored at its end node. False when the key is already there.
  bool Add(const std::string& key, const std::vector<uint8_t>& payload);

  // Stores `nibbles` as the key buffer size instead of twice the longest key
  // with its NUL (for indexes that understate it).
  void SetKeyBufferSize(uint32_t nibbles) {
    key_buffer_size_ = nibbles;
    key_buffer_size_set_ = true;
  }

  uint32_t Count() const { return static_cast<uint32_t>(entries_.size()); }

  // Writes the header and the nodes at `out`'s current byte position; the
  // first failing write's code (kErrNone when all went through).
  libqeld::ErrorType Write(BitOStream* out) const;

 private:
  struct Key {
    std::vector<uint8_t> nibbles;  // the key with its NUL, two per byte
    const std::vector<uint8_t>* payload;
  };
  class NodeWriter;

  // Sorted by key bytes, which is ascending nibble order as well.
  std::map<std::string, std::vector<uint8_t>> entries_;
  uint32_t key_buffer_size_ = 0;
  bool key_buffer_size_set_ = false;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_PATRICIA_INDEX_WRITER_H_
