// AddressFormater: expands an address format of the engine's
// CountryFormatsMap into the text of a search result's address, in the order
// and punctuation of the result's country.
//
// The format is chosen per country and language (the result's own language,
// the map's default languages, then every language the map's names use) and
// falls back to the default format ("HN, ST, CTY, C"); formatting never
// fails for lack of a format. Field keys: "ST", "HN", "Z", "CTY", "INVCTY",
// "C", "ABREVC", and with states "S", "ABREVS"; literals wait and are put
// only before a value that follows them; "<br>" breaks the line once.
//
// The formats are read under the map's mutex (when it has one, the engine's
// formats mutex), so a products load swapping a new set in never frees a
// format while it is being expanded; nothing else is locked inside it.
//
// Owner: the map searcher, which embeds one; one thread at a time.
#ifndef LIBQELD_RESOURCES_ADDRESS_FORMATER_H_
#define LIBQELD_RESOURCES_ADDRESS_FORMATER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/resources/country_formats_map.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
class MapFile;
namespace search {
class SearchResult;
}  // namespace search
}  // namespace map

namespace resources {

class AddressFormater {
 public:
  using String = libutils::VornString<>;
  using SearchResult = map::search::SearchResult;

  // The text of one address as it is built.
  class TextBuffer {
   public:
    static constexpr uint32_t kInitialCapacity = 1024;

    // Gives the text its first 1024 bytes; kErrNoMemory.
    ErrorType Counstruct();
    // Appends `affix` when both it and `value` are non-empty.
    ErrorType AddPrefixSufix(const String& value, const String& affix);
    // Appends `affix` whatever came before (the city part's own affixes).
    ErrorType AddAffix(const String& affix);
    // Writes a field value after the waiting literal (not at a line start).
    ErrorType AddKeyWord(const String& value);
    // Writes a city-type name once, after the city separator or the waiting
    // literal.
    ErrorType AddCityEntry(const String& name);
    // Markup: a line break at most once in a row and never first.
    ErrorType AddSeparatorFormater(const String& markup);
    // Keeps a literal until the next value.
    void SetPendingSeparator(const String& literal);
    ErrorType SetCitySeparator(const String& separator);
    ErrorType CopyTo(String* out) const;

    uint32_t Size() const { return text_.Size(); }

   private:
    ErrorType Append(const String& text);

    io::ByteBuffer text_;
    uint16_t cityCount_ = 0;
    String lastCity_;
    bool separatorPending_ = false;
    String citySeparator_;
    String pendingSeparator_;
    bool atLineStart_ = true;
  };

  explicit AddressFormater(CountryFormatsMap* formats) : formats_(formats) {}

  // Binds the map file whose default languages choose the format; a null
  // file gives kErrNoMemory (the searcher's map could not be had).
  ErrorType Construct(map::MapFile* map_file);

  // The area names of `result`, smallest first (largest first when the
  // format has "INVCTY"), a name equal to the one before it once, joined by
  // the format's separator.
  ErrorType GetFormattedAreaAddress(SearchResult* result, uint16_t country_code, String* text);
  // The whole address of `result`; `has_state` says whether the country's
  // addresses name the state. On failure `text` is unchanged.
  ErrorType GetFormattedAddress(SearchResult* result, uint16_t country_code, bool has_state, String* text);
  // The format of the result's country and language, else the default;
  // the caller holds the formats' mutex while it uses it.
  ErrorType GetFormateForAddress(SearchResult* result, uint16_t country_code, const AddressFormat** format);

  CountryFormatsMap* formats() const { return formats_; }
  map::MapFile* map_file() const { return map_file_; }

 private:
  ErrorType FormatAddress(SearchResult* result, uint16_t country_code, bool has_state, String* text);
  ErrorType FormatAreaAddress(SearchResult* result, uint16_t country_code, String* text);
  ErrorType DefaultFormat(const AddressFormat** format);

  ErrorType GetStreetFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry, TextBuffer* buffer);
  ErrorType GetHouseNumberFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                           TextBuffer* buffer);
  ErrorType GetPostalCodeFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                          TextBuffer* buffer);
  ErrorType GetCityFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry, bool has_state,
                                    TextBuffer* buffer);
  ErrorType GetInversedCityFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                            bool has_state, TextBuffer* buffer);
  ErrorType GetStateFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry, TextBuffer* buffer);
  ErrorType GetCountryFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                       TextBuffer* buffer);

  CountryFormatsMap* formats_;
  map::MapFile* map_file_ = nullptr;
  // The fallback format, built on first need.
  AddressFormat default_;
  bool hasDefault_ = false;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_ADDRESS_FORMATER_H_
