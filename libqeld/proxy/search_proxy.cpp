/*
 * Turns the search object's calls into requests to the search engine. Searches and the country and
 * state lists go through the single record request_, which is reset, filled and then handed over,
 * while the lookups pass their arguments on without touching it. Construct comes before any
 * search, and AttachProducts signs the engine up as a listener that has to be taken off again
 * before the engine goes. More and UpdateSearch name a search by its invoke id and change the
 * engine first, the record only after the engine has agreed.
 */
#include "libqeld/proxy/search_proxy.h"

#include <chrono>
#include <thread>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/search/geocoding.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/reverse_geocoding.h"

namespace libqeld {
namespace proxy {

namespace {

// How long (in milliseconds) construction waits for the engine's thread.
constexpr int kStartWaitSteps = 2000;

// Only the map id and the element id are carried over.
void CopyIdentifier(const api::GenericMapItemIdentifier& from, api::GenericMapItemIdentifier* to) {
  to->SetMapId(from.GetMapId());
  to->SetElementId(from.GetElementId());
}

}  // namespace

// The engine's thread is stopped first, so that it no longer runs when its registration and the
// language object it takes its locale from go away. Both calls do nothing if the object has
// already made them.
SearchProxy::~SearchProxy() {
  StopEngine();
  DetachProducts();
  map::LanguageCode::DestroyInstance();
}

ErrorType SearchProxy::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = AbstractProxy::Construct(owner);
  if (error_ck == kErrNone) error_ck = request_.Construct();
  if (error_ck == kErrNone) error_ck = engine_.Construct(nullptr);
  // A thread that was created must be stopped, also after a later failure.
  started_ = true;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The engine shows stopped until its thread runs; a search asked for
  // meanwhile would be refused as if one were running. The wait is bounded:
  // a thread that never runs leaves the engine refusing, as before.
  for (int tries = 0; tries < kStartWaitSteps && engine_.GetState() == search::kEngineStopped; ++tries) {
    // Polls in steps of at least one millisecond, so 2000 tries give the thread about two seconds
    // or more. Running out of tries is not an error: construction still answers kErrNone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return kErrNone;
}

ErrorType SearchProxy::AttachProducts(products::ListenerRegistryInterface* registry) {
  // A null registry or a second attach is ignored and counts as success; the first registry stays
  // in use.
  if (registry == nullptr || registry_ != nullptr) return kErrNone;
  // Stored before the result is known, so that DetachProducts takes the engine off again even
  // after a failed registration.
  registry_ = registry;
  ErrorType error_ck = registry->RegisterListener(&engine_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

void SearchProxy::DetachProducts() {
  if (registry_ == nullptr) return;
  registry_->UnregisterListener(&engine_);
  // Makes a second detach harmless and allows a new attach.
  registry_ = nullptr;
}

ErrorType SearchProxy::Fill(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                            const String& text) {
  // The reset clears what the previous request left behind. Countries, categories and address
  // identifiers are not filled here; a start method that needs them adds them afterwards.
  request_.Reset();
  request_.receiver = receiver;
  request_.invokeId = invoke_id;
  request_.resultTypeMask = filters.mask;
  ErrorType error_ck = request_.text.Assign(text.GetText(), text.GetByteLength()) ? kErrNone : kErrNoMemory;
  for (const auto& window : filters.windows) {
    if (error_ck == kErrNone) error_ck = request_.AddWindowSize(window.first, window.second);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// `start` selects which of the engine's searches runs. The parameters have to be set first, since
// the start call takes no arguments; if the engine refuses them, nothing is started.
ErrorType SearchProxy::Hand(ErrorType (search::Engine::*start)()) {
  ErrorType error_ck = engine_.SetSearchParameters(request_);
  if (error_ck == kErrNone) error_ck = (engine_.*start)();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SearchProxy::Start(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                             const String& text) {
  ErrorType error_ck = Fill(receiver, invoke_id, filters, text);
  if (error_ck != kErrNone) return error_ck;
  // Copied without asking whether they were set: SearchFilters starts them at the record's own
  // empty values, so an unset one changes nothing.
  CopyIdentifier(filters.state, &request_.stateId);
  CopyIdentifier(filters.area, &request_.areaId);
  CopyIdentifier(filters.postalCode, &request_.postalCodeId);
  CopyIdentifier(filters.street, &request_.streetId);
  CopyIdentifier(filters.addressPoint, &request_.addressPointId);
  // The error is carried along and checked once after both loops. With three ids and a failure at
  // the second, the third is not appended and the search is not started.
  for (uint32_t id : filters.countries) {
    api::CountryItemIdentifier country;
    country.SetCountryId(id);
    if (error_ck == kErrNone) error_ck = request_.countries.PushBack(country);
  }
  for (uint32_t id : filters.categories) {
    api::PoiCategoryIdentifier category;
    category.SetCategoryId(id);
    if (error_ck == kErrNone) error_ck = request_.poiCategories.PushBack(category);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return Hand(&search::Engine::StartSearch);
}

// Uses only the mask, the windows and the text of `filters`; countries, categories and address
// identifiers are not passed on.
ErrorType SearchProxy::StartFullSearch(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                                       const String& text) {
  ErrorType error_ck = Fill(receiver, invoke_id, filters, text);
  return error_ck != kErrNone ? error_ck : Hand(&search::Engine::StartFullSearch);
}

// Of the lists in `filters` only the categories are added to the common part; countries and
// address identifiers are left out.
ErrorType SearchProxy::StartNearBySearch(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                                         const String& text) {
  ErrorType error_ck = Fill(receiver, invoke_id, filters, text);
  for (uint32_t id : filters.categories) {
    api::PoiCategoryIdentifier category;
    category.SetCategoryId(id);
    if (error_ck == kErrNone) error_ck = request_.poiCategories.PushBack(category);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return Hand(&search::Engine::StartNearBySearch);
}

// Mask and window name the same kind: a window of 20 gives mask 8 and one entry of 20 for mask 8.
// The record goes to the engine with the call itself, not through Hand, and its text stays empty.
ErrorType SearchProxy::ListCountries(Receiver* receiver, uint32_t invoke_id, uint32_t window) {
  request_.Reset();
  request_.receiver = receiver;
  request_.invokeId = invoke_id;
  request_.resultTypeMask = kCountryMask;
  ErrorType error_ck = request_.AddWindowSize(kCountryMask, window);
  if (error_ck == kErrNone) error_ck = engine_.ListCountries(request_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SearchProxy::ListStates(Receiver* receiver, uint32_t invoke_id, uint32_t window, uint32_t country_id) {
  request_.Reset();
  request_.receiver = receiver;
  request_.invokeId = invoke_id;
  request_.resultTypeMask = kStateMask;
  api::CountryItemIdentifier country;
  country.SetCountryId(country_id);
  ErrorType error_ck = request_.AddWindowSize(kStateMask, window);
  // The country is what limits the list, so exactly one is put in the record.
  if (error_ck == kErrNone) error_ck = request_.countries.PushBack(country);
  if (error_ck == kErrNone) error_ck = engine_.ListStates(request_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SearchProxy::More(uint32_t invoke_id, uint32_t count, uint32_t mask) {
  // `count` has to fit in an int32_t. If the engine refuses, the record keeps its previous invoke
  // id and window.
  ErrorType error_ck = engine_.MoreResults(invoke_id, static_cast<int32_t>(count), mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  request_.invokeId = invoke_id;
  // The engine's template has the window; the record may have been reset by
  // a list or a stop since, which is no failure of this request.
  request_.UpdateResultLimit(mask, static_cast<int32_t>(count), true);
  return kErrNone;
}

ErrorType SearchProxy::UpdateSearch(uint32_t invoke_id, const String& text) {
  ErrorType error_ck = engine_.UpdateSearch(invoke_id, text);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  request_.invokeId = invoke_id;
  // kErrNoMemory here concerns the record alone: the engine has already taken the new text.
  return request_.text.Assign(text.GetText(), text.GetByteLength()) ? kErrNone : kErrNoMemory;
}

ErrorType SearchProxy::Stop(uint32_t invoke_id) {
  ErrorType error_ck = engine_.StopSearch(invoke_id);
  // Done whatever the engine answered, so no invoke id or filter of the stopped search lingers in
  // the record.
  request_.Reset();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType SearchProxy::SetLocale(const String& locale) {
  map::LanguageCode* languages = map::LanguageCode::Instance();
  if (languages == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Kept as a copy because the next line overwrites it. Whether a locale is known can be seen only
  // after setting it, from the language id, so a refused one is undone with this value.
  const map::LanguageCode::String previous = languages->GetLocale();
  languages->SetLocale(locale);
  if (languages->GetLanguageId() == map::LanguageCode::kNoLanguage) {
    languages->SetLocale(previous);
    return kErrArgument;
  }
  // The engine is told only once the new locale has been accepted; a refused locale never reaches
  // it.
  ErrorType error_ck = engine_.UpdateLocale();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

void SearchProxy::UseSystemLanguage(bool use) {
  const uint8_t value = use ? 1 : 0;
  // No map goes while the searchers are changed.
  search::MutexHold unload(engine_.unload_mutex());
  // The table is copied under the unload hold alone, and the engine mutex is taken after that.
  // Other code that needs both should keep this order to avoid a deadlock.
  search::Engine::MapTable maps;
  ErrorType error_ck = maps.Construct();
  if (error_ck == kErrNone) error_ck = engine_.CopyMapFiles(&maps);
  search::MutexHold engine(engine_.engine_mutex());
  // The engine's own switches change even when copying the table failed; only the searchers of
  // loaded maps are left as they were then.
  engine_.useSystemLanguageForPoiNames = value;
  engine_.useSystemLanguageForAreaNames = value;
  engine_.useSystemLanguageForStreetNames = value;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return;
  }
  // The table is a copy, but its searcher pointers lead to the live objects, so the loaded maps
  // change too.
  maps.WalkBreadthFirst([value](search::Engine::MapTable::Node* node) {
    if (node->value.searcher != nullptr) {
      node->value.searcher->defaultNames = value;
      node->value.searcher->mapLanguage = value;
    }
    return kErrNone;
  });
}

ErrorType SearchProxy::UpdatePosition(const map::units::Point2D& position) {
  engine_.UpdatePosition(position);
  return kErrNone;
}

ErrorType SearchProxy::Geocoding(Receiver* receiver, uint32_t invoke_id, const String (&texts)[6]) {
  search::GeocodingAddress address;
  // This array fixes the meaning of the positions in `texts`: 0 is the street, 1 the city, 2 the
  // state, 3 the country, 4 the house number and 5 the postal code. Callers have to use the same
  // order.
  String* parts[6] = {&address.street,  &address.city,        &address.state,
                      &address.country, &address.houseNumber, &address.postalCode};
  for (int i = 0; i < 6; ++i) {
    if (!parts[i]->Assign(texts[i].GetText(), texts[i].GetByteLength())) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  return search::Geocode(&engine_, receiver, invoke_id, address);
}

ErrorType SearchProxy::ReverseGeocoding(Receiver* receiver, uint32_t invoke_id, const map::units::Point2D& point,
                                        uint32_t mask) {
  return search::ReverseGeocoding(&engine_, receiver, invoke_id, point, mask, true, false, true);
}

ErrorType SearchProxy::GetPoiCategoryResources(Receiver* receiver, uint32_t invoke_id, int32_t filter,
                                               int32_t visibility, int32_t country_id, uint32_t category_id,
                                               uint32_t icon_size) {
  return engine_.GetPoiCategoryResources(receiver, invoke_id, filter, visibility, country_id, category_id,
                                         icon_size);
}

// Has no receiver or invoke id, unlike the other lookups: the answer comes back through `path`,
// `offset` and `size`.
ErrorType SearchProxy::GetCountryFlag(uint32_t country_id, uint32_t a, uint32_t b, String* path, uint32_t* offset,
                                      uint32_t* size) {
  return engine_.GetCountryFlag(static_cast<int32_t>(country_id), a, b, path, offset, size);
}

ErrorType SearchProxy::PickIdAround(Receiver* receiver, uint32_t invoke_id, const map::units::Point2D& point,
                                    uint32_t mask, const String& text, int32_t radius) {
  // An empty text is passed as null, which stands for no street name.
  return engine_.PickIdAround(receiver, invoke_id, point, mask, true, false, radius,
                              text.IsEmpty() ? nullptr : &text);
}

ErrorType SearchProxy::GetPoiDetails(Receiver* receiver, uint32_t invoke_id, uint64_t poi_id, uint32_t icon_size,
                                     uint16_t language) {
  return engine_.GetPoiDetails(receiver, invoke_id, poi_id, icon_size, language);
}

ErrorType SearchProxy::Get(Receiver* receiver, uint32_t invoke_id, const container::List<api::ItemIdentifier*>& ids,
                           uint16_t language) {
  return engine_.Get(receiver, invoke_id, ids, language);
}

void SearchProxy::StopEngine() {
  if (!started_) return;
  // The flag lets only the first call through, as both the object's destruction and the destructor
  // call this. Without a Construct call it is still false and there is nothing to stop.
  started_ = false;
  search::Engine::OnThreadStop(&engine_);
}

}  // namespace proxy
}  // namespace libqeld
