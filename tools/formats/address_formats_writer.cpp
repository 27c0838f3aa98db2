/*
 * Collects address formats per country and serializes them in one go. The setters only store what
 * they are given; Bytes lays out the country records first, noting where each begins, and then
 * writes the header and the offset table in front of them. It changes nothing in the writer, so it
 * can be called again after more formats are added.
 */
#include "tools/formats/address_formats_writer.h"

#include <algorithm>

#include "tools/formats/product_builder.h"

namespace formats {

namespace {

void Put16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutString(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

}  // namespace

AddressFormatsWriter& AddressFormatsWriter::Format(uint16_t country, const std::string& language,
                                                   const std::string& format, const std::string& separator) {
  Entry entry;
  entry.language = language;
  entry.format = format;
  entry.separator = separator;
  return Add(country, entry);
}

AddressFormatsWriter& AddressFormatsWriter::Add(uint16_t country, const Entry& entry) {
  countries_[country].push_back(entry);
  return *this;
}

AddressFormatsWriter& AddressFormatsWriter::Empty(uint16_t country) {
  // Indexing the map creates the record if it is new; entries already added for the country stay.
  countries_[country];
  return *this;
}

std::vector<uint8_t> AddressFormatsWriter::Bytes() const {
  // An empty string still needs one byte for its NUL, so the size starts at 1.
  uint32_t longest = 1;
  std::vector<uint8_t> records;
  std::map<uint16_t, uint32_t> offsets;
  // Offsets count from the section start: two 32-bit words and 1000 table entries put the first
  // record at 4008.
  const uint32_t records_start = 8 + 4 * 1000;
  for (const auto& country : countries_) {
    offsets[country.first] = records_start + static_cast<uint32_t>(records.size());
    Put16(&records, static_cast<uint32_t>(country.second.size()));
    for (const Entry& entry : country.second) {
      records.push_back(entry.kind);
      std::vector<uint8_t> body;
      if (entry.kind <= 1) {
        PutString(&body, entry.language);
        PutString(&body, entry.format);
        PutString(&body, entry.separator);
        for (const std::string* text : {&entry.language, &entry.format, &entry.separator}) {
          longest = std::max<uint32_t>(longest, static_cast<uint32_t>(text->size() + 1));
        }
      } else {
        body = entry.other;
      }
      Put16(&records, static_cast<uint32_t>(body.size()));
      records.insert(records.end(), body.begin(), body.end());
    }
  }
  std::vector<uint8_t> out;
  Put32(&out, header_);
  Put32(&out, has_buffer_size_ ? buffer_size_ : longest);
  for (uint16_t code = 0; code < 1000; ++code) {
    auto raw = raw_offsets_.find(code);
    auto found = offsets.find(code);
    // A raw offset wins over the computed one, even for a country that has a record.
    Put32(&out, raw != raw_offsets_.end() ? raw->second : found != offsets.end() ? found->second : 0xFFFFFFFFu);
  }
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

}  // namespace formats
