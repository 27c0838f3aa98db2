/*
 * Collects a name, properties and entries through chainable calls. Writer() copies them into a
 * fresh EpaWriter on each call, so the builder can be changed and written again afterwards.
 */
#include "tools/testkit/product_builder.h"

namespace testkit {

ProductBuilder::ProductBuilder(const std::string& name, const std::string& product_type) : name_(name) {
  SetProperty("product_type", product_type);
  SetVersion(kMajorVersion, kMinorVersion);
}

ProductBuilder& ProductBuilder::SetVersion(uint32_t major, uint32_t minor) {
  SetProperty("major", std::to_string(major));
  return SetProperty("minor", std::to_string(minor));
}

ProductBuilder& ProductBuilder::SetProperty(const std::string& name, const std::string& value) {
  // One value is kept per name: setting "major" again overwrites the constructor's value in its
  // old position. Entries have no such check, so a repeated entry name is added twice.
  for (auto& property : properties_) {
    if (property.first == name) {
      property.second = value;
      return *this;
    }
  }
  properties_.emplace_back(name, value);
  return *this;
}

ProductBuilder& ProductBuilder::AddEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
  entries_.emplace_back(name, bytes);
  return *this;
}

EpaWriter ProductBuilder::Writer() const {
  EpaWriter writer;
  writer.SetName(name_);
  for (const auto& property : properties_) writer.AddProperty(property.first, property.second);
  for (const auto& entry : entries_) writer.AddEntry(entry.first, entry.second);
  return writer;
}

}  // namespace testkit
