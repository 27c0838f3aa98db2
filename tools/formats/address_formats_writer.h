// AddressFormatsWriter: the section "address_formats" of a point-of-interest
// resources product, written from its layout: a header word, the text buffer
// size (the longest string with its NUL, unless set), a table of 1000 record
// offsets (0xFFFFFFFF for a country without formats) and the country
// records - an entry count, then per entry a kind byte, a u16 length and,
// for kinds 0 and 1, the language code, format text and separator strings.
//
//   AddressFormatsWriter formats;
//   formats.Format(620, "por", "{ST}$[ ]${HN}$", ", ");
//   product.AddEntry("address_formats", formats.Bytes());
//
// Code: plain heap, one thread.
#ifndef TOOLS_FORMATS_ADDRESS_FORMATS_WRITER_H_
#define TOOLS_FORMATS_ADDRESS_FORMATS_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace formats {

class AddressFormatsWriter {
 public:
  struct Entry {
    uint8_t kind = 0;
    std::string language;
    std::string format;
    std::string separator;
    // Kinds 2 and above: the bytes of the entry after its length.
    std::vector<uint8_t> other;
  };

  // A format entry (kind 0) of `country`.
  AddressFormatsWriter& Format(uint16_t country, const std::string& language, const std::string& format,
                               const std::string& separator = ", ");
  AddressFormatsWriter& Add(uint16_t country, const Entry& entry);
  // A country record with no entries.
  AddressFormatsWriter& Empty(uint16_t country);
  AddressFormatsWriter& Header(uint32_t word) {
    header_ = word;
    return *this;
  }
  // The stored text buffer size instead of the computed one.
  AddressFormatsWriter& BufferSize(uint32_t size) {
    buffer_size_ = size;
    has_buffer_size_ = true;
    return *this;
  }
  // A table entry stored as given (for damaged sections).
  AddressFormatsWriter& RawOffset(uint16_t country, uint32_t offset) {
    raw_offsets_[country] = offset;
    return *this;
  }

  std::vector<uint8_t> Bytes() const;

 private:
  std::map<uint16_t, std::vector<Entry>> countries_;
  std::map<uint16_t, uint32_t> raw_offsets_;
  uint32_t header_ = 1;
  uint32_t buffer_size_ = 0;
  bool has_buffer_size_ = false;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_ADDRESS_FORMATS_WRITER_H_
