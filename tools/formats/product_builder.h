// ProductBuilder: a map product or data package as the engine opens it: an
// EPA archive (EpaWriter) whose properties say what it is - "product_type"
// (the type name, such as "map" or "poi"), "major" and "minor" (format
// version, 3.4 unless set), "map_sku" (the road map a dependent product
// belongs to, when set) - plus any other properties and the named entries
// (sections) of its content. Format builders of the products grow on it.
//
//   ProductBuilder product("sample", "map");
//   product.SetProperty("copyright", "(c) sample").AddEntry("header", bytes);
//   product.WriteFile(path);
//
// Properties are stored in the order first set (setting one again changes
// its value in place). Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_PRODUCT_BUILDER_H_
#define TOOLS_FORMATS_PRODUCT_BUILDER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/epa_writer.h"

namespace formats {

class ProductBuilder {
 public:
  // The format version every product type is accepted in.
  static constexpr uint32_t kMajorVersion = 3;
  static constexpr uint32_t kMinorVersion = 4;

  ProductBuilder(const std::string& name, const std::string& product_type);

  ProductBuilder& SetVersion(uint32_t major, uint32_t minor);
  // The "map_sku" property.
  ProductBuilder& SetDependency(const std::string& map_sku) { return SetProperty("map_sku", map_sku); }
  ProductBuilder& SetProperty(const std::string& name, const std::string& value);
  ProductBuilder& AddEntry(const std::string& name, const std::vector<uint8_t>& bytes);
  // The same, taking the bytes over without a copy.
  ProductBuilder& AddEntry(const std::string& name, std::vector<uint8_t>&& bytes);
  // Replaces the bytes of the entry `name` (added at the end when missing).
  ProductBuilder& SetEntry(const std::string& name, const std::vector<uint8_t>& bytes);
  // The entry names in the order added, and an entry's bytes (empty when
  // there is no such entry).
  std::vector<std::string> EntryNames() const;
  std::vector<uint8_t> EntryBytes(const std::string& name) const;

  const std::string& Name() const { return name_; }
  // The archive writer with everything set so far; from a builder about
  // to go, the entries' bytes move into it rather than being copied.
  EpaWriter Writer() const&;
  EpaWriter Writer() &&;
  std::vector<uint8_t> Build() const { return Writer().Build(); }
  bool WriteFile(const std::string& path) const { return Writer().WriteFile(path); }

  // Hostile archives: rewrites, in the built `archive`, the directory record
  // (offset relative to the data base, size; 4 bytes each, little-endian)
  // of the one entry whose size is `size`, with `offset` and `new_size`.
  // The directory lies outside the sealed part, so the archive still passes
  // its size and seal checks. False (archive unchanged) unless exactly one
  // record in the directory has that size: give the entry a size no other
  // entry shares.
  static bool RewriteEntryRecord(std::vector<uint8_t>* archive, uint32_t size, uint32_t offset,
                                 uint32_t new_size);

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> properties_;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries_;
};

// The four little-endian bytes of `value`: the 32-bit fields and counts of
// the products' entries.
std::vector<uint8_t> U32Bytes(uint32_t value);
// The same four bytes appended to `out`.
void Put32(std::vector<uint8_t>* out, uint32_t value);

}  // namespace formats

#endif  // TOOLS_FORMATS_PRODUCT_BUILDER_H_
