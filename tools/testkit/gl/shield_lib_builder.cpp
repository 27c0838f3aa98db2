/*
 * Collects shield records and a shared run of graphics bytes, then serialises them as a
 * little-endian index and a data entry of one product. Each graphic is written as its shield is
 * added, so the order of additions fixes both record indices and offsets. The index is built
 * afresh on demand, so its settings apply to records added earlier too.
 */
#include "tools/testkit/gl/shield_lib_builder.h"

namespace testkit {

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

uint32_t ShieldLibBuilder::Raw(const Record& record) {
  records_.push_back(record);
  return static_cast<uint32_t>(records_.size() - 1);
}

uint32_t ShieldLibBuilder::Shield(uint32_t fill, uint32_t text, uint32_t border, uint8_t first_code,
                                  uint8_t second_code) {
  Record record;
  record.first_code = first_code;
  record.second_code = second_code;
  record.fill = fill;
  record.text = text;
  record.border = border;
  return Raw(record);
}

uint32_t ShieldLibBuilder::ShieldWithGraphic(uint32_t fill, uint32_t text, uint32_t border,
                                             const VectorGraphic& graphic) {
  Record record;
  record.fill = fill;
  record.text = text;
  record.border = border;
  // Taken before the append, so it marks where this graphic begins: 0 for the first.
  record.svg_offset = static_cast<int32_t>(data_.size());
  const std::vector<uint8_t> bytes = WriteVectorGraphic(graphic);
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return Raw(record);
}

std::vector<uint8_t> ShieldLibBuilder::Index() const {
  std::vector<uint8_t> out;
  Put32(&out, header_);
  // An explicit maximum wins even when it disagrees with the records.
  const uint32_t max_index =
      has_max_index_ ? max_index_ : (records_.empty() ? 0 : static_cast<uint32_t>(records_.size() - 1));
  Put32(&out, max_index);
  Put32(&out, record_size_);
  for (const Record& record : records_) {
    // Padding is measured from here: the fields take 2 + 4 * 4 = 18 bytes, so a record size of 20
    // adds two.
    const size_t start = out.size();
    out.push_back(record.first_code);
    out.push_back(record.second_code);
    Put32(&out, record.fill);
    Put32(&out, record.text);
    Put32(&out, record.border);
    Put32(&out, static_cast<uint32_t>(record.svg_offset));
    while (out.size() - start < record_size_) out.push_back(0xEE);
  }
  return out;
}

formats::ProductBuilder ShieldLibBuilder::Product(const std::string& name) const {
  formats::ProductBuilder product(name, "shieldlib");
  product.AddEntry("shieldlib.idx", Index());
  product.AddEntry("shieldlib.data", data_);
  return product;
}

}  // namespace testkit
