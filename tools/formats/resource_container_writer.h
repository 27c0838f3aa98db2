// ResourceContainerWriter: a resource container (an indexed table of texts
// inside a resource file) as stored, written from its layout. Integers are
// unsigned 32-bit little-endian, offsets from the container's first byte:
//
//   0        magic 0x46434D4A (the bytes "JMCF")
//   4        version (3)
//   8        a word the reader skips
//   12       n, the number of words in the offset table
//   16       offset table T[0] .. T[n - 1]
//   16 + 4n  entry bytes
//
// Entry i (1 to n - 1) is the bytes from container offset 4n + T[i - 1] up to
// 4n + T[i]. The writer sets T[0] = 16, so entry 1 starts right after the
// table, and stores each text with its NUL; n is the number of entries + 1.
//
//   ResourceContainerWriter container;
//   container.Add("Restaurant").Add("").AddRaw({'a', 'b'});  // the last without NUL
//   std::vector<uint8_t> bytes = container.Build();
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_RESOURCE_CONTAINER_WRITER_H_
#define TOOLS_FORMATS_RESOURCE_CONTAINER_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

class ResourceContainerWriter {
 public:
  static constexpr uint32_t kMagic = 0x46434D4A;
  static constexpr uint32_t kVersion = 3;
  static constexpr uint32_t kHeaderSize = 16;

  ResourceContainerWriter& SetMagic(uint32_t magic);
  ResourceContainerWriter& SetVersion(uint32_t version);
  // The next entry: `text` and its NUL.
  ResourceContainerWriter& Add(const std::string& text);
  // The next entry: exactly these bytes.
  ResourceContainerWriter& AddRaw(const std::vector<uint8_t>& bytes);

  // Words in the offset table (entries + 1).
  uint32_t TableWords() const { return static_cast<uint32_t>(entries_.size()) + 1; }
  // Container offset of table word i.
  static uint32_t TableWordOffset(uint32_t i) { return kHeaderSize + 4 * i; }

  std::vector<uint8_t> Build() const;

 private:
  uint32_t magic_ = kMagic;
  uint32_t version_ = kVersion;
  std::vector<std::vector<uint8_t>> entries_;
};

// Overwrites the little-endian word at `offset` of `bytes`.
void PatchU32(std::vector<uint8_t>* bytes, uint32_t offset, uint32_t value);

}  // namespace formats

#endif  // TOOLS_FORMATS_RESOURCE_CONTAINER_WRITER_H_
