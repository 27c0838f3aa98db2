/*
 * Turns the client's search requests into calls on the SearchProxy. A handler reads its arguments
 * in order, stops at the first one that fails, and passes the values on with the request number;
 * when the proxy accepts a search or lookup, no status is sent here, while settings are answered
 * straight away and GetCountryFlag writes its own reply. One table of type letters serves filters,
 * kind tokens and output formats alike. Construct creates the format lock and exports the
 * handlers; the three output formats are parsed into a local map first and merged under that lock.
 */
#include "libqeld/api/search.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/location.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/units.h"

namespace libqeld {
namespace api {

namespace {

using String = libutils::VornString<>;

// An identifier read from a request, released on every path.
using IdentifierHolder = std::unique_ptr<ItemIdentifier>;

ErrorType ReadIdentifierObject(InputMessage* request, IdentifierHolder* out) {
  ItemIdentifier* object = nullptr;
  ErrorType error_ck = ItemIdentifier::GetObject(request, &object);
  // The holder takes over whatever was returned before the code is looked at, so an object
  // delivered together with an error is released too. Callers test the code before they use the
  // holder, which may be empty.
  out->reset(object);
  return error_ck;
}

bool Equals(const String& text, const char* literal) {
  // Lengths are compared first, so a prefix does not match (\"id\" is not \"ids\") and memcmp
  // stays inside both buffers. For an empty literal the text pointer is not read at all.
  const uint32_t length = static_cast<uint32_t>(std::strlen(literal));
  return text.GetByteLength() == length && (length == 0 || std::memcmp(text.GetText(), literal, length) == 0);
}

// A token whose first character is the letter of kind `type` and whose
// digits after it give a number (the reply's code when it is not).
ErrorType ReadKindToken(InputMessage* request, uint32_t type, uint32_t* number) {
  String token;
  ErrorType error_ck = request->ReadIdentifier(&token);
  if (error_ck != kErrNone) return error_ck;
  uint32_t kind = 0;
  // The letter has to be known and also be the kind the caller asked for. With kCountry, C49
  // yields 49, while P49 is refused although P is a valid letter.
  if (Search::GetSearchResultType(token.GetText()[0], &kind) != kErrNone || kind != type) return kErrArgument;
  *number = static_cast<uint32_t>(std::strtoul(std::string(token.GetText() + 1, token.GetByteLength() - 1).c_str(),
                                               nullptr, 10));
  return kErrNone;
}

// A location's coordinate in map units; a named location is at 0, 0.
ErrorType LocationToPoint(const Location& location, map::units::Point2D* point) {
  map::WgsPoint2D wgs = {0, 0};
  if (location.kind == Location::kCoordinate) {
    wgs.lon = location.longitude;
    wgs.lat = location.latitude;
  }
  return map::units::Convert(wgs, point);
}

}  // namespace

Search::~Search() {
  // The lock is null when Construct never ran or failed before creating it.
  if (format_lock_ != nullptr) OsalMutexDestroy(format_lock_);
  format_lock_ = nullptr;
}

ErrorType Search::Construct(AbstractManagedObject* parent, const String& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Created before any operation is exported, because the output format handlers take this lock as
  // soon as a request reaches them.
  format_lock_ = OsalMutexCreate();
  if (format_lock_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Operation names as the client sends them, each with the method that serves it. A new operation
  // needs a row here and a method with the Handler signature; the loop below exports the rows.
  static const struct {
    const char* name;
    Handler handler;
  } kOperations[] = {
      {"Start", &Search::StartHandler},
      {"Update", &Search::UpdateHandler},
      {"Stop", &Search::StopHandler},
      {"SetOutputFormat", &Search::SetOutputFormatHandler},
      {"More", &Search::MoreHandler},
      {"ListCountries", &Search::ListCountriesHandler},
      {"ListStates", &Search::ListStatesHandler},
      {"SetLocale", &Search::SetLocaleHandler},
      {"SetAddressFormatLanguageCodeQuery", &Search::SetAddressFormatLanguageCodeQueryHandler},
      {"UpdatePosition", &Search::UpdatePositionHandler},
      {"StartFullSearch", &Search::StartFullSearchHandler},
      {"StartNearBySearch", &Search::StartNearBySearchHandler},
      {"ReverseGeocoding", &Search::ReverseGeocodingHandler},
      {"ReverseGeocodingSetOutputFormat", &Search::ReverseGeocodingSetOutputFormatHandler},
      {"GetSetOutputFormat", &Search::GetSetOutputFormatHandler},
      {"PickIdAround", &Search::PickIdAroundHandler},
      {"Geocoding", &Search::GeocodingHandler},
      {"GetPoiCategoryResources", &Search::GetPoiCategoryResourcesHandler},
      {"GetPoiDetails", &Search::GetPoiDetailsHandler},
      {"Get", &Search::Get},
      {"GetCountryFlag", &Search::GetCountryFlagHandler},
      {"UseSystemLanguageCodeForPoiName", &Search::UseSystemLanguageCodeForPoiNameHandler},
  };
  for (const auto& row : kOperations) {
    error_ck = ExportOperation(row.name, row.handler);
    // The first row that cannot be exported ends Construct with its code, and the rows after it
    // are not tried.
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

void Search::Destruct() {
  ProxyManagedObject::Destruct();
  // The proxy can be null here, for instance after a failed Construct. The engine is stopped
  // before the products are detached, so they are let go only once it has been told to stop.
  if (GetProxy() != nullptr) {
    GetProxy()->StopEngine();
    GetProxy()->DetachProducts();
  }
}

ErrorType Search::AttachProducts(products::ListenerRegistryInterface* registry) {
  // Without a proxy there is nothing to attach to, so the caller gets kErrNotInitialized.
  return GetProxy() != nullptr ? GetProxy()->AttachProducts(registry) : kErrNotInitialized;
}

// ---------------------------------------------------------------------------
// Result-type letters and filters

ErrorType Search::GetSearchResultType(char letter, uint32_t* type) {
  // Letters are case-sensitive: 'r' falls to the default and is refused. On refusal *type keeps
  // its old value, so callers must look at the code before using it.
  switch (letter) {
    case 'R': *type = ItemIdentifier::kStreet; return kErrNone;
    case 'L': *type = ItemIdentifier::kSettlement; return kErrNone;
    case 'A': *type = ItemIdentifier::kArea; return kErrNone;
    case 'C': *type = ItemIdentifier::kCountry; return kErrNone;
    case 'S': *type = ItemIdentifier::kState; return kErrNone;
    case 'H': *type = ItemIdentifier::kHouseNumber; return kErrNone;
    case 'Z': *type = ItemIdentifier::kPostalcode; return kErrNone;
    case 'P': *type = ItemIdentifier::kPoi; return kErrNone;
    case 'G': *type = ItemIdentifier::kAptGeneric; return kErrNone;
    case 'T': *type = ItemIdentifier::kPoiCategory; return kErrNone;
    case 'U': *type = ItemIdentifier::kUnused11; return kErrNone;
    case 'X': *type = ItemIdentifier::kCrossing; return kErrNone;
    case 'W': *type = ItemIdentifier::kCoordinate; return kErrNone;
    default:
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
  }
}

ErrorType Search::GetSearchResultTypeMask(const String& letters, uint32_t* mask) {
  *mask = 0;
  // Each letter sets bit (type - 1), so types 1 and 3 together give 1 | 4 = 5. The shift needs
  // type values from 1 to 32. A repeated letter sets the same bit again, and no letters at all
  // give mask 0 with kErrNone. After an error the mask may hold the bits of the letters before the
  // bad one.
  for (uint32_t i = 0; i < letters.GetByteLength(); ++i) {
    uint32_t type = 0;
    if (GetSearchResultType(letters.GetText()[i], &type) != kErrNone) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    *mask |= 1u << (type - 1);
  }
  return kErrNone;
}

namespace {

// "[" pairs "]" of the key "record_type".
ErrorType ParseRecordTypes(InputMessage* request, proxy::SearchFilters* filters) {
  // Each pair is a string of type letters and a count, as in [[\"RL\",10],[\"P\",5]]. At least one
  // pair is needed, since the loop asks for an inner '[' right after the outer one.
  ErrorType error_ck = request->ReadChar('[');
  while (error_ck == kErrNone) {
    String letters;
    uint32_t count = 0;
    error_ck = request->ReadChar('[');
    if (error_ck == kErrNone) error_ck = request->ReadString(&letters);
    if (error_ck == kErrNone) error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = request->ReadUint32(&count);
    if (error_ck == kErrNone) error_ck = request->ReadChar(']');
    uint32_t mask = 0;
    if (error_ck == kErrNone) error_ck = Search::GetSearchResultTypeMask(letters, &mask);
    if (error_ck != kErrNone) return error_ck;
    // One window per type: a type named by two pairs is refused.
    if ((mask & filters->mask) != 0) return kErrArgument;
    // The window is stored under the mask of the whole pair, not per letter: in the example R and
    // L share one window of 10 and P has its own of 5. The overall mask collects the bits of all
    // pairs, which is what the check above compares with.
    filters->mask |= mask;
    filters->windows[mask] = count;
    // No comma means the list has to close here, and the result of reading ']' is the result of
    // the whole parse.
    if (request->ReadChar(',') != kErrNone) return request->ReadChar(']');
  }
  // Reached only when the opening '[' was missing; all other outcomes return from inside the loop.
  return error_ck;
}

// "[" identifiers "]" of the key "ids".
ErrorType ParseIds(InputMessage* request, proxy::SearchFilters* filters) {
  // Sorts the identifiers into the filter by their type. Countries and POI categories are
  // collected in lists, so several of them can be given. State, area, postal code, street and
  // address point have one slot each, so a later identifier of the same type overwrites the
  // earlier one.
  ErrorType error_ck = request->ReadChar('[');
  while (error_ck == kErrNone) {
    IdentifierHolder id;
    error_ck = ReadIdentifierObject(request, &id);
    if (error_ck != kErrNone) return error_ck;
    GenericMapItemIdentifier* target = nullptr;
    switch (id->GetType()) {
      case ItemIdentifier::kState: target = &filters->state; break;
      case ItemIdentifier::kArea: target = &filters->area; break;
      case ItemIdentifier::kPostalcode: target = &filters->postalCode; break;
      case ItemIdentifier::kStreet: target = &filters->street; break;
      case ItemIdentifier::kAptGeneric: target = &filters->addressPoint; break;
      case ItemIdentifier::kCountry:
        filters->countries.push_back(static_cast<CountryItemIdentifier*>(id.get())->GetCountryId());
        break;
      case ItemIdentifier::kPoiCategory:
        filters->categories.push_back(static_cast<PoiCategoryIdentifier*>(id.get())->GetCategoryId());
        break;
      default:
        QELD_ERROR_LINE(kErrArgument);
        return kErrArgument;
    }
    if (target != nullptr) {
      // The type value alone does not prove the class, so the cast is checked before the map and
      // element ids are read.
      auto* generic = dynamic_cast<GenericMapItemIdentifier*>(id.get());
      if (generic == nullptr) {
        QELD_ERROR_LINE(kErrArgument);
        return kErrArgument;
      }
      *target->GetTypeField() = generic->GetType();
      // Values are copied field by field because the identifier itself is released at the end of
      // this round of the loop.
      target->SetMapId(generic->GetMapId());
      target->SetElementId(generic->GetElementId());
    }
    if (request->ReadChar(',') != kErrNone) return request->ReadChar(']');
  }
  return error_ck;
}

}  // namespace

ErrorType Search::ParseFilters(InputMessage* request, proxy::SearchFilters* filters) {
  // Only the mask is reset here. The lists, slots and windows are added to as they stand, so the
  // caller has to pass a fresh SearchFilters, as RunSearchStart does.
  filters->mask = 0;
  ErrorType error_ck = request->ReadChar('{');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (;;) {
    String key;
    // A missing key or colon is taken as the end of the object, and then '}' must follow. So {} is
    // valid and leaves the mask at 0. This needs a failed key read to leave the '}' unread.
    if (request->ReadIdentifier(&key) != kErrNone || request->ReadChar(':') != kErrNone) {
      error_ck = request->ReadChar('}');
      if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (Equals(key, "record_type")) {
      error_ck = ParseRecordTypes(request, filters);
    } else if (Equals(key, "ids")) {
      error_ck = ParseIds(request, filters);
    } else {
      QELD_ERROR_LINE(kErrArgument);
      error_ck = kErrArgument;
    }
    if (error_ck != kErrNone) return error_ck;
    // The result is ignored on purpose of the loop: with a comma or without one, the next round
    // either finds another key or the closing brace.
    request->ReadChar(',');
  }
}

// ---------------------------------------------------------------------------
// Searches

ErrorType Search::RunSearchStart(InputMessage* request, const char* trace, SearchStart start) {
  // Common body of the three start requests, which differ only in the name traced and in the
  // SearchProxy method that `start` points to. The request holds the search text, a comma and the
  // filter object.
  String text;
  proxy::SearchFilters filters;
  ErrorType status = request->ReadString(&text);
  if (status == kErrNone) status = request->ReadChar(',');
  if (status == kErrNone) {
    QELD_TRACE("Search", "Qeld.Search.%s('%s')", trace, text.GetText() != nullptr ? text.GetText() : "");
    // The idle check comes before the filters are parsed, so while a search is running the answer
    // is kErrSearchAlreadyRunning even if the filters are malformed.
    if (!GetProxy()->IsIdle()) status = kErrSearchAlreadyRunning;
  }
  if (status == kErrNone) status = ParseFilters(request, &filters);
  if (status == kErrNone) status = (GetProxy()->*start)(this, request->GetRequestNumber(), filters, text);
  // An accepted search sends nothing here; the proxy has the request number. Any failure on the
  // way, from parsing or from the proxy, is answered with its status.
  return status == kErrNone ? kErrNone : SendStatusMessage(status, request);
}

ErrorType Search::StartHandler(InputMessage* request) {
  return RunSearchStart(request, "Start", &proxy::SearchProxy::Start);
}

ErrorType Search::StartFullSearchHandler(InputMessage* request) {
  return RunSearchStart(request, "StartFullSearch", &proxy::SearchProxy::StartFullSearch);
}

ErrorType Search::StartNearBySearchHandler(InputMessage* request) {
  return RunSearchStart(request, "StartNearBySearch", &proxy::SearchProxy::StartNearBySearch);
}

ErrorType Search::MoreHandler(InputMessage* request) {
  String letters;
  uint32_t count = 0;
  ErrorType error_ck = request->ReadString(&letters);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadUint32(&count);
  if (error_ck != kErrNone) {
    // Unanswered: the client is written to it.
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE("Search", "Qeld.Search.More(%u)", count);
  // The letters are turned into a mask only after both arguments were read. Letters that name no
  // type end the request the same way as above, with the code returned and no status sent.
  uint32_t mask = 0;
  error_ck = GetSearchResultTypeMask(letters, &mask);
  if (error_ck != kErrNone) return error_ck;
  error_ck = GetProxy()->More(request->GetRequestNumber(), count, mask);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::UpdateHandler(InputMessage* request) {
  String text;
  ErrorType error_ck = request->ReadString(&text);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.Update( %s)", text.GetText() != nullptr ? text.GetText() : "");
  // There is no idle check here, unlike in RunSearchStart: the text goes to the proxy whatever its
  // state, and only a refusal is answered from here.
  error_ck = GetProxy()->UpdateSearch(request->GetRequestNumber(), text);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::StopHandler(InputMessage* request) {
  QELD_TRACE("Search", "Qeld.Search.Stop()");
  ErrorType error_ck = GetProxy()->Stop(request->GetRequestNumber());
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::ListCountriesHandler(InputMessage* request) {
  uint32_t count = 0;
  ErrorType error_ck = request->ReadUint32(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  QELD_TRACE("Search", "Qeld.Search.ListCountries(%u)", count);
  error_ck = GetProxy()->ListCountries(this, request->GetRequestNumber(), count);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::ListStatesHandler(InputMessage* request) {
  uint32_t count = 0;
  ErrorType error_ck = request->ReadUint32(&count);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.ListStates(%u)", count);
  IdentifierHolder id;
  error_ck = ReadIdentifierObject(request, &id);
  // The type has to be checked before the static_cast below, which does not check anything itself.
  // The order of the condition also keeps an empty holder from being used after a failed read.
  if (error_ck == kErrNone && id->GetType() != ItemIdentifier::kCountry) error_ck = kErrArgument;
  if (error_ck == kErrNone) {
    error_ck = GetProxy()->ListStates(this, request->GetRequestNumber(), count,
                                      static_cast<CountryItemIdentifier*>(id.get())->GetCountryId());
  }
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

// ---------------------------------------------------------------------------
// Settings

ErrorType Search::SetLocaleHandler(InputMessage* request) {
  QELD_TRACE("Search", "Qeld.Search.SetLocale");
  String locale;
  ErrorType status = request->ReadString(&locale);
  // The proxy is called only with a string that was read completely. As with the other settings,
  // the status is sent on success as well as on failure.
  if (status == kErrNone) status = GetProxy()->SetLocale(locale);
  return SendStatusMessage(status, request);
}

ErrorType Search::SetAddressFormatLanguageCodeQueryHandler(InputMessage* request) {
  QELD_TRACE("Search", "Qeld.SetAddressFormatLanguageCodeQuery");
  String mode;
  ErrorType status = request->ReadString(&mode);
  if (status == kErrNone) {
    // Two exact words are accepted and become 1 and 0 for the proxy. Any other word is answered
    // with kErrArgument and leaves the setting as it was.
    if (Equals(mode, "UseSystemLanguage")) {
      GetProxy()->SetAddressFormatLanguageCodeQuery(1);
    } else if (Equals(mode, "UseAddressNameLanguage")) {
      GetProxy()->SetAddressFormatLanguageCodeQuery(0);
    } else {
      status = kErrArgument;
    }
  }
  return SendStatusMessage(status, request);
}

ErrorType Search::UseSystemLanguageCodeForPoiNameHandler(InputMessage* request) {
  QELD_TRACE("Search", "Qeld.UseSystemLanguageCodeForPoiName");
  bool use = false;
  ErrorType status = request->ReadBoolean(&use);
  // The setting changes only when a boolean was read; otherwise the status carries the read error
  // and the proxy is not called.
  if (status == kErrNone) GetProxy()->UseSystemLanguage(use);
  return SendStatusMessage(status, request);
}

ErrorType Search::UpdatePositionHandler(InputMessage* request) {
  QELD_TRACE("Search", "Qeld.Search.UpdatePosition");
  Location location;
  map::units::Point2D point = {0, 0};
  ErrorType status = Location::Read(&location, request);
  // Reading, conversion to map units and the hand-over each depend on the step before, so the zero
  // start value of `point` never reaches the proxy after an error.
  if (status == kErrNone) status = LocationToPoint(location, &point);
  if (status == kErrNone) status = GetProxy()->UpdatePosition(point);
  return SendStatusMessage(status, request);
}

// ---------------------------------------------------------------------------
// Lookups

ErrorType Search::ReadReverseGeocodingArguments(InputMessage* request, map::units::Point2D* point, uint32_t* mask,
                                                bool* replied) {
  *replied = false;
  // Reads a location, a comma and an object with the one key record_type, for ReverseGeocoding and
  // PickIdAround. *replied tells the caller who still has to react to an error: it is true when a
  // status was already sent (location, letters, conversion) and false when only the code is
  // returned (braces, key).
  Location location;
  ErrorType error_ck = Location::Read(&location, request);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck != kErrNone) {
    *replied = true;
    SendStatusMessage(error_ck, request);
    return error_ck;
  }
  error_ck = request->ReadChar('{');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  String key;
  // Exactly one key is understood here, unlike in ParseFilters, and its value is a plain string of
  // letters with no counts.
  if (request->ReadIdentifier(&key) != kErrNone || !Equals(key, "record_type")) return kErrArgument;
  request->ReadChar(':');
  String letters;
  error_ck = request->ReadString(&letters);
  if (error_ck == kErrNone) error_ck = GetSearchResultTypeMask(letters, mask);
  if (error_ck != kErrNone) {
    *replied = true;
    SendStatusMessage(error_ck, request);
    return error_ck;
  }
  error_ck = request->ReadChar('}');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Conversion comes last, so a malformed request is reported as such before the coordinate is
  // judged.
  error_ck = LocationToPoint(location, point);
  if (error_ck != kErrNone) {
    *replied = true;
    SendStatusMessage(error_ck, request);
  }
  return error_ck;
}

ErrorType Search::ReverseGeocodingHandler(InputMessage* request) {
  map::units::Point2D point = {0, 0};
  uint32_t mask = 0;
  bool replied = false;
  ErrorType error_ck = ReadReverseGeocodingArguments(request, &point, &mask, &replied);
  // An error that was already answered becomes kErrNone, so that it is not reported a second time;
  // an unanswered one goes back to the caller as it is.
  if (error_ck != kErrNone) return replied ? kErrNone : error_ck;
  QELD_TRACE("Search", "Qeld.Search.ReverseGeocoding");
  error_ck = GetProxy()->ReverseGeocoding(this, request->GetRequestNumber(), point, mask);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::PickIdAroundHandler(InputMessage* request) {
  map::units::Point2D point = {0, 0};
  uint32_t mask = 0;
  bool replied = false;
  ErrorType error_ck = ReadReverseGeocodingArguments(request, &point, &mask, &replied);
  if (error_ck != kErrNone) return replied ? kErrNone : error_ck;
  String text;
  // Radius and category keep these values when the client leaves the arguments out; the text then
  // stays empty.
  int32_t radius = -1;
  uint32_t category = 0xFFFFFFFFu;
  // The optional arguments are nested: a radius can only follow a text, and a category can only
  // follow a radius. For example, a text and 50 give radius 50 and leave the category at
  // 0xFFFFFFFF.
  if (request->ReadChar(',') == kErrNone) {
    error_ck = request->ReadString(&text);
    if (error_ck == kErrNone && request->ReadChar(',') == kErrNone) {
      // Whatever the reader's own code is, a radius that cannot be read is answered with
      // kErrEmpty.
      error_ck = request->ReadInt32(&radius) == kErrNone ? kErrNone : kErrEmpty;
      if (error_ck == kErrNone && request->ReadChar(',') == kErrNone) {
        error_ck = ReadKindToken(request, ItemIdentifier::kPoiCategory, &category);
      }
    }
  }
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.PickIdAround");
  // The engine picks without a category: the identifier is checked only.
  error_ck = GetProxy()->PickIdAround(this, request->GetRequestNumber(), point, mask, text, radius);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::GeocodingHandler(InputMessage* request) {
  // The position of a key is also the index of its text in the array handed to the proxy:
  // street_name fills texts[0], police_number texts[4]. Reordering the keys would hand the proxy
  // the texts in other places.
  static const char* const kKeys[6] = {"street_name", "city_name",     "state_name",
                                       "country_name", "police_number", "postal_code"};
  String texts[6];
  ErrorType error_ck = request->ReadChar('{');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bool wrong_key = false;
  for (;;) {
    String key;
    // The keys may come in any order and may be left out; a key not sent leaves its text empty.
    // The first missing key or colon ends the loop, and the closing brace is checked below.
    if (request->ReadIdentifier(&key) != kErrNone || request->ReadChar(':') != kErrNone) break;
    String value;
    error_ck = request->ReadString(&value);
    if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
    bool known = false;
    for (int i = 0; i < 6 && !known; ++i) {
      if (Equals(key, kKeys[i])) {
        known = true;
        if (!texts[i].Assign(value.GetText(), value.GetByteLength())) return SendStatusMessage(kErrNoMemory, request);
      }
    }
    // An unknown key is only remembered, and parsing goes on. This way a broken object is noticed
    // first, then a running search, and the unknown key is answered last.
    wrong_key = wrong_key || !known;
    request->ReadChar(',');
  }
  error_ck = request->ReadChar('}');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE("Search", "Qeld.Search.Geocoding");
  // Checked after the whole object was read, so a busy engine is reported before a wrong key.
  if (!GetProxy()->IsIdle()) return SendStatusMessage(kErrSearchAlreadyRunning, request);
  if (wrong_key) return SendStatusMessage(kErrArgument, request);
  error_ck = GetProxy()->Geocoding(this, request->GetRequestNumber(), texts);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::GetPoiCategoryResourcesHandler(InputMessage* request) {
  // The index of a word is the filter number: it is compared with the resources::kPoi constants
  // below and passed to the proxy, so the order here must match those constants.
  static const char* const kFilters[] = {"ALL_RESOURCES", "ALL_IN_MAPS",     "SPECIFIC_MAP",
                                         "CHILDREN",      "CATEGORY",        "MAIN_CATEGORIES",
                                         "MAIN_CATEGORIES_IN_MAPS"};
  static const char* const kVisibilities[] = {"VISIBLE", "INVISIBLE", "ALL"};
  uint32_t icon_size = 0;
  String word;
  ErrorType error_ck = request->ReadUint32(&icon_size);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadIdentifier(&word);
  // -1 marks a word found in no row and is turned into kErrArgument after the loop. The loop
  // bounds 7 and 3 repeat the sizes of the two tables and have to change with them.
  int32_t filter = -1;
  for (int32_t i = 0; i < 7 && error_ck == kErrNone; ++i) {
    if (Equals(word, kFilters[i])) filter = i;
  }
  if (error_ck == kErrNone && filter < 0) error_ck = kErrArgument;
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadIdentifier(&word);
  int32_t visibility = -1;
  for (int32_t i = 0; i < 3 && error_ck == kErrNone; ++i) {
    if (Equals(word, kVisibilities[i])) visibility = i;
  }
  if (error_ck == kErrNone && visibility < 0) error_ck = kErrArgument;
  int32_t country = -1;
  uint32_t category = 0;
  // The filter decides whether a fourth argument is required: SPECIFIC_MAP wants a country token,
  // CHILDREN and CATEGORY a category token, and the others take none. For example
  // 32,CHILDREN,VISIBLE,T7 gives filter 3, visibility 0 and category 7, with country left at -1.
  if (error_ck == kErrNone && filter == resources::kPoiSpecificMap) {
    uint32_t id = 0;
    error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = ReadKindToken(request, ItemIdentifier::kCountry, &id);
    country = static_cast<int32_t>(id);
  } else if (error_ck == kErrNone && (filter == resources::kPoiChildren || filter == resources::kPoiCategory)) {
    error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = ReadKindToken(request, ItemIdentifier::kPoiCategory, &category);
  }
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.GetPoiCategoryResources");
  error_ck = GetProxy()->GetPoiCategoryResources(this, request->GetRequestNumber(), filter, visibility, country,
                                                 category, icon_size);
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::GetPoiDetailsHandler(InputMessage* request) {
  IdentifierHolder id;
  ErrorType error_ck = ReadIdentifierObject(request, &id);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  if (id->GetType() != ItemIdentifier::kPoi) {
    // Unanswered: the client is written to it.
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  uint32_t icon_size = 0;
  // Stays 0xFFFF when the client sends no language. The icon size before it is required.
  uint32_t language = 0xFFFF;
  error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadUint32(&icon_size);
  if (error_ck == kErrNone && request->ReadChar(',') == kErrNone) error_ck = request->ReadUint32(&language);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.GetPoiDetails");
  // A POI type does not prove the class, so the cast is checked; a null result is answered with
  // kErrArgument instead of calling the proxy. Only the low 16 bits of the language are passed on,
  // so 65537 would arrive as 1.
  auto* poi = dynamic_cast<GenericMapItemIdentifier*>(id.get());
  error_ck = poi == nullptr ? kErrArgument
                            : GetProxy()->GetPoiDetails(this, request->GetRequestNumber(), poi->GetElementId(),
                                                        icon_size, static_cast<uint16_t>(language & 0xFFFFu));
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::Get(InputMessage* request) {
  std::vector<IdentifierHolder> ids;
  ErrorType error_ck = request->ReadChar('[');
  // At least one identifier is expected after '['. The holder is stored before the code is tested,
  // so the vector can end with an empty one, but then the error keeps the list below from being
  // filled.
  while (error_ck == kErrNone) {
    IdentifierHolder id;
    error_ck = ReadIdentifierObject(request, &id);
    ids.push_back(std::move(id));
    if (error_ck != kErrNone || request->ReadChar(',') != kErrNone) break;
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  uint32_t language = 0xFFFF;
  if (error_ck == kErrNone && request->ReadChar(',') == kErrNone) error_ck = request->ReadUint32(&language);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.Get");
  container::List<ItemIdentifier*> list;
  // The first failure, here or in a PushBack, stops further filling and also keeps the proxy from
  // being called with a partial list.
  error_ck = list.Construct();
  for (const IdentifierHolder& id : ids) {
    if (error_ck == kErrNone) error_ck = list.PushBack(id.get());
  }
  // The list borrows the identifiers; `ids` releases them on return.
  if (error_ck == kErrNone) {
    // The pointers in the list are valid only until this method returns, so whatever is needed
    // later must be copied during the call.
    error_ck = GetProxy()->Get(this, request->GetRequestNumber(), list, static_cast<uint16_t>(language & 0xFFFFu));
  }
  return error_ck == kErrNone ? kErrNone : SendStatusMessage(error_ck, request);
}

ErrorType Search::GetCountryFlagHandler(InputMessage* request) {
  IdentifierHolder id;
  ErrorType error_ck = ReadIdentifierObject(request, &id);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  // Checked before the static_cast below, which relies on the identifier really being a country.
  if (id->GetType() != ItemIdentifier::kCountry) {
    // Unanswered: the client is written to it.
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  uint32_t a = 0;
  uint32_t b = 0;
  error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadUint32(&a);
  if (error_ck == kErrNone) error_ck = request->ReadChar(',');
  if (error_ck == kErrNone) error_ck = request->ReadUint32(&b);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  QELD_TRACE("Search", "Qeld.Search.GetCountryFlag");
  String path;
  uint32_t offset = 0;
  uint32_t size = 0;
  // Unlike the other lookups, this one delivers its result directly through the out parameters,
  // and the reply is composed here.
  error_ck = GetProxy()->GetCountryFlag(static_cast<CountryItemIdentifier*>(id.get())->GetCountryId(), a, b, &path,
                                        &offset, &size);
  if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
  OutputMessage* message = CreateMessage();
  if (message == nullptr) return SendStatusMessage(kErrNoMemory, request);
  // The reply is the request number, the fixed status text, the path, the offset and the size,
  // ended by a newline. For request 7 with offset 128 and size 64 the line starts with
  // 7,S,kErrNone and ends with ,128,64. Each part is written only while the ones before it
  // succeeded.
  int status = message->PutUint32(request->GetRequestNumber());
  if (status == libcommon::parsing::kParseDone) status = message->PutRaw(",S,kErrNone ");
  if (status == libcommon::parsing::kParseDone) status = message->PutString(path);
  if (status == libcommon::parsing::kParseDone) status = message->PutChar(',');
  if (status == libcommon::parsing::kParseDone) status = message->PutUint32(offset);
  if (status == libcommon::parsing::kParseDone) status = message->PutChar(',');
  if (status == libcommon::parsing::kParseDone) status = message->PutUint32(size);
  if (status == libcommon::parsing::kParseDone) status = message->PutChar('\n');
  if (status != libcommon::parsing::kParseDone) {
    // A message that could not be completed never reaches SendMessage, so it is deleted here, and
    // the client gets a status with the write error translated to an ErrorType.
    delete message;
    return SendStatusMessage(ItemIdentifier::Put(status), request);
  }
  return SendMessage(message);
}

// ---------------------------------------------------------------------------
// Output formats

ErrorType Search::SetOutputFormatHandler(InputMessage* request) {
  // The three format requests share one parser and differ only in the map they change, so setting
  // one format leaves the other two alone.
  return PrivateSetOutputFormat(request, &search_format_);
}

ErrorType Search::ReverseGeocodingSetOutputFormatHandler(InputMessage* request) {
  return PrivateSetOutputFormat(request, &reverse_geocoding_format_);
}

ErrorType Search::GetSetOutputFormatHandler(InputMessage* request) {
  return PrivateSetOutputFormat(request, &lookup_format_);
}

ErrorType Search::PrivateSetOutputFormat(InputMessage* request, OutputFormat* target) {
  QELD_TRACE("Search", "Qeld.Search.SetOutputFormat");
  // The request is parsed into this local map, so an error halfway through leaves the format in
  // use unchanged.
  OutputFormat format;
  ErrorType error_ck = request->ReadChar('{');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (;;) {
    String name;
    if (request->ReadIdentifier(&name) != kErrNone || request->ReadChar(':') != kErrNone) break;
    uint32_t type = 0;
    // Only the first character of the name selects the result type. The name is followed by a
    // colon and a bracketed list of keys, as in {P:[a,b],R:[a]}.
    error_ck = GetSearchResultType(name.GetText()[0], &type);
    if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
    // A kind named again replaces its earlier list.
    KeyList& keys = format[type];
    keys.clear();
    error_ck = request->ReadChar('[');
    while (error_ck == kErrNone) {
      String key;
      error_ck = request->ReadIdentifier(&key);
      if (error_ck != kErrNone) break;
      keys.emplace_back(key.GetText(), key.GetByteLength());
      // Without a comma the list is taken as finished, and the ']' is checked after the loop.
      if (request->ReadChar(',') != kErrNone) break;
    }
    if (error_ck == kErrNone) error_ck = request->ReadChar(']');
    if (error_ck != kErrNone) return SendStatusMessage(error_ck, request);
    request->ReadChar(',');
  }
  error_ck = request->ReadChar('}');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The lock covers both the validation and the merge. All entries are validated before the first
  // one is stored, so a refused format changes nothing.
  Lock();
  error_ck = ValidateSetOutputFormat(format);
  if (error_ck == kErrNone) {
    // Only the types named in the request are replaced. If the target holds lists for P and R and
    // the request names P, the list for R stays. The lists are moved, as the local map is not used
    // again.
    for (auto& entry : format) (*target)[entry.first] = std::move(entry.second);
  }
  Unlock();
  // The status is sent after the lock is released, so sending does not hold up others who need the
  // formats.
  return SendStatusMessage(error_ck, request);
}

}  // namespace api
}  // namespace libqeld
