// CountryFormatsMap: the engine's record of address formats per country and
// the language-code mode the formatters read beside them. The address
// searcher keeps a pointer to the engine's record; mode 1 makes its result
// processing ask area names and address parts in the hit's own language code.
//
// This form holds the mode only: the formats themselves come with the reader
// of the point-of-interest resources that fills them.
//
// No lock: the engine writes it under its formats mutex, readers hold that
// mutex or run while no product is loaded.
#ifndef LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_
#define LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_

#include <cstdint>

namespace libqeld {
namespace resources {

class CountryFormatsMap {
 public:
  // The mode in which area names and address parts are asked for.
  static constexpr int32_t kLanguageCodeOfHit = 1;

  CountryFormatsMap() = default;

  void SetAddressFormatLanguageCodeQuery(int32_t mode) { language_code_query_ = mode; }
  int32_t GetAddressFormatLanguageCodeQuery() const { return language_code_query_; }
  // True when names are to be asked in the hit's own language code.
  bool UseLanguageCodeOfHit() const { return language_code_query_ == kLanguageCodeOfHit; }

 private:
  int32_t language_code_query_ = 0;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_COUNTRY_FORMATS_MAP_H_
