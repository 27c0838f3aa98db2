/*
 * Writes a search result as address text by following a country's token list. The public calls
 * hold the formats' mutex while GetFormateForAddress picks the list and the text is built from it.
 * Field tokens go to writers that fetch a value from the result and pass it to a TextBuffer, which
 * holds literals back until it knows whether a value follows. Area names run from the smallest
 * place up to the country, so the state and country are counted from the list's end. The caller's
 * string is set as the last step.
 */
#include "libqeld/resources/address_formater.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/base_search_result.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/resources/address_format_reader.h"

namespace libqeld {
namespace resources {

namespace {

using map::search::SearchResult;
using String = AddressFormater::String;

constexpr uint16_t kNoLanguage = map::AbstractName::kNoLanguage;
// The mode in which the map's own languages come before the result's.
constexpr int32_t kUseSystemLanguage = 1;

// Holds the formats' mutex, when the map has one, for a scope.
class FormatsHold {
 public:
  // With no formats, or formats without a mutex, nothing is locked and the formatting goes on
  // without a hold.
  explicit FormatsHold(const CountryFormatsMap* formats) : mutex_(formats != nullptr ? formats->mutex() : nullptr) {
    if (mutex_ != nullptr) OsalMutexLock(mutex_);
  }
  ~FormatsHold() {
    if (mutex_ != nullptr) OsalMutexUnlock(mutex_);
  }
  FormatsHold(const FormatsHold&) = delete;
  FormatsHold& operator=(const FormatsHold&) = delete;

 private:
  OsalMutex* mutex_;
};

uint32_t TypeOf(SearchResult* result) { return *result->GetIdentifierType(); }

bool IsAreaOrSettlement(SearchResult* result) {
  const uint32_t type = TypeOf(result);
  return type == map::search::kSearchResultSettlement || type == map::search::kSearchResultArea;
}

// An empty name counts as missing, so callers test for null once and can then use the text.
const map::AbstractName* PrimaryName(SearchResult* result) {
  const map::AbstractName* name = result->GetPrimaryName();
  return name != nullptr && !name->text.IsEmpty() ? name : nullptr;
}

// The language the result itself is written in: a point of interest's
// street, city or country name (the first present), else the primary name.
uint16_t OwnLanguage(SearchResult* result) {
  if (TypeOf(result) == map::search::kSearchResultPoi) {
    auto* poi = dynamic_cast<map::search::PoiSearchResult*>(result);
    if (poi != nullptr) {
      if (!poi->street.text.IsEmpty()) return poi->street.language;
      if (!poi->city.text.IsEmpty()) return poi->city.language;
      // Returned without a look at the country's text, so a point of interest with no names still
      // gives the language its country name carries. The primary name below serves other types, or
      // a failed cast.
      return poi->country.language;
    }
  }
  const map::AbstractName* name = PrimaryName(result);
  return name != nullptr ? name->language : kNoLanguage;
}

// The n-th name of the result's area list (0 the smallest); null beyond it.
const String* AreaName(SearchResult* result, uint32_t index) {
  // Walks the list from its start at each call. The pointer refers to the name inside the result,
  // so it is good only as long as the result is.
  uint32_t i = 0;
  for (const auto& name : result->areaNames) {
    if (i++ == index) return &name.text;
  }
  return nullptr;
}

// A static object rather than a temporary, because the field writers keep its address while they
// look for a value.
const String& EmptyString() {
  static const String kEmpty;
  return kEmpty;
}

bool KeyIs(const AddressFormatKeyEntry& entry, const char* key) {
  // The lengths are compared first, so "C" does not match "CTY" although the first byte agrees;
  // letters must agree in case.
  return entry.text.GetByteLength() == std::strlen(key) &&
         std::memcmp(entry.text.GetText(), key, entry.text.GetByteLength()) == 0;
}

}  // namespace

// --- Text buffer -------------------------------------------------------------

ErrorType AddressFormater::TextBuffer::Counstruct() {
  if (text_.Capacity() >= kInitialCapacity) return kErrNone;
  if (text_.Reserve(kInitialCapacity) != 0) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType AddressFormater::TextBuffer::Append(const String& text) {
  if (text.IsEmpty()) return kErrNone;
  if (text_.Append(reinterpret_cast<const uint8_t*>(text.GetText()), text.GetByteLength()) != 0) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType AddressFormater::TextBuffer::AddPrefixSufix(const String& value, const String& affix) {
  // An affix needs a value: with the prefix "No. " and no house number nothing is written.
  if (affix.IsEmpty() || value.IsEmpty()) return kErrNone;
  return Append(affix);
}

ErrorType AddressFormater::TextBuffer::AddAffix(const String& affix) { return Append(affix); }

// Writes the held-back literal, if one is due, and then the value. After "5", the tokens ", ", an
// empty street, ", " and the city "Ulm" give "5, Ulm": the empty street drops the first literal,
// and the second is written with the city. At the start of a line the literal is left out.
ErrorType AddressFormater::TextBuffer::AddKeyWord(const String& value) {
  ErrorType error_ck = kErrNone;
  if (!value.IsEmpty()) {
    if (separatorPending_ && !atLineStart_) error_ck = Append(pendingSeparator_);
    if (error_ck == kErrNone) error_ck = Append(value);
    atLineStart_ = false;
  }
  separatorPending_ = false;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Adds a place name; city, state and country names share this state for the whole address. The
// first name takes the held-back literal if there is text before it, while later ones take
// citySeparator_ and the literal is dropped. So with the separator ", " the tokens CTY, " - " and
// C give "Ulm, Germany".
ErrorType AddressFormater::TextBuffer::AddCityEntry(const String& name) {
  ErrorType error_ck = kErrNone;
  if (!name.IsEmpty()) {
    // Compares with the last name written and no earlier one: "Berlin", "Berlin" gives one name,
    // while "A", "B", "A" gives three.
    if (name.Compare(lastCity_) != 0) {
      if (cityCount_ > 0) {
        error_ck = Append(citySeparator_);
      } else if (separatorPending_ && text_.Size() != 0) {
        error_ck = Append(pendingSeparator_);
      }
      if (error_ck == kErrNone) error_ck = Append(name);
      if (error_ck == kErrNone) {
        ++cityCount_;
        lastCity_ = name;
        if (lastCity_.GetByteLength() != name.GetByteLength()) error_ck = kErrNoMemory;
      }
    }
    atLineStart_ = false;
  }
  separatorPending_ = false;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::TextBuffer::AddSeparatorFormater(const String& markup) {
  // A literal held back before markup is dropped, so a line does not end in ", ".
  separatorPending_ = false;
  if (markup.GetByteLength() == 1 && markup.GetText()[0] == '\n') {
    atLineStart_ = true;
    // No break at the start of the text and no second one in a row, so a line whose fields are all
    // empty leaves no blank line.
    if (text_.Size() == 0 || text_.Data()[text_.Size() - 1] == '\n') return kErrNone;
  }
  ErrorType error_ck = Append(markup);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Keeps the literal instead of writing it. Of two literals in a row the later replaces the
// earlier, and one with no field after it never reaches the text.
void AddressFormater::TextBuffer::SetPendingSeparator(const String& literal) {
  pendingSeparator_ = literal;
  if (!literal.IsEmpty()) separatorPending_ = true;
}

ErrorType AddressFormater::TextBuffer::SetCitySeparator(const String& separator) {
  citySeparator_ = separator;
  if (citySeparator_.GetByteLength() != separator.GetByteLength()) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType AddressFormater::TextBuffer::CopyTo(String* out) const {
  if (text_.Size() == 0) {
    out->Clear();
    return kErrNone;
  }
  if (!out->Assign(reinterpret_cast<const char*>(text_.Data()), text_.Size())) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// --- Formatter ---------------------------------------------------------------

ErrorType AddressFormater::Construct(map::MapFile* map_file) {
  if (map_file == nullptr) {
    ErrorType error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  map_file_ = map_file;
  return kErrNone;
}

// The default is built on first use and then shared; the pointer leads into this object. If
// building fails, hasDefault_ stays false and the next call starts afresh.
ErrorType AddressFormater::DefaultFormat(const AddressFormat** format) {
  if (!hasDefault_) {
    ErrorType error_ck = GetDefaultFormat(&default_);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    hasDefault_ = true;
  }
  *format = &default_;
  return kErrNone;
}

// Finds the token list in three steps: the languages of the result and the map, then the languages
// of the map's names, then the default. A country without formats goes straight to the default.
// The caller borrows the list and must not delete it.
ErrorType AddressFormater::GetFormateForAddress(SearchResult* result, uint16_t country_code,
                                                const AddressFormat** format) {
  *format = nullptr;
  LanguageFormats* languages = formats_ != nullptr ? formats_->Find(country_code) : nullptr;
  if (languages == nullptr) return DefaultFormat(format);

  const uint16_t primary = map_file_ != nullptr ? map_file_->GetPrimaryLanguageId() : kNoLanguage;
  const uint16_t secondary = map_file_ != nullptr ? map_file_->GetSecondaryLanguageId() : kNoLanguage;
  const bool has_name = PrimaryName(result) != nullptr;
  const uint16_t own = has_name ? OwnLanguage(result) : kNoLanguage;
  uint16_t order[3] = {own, primary, secondary};
  // With own language 7, primary 3 and secondary 5 the order is 7, 3, 5, and in the system
  // language mode 3, 5, 7. Without a name, own is kNoLanguage and gets skipped, so the map's two
  // languages decide.
  if (formats_->GetAddressFormatLanguageCodeQuery() == kUseSystemLanguage || !has_name) {
    order[0] = primary;
    order[1] = secondary;
    order[2] = own;
  }
  for (uint16_t language : order) {
    if (language == kNoLanguage) continue;
    if ((*format = languages->Find(language)) != nullptr) return kErrNone;
  }

  // Every language the map's names use.
  if (map_file_ != nullptr) {
    map::LanguageCode* codes = map::LanguageCode::Instance();
    if (codes == nullptr) {
      ErrorType error_ck = kErrNoMemory;
      QELD_RETURN_ERROR(error_ck);
    }
    map::LanguageCode::LanguageIdSet names;
    ErrorType error_ck = names.Construct();
    uint16_t first = kNoLanguage;
    uint16_t second = kNoLanguage;
    if (error_ck == kErrNone) error_ck = codes->GetDefaultLanguageCodes(map_file_, &first, &second, &names);
    map::LanguageCode::LanguageIdSet::DepthFirstIterator walk;
    if (error_ck == kErrNone) error_ck = names.CreateDepthFirstIterator(&walk);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    // A null node can mean the end or an error, so error_ck is tested after the loop before the
    // default is used.
    while (auto* node = walk.Next(&error_ck)) {
      if ((*format = languages->Find(node->key)) != nullptr) return kErrNone;
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return DefaultFormat(format);
}

ErrorType AddressFormater::GetFormattedAddress(SearchResult* result, uint16_t country_code, bool has_state,
                                               String* text) {
  // Held until the text is finished, because the format in use can belong to formats_.
  // FormatAddress takes no lock itself and relies on this one.
  FormatsHold hold(formats_);
  ErrorType error_ck = FormatAddress(result, country_code, has_state, text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::FormatAddress(SearchResult* result, uint16_t country_code, bool has_state,
                                         String* text) {
  const AddressFormat* format = nullptr;
  ErrorType error_ck = GetFormateForAddress(result, country_code, &format);
  if (error_ck == kErrNone && format == nullptr) error_ck = kErrNoMemory;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  TextBuffer buffer;
  error_ck = buffer.Counstruct();
  if (error_ck == kErrNone) error_ck = buffer.SetCitySeparator(format->separator);
  // Literals are merely noted, while fields and markup write. The loop stops at the first error,
  // and text is then left as it was because CopyTo comes last.
  for (const AddressFormatKeyEntry& entry : format->entries) {
    if (error_ck != kErrNone) break;
    switch (entry.kind) {
      case AddressFormatKeyEntry::kLiteral:
        buffer.SetPendingSeparator(entry.text);
        break;
      case AddressFormatKeyEntry::kMarkup:
        error_ck = buffer.AddSeparatorFormater(entry.text);
        break;
      // An unknown key, or S or ABREVS without has_state, calls no writer, so the literal before
      // it stays held back until another literal replaces it or a later token uses it up.
      case AddressFormatKeyEntry::kField:
        if (KeyIs(entry, "ST")) {
          error_ck = GetStreetFromSearchResult(result, entry, &buffer);
        } else if (KeyIs(entry, "CTY")) {
          error_ck = GetCityFromSearchResult(result, entry, has_state, &buffer);
        } else if (KeyIs(entry, "INVCTY")) {
          error_ck = GetInversedCityFromSearchResult(result, entry, has_state, &buffer);
        } else if (KeyIs(entry, "Z")) {
          error_ck = GetPostalCodeFromSearchResult(result, entry, &buffer);
        } else if (KeyIs(entry, "C")) {
          error_ck = GetCountryFromSearchResult(result, entry, &buffer);
        } else if (has_state && KeyIs(entry, "S")) {
          error_ck = GetStateFromSearchResult(result, entry, &buffer);
        } else if (KeyIs(entry, "HN")) {
          error_ck = GetHouseNumberFromSearchResult(result, entry, &buffer);
        } else if (has_state && KeyIs(entry, "ABREVS")) {
          // ABREVS and ABREVC go to the same writers as S and C and so give the same names.
          error_ck = GetStateFromSearchResult(result, entry, &buffer);
        } else if (KeyIs(entry, "ABREVC")) {
          error_ck = GetCountryFromSearchResult(result, entry, &buffer);
        }
        break;
      default:
        error_ck = kErrArgument;
        break;
    }
  }
  if (error_ck == kErrNone) error_ck = buffer.CopyTo(text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::GetFormattedAreaAddress(SearchResult* result, uint16_t country_code, String* text) {
  FormatsHold hold(formats_);
  ErrorType error_ck = FormatAreaAddress(result, country_code, text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Joins the result's area names with the format's separator. The tokens are read just for the
// order: an INVCTY field anywhere turns the list round, and prefixes, literals and markup play no
// part. The caller holds the mutex.
ErrorType AddressFormater::FormatAreaAddress(SearchResult* result, uint16_t country_code, String* text) {
  const AddressFormat* format = nullptr;
  ErrorType error_ck = GetFormateForAddress(result, country_code, &format);
  if (error_ck == kErrNone && format == nullptr) error_ck = kErrNoMemory;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);

  bool inverse = false;
  for (const AddressFormatKeyEntry& entry : format->entries) {
    if (entry.kind == AddressFormatKeyEntry::kField && KeyIs(entry, "INVCTY")) {
      inverse = true;
      break;
    }
  }
  // The names in the order they are written.
  const uint32_t count = result->areaNames.Count();
  io::ByteBuffer bytes;
  if (bytes.Reserve(512) != 0) {
    error_ck = kErrNoMemory;
    QELD_RETURN_ERROR(error_ck);
  }
  const String* previous = nullptr;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    const String* name = AreaName(result, inverse ? count - 1 - i : i);
    // A name equal to the one before is skipped together with its separator: "Berlin", "Berlin",
    // "Germany" gives "Berlin, Germany" with the separator ", ".
    if (previous != nullptr && name->Compare(*previous) == 0) continue;
    if (i != 0 && bytes.Append(reinterpret_cast<const uint8_t*>(format->separator.GetText()),
                               format->separator.GetByteLength()) != 0) {
      error_ck = kErrNoMemory;
    }
    if (error_ck == kErrNone &&
        bytes.Append(reinterpret_cast<const uint8_t*>(name->GetText()), name->GetByteLength()) != 0) {
      error_ck = kErrNoMemory;
    }
    previous = name;
  }
  if (error_ck == kErrNone) {
    if (bytes.Size() == 0) {
      text->Clear();
    } else if (!text->Assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size())) {
      error_ck = kErrNoMemory;
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// --- Field writers -------------------------------------------------------------

namespace {

// Writes one value with the entry's prefix and suffix.
ErrorType WriteKeyWord(const String& value, const AddressFormatKeyEntry& entry,
                       AddressFormater::TextBuffer* buffer) {
  // AddKeyWord also runs for an empty value, because it is what drops the literal held back for
  // this field.
  ErrorType error_ck = buffer->AddPrefixSufix(value, entry.prefix);
  if (error_ck == kErrNone) error_ck = buffer->AddKeyWord(value);
  if (error_ck == kErrNone) error_ck = buffer->AddPrefixSufix(value, entry.suffix);
  return error_ck;
}

ErrorType WriteCityName(const String* name, const AddressFormatKeyEntry& entry,
                        AddressFormater::TextBuffer* buffer) {
  if (name == nullptr) return kErrNone;
  ErrorType error_ck = buffer->AddPrefixSufix(*name, entry.prefix);
  if (error_ck == kErrNone) error_ck = buffer->AddCityEntry(*name);
  if (error_ck == kErrNone) error_ck = buffer->AddPrefixSufix(*name, entry.suffix);
  return error_ck;
}

}  // namespace

ErrorType AddressFormater::GetStreetFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                     TextBuffer* buffer) {
  // Starts as the empty string, so a type without a street, or a cast that gives null, still goes
  // through WriteKeyWord and writes nothing.
  const String* value = &EmptyString();
  switch (TypeOf(result)) {
    case map::search::kSearchResultStreet:
      if (auto* street = dynamic_cast<map::search::StreetSearchResult*>(result)) value = &street->streetName.text;
      break;
    case map::search::kSearchResultHouseNumber:
      if (auto* number = dynamic_cast<map::search::HouseNumberSearchResult*>(result)) value = &number->streetName;
      break;
    case map::search::kSearchResultPoi:
      if (auto* poi = dynamic_cast<map::search::PoiSearchResult*>(result)) value = &poi->street.text;
      break;
    case map::search::kSearchResultCrossing:
      if (auto* crossing = dynamic_cast<map::search::CrossingSearchResult*>(result)) {
        value = &crossing->firstStreet.text;
      }
      break;
    default:
      break;
  }
  ErrorType error_ck = WriteKeyWord(*value, entry, buffer);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::GetHouseNumberFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                          TextBuffer* buffer) {
  const String* value = &EmptyString();
  // Streets and crossings have no number to give here and write nothing, even when the format asks
  // for one.
  if (TypeOf(result) == map::search::kSearchResultHouseNumber) {
    if (auto* number = dynamic_cast<map::search::AbstarctHouseNumberSearchResult*>(result)) {
      value = &number->houseNumber.text;
    }
  } else if (TypeOf(result) == map::search::kSearchResultPoi) {
    if (auto* poi = dynamic_cast<map::search::PoiSearchResult*>(result)) value = &poi->houseNumber.text;
  }
  ErrorType error_ck = WriteKeyWord(*value, entry, buffer);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::GetPostalCodeFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                         TextBuffer* buffer) {
  const String* value = &EmptyString();
  switch (TypeOf(result)) {
    case map::search::kSearchResultStreet:
      if (auto* street = dynamic_cast<map::search::StreetSearchResult*>(result)) value = &street->postalcode;
      break;
    case map::search::kSearchResultHouseNumber:
      if (auto* number = dynamic_cast<map::search::HouseNumberSearchResult*>(result)) value = &number->postalcode;
      break;
    case map::search::kSearchResultPostalcode:
      if (auto* postal = dynamic_cast<map::search::PostalcodeSearchResult*>(result)) {
        value = &postal->postalcode.text;
      }
      break;
    case map::search::kSearchResultPoi:
      if (auto* poi = dynamic_cast<map::search::PoiSearchResult*>(result)) value = &poi->postalcode.text;
      break;
    case map::search::kSearchResultCrossing:
      if (auto* crossing = dynamic_cast<map::search::CrossingSearchResult*>(result)) value = &crossing->postalcode;
      break;
    default:
      break;
  }
  ErrorType error_ck = WriteKeyWord(*value, entry, buffer);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Writes the result's own place name and then the area names below state and country, smallest
// first. A settlement "Mitte" with the areas "Berlin" and "Germany" and no state has count 2 and
// above 1, so "Berlin" follows "Mitte" and "Germany" is left to the C field.
ErrorType AddressFormater::GetCityFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                   bool has_state, TextBuffer* buffer) {
  // The names above the city: the country, and the state with states.
  const uint32_t above = has_state ? 2 : 1;
  ErrorType error_ck = kErrNone;
  bool wrote = false;
  bool list_names = true;
  auto* poi = TypeOf(result) == map::search::kSearchResultPoi ? dynamic_cast<map::search::PoiSearchResult*>(result)
                                                               : nullptr;
  if (poi != nullptr) {
    const String& city = poi->city.text;
    error_ck = buffer->AddPrefixSufix(city, entry.prefix);
    if (error_ck == kErrNone) error_ck = buffer->AddCityEntry(city);
    wrote = !city.IsEmpty();
    // A city known only by its name has no area names of its own.
    list_names = poi->city.id != 0;
  } else if (IsAreaOrSettlement(result) && PrimaryName(result) != nullptr) {
    const String& name = PrimaryName(result)->text;
    error_ck = buffer->AddPrefixSufix(name, entry.prefix);
    if (error_ck == kErrNone) error_ck = buffer->AddCityEntry(name);
    wrote = true;
  }
  bool listed = false;
  const uint32_t count = result->areaNames.Count();
  // The test also protects the subtraction below: with 1 name and above 2, count - above would
  // wrap to a huge number.
  if (error_ck == kErrNone && list_names && count > above) {
    listed = true;
    // The prefix is still due when no own name was written, for example for a street or a point of
    // interest with an empty city.
    if (!wrote) error_ck = buffer->AddAffix(entry.prefix);
    for (uint32_t i = 0; i < count - above && error_ck == kErrNone; ++i) {
      error_ck = buffer->AddCityEntry(*AreaName(result, i));
    }
  }
  // One suffix closes the whole list of names, not each name.
  if (error_ck == kErrNone && (listed || wrote)) error_ck = buffer->AddAffix(entry.suffix);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Writes the places from the largest down, ending with the result's own name. With 4 area names
// and a state, i runs from 2 to 3 and reads index 1 and then 0.
ErrorType AddressFormater::GetInversedCityFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                           bool has_state, TextBuffer* buffer) {
  const uint32_t above = has_state ? 2 : 1;
  ErrorType error_ck = kErrNone;
  bool wrote = false;
  auto* poi = TypeOf(result) == map::search::kSearchResultPoi ? dynamic_cast<map::search::PoiSearchResult*>(result)
                                                               : nullptr;
  // The prefix goes before the first name that is not empty. error_ck is captured by reference, so
  // the loop below sees a failure and stops.
  auto write = [&](const String& name) {
    if (!wrote && !name.IsEmpty()) error_ck = buffer->AddPrefixSufix(name, entry.prefix);
    if (error_ck == kErrNone) error_ck = buffer->AddCityEntry(name);
    if (!name.IsEmpty()) wrote = true;
  };
  bool wrote_areas = false;
  if (poi == nullptr || poi->city.id != 0) {
    const uint32_t count = result->areaNames.Count();
    for (uint32_t i = above; i < count && error_ck == kErrNone; ++i) write(*AreaName(result, count - 1 - i));
    if (error_ck == kErrNone && IsAreaOrSettlement(result) && PrimaryName(result) != nullptr) {
      write(PrimaryName(result)->text);
    }
    wrote_areas = wrote;
  }
  if (error_ck == kErrNone && poi != nullptr) write(poi->city.text);
  if (error_ck == kErrNone && (wrote_areas || poi != nullptr)) {
    error_ck = buffer->AddAffix(entry.suffix);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::GetStateFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                    TextBuffer* buffer) {
  const uint32_t count = result->areaNames.Count();
  // The state is the last name but one, so 4 names give index 2; with fewer than 2 nothing is
  // written. The name goes through AddCityEntry, so a state called like the city just written is
  // not repeated.
  ErrorType error_ck = count >= 2 ? WriteCityName(AreaName(result, count - 2), entry, buffer) : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType AddressFormater::GetCountryFromSearchResult(SearchResult* result, const AddressFormatKeyEntry& entry,
                                                      TextBuffer* buffer) {
  const uint32_t count = result->areaNames.Count();
  // The country is the last name, index 3 of 4, whether or not the address has a state. An empty
  // list is skipped before count - 1 can wrap.
  ErrorType error_ck = count >= 1 ? WriteCityName(AreaName(result, count - 1), entry, buffer) : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace resources
}  // namespace libqeld
