// The address searcher's generic address points: the text search over the
// generic features, their result objects and those of generic house
// numbers, the names of the features above them, and their address texts
// composed from the product's address formats.
#include <cstring>
#include <memory>
#include <utility>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt_generic_base_searcher.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/memory/default_allocator.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

// Address levels that name areas when a feature has its own name: 1, 2,
// 3, 10, 17, 22 and 23.
constexpr uint32_t kOwnNameAreaLevels = 0xC2040E;
// Tag of the format element that takes the house number. The other elements are looked up by
// feature level, so tags and levels share one number space.
constexpr uint32_t kHouseNumberTag = 6;

}  // namespace

// Tells whether a feature contributes to a result's area names. An area-sourced name counts at any
// level, an own name only at the masked levels: level 10 passes because bit 10 (0x400) is set in
// 0xC2040E, level 4 fails because bit 4 is clear.
bool Searcher::CountsAsAreaLevel(const FeatureAddressEntry& entry) {
  if (entry.name_source == AptGenericPointReader::kNameArea) return true;
  // The level < 32 test must come before the shift, since shifting a 32-bit value by 32 or more is
  // undefined.
  return entry.name_source == AptGenericPointReader::kNameOwn && entry.level < 32 &&
         ((kOwnNameAreaLevels >> entry.level) & 1u) != 0;
}

// Resolves a name from the generic name reader or the area names, depending on the entry's name
// source. Any other source is not an error: it returns kErrNone with *named false and *name
// untouched, so callers that can meet such entries must test the flag.
ErrorType Searcher::GetFeatureAreaName(uint32_t feature_id, const FeatureAddressEntry& entry,
                                       AreaSettlementName* name, bool* named) {
  *named = false;
  ErrorType error_ck = kErrNone;
  if (entry.name_source == AptGenericPointReader::kNameOwn) {
    APTGenericName own;
    // Own names are looked up by name id and feature id together. A missing name reader is an
    // error only here, as the area branch does not use it.
    error_ck = aptNames_ != nullptr ? aptNames_->GetPrimaryName(entry.name_id, feature_id, &own) : kErrNotInitialized;
    if (error_ck == kErrNone) *name = own;
  } else if (entry.name_source == AptGenericPointReader::kNameArea) {
    error_ck = names_.areaSettlementNames.GetPrimaryName(AreaSettlementNameReader::kEither, entry.name_id, name);
  } else {
    return kErrNone;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *named = true;
  return kErrNone;
}

// Gives the bare text for any name source, going through GetFeatureAreaName for those that are
// neither street nor postal code. The text is cleared first, so a feature without a usable name
// yields kErrNone and an empty string.
ErrorType Searcher::GetFeatureNameText(uint32_t feature_id, const FeatureAddressEntry& entry, String* text) {
  text->Clear();
  ErrorType error_ck = kErrNone;
  if (entry.name_source == AptGenericPointReader::kNameStreet) {
    StreetName street;
    error_ck = names_.streetNames.GetStreetName(entry.name_id, &street);
    // A name whose text pointer is null is stored as an empty string.
    if (error_ck == kErrNone && !text->Assign(street.text.GetText() != nullptr ? street.text.GetText() : "")) {
      error_ck = kErrNoMemory;
    }
  } else if (entry.name_source == AptGenericPointReader::kNamePostalCode) {
    error_ck = postalcodes_.GetWord(entry.name_id, text);
  } else {
    AreaSettlementName name;
    bool named = false;
    error_ck = GetFeatureAreaName(feature_id, entry, &name, &named);
    if (error_ck == kErrNone && named && !text->Assign(name.text.GetText() != nullptr ? name.text.GetText() : "")) {
      error_ck = kErrNoMemory;
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType Searcher::StartAptGenericSearch() { return StartAptGenericSearch(searchText_, this); }

// Runs the text search over the generic features, with hits going to the given receiver; the
// overload without arguments uses the stored search text and this searcher itself.
ErrorType Searcher::StartAptGenericSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeAptGeneric;
  // A map without generic features is a search with no hits, not a failure. The search mode has
  // already been switched by then.
  if (aptSearcher_ == nullptr) return kErrNone;
  WordRangeList ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck == kErrNone) error_ck = aptSearcher_->GetAptAddressForText(text, &ranges, receiver);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Turns a raw hit into a full result and delivers it. A stopped search and a result dropped by the
// language filter both return kErrNone, so the caller cannot tell them from a delivery.
ErrorType Searcher::ProcessAPTGenericResult(const BaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  std::unique_ptr<APTGenericSearchResult> result(new APTGenericSearchResult());
  ErrorType error_ck = result == nullptr ? kErrNoMemory : result->Construct();
  if (error_ck == kErrNone) {
    result->SetElementId(hit->id);
    result->SetMapId(mapFile_->GetProductId());
    result->displayClass = SearchResult::kNoDisplayClass;
    error_ck = GetAPTGenericSearchResultData(hit, result.get());
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // With either name setting active, only results whose name is in the map's primary language get
  // through. The dropped object is freed by the unique_ptr.
  if ((defaultNames != 0 || mapLanguage != 0) && result->name.language != mapFile_->GetPrimaryLanguageId()) {
    return kErrNone;
  }
  // release() gives up ownership here, so the result must not be touched after this call.
  return Deliver(result.release());
}

// Fills name, position, format and parent area names from the hit's feature entry. The feature's
// own name goes into result->name only; areaNames starts with its nearest counted ancestor and
// runs upwards.
ErrorType Searcher::GetAPTGenericSearchResultData(const BaseSearchResult* hit, APTGenericSearchResult* result) {
  if (aptSearcher_ == nullptr) QELD_RETURN_ERROR(kErrNotInitialized);
  AptGenericPointReader* features = aptSearcher_->point_reader();
  FeatureAddressEntry entry;
  ErrorType error_ck = features->GetFeatureAddressEntry(hit->id, &entry);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  bool named = false;
  if ((error_ck = GetFeatureAreaName(hit->id, entry, &result->name, &named)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!named && (entry.name_source == AptGenericPointReader::kNameStreet ||
                 entry.name_source == AptGenericPointReader::kNamePostalCode)) {
    // A feature named by a street or a postal code carries that text.
    if ((error_ck = GetFeatureNameText(hit->id, entry, &result->name.text)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Position and format are those of the hit itself and must be copied now, because the loop below
  // reuses entry for each parent.
  result->location = {entry.x, entry.y};
  result->featurePosition = {entry.x, entry.y};
  result->formatId = entry.format_id;
  // The features above it, up to the level-1 one (or one without a
  // parent); a chain longer than the feature count loops.
  for (uint32_t steps = 0; entry.level != 1 && entry.parent_id != 0; ++steps) {
    // With 3 features, three parent links may be followed; needing a fourth proves a cycle and
    // ends with kErrBadStream.
    if (steps >= features->GetFeatureCount()) QELD_RETURN_ERROR(kErrBadStream);
    const uint32_t parent = entry.parent_id;
    if ((error_ck = features->GetFeatureAddressEntry(parent, &entry)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // Skipping is harmless to the walk: entry already holds the parent, so the next round goes on
    // from there. Entries that pass have an own or area name source, which is why named needs no
    // check afterwards.
    if (!CountsAsAreaLevel(entry)) continue;
    AreaSettlementName name;
    if ((error_ck = GetFeatureAreaName(parent, entry, &name, &named)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = result->areaNames.PushBack(name)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// House number counterpart of ProcessAPTGenericResult. The steps are chained through error_ck, so
// the first failure skips the rest and the unfinished result is freed on return.
ErrorType Searcher::ProcessAptGenericHouseNumberResult(const HouseNumberBaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  std::unique_ptr<APTGenericHouseNumberSearchResult> result(new APTGenericHouseNumberSearchResult());
  ErrorType error_ck = result == nullptr ? kErrNoMemory : result->Construct();
  if (error_ck == kErrNone) {
    result->SetMapId(mapFile_->GetProductId());
    result->SetElementId(hit->id);
    result->SetFlags(hit->rangeFlags);
    result->SetHouseNumber(hit->rangeIndex);
    result->matchType = hit->matchType;
    result->displayClass = SearchResult::kNoDisplayClass;
    error_ck = SetHouseNumberText(result.get(), hit->text, hit->matchScore);
  }
  // Only hits of the generic point kind can be resolved, since the id and range index are looked
  // up in the generic point reader next.
  if (error_ck == kErrNone && (hit->houseNumberKind != kHouseNumberGenericPoint || aptSearcher_ == nullptr)) {
    error_ck = kErrArgument;
  }
  if (error_ck == kErrNone) {
    error_ck = aptSearcher_->point_reader()->GetAPTLocation(hit->id, hit->rangeIndex, &result->location,
                                                            &result->entryPoint);
  }
  if (error_ck == kErrNone) {
    error_ck = GetAPTGenericHouseNumberAreaAddress(hit->id, &result->areaNames, &result->formatId);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // The language filter looks at the first area name, the one nearest to the house number. A
  // result without area names passes.
  if ((defaultNames != 0 || mapLanguage != 0) && !result->areaNames.IsEmpty() &&
      result->areaNames.First()->element.language != mapFile_->GetPrimaryLanguageId()) {
    return kErrNone;
  }
  return Deliver(result.release());
}

// Collects area names from the feature up to level 1 or a parentless feature. Unlike the walk in
// GetAPTGenericSearchResultData, the starting feature's name is included. *format_id is
// overwritten at each step, so the caller gets that of the last feature visited.
ErrorType Searcher::GetAPTGenericHouseNumberAreaAddress(uint32_t feature_id, NameList* names, uint32_t* format_id) {
  if (aptSearcher_ == nullptr) QELD_RETURN_ERROR(kErrNotInitialized);
  AptGenericPointReader* features = aptSearcher_->point_reader();
  uint32_t id = feature_id;
  for (uint32_t steps = 0;; ++steps) {
    // A chain longer than the feature count loops.
    if (steps > features->GetFeatureCount()) QELD_RETURN_ERROR(kErrBadStream);
    FeatureAddressEntry entry;
    ErrorType error_ck = features->GetFeatureAddressEntry(id, &entry);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (CountsAsAreaLevel(entry)) {
      AreaSettlementName name;
      bool named = false;
      if ((error_ck = GetFeatureAreaName(id, entry, &name, &named)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      if ((error_ck = names->PushBack(name)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    *format_id = entry.format_id;
    if (entry.level == 1 || entry.parent_id == 0) return kErrNone;
    id = entry.parent_id;
  }
}

// Composes an address in two passes: it first fills the format elements' values from the house
// number and the feature chain, then joins the non-empty ones in format order. The caller's list
// is modified, and a value already present on entry is printed too, so pass a freshly loaded
// format.
ErrorType Searcher::GetAptGenericFormattedAddress(uint32_t feature_id, const String& house_number,
                                                  AptAddressFormatEntryList* format, String* out) {
  out->Clear();
  // Zero() is the end marker of the list loops below, so a list without one is rejected.
  if (aptSearcher_ == nullptr || format->Zero() == nullptr) QELD_RETURN_ERROR(kErrNotInitialized);
  // Returns the first element with the tag, or null; later elements with the same tag are not
  // filled.
  auto first_with_tag = [format](uint32_t tag) -> AptAddressFormatEntry* {
    for (auto* node = format->First(); node != format->Zero(); node = node->next) {
      if (node->element->tag == tag) return node->element;
    }
    return nullptr;
  };
  ErrorType error_ck = kErrNone;
  AptAddressFormatEntry* number = first_with_tag(kHouseNumberTag);
  if (!house_number.IsEmpty() && number != nullptr && !number->value.Assign(house_number.GetText())) {
    QELD_RETURN_ERROR(kErrNoMemory);
  }
  AptGenericPointReader* features = aptSearcher_->point_reader();
  uint32_t id = feature_id;
  for (uint32_t steps = 0;; ++steps) {
    if (steps > features->GetFeatureCount()) QELD_RETURN_ERROR(kErrBadStream);
    FeatureAddressEntry entry;
    if ((error_ck = features->GetFeatureAddressEntry(id, &entry)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // The feature's level selects the element. A level the format does not mention is left out of
    // the address, but the walk still continues through it.
    AptAddressFormatEntry* element = first_with_tag(entry.level);
    if (element != nullptr && entry.name_source <= AptGenericPointReader::kNamePostalCode) {
      if ((error_ck = GetFeatureNameText(id, entry, &element->value)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    if (entry.level == 1 || entry.parent_id == 0) break;
    id = entry.parent_id;
  }
  io::ByteBuffer buffer;
  if (buffer.Reserve(512) != 0) QELD_RETURN_ERROR(kErrNoMemory);
  // Appending zero bytes counts as success without calling the buffer.
  auto append = [&buffer](const char* bytes, uint32_t n) {
    return n == 0 || buffer.Append(reinterpret_cast<const uint8_t*>(bytes), n) == 0;
  };
  bool first = true;
  bool line_break = false;
  const String* separator = nullptr;
  bool ok = true;
  for (auto* node = format->First(); node != format->Zero() && ok; node = node->next) {
    const AptAddressFormatEntry& element = *node->element;
    if (!element.value.IsEmpty()) {
      // The separator is the text of the element directly before, even if that one had no value.
      // With values "A", "", "B" and texts ", ", " / ", "." and no line breaks, the output is "A /
      // B"; the last text is never printed.
      if (!first && separator != nullptr) ok = append(separator->GetText(), separator->GetByteLength());
      if (ok && line_break) ok = append("\n", 1);
      if (ok) ok = append(element.value.GetText(), element.value.GetByteLength());
      first = false;
    }
    separator = &element.text;
    if (element.follows && !first) line_break = true;
  }
  // The length is passed explicitly because the buffer has no terminator, and an empty buffer is
  // replaced by "".
  if (!ok || !out->Assign(buffer.Size() == 0 ? "" : reinterpret_cast<const char*>(buffer.Data()), buffer.Size())) {
    out->Clear();
    QELD_RETURN_ERROR(kErrNoMemory);
  }
  return kErrNone;
}

// Formats the address of a generic feature or generic house number. *generic tells the caller
// whether the result is of such a kind; a house number result of another class gives false. On
// failure *text keeps its old content.
ErrorType Searcher::FormatGenericAddress(SearchResult* result, String* text, bool* generic) {
  const uint32_t type = *result->GetIdentifierType();
  APTGenericSearchResult* feature =
      type == kSearchResultAptGeneric ? dynamic_cast<APTGenericSearchResult*>(result) : nullptr;
  APTGenericHouseNumberSearchResult* point =
      type == kSearchResultHouseNumber ? dynamic_cast<APTGenericHouseNumberSearchResult*>(result) : nullptr;
  *generic = type == kSearchResultAptGeneric || point != nullptr;
  // Without a generic part connected the text is left as it is.
  if (!*generic || aptSearcher_ == nullptr || (feature == nullptr && point == nullptr)) return kErrNone;
  AptAddressFormatEntryList format;
  ErrorType error_ck = format.Construct();
  const uint32_t format_id = feature != nullptr ? feature->formatId : point->formatId;
  const uint64_t element = feature != nullptr ? feature->GetElementId() : point->GetElementId();
  String number;
  if (error_ck == kErrNone && point != nullptr && !number.Assign(point->houseNumber.text.GetText())) {
    error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = aptSearcher_->point_reader()->GetAddressFormat(format_id, &format);
  // The list then has no elements, so the text comes out empty, yet the feature chain is still
  // walked and its errors are still reported.
  if (error_ck == kErrNotFound) error_ck = kErrNone;  // an unknown format composes nothing
  String composed;
  if (error_ck == kErrNone) {
    error_ck = GetAptGenericFormattedAddress(static_cast<uint32_t>(element), number, &format, &composed);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  *text = std::move(composed);
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
