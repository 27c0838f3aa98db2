/*
 * Keeps address formats in two levels of owning maps, from country code to LanguageFormats and
 * from language id to AddressFormat. The maps hold raw pointers, so the values are deleted by hand
 * before the nodes go. Both Put methods own their argument from the call on, whether they store it
 * or fail, and a pointer got from Find is good only until a Put on the same key, a Clear or
 * destruction deletes its object.
 */
#include "libqeld/resources/country_formats_map.h"

namespace libqeld {
namespace resources {

void LanguageFormats::Clear() {
  if (!formats.IsConstructed()) return;
  container::Map<uint16_t, AddressFormat*>::DepthFirstIterator walk;
  // The values go first, while the nodes still carry the walk; MakeEmpty then drops nodes whose
  // pointers are already dead.
  if (formats.CreateDepthFirstIterator(&walk) == kErrNone) {
    while (auto* node = walk.Next()) delete node->value;
  }
  formats.MakeEmpty();
}

ErrorType LanguageFormats::Put(AddressFormat* format) {
  auto* node = formats.Find(format->languageId);
  if (node != nullptr) {
    delete node->value;
    node->value = format;
    return kErrNone;
  }
  ErrorType error_ck = formats.Insert(format->languageId, format);
  if (error_ck != kErrNone) delete format;
  return error_ck;
}

AddressFormat* LanguageFormats::Find(uint16_t language_id) {
  auto* node = formats.Find(language_id);
  return node != nullptr ? node->value : nullptr;
}

CountryFormatsMap::~CountryFormatsMap() {
  Clear();
  delete countries_;
}

void CountryFormatsMap::Clear() {
  if (countries_ == nullptr) return;
  CountryTable::DepthFirstIterator walk;
  if (countries_->CreateDepthFirstIterator(&walk) == kErrNone) {
    while (auto* node = walk.Next()) delete node->value;
  }
  countries_->MakeEmpty();
}

ErrorType CountryFormatsMap::Put(uint16_t code, LanguageFormats* languages) {
  ErrorType error_ck = kErrNone;
  if (countries_ == nullptr) {
    countries_ = new CountryTable();
    error_ck = countries_ == nullptr ? kErrNoMemory : countries_->Construct();
    // A table that fails to construct is dropped, so countries_ is either null or usable and the
    // next Put tries again.
    if (error_ck != kErrNone) {
      delete countries_;
      countries_ = nullptr;
    }
  }
  if (error_ck != kErrNone) {
    delete languages;
    return error_ck;
  }
  auto* node = countries_->Find(code);
  if (node != nullptr) {
    delete node->value;
    node->value = languages;
    return kErrNone;
  }
  error_ck = countries_->Insert(code, languages);
  if (error_ck != kErrNone) delete languages;
  return error_ck;
}

LanguageFormats* CountryFormatsMap::Find(uint16_t code) {
  if (countries_ == nullptr) return nullptr;
  auto* node = countries_->Find(code);
  return node != nullptr ? node->value : nullptr;
}

}  // namespace resources
}  // namespace libqeld
