// CountryFormatsMap: the engine's record of address formats per country and
// the language-code mode the formatters read beside them. The address
// searcher keeps a pointer to the engine's record; mode 1 makes its result
// processing ask area names and address parts in the hit's own language code.
//
// The formats: country code -> language id -> AddressFormat, filled by the
// AddressFormatReader (address_format_reader.h) from a point-of-interest
// resources product. The record owns the inner maps and their formats.
//
// No lock of its own: the engine writes it under its formats mutex and hands
// that mutex in (SetMutex), and the formatters hold it while they read a
// format; a record without a mutex (tests, proxies' own searchers) is read
// by one thread.
#ifndef LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_
#define LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_

#include <atomic>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "osal/osal_thread.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace resources {

// One token of a format text: a field key (kind 0), a literal (1) or
// markup (2), with the prefix and suffix of a field or literal.
struct AddressFormatKeyEntry {
  enum Kind : int32_t { kField = 0, kLiteral = 1, kMarkup = 2 };
  int32_t kind = kField;
  libutils::VornString<> text;
  libutils::VornString<> prefix;
  libutils::VornString<> suffix;
};

// A country's format in one language: its tokens in text order, the
// separator between city-type names and the language id (0xFFFF unset).
struct AddressFormat : public libcommon::base::Base<> {
  container::List<AddressFormatKeyEntry> entries;
  libutils::VornString<> separator;
  uint16_t languageId = 0xFFFF;
};

// Language id -> format of one country; owns its formats.
class LanguageFormats : public libcommon::base::Base<> {
 public:
  LanguageFormats() = default;
  ~LanguageFormats() { Clear(); }
  LanguageFormats(const LanguageFormats&) = delete;
  LanguageFormats& operator=(const LanguageFormats&) = delete;
  ErrorType Construct() { return formats.Construct(); }
  // Deletes every format.
  void Clear();
  // Stores the format (deleting one of the same language); on failure the
  // format is deleted too.
  ErrorType Put(AddressFormat* format);
  AddressFormat* Find(uint16_t language_id);

  container::Map<uint16_t, AddressFormat*> formats;
};

class CountryFormatsMap {
 public:
  ~CountryFormatsMap();
  // Deletes every inner map with its formats.
  void Clear();
  // Takes `languages` (deleted on failure) under `code`, deleting the map the
  // code had.
  ErrorType Put(uint16_t code, LanguageFormats* languages);
  // The country's formats; null when it has none.
  LanguageFormats* Find(uint16_t code);
  uint32_t Count() const { return countries_ != nullptr ? countries_->Count() : 0; }
  // Exchanges the formats (not the mode) with `other`: a new set is built
  // aside and swapped in under the formats mutex.
  void SwapFormats(CountryFormatsMap* other) {
    auto* countries = countries_;
    countries_ = other->countries_;
    other->countries_ = countries;
  }

  // The mode in which area names and address parts are asked for.
  static constexpr int32_t kLanguageCodeOfHit = 1;

  CountryFormatsMap() = default;
  CountryFormatsMap(const CountryFormatsMap&) = delete;
  CountryFormatsMap& operator=(const CountryFormatsMap&) = delete;

  // The mutex the writer holds while it changes the formats; not owned.
  void SetMutex(OsalMutex* mutex) { mutex_ = mutex; }
  OsalMutex* mutex() const { return mutex_; }

  // The mode is read by searchers without the mutex: atomic.
  void SetAddressFormatLanguageCodeQuery(int32_t mode) { language_code_query_.store(mode, std::memory_order_relaxed); }
  int32_t GetAddressFormatLanguageCodeQuery() const { return language_code_query_.load(std::memory_order_relaxed); }
  // True when names are to be asked in the hit's own language code.
  bool UseLanguageCodeOfHit() const { return GetAddressFormatLanguageCodeQuery() == kLanguageCodeOfHit; }

 private:
  std::atomic<int32_t> language_code_query_{0};
  OsalMutex* mutex_ = nullptr;
  using CountryTable = container::Map<uint16_t, LanguageFormats*>;
  // Created by the first Put.
  CountryTable* countries_ = nullptr;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_
