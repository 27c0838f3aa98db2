/*
 * Collects a product's name, properties and named byte entries in insertion order and hands them
 * to an EpaWriter. Setters return the builder so calls can be chained, and nothing is laid out as
 * an archive until the writer takes over. Separate from that state, RewriteEntryRecord patches one
 * index record in archive bytes that already exist, and the free functions give the little-endian
 * form of 32-bit values.
 */
#include "tools/formats/product_builder.h"

namespace formats {

// Lowest byte first: 0x01020304 gives 04 03 02 01.
std::vector<uint8_t> U32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Puts product_type, major and minor first in the property list; later changes to them keep those
// places.
ProductBuilder::ProductBuilder(const std::string& name, const std::string& product_type) : name_(name) {
  SetProperty("product_type", product_type);
  SetVersion(kMajorVersion, kMinorVersion);
}

ProductBuilder& ProductBuilder::SetVersion(uint32_t major, uint32_t minor) {
  SetProperty("major", std::to_string(major));
  return SetProperty("minor", std::to_string(minor));
}

// An existing property is changed in place, so its position in the output does not move.
ProductBuilder& ProductBuilder::SetProperty(const std::string& name, const std::string& value) {
  for (auto& property : properties_) {
    if (property.first == name) {
      property.second = value;
      return *this;
    }
  }
  properties_.emplace_back(name, value);
  return *this;
}

// Appends without looking for the name, so the same name can be held twice. SetEntry and
// EntryBytes then reach the first one only.
ProductBuilder& ProductBuilder::AddEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
  entries_.emplace_back(name, bytes);
  return *this;
}

ProductBuilder& ProductBuilder::AddEntry(const std::string& name, std::vector<uint8_t>&& bytes) {
  entries_.emplace_back(name, std::move(bytes));
  return *this;
}

// Replaces the bytes where the entry stands, keeping the entry order, and appends when the name is
// new.
ProductBuilder& ProductBuilder::SetEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
  for (auto& entry : entries_) {
    if (entry.first == name) {
      entry.second = bytes;
      return *this;
    }
  }
  return AddEntry(name, bytes);
}

std::vector<std::string> ProductBuilder::EntryNames() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.first);
  return names;
}

// An unknown name and an entry without bytes both give an empty vector; EntryNames tells them
// apart.
std::vector<uint8_t> ProductBuilder::EntryBytes(const std::string& name) const {
  for (const auto& entry : entries_) {
    if (entry.first == name) return entry.second;
  }
  return {};
}

// Leaves the builder unchanged, so it can be altered and written again.
EpaWriter ProductBuilder::Writer() const& {
  EpaWriter writer;
  writer.SetName(name_);
  for (const auto& property : properties_) writer.AddProperty(property.first, property.second);
  for (const auto& entry : entries_) writer.AddEntry(entry.first, entry.second);
  return writer;
}

// Chosen for a temporary or moved builder: the entry bytes are moved out, sparing a copy of large
// sections. The builder's entries should not be used afterwards.
EpaWriter ProductBuilder::Writer() && {
  EpaWriter writer;
  writer.SetName(name_);
  for (const auto& property : properties_) writer.AddProperty(property.first, property.second);
  for (auto& entry : entries_) writer.AddEntry(entry.first, std::move(entry.second));
  return writer;
}

namespace {

// Does no bounds check; the caller must ensure that four bytes exist from at.
uint32_t GetLittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void SetLittleEndian32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Finds the record by its old size, as it has no name to go by, then stores the new offset and
// size. On false the archive is untouched.
bool ProductBuilder::RewriteEntryRecord(std::vector<uint8_t>* archive, uint32_t size, uint32_t offset,
                                        uint32_t new_size) {
  constexpr size_t kIndexOffsetField = 34;
  constexpr size_t kDataBaseField = 38;
  if (archive->size() < EpaWriter::kHeaderSize) return false;
  const size_t index = GetLittleEndian32(*archive, kIndexOffsetField);
  const size_t data_base = GetLittleEndian32(*archive, kDataBaseField);
  // Keeps the scan below inside the archive, whatever the two header fields hold.
  if (index > data_base || data_base > archive->size()) return false;
  // The size field follows the offset field of its record.
  size_t found = 0;
  size_t matches = 0;
  // Tries each byte position, as records need not be aligned. Starting 4 past the index leaves
  // room for the offset field: with the index at 100, a size found at 104 has its offset at 100.
  for (size_t at = index + 4; at + 4 <= data_base; ++at) {
    if (GetLittleEndian32(*archive, at) == size) {
      found = at;
      ++matches;
    }
  }
  // The value may also turn up by chance in other index bytes, so anything but a single match is
  // refused rather than guessed at.
  if (matches != 1) return false;
  SetLittleEndian32(archive, found - 4, offset);
  SetLittleEndian32(archive, found, new_size);
  return true;
}

}  // namespace formats
