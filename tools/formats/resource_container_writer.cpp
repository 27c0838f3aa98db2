// Resource container writer: header, offset table, entries.
#include "tools/formats/resource_container_writer.h"

namespace formats {

namespace {

void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

ResourceContainerWriter& ResourceContainerWriter::SetMagic(uint32_t magic) {
  magic_ = magic;
  return *this;
}

ResourceContainerWriter& ResourceContainerWriter::SetVersion(uint32_t version) {
  version_ = version;
  return *this;
}

// The NUL counts towards the entry's size, so an empty text is an entry of one byte.
ResourceContainerWriter& ResourceContainerWriter::Add(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return AddRaw(bytes);
}

ResourceContainerWriter& ResourceContainerWriter::AddRaw(const std::vector<uint8_t>& bytes) {
  entries_.push_back(bytes);
  return *this;
}

// Table words are running ends of the entries. Entries of 3 and 1 bytes give n = 3 and the table
// 16, 19, 20; adding 4n = 12 puts entry 1 at container offset 28, right after the 16-byte header
// and the 12-byte table.
std::vector<uint8_t> ResourceContainerWriter::Build() const {
  std::vector<uint8_t> out;
  AppendU32(&out, magic_);
  AppendU32(&out, version_);
  AppendU32(&out, 0);
  AppendU32(&out, TableWords());
  uint32_t end = kHeaderSize;  // T[0]: entry 1 begins right after the table
  AppendU32(&out, end);
  for (const std::vector<uint8_t>& entry : entries_) {
    end += static_cast<uint32_t>(entry.size());
    AppendU32(&out, end);
  }
  for (const std::vector<uint8_t>& entry : entries_) out.insert(out.end(), entry.begin(), entry.end());
  return out;
}

// Changes the word in place, low byte first. All four bytes from `offset` on must already exist,
// since the vector is not grown.
void PatchU32(std::vector<uint8_t>* bytes, uint32_t offset, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace formats
