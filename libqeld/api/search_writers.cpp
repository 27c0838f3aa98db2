// The search object's writers: result lines and their field values, rank
// updates, removals, the end of a request, the array reply, the geocoded
// point, POI details and POI category records; and the output formats they
// read.
#include <cstring>

#include "libqeld/api/location.h"
#include "libqeld/api/search.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/resources/poi_resources_manager.h"
#include "libqeld/search/poi_details.h"

namespace libqeld {
namespace api {

namespace {

using map::search::SearchResult;
using String = libutils::VornString<>;

// The field keys. The common ones come first; each kind accepts them and
// its own.
enum Key : int32_t {
  // Lies outside the table range, so it serves both as FindKey's "not found" answer and as the end
  // mark of the lists in kKindKeys. It must never be used as an index into kKeyNames.
  kKeyNone = -1,
  kRank,
  kFormatedAreaAddress,
  kAreaAddress,
  kAreaId,
  kDistance,
  kPoint,
  kFormattedAddress,
  // Equals 7, the number of keys above it. The next key takes the same value, so numbering runs on
  // without a gap and "primary_name" sits at index 7 of the name table.
  kCommonKeyCount,
  kPrimaryName = kCommonKeyCount,
  kLanguageCode,
  kRoadType,
  kHaveHouseNumbers,
  kShieldnum,
  kPostalCode,
  kAbbreviation,
  kHaveStates,
  kHavePostalcodes,
  kMatchType,
  kEntryPoint,
  kPostalName,
  kCategoryId,
  kPoiStreet,
  kPoiHouseNumber,
  kPoiCity,
  kPoiPostalCode,
  kPoiState,
  kPoiCountry,
  kStreetId,
  kKeyCount,
};

// Indexed by Key, so the order must match the enum exactly: a name put in the wrong place makes a
// request for one field write another. The spelling, including "formated_area_address", is what
// FindKey compares byte for byte. A new key needs an enum entry, a name here, a place in kKindKeys
// unless it is common, and a case in PutValue.
const char* const kKeyNames[kKeyCount] = {
    "rank",
    "formated_area_address",
    "area_address",
    "area_id",
    "distance",
    "point",
    "formatted_address",
    "primary_name",
    "language_code",
    "road_type",
    "have_house_numbers",
    "shieldnum",
    "postal_code",
    "abbreviation",
    "have_states",
    "have_postalcodes",
    "match_type",
    "entry_point",
    "postal_name",
    "category_id",
    "poi_address_street",
    "poi_address_house_number",
    "poi_address_city",
    "poi_address_postal_code",
    "poi_address_state",
    "poi_address_country",
    "street_id",
};

// The own keys of each kind (ItemIdentifier::Type).
struct KindKeys {
  uint32_t type;
  // Each list must end with kKeyNone. Slots left out of an initializer are zero, which is kRank
  // and not an end mark. The POI list fills all ten slots, nine keys and the mark, so a tenth POI
  // key needs a larger array.
  Key keys[10];
};
// A kind absent from this table is refused by ValidateSetOutputFormat, whatever keys are asked for
// it. Edge results have no row because they are written through the formats of the streets they
// contain.
const KindKeys kKindKeys[] = {
    {ItemIdentifier::kStreet,
     {kPrimaryName, kLanguageCode, kRoadType, kHaveHouseNumbers, kShieldnum, kPostalCode, kKeyNone}},
    {ItemIdentifier::kSettlement, {kPrimaryName, kLanguageCode, kKeyNone}},
    {ItemIdentifier::kArea, {kPrimaryName, kLanguageCode, kAbbreviation, kKeyNone}},
    {ItemIdentifier::kState, {kPrimaryName, kLanguageCode, kAbbreviation, kKeyNone}},
    {ItemIdentifier::kCountry,
     {kPrimaryName, kLanguageCode, kAbbreviation, kHaveStates, kHavePostalcodes, kHaveHouseNumbers, kKeyNone}},
    {ItemIdentifier::kHouseNumber, {kPrimaryName, kLanguageCode, kMatchType, kEntryPoint, kKeyNone}},
    {ItemIdentifier::kPostalcode, {kPostalCode, kPrimaryName, kPostalName, kLanguageCode, kKeyNone}},
    {ItemIdentifier::kPoi,
     {kPrimaryName, kLanguageCode, kCategoryId, kPoiStreet, kPoiHouseNumber, kPoiCity, kPoiPostalCode, kPoiState,
      kPoiCountry, kKeyNone}},
    {ItemIdentifier::kAptGeneric, {kPrimaryName, kKeyNone}},
    {ItemIdentifier::kCrossing, {kPrimaryName, kLanguageCode, kStreetId, kKeyNone}},
    {ItemIdentifier::kCoordinate, {kPrimaryName, kKeyNone}},
};

// The key that `name` spells when `type` accepts it; kKeyNone otherwise.
Key FindKey(uint32_t type, const std::string& name) {
  // Common keys match before the kind is looked at, so "rank" is found even for a kind that has no
  // row in the table.
  for (int32_t key = 0; key < kCommonKeyCount; ++key) {
    if (name == kKeyNames[key]) return static_cast<Key>(key);
  }
  for (const KindKeys& kind : kKindKeys) {
    if (kind.type != type) continue;
    for (Key key : kind.keys) {
      // Stops before the end mark could index the name table at -1, and before the zero slots
      // behind it.
      if (key == kKeyNone) break;
      if (name == kKeyNames[key]) return key;
    }
  }
  // The name may be known but belong to another kind: "street_id" is found for a crossing and
  // gives kKeyNone for a street.
  return kKeyNone;
}

// Brings the integer status of the text writer into ErrorType, so that writer calls can be chained
// with checks against kErrNone.
ErrorType Put(int status) { return ItemIdentifier::Put(status); }

ErrorType PutText(OutputText* out, const String& text) { return Put(out->PutString(text)); }

// A map position as "[C,<lon>,<lat>]".
ErrorType PutPoint(OutputText* out, const map::units::Point2D& point) {
  map::WgsPoint2D wgs = {0, 0};
  // The text carries longitude and latitude, so the internal map position has to be converted
  // first. When that fails nothing is written and the error goes up, which makes Finish drop the
  // whole line.
  ErrorType error_ck = map::units::Convert(point, &wgs);
  if (error_ck != kErrNone) return error_ck;
  Location location;
  location.kind = Location::kCoordinate;
  location.longitude = wgs.lon;
  location.latitude = wgs.lat;
  return Location::Put(location, out);
}

// The primary name (or the abbreviation) of the results that keep their
// names in a list; null when there is none.
const map::AbstractName* ListedName(SearchResult* result, bool abbreviation) {
  // A result of another class gives null, which the callers handle like a missing name.
  auto* named = dynamic_cast<map::search::NamedListResult*>(result);
  if (named == nullptr) return nullptr;
  // Points the two names into the list as it stands.
  named->UpdateNamePointers();
  return abbreviation ? named->abbreviation : named->primaryName;
}

// The area-name fallback of the two address keys: the last entry's text.
ErrorType LastAreaName(SearchResult* result, String* text) {
  // The list is asked for its last node only when it has one; an empty list leads to an empty
  // text, not to an error.
  map::search::SearchResult::AreaNameList::Node* last = result->areaNames.IsEmpty() ? nullptr
                                                                                   : result->areaNames.Last();
  if (last == nullptr) return text->Assign("", 0) ? kErrNone : kErrNoMemory;
  return text->Assign(last->element.text.GetText(), last->element.text.GetByteLength()) ? kErrNone : kErrNoMemory;
}

// Writes one value without separators. The common keys are served first, from fields every result
// has; the others depend on the kind, and the result is cast to that kind's class. FindKey has
// already matched key and kind, so kErrArgument arises here when the object's class does not fit
// its identifier type or a stored value is out of range. Text written before an error stays in the
// message, which Finish then deletes.
ErrorType PutValue(OutputText* out, SearchResult* result, uint32_t type, Key key) {
  switch (key) {
    case kRank:
      return Put(out->PutUint64(result->rank));
    // Writes each area name as its own element, in list order: two names give "[", the first, ",",
    // the second, "]", and no names give "[]". The key kAreaAddress instead puts a single composed
    // text between the brackets.
    case kFormatedAreaAddress: {
      ErrorType error_ck = Put(out->PutChar('['));
      bool first = true;
      for (const map::AreaSettlementName& name : result->areaNames) {
        if (error_ck == kErrNone && !first) error_ck = Put(out->PutChar(','));
        if (error_ck == kErrNone) error_ck = PutText(out, name.text);
        first = false;
      }
      return error_ck != kErrNone ? error_ck : Put(out->PutChar(']'));
    }
    case kAreaAddress:
    case kFormattedAddress: {
      String text;
      // Composing an address is the searcher's work. A result whose searcher is absent or of
      // another class falls back to its last area name, so both address keys still give a value.
      auto* searcher = dynamic_cast<map::search::Searcher*>(result->searcher);
      ErrorType error_ck = kErrNone;
      if (searcher != nullptr) {
        error_ck = key == kAreaAddress ? searcher->GetFormattedAreaAddress(result, &text)
                                       : searcher->GetFormattedAddress(result, &text);
      } else {
        error_ck = LastAreaName(result, &text);
      }
      if (error_ck != kErrNone) return error_ck;
      // The two address keys differ in form as well: the full address is a plain text, the area
      // address a list of one element.
      if (key == kFormattedAddress) return PutText(out, text);
      error_ck = Put(out->PutChar('['));
      if (error_ck == kErrNone) error_ck = PutText(out, text);
      return error_ck != kErrNone ? error_ck : Put(out->PutChar(']'));
    }
    case kAreaId: {
      // The result holds only the element number of its area; the map id comes from the result's
      // own identifier, and the two together make a complete area identifier.
      GenericMapItemIdentifier area(ItemIdentifier::kArea);
      area.SetMapId(*result->GetIdentifierMapId());
      area.SetElementId(static_cast<uint32_t>(result->areaId));
      return area.Write(out);
    }
    case kDistance:
      return Put(out->PutFloat(result->distance));
    case kPoint:
      return PutPoint(out, result->location);
    default:
      break;
  }
  switch (type) {
    case ItemIdentifier::kStreet: {
      auto* street = dynamic_cast<map::search::StreetSearchResult*>(result);
      if (street == nullptr) return kErrArgument;
      switch (key) {
        case kPrimaryName:
          return PutText(out, street->streetName.text);
        case kLanguageCode:
          return Put(out->PutUint32(street->streetName.language));
        // The reference type is written as a list of one number, so a value of 2 gives "[2]".
        case kRoadType: {
          ErrorType error_ck = Put(out->PutChar('['));
          if (error_ck == kErrNone) error_ck = Put(out->PutUint32(static_cast<uint32_t>(street->streetName.referenceType)));
          return error_ck != kErrNone ? error_ck : Put(out->PutChar(']'));
        }
        case kHaveHouseNumbers:
          return Put(out->PutBoolean(street->haveHouseNumbers != 0));
        // The shield number is taken from the abbreviation of the street name.
        case kShieldnum:
          return PutText(out, street->streetName.abbreviation);
        case kPostalCode:
          return PutText(out, street->postalcode);
        default:
          return kErrArgument;
      }
    }
    case ItemIdentifier::kSettlement:
    case ItemIdentifier::kArea:
    case ItemIdentifier::kState:
    case ItemIdentifier::kCountry: {
      // These four kinds share one way to their names. The pointer may be null, and each case
      // below settles for itself what a missing name writes.
      const map::AbstractName* name = ListedName(result, false);
      switch (key) {
        case kPrimaryName:
          // No record: the field stays empty.
          return name != nullptr ? PutText(out, name->text) : kErrNone;
        case kLanguageCode:
          // Without a name record the field still carries a number, 65535, so the language
          // position is never empty.
          return Put(out->PutUint32(name != nullptr ? name->language : 0xFFFFu));
        case kAbbreviation: {
          // Looked up separately because a result may have a primary name and no abbreviation. A
          // missing one is written as an empty text through PutText, whereas a missing primary
          // name writes nothing.
          const map::AbstractName* abbreviation = ListedName(result, true);
          return abbreviation != nullptr ? PutText(out, abbreviation->text) : PutText(out, String());
        }
        default:
          break;
      }
      // Of the four kinds only a country has the keys left over here. The cast fails for the
      // others, which then end with kErrArgument.
      auto* country = dynamic_cast<map::search::CountrySearchResult*>(result);
      if (country == nullptr) return kErrArgument;
      switch (key) {
        case kHaveStates:
          return Put(out->PutBoolean(country->haveStates != 0));
        case kHavePostalcodes:
          return Put(out->PutBoolean(country->havePostalcodes != 0));
        case kHaveHouseNumbers:
          return Put(out->PutBoolean(country->haveHouseNumbers != 0));
        default:
          return kErrArgument;
      }
    }
    case ItemIdentifier::kHouseNumber: {
      auto* house = dynamic_cast<map::search::AbstarctHouseNumberSearchResult*>(result);
      if (house == nullptr) return kErrArgument;
      switch (key) {
        case kPrimaryName:
          return PutText(out, house->houseNumber.text);
        case kLanguageCode:
          return Put(out->PutUint32(house->houseNumber.language));
        case kMatchType: {
          static const char* const kMatches[] = {"full_match", "partial_match", "closest"};
          // Keeps the index inside the three names: 1 gives "partial_match", while 3 ends with
          // kErrArgument and so costs the whole line, not just this field.
          if (house->matchType > 2) return kErrArgument;
          return Put(out->PutString(kMatches[house->matchType], static_cast<uint32_t>(std::strlen(kMatches[house->matchType]))));
        }
        case kEntryPoint:
          return PutPoint(out, house->entryPoint);
        default:
          return kErrArgument;
      }
    }
    case ItemIdentifier::kPostalcode: {
      auto* postal = dynamic_cast<map::search::PostalcodeSearchResult*>(result);
      if (postal == nullptr) return kErrArgument;
      switch (key) {
        // Both keys write the same text; the postal name has its own key, and the language below
        // is that of the postal name.
        case kPostalCode:
        case kPrimaryName:
          return PutText(out, postal->postalcode.text);
        case kPostalName:
          return PutText(out, postal->postalName.text);
        case kLanguageCode:
          return Put(out->PutUint32(postal->postalName.language));
        default:
          return kErrArgument;
      }
    }
    case ItemIdentifier::kPoi: {
      auto* poi = dynamic_cast<map::search::PoiSearchResult*>(result);
      if (poi == nullptr) return kErrArgument;
      switch (key) {
        case kPrimaryName:
          return poi->primaryName != nullptr ? PutText(out, poi->primaryName->text) : kErrNone;
        case kLanguageCode:
          return Put(out->PutUint32(poi->primaryName != nullptr ? poi->primaryName->language : 0xFFFFu));
        case kCategoryId: {
          // The letter precedes the number with nothing between, so category 12 is written as
          // "T12", the same form AddPoiCategoryResources uses for its ids.
          ErrorType error_ck = Put(out->PutChar('T'));
          return error_ck != kErrNone ? error_ck : Put(out->PutUint32(static_cast<uint32_t>(poi->categoryId)));
        }
        case kPoiStreet:
          return PutText(out, poi->street.text);
        case kPoiHouseNumber:
          return PutText(out, poi->houseNumber.text);
        case kPoiCity:
          return PutText(out, poi->city.text);
        case kPoiPostalCode:
          return PutText(out, poi->postalcode.text);
        case kPoiState:
          return PutText(out, poi->state.text);
        case kPoiCountry:
          return PutText(out, poi->country.text);
        default:
          return kErrArgument;
      }
    }
    case ItemIdentifier::kAptGeneric:
    case ItemIdentifier::kCoordinate: {
      // These two kinds need no cast, since the name comes through a call on the base class. Null
      // leaves the field empty.
      map::AbstractName* name = result->GetPrimaryName();
      if (key != kPrimaryName) return kErrArgument;
      return name != nullptr ? PutText(out, name->text) : kErrNone;
    }
    case ItemIdentifier::kCrossing: {
      auto* crossing = dynamic_cast<map::search::CrossingSearchResult*>(result);
      if (crossing == nullptr) return kErrArgument;
      switch (key) {
        // Name, language and street id all describe the first street of the crossing.
        case kPrimaryName:
          return PutText(out, crossing->firstStreet.text);
        case kLanguageCode:
          return Put(out->PutUint32(crossing->firstStreet.language));
        case kStreetId:
          return crossing->firstRoad.Write(out);
        default:
          return kErrArgument;
      }
    }
    default:
      return kErrArgument;
  }
}

// Media kind and format names. Video and sound formats share the image
// names for 0 to 6 and have no names of their own for 7 to 10.
const char* MediaKindName(int32_t kind) {
  static const char* const kKinds[] = {"Unknown", "Image", "Video", "Sound", "Icon", "Reserved"};
  // The range check covers negative values as well, so a number outside 0 to 5 reads "Unknown"
  // instead of indexing past the table.
  return kind >= 0 && kind <= 5 ? kKinds[kind] : "Unknown";
}

const char* MediaFormatName(int32_t kind, uint32_t format) {
  static const char* const kImageFormats[] = {"Unknown", "PNG", "JPG", "BMP", "GIF", "TIFF", "SVG "};
  // Kinds 1 to 4 share one table: kind 2 with format 1 gives "PNG", and kind 2 with format 7 gives
  // "Unknown". Kinds 0 and 5 and any number outside the table of kinds give an empty text.
  if (kind == 1 || kind == 4 || kind == 2 || kind == 3) return format <= 6 ? kImageFormats[format] : "Unknown";
  return "";
}

// An empty list is written as "[]", so the reply keeps its number of fields. After a failed write
// the loop runs on without writing, and the first error is returned.
ErrorType PutTextList(OutputText* out, const map::PoiDetails::TextList& list) {
  ErrorType error_ck = Put(out->PutChar('['));
  bool first = true;
  for (const String& text : list) {
    if (error_ck == kErrNone && !first) error_ck = Put(out->PutChar(','));
    if (error_ck == kErrNone) error_ck = PutText(out, text);
    first = false;
  }
  return error_ck != kErrNone ? error_ck : Put(out->PutChar(']'));
}

// Takes the length from the terminating zero, so the text must not be null. It uses PutString, as
// PutText does, and not PutRaw.
ErrorType PutCString(OutputText* out, const char* text) {
  return Put(out->PutString(text, static_cast<uint32_t>(std::strlen(text))));
}

}  // namespace

// ---------------------------------------------------------------------------
// Output formats

Search::OutputFormat* Search::GetOutputFormat(uint32_t selector) {
  // Returns the address of a member without taking the lock. That is enough for choosing a format,
  // but the map behind the pointer may be read or changed only with the lock held.
  if (selector == kReverseGeocodingFormat) return &reverse_geocoding_format_;
  if (selector == kLookupFormat) return &lookup_format_;
  return &search_format_;
}

Search::OutputFormat Search::CopyOutputFormat(uint32_t selector) {
  Lock();
  // The copy is complete before the lock is released, so the caller can read or edit it while
  // writers go on using the installed format.
  OutputFormat copy = *GetOutputFormat(selector);
  Unlock();
  return copy;
}

ErrorType Search::ValidateSetOutputFormat(const OutputFormat& format) {
  // Kinds are checked in ascending order and the first failure decides the answer. An empty format
  // passes, as does a kind with an empty key list or with the same key twice.
  for (const auto& entry : format) {
    const uint32_t type = entry.first;
    // An edge has no keys of its own; BuildNewResultMessage writes each of its streets by the
    // street format.
    if (type == ItemIdentifier::kEdge) return kErrNotSupported;
    bool known = false;
    for (const KindKeys& kind : kKindKeys) known = known || kind.type == type;
    if (!known) return kErrArgument;
    for (const std::string& key : entry.second) {
      if (FindKey(type, key) == kKeyNone) return kErrArgument;
    }
  }
  return kErrNone;
}

ErrorType Search::BuildNewResultMessage(OutputText* message, SearchResult* result, OutputFormat* format,
                                        bool check_only) {
  // A null message is accepted only when nothing is going to be written; beyond this point the
  // writing paths use it unchecked.
  if (message == nullptr && !check_only) return kErrArgument;
  const uint32_t type = *result->GetIdentifierType();
  // An edge is written as an outer pair of brackets holding one bracketed identifier and value
  // list per contained street. An object that is not an EdgeSearchResult gives "[]". The format
  // map is not searched in this branch, so nothing found in it is held while the lock is released
  // below.
  if (type == ItemIdentifier::kEdge) {
    if (check_only) return kErrNotSupported;
    auto* edge = dynamic_cast<map::search::EdgeSearchResult*>(result);
    ErrorType error_ck = Put(message->PutChar('['));
    if (edge != nullptr) {
      for (map::search::StreetSearchResult* street : edge->streets) {
        if (error_ck != kErrNone) break;
        error_ck = Put(message->PutChar('['));
        // The contained result takes the lock itself.
        Unlock();
        if (error_ck == kErrNone) error_ck = AddResultToMessage(message, street, format);
        // Taken back even when the street failed, because AddResultToMessage unlocks after this
        // method returns and would otherwise release a mutex this thread does not hold.
        Lock();
        if (error_ck == kErrNone) error_ck = Put(message->PutChar(']'));
      }
    }
    return error_ck != kErrNone ? error_ck : Put(message->PutChar(']'));
  }
  // A missing kind is inserted into the caller's map, also with `check_only`. Writing a result can
  // therefore change the format, which is why the lock is needed here and not only in the setting
  // operations.
  auto found = format->find(type);
  if (found == format->end()) {
    // A kind first met gets the primary name, and keeps it.
    found = format->emplace(type, KeyList{"primary_name"}).first;
  }
  bool first = true;
  for (const std::string& name : found->second) {
    const Key key = FindKey(type, name);
    // A key the kind does not accept ends the result, with the values before it already in the
    // message. A checking call goes through this same test for every key.
    if (key == kKeyNone) return kErrArgument;
    if (check_only) continue;
    // The comma depends on the position of the key and not on whether the previous value wrote
    // anything. The keys "rank", "primary_name" and "distance" for a POI of rank 5 without a name
    // give "5,," and then the distance, so the reader can still match values to keys.
    ErrorType error_ck = first ? kErrNone : Put(message->PutChar(','));
    first = false;
    if (error_ck == kErrNone) error_ck = PutValue(message, result, type, key);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

ErrorType Search::AddResultToMessage(OutputText* message, SearchResult* result, OutputFormat* format) {
  // Identifier and comma do not depend on the format and are written before the lock is taken. The
  // caller must not hold the lock, since locking it twice on one thread would block. With an empty
  // key list the text ends after this comma.
  ErrorType error_ck = result->GetItemIdentifier()->Write(message);
  if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
  if (error_ck != kErrNone) return error_ck;
  Lock();
  // The result is kept in a variable and not returned at once, so the lock is released on success
  // and failure alike.
  error_ck = BuildNewResultMessage(message, result, format, false);
  Unlock();
  return error_ck;
}

// Writes one record as eleven fields in brackets: id, parent id, name, two icon numbers, three
// flags, level and two numbers for the disabled icon. Id 12 under parent 3 begins "[T12,T3,". Both
// SendPoiDetails and SendPoiCategoryResourcesResults use it, so a change of order alters both
// replies.
ErrorType Search::AddPoiCategoryResources(OutputText* out, const resources::PoiCategoryResourceResult& record) {
  ErrorType error_ck = Put(out->PutChar('['));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar('T'));
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(record.id));
  if (error_ck == kErrNone) error_ck = Put(out->PutRaw(",T"));
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(record.parentId));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
  if (error_ck == kErrNone) error_ck = PutText(out, record.name);
  const uint32_t numbers[] = {record.iconOffset, record.iconLength};
  for (uint32_t number : numbers) {
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
    if (error_ck == kErrNone) error_ck = Put(out->PutUint32(number));
  }
  const bool flags[] = {record.hasChildren, record.hasVisibleChild, record.isMain};
  for (bool flag : flags) {
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
    if (error_ck == kErrNone) error_ck = Put(out->PutBoolean(flag));
  }
  // Records that are not main write zeros for the disabled icon, which keeps the field count at
  // eleven: level 2 then ends with ",2,0,0]".
  const uint32_t rest[] = {record.level, record.isMain ? record.disabledIconOffset : 0u,
                           record.isMain ? record.disabledIconLength : 0u};
  for (uint32_t number : rest) {
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
    if (error_ck == kErrNone) error_ck = Put(out->PutUint32(number));
  }
  return error_ck != kErrNone ? error_ck : Put(out->PutChar(']'));
}

// ---------------------------------------------------------------------------
// Reply operations

OutputMessage* Search::CreateLine() {
  // The failure is reported here once, so callers only return. Several of them return kErrNone
  // then, which means the engine does not learn that the line was lost; SendResult, SendPoiDetails
  // and the category reply return kErrNoMemory.
  OutputMessage* message = CreateMessage();
  if (message == nullptr) QELD_ERROR_LINE(kErrNoMemory);
  return message;
}

// Every writer that got a line ends here, whatever its status, and must not touch the message
// afterwards. A line that failed halfway is deleted and not sent, so the client never receives a
// truncated one from this path.
ErrorType Search::Finish(OutputMessage* message, ErrorType status) {
  if (status == kErrNone) status = Put(message->PutChar('\n'));
  if (status != kErrNone) {
    QELD_ERROR_LINE(status);
    delete message;
    return status;
  }
  // From here on the message belongs to the sending side: it is not deleted in this method even
  // when sending fails, and only the status is reported and returned.
  status = SendMessage(message);
  if (status != kErrNone) QELD_ERROR_LINE(status);
  return status;
}

namespace {

// "<id>,<kind>," at the start of a new line.
ErrorType PutLineStart(OutputText* out, uint32_t invoke_id, char kind) {
  // The text stops after the kind letter: id 42 with 'D' gives "42,D", and each caller adds the
  // comma that follows.
  ErrorType error_ck = Put(out->PutUint32(invoke_id));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(kind));
  return error_ck;
}

// "<id>,S,<status name> ".
ErrorType PutStatusStart(OutputText* out, uint32_t invoke_id, ErrorType status) {
  ErrorType error_ck = PutLineStart(out, invoke_id, 'S');
  const char* name = ErrorTypeName(status);
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(','));
  // A status without a name is written as "kErrGeneral", so the field is never empty and no null
  // pointer reaches the writer.
  if (error_ck == kErrNone) error_ck = Put(out->PutRaw(name != nullptr ? name : "kErrGeneral"));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(' '));
  return error_ck;
}

}  // namespace

// Sends one found result as "<id>,D,<letter>,+<identifier>,<values>". The plus marks an addition,
// beside the star of rank updates and the minus of removals. The selector decides only which key
// list is used, not the shape of the line.
ErrorType Search::SendResult(uint32_t invoke_id, SearchResult* result, uint32_t selector) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNoMemory;
  ErrorType error_ck = PutLineStart(message, invoke_id, 'D');
  if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
  if (error_ck == kErrNone) error_ck = Put(message->PutChar(result->GetItemIdentifier()->GetTypeLetter()));
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw(",+"));
  if (error_ck == kErrNone) error_ck = AddResultToMessage(message, result, GetOutputFormat(selector));
  return Finish(message, error_ck);
}

// Puts all results into a single status line, each as "[<letter>,<identifier>,<values>]" inside an
// outer list; no results give "[]". One result that cannot be written discards the entire reply.
ErrorType Search::SendResultsAsArrray(uint32_t invoke_id, const ResultList& results, uint32_t selector) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutStatusStart(message, invoke_id, kErrNone);
  if (error_ck == kErrNone) error_ck = Put(message->PutChar('['));
  bool first = true;
  for (SearchResult* result : results) {
    if (error_ck != kErrNone) break;
    if (!first) error_ck = Put(message->PutChar(','));
    first = false;
    if (error_ck == kErrNone) error_ck = Put(message->PutChar('['));
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(result->GetItemIdentifier()->GetTypeLetter()));
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
    // The lock is taken for each result and not for the whole list, so a new output format may
    // take effect between two elements.
    if (error_ck == kErrNone) error_ck = AddResultToMessage(message, result, GetOutputFormat(selector));
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(']'));
  }
  if (error_ck == kErrNone) error_ck = Put(message->PutChar(']'));
  return Finish(message, error_ck);
}

ErrorType Search::SendUpadteRank(uint32_t invoke_id, const ResultList& results) {
  // Without this test an empty list would send a line that names no result.
  if (results.IsEmpty()) return kErrNone;
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutLineStart(message, invoke_id, 'D');
  // Each result brings its own type letter, so different kinds can share this line, which removals
  // do not allow. Only the identifier and the current rank are written; the output formats play no
  // part and no lock is taken.
  for (SearchResult* result : results) {
    if (error_ck != kErrNone) break;
    error_ck = Put(message->PutChar(','));
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(result->GetItemIdentifier()->GetTypeLetter()));
    if (error_ck == kErrNone) error_ck = Put(message->PutRaw(",*"));
    if (error_ck == kErrNone) error_ck = result->GetItemIdentifier()->Write(message);
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
    if (error_ck == kErrNone) error_ck = Put(message->PutUint64(result->rank));
  }
  return Finish(message, error_ck);
}

ErrorType Search::SendRemoveResultPrivate(uint32_t invoke_id, const ResultList& results) {
  // Also protects the call of First() below, which needs at least one node.
  if (results.IsEmpty()) return kErrNone;
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutLineStart(message, invoke_id, 'D');
  if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
  if (error_ck == kErrNone) {
    // The letter is written once and holds for all results in the line, as in
    // "42,D,<letter>,-<first>,-<second>". A list of mixed kinds passed here would put results
    // under the wrong letter; SendRemoveResult splits such lists beforehand.
    error_ck = Put(message->PutChar(results.First()->element->GetItemIdentifier()->GetTypeLetter()));
  }
  for (SearchResult* result : results) {
    if (error_ck != kErrNone) break;
    error_ck = Put(message->PutRaw(",-"));
    if (error_ck == kErrNone) error_ck = result->GetItemIdentifier()->Write(message);
  }
  return Finish(message, error_ck);
}

ErrorType Search::SendRemoveResult(uint32_t invoke_id, const ResultList& results) {
  if (results.IsEmpty()) return kErrNone;
  const uint32_t first_type = *results.First()->element->GetIdentifierType();
  bool one_kind = true;
  for (SearchResult* result : results) one_kind = one_kind && *result->GetIdentifierType() == first_type;
  // The usual list of one kind is sent as it is, without building any groups.
  if (one_kind) return SendRemoveResultPrivate(invoke_id, results);
  // One line per kind, in ascending kind order; each group list owns its
  // nodes, not the results.
  std::map<uint32_t, ResultList*> groups;
  ErrorType error_ck = kErrNone;
  for (SearchResult* result : results) {
    // The reference leads into the map, where a kind first met starts as null. Assigning through
    // it stores the new list at once, so even a list whose Construct failed is found and deleted
    // by the loop at the end.
    ResultList*& group = groups[*result->GetIdentifierType()];
    if (group == nullptr) {
      group = new ResultList();
      if (group == nullptr || group->Construct() != kErrNone) {
        error_ck = kErrNoMemory;
        break;
      }
    }
    error_ck = group->PushBack(result);
    if (error_ck != kErrNone) break;
  }
  ErrorType first_failure = error_ck;
  // Lines go out only when every result has been sorted into a group; if grouping fails, no
  // removal is sent at all. Kinds 3, 1, 3 give two lines: one result of kind 1, then two of kind
  // 3.
  if (error_ck == kErrNone) {
    for (auto& group : groups) {
      ErrorType sent = SendRemoveResultPrivate(invoke_id, *group.second);
      // A failed line does not hold back the remaining kinds; the first error is remembered and
      // returned.
      if (first_failure == kErrNone) first_failure = sent;
    }
  } else {
    QELD_ERROR_LINE(error_ck);
  }
  for (auto& group : groups) delete group.second;
  return first_failure;
}

// Ends a request with "<id>,S,<status name> Done". The `error` argument only selects the name in
// the text; the return value tells whether the line itself was sent.
ErrorType Search::SendDone(uint32_t invoke_id, ErrorType error) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutStatusStart(message, invoke_id, error);
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw("Done"));
  return Finish(message, error_ck);
}

ErrorType Search::SendCancelled(uint32_t invoke_id, ErrorType error, int32_t reason) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutStatusStart(message, invoke_id, error);
  // Has the same start as SendDone, but the text for the reason stands in place of "Done".
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw(ReasonText(reason)));
  return Finish(message, error_ck);
}

ErrorType Search::SendGeocodingPoint(uint32_t invoke_id, const map::units::Point2D& point) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNone;
  ErrorType error_ck = PutStatusStart(message, invoke_id, kErrNone);
  // A position that cannot be converted drops the line, and no other line is sent for the request
  // from here; the caller gets the conversion error.
  if (error_ck == kErrNone) error_ck = PutPoint(message, point);
  return Finish(message, error_ck);
}

ErrorType Search::SendPoiDetails(uint32_t invoke_id, const search::PoiDetails& details) {
  OutputMessage* message = CreateLine();
  if (message == nullptr) return kErrNoMemory;
  ErrorType error_ck = PutStatusStart(message, invoke_id, kErrNone);
  const map::PoiDetails* record = &details.record;
  // The first four lists each end with a comma, so the selected-language text can follow directly.
  // The last two lists come after that text and bring their comma in front. The fields are told
  // apart by position alone, so this order is part of the reply format.
  for (int list = 0; list < 4 && error_ck == kErrNone; ++list) {
    error_ck = PutTextList(message, record->lists[list]);
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
  }
  if (error_ck == kErrNone) {
    // A missing record is written as an empty text, so the fields after it keep their places.
    error_ck = record->selectedLanguageText != nullptr ? PutText(message, record->selectedLanguageText->text)
                                                       : PutText(message, String());
  }
  for (int list = 4; list < 6 && error_ck == kErrNone; ++list) {
    error_ck = Put(message->PutChar(','));
    if (error_ck == kErrNone) error_ck = PutTextList(message, record->lists[list]);
  }
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw(",["));
  bool first = true;
  if (error_ck == kErrNone) {
    for (const map::PoiMediaEntry& entry : record->media) {
      if (error_ck == kErrNone && !first) error_ck = Put(message->PutChar(','));
      first = false;
      if (error_ck == kErrNone) error_ck = Put(message->PutChar('['));
      // The path belongs to the whole record and is repeated in each entry; offset and size then
      // tell the entries of that file apart.
      if (error_ck == kErrNone) error_ck = PutText(message, record->filePath);
      if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = Put(message->PutUint32(entry.fileOffset));
      if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = Put(message->PutUint32(entry.size));
      if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = PutCString(message, MediaKindName(entry.type));
      if (error_ck == kErrNone) error_ck = Put(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = PutCString(message, MediaFormatName(entry.type, entry.value));
      if (error_ck == kErrNone) error_ck = Put(message->PutChar(']'));
    }
  }
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw("],["));
  first = true;
  if (error_ck == kErrNone) {
    for (const resources::PoiCategoryResourceResult& category : details.categories) {
      if (error_ck == kErrNone && !first) error_ck = Put(message->PutChar(','));
      first = false;
      if (error_ck == kErrNone) error_ck = AddPoiCategoryResources(message, category);
    }
  }
  if (error_ck == kErrNone) error_ck = Put(message->PutRaw("],"));
  // The address closes the reply as plain text, outside any brackets.
  if (error_ck == kErrNone) error_ck = PutText(message, details.address);
  return Finish(message, error_ck);
}

ErrorType Search::SendPoiCategoryResourcesResults(uint32_t invoke_id, const CategoryList& categories) {
  // The node runs on across lines while the count starts again with each one. Sixteen records give
  // lines of 7, 7 and 2 and then the final "Done"; an empty list gives only the "Done".
  auto node = categories.begin();
  while (node != categories.end()) {
    OutputMessage* message = CreateLine();
    if (message == nullptr) return kErrNoMemory;
    ErrorType error_ck = PutLineStart(message, invoke_id, 'D');
    if (error_ck == kErrNone) error_ck = Put(message->PutRaw(",T,+["));
    for (uint32_t count = 0; count < kCategoriesPerLine && node != categories.end() && error_ck == kErrNone;
         ++count, ++node) {
      // The comma depends on the position within the line, so the first record of a later line has
      // none.
      if (count > 0) error_ck = Put(message->PutChar(','));
      if (error_ck == kErrNone) error_ck = AddPoiCategoryResources(message, *node);
    }
    if (error_ck == kErrNone) error_ck = Put(message->PutChar(']'));
    error_ck = Finish(message, error_ck);
    // The rest and the end are not sent after a failed line.
    if (error_ck != kErrNone) return error_ck;
  }
  return SendDone(invoke_id, kErrNone);
}

ErrorType Search::SendStatusMessage(ErrorType status, uint32_t invoke_id) {
  // Without a transport there is nowhere to send the line, so the call ends here with
  // kErrNotInitialized and no message is made.
  if (GetTransport() == nullptr) return kErrNotInitialized;
  return SendStatusMessageForId(status, invoke_id);
}

}  // namespace api
}  // namespace libqeld
