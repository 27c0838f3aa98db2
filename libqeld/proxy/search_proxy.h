// SearchProxy: the engine side of the "Search" object. It owns the search
// engine (which runs queued requests on its own thread "SearchEngine" and
// sends results, progress and the end of every request straight to the
// receiver named in the request) and one request record, which every search
// start, list and stop resets and fills from the object's arguments before
// handing it to the engine. The lookups are passed to the engine, which
// answers them during the call. The proxy keeps no result state.
//
// The engine's locale is the process-wide LanguageCode's: SetLocale changes
// it and tells the engine, and the proxy's destruction deletes it (the next
// user makes a fresh one, in English).
//
// Owner: the search object, which constructs it and calls StopEngine from
// its Destruct. Threads: the message thread (the object's requests); the
// engine serialises its own state.
#ifndef LIBQELD_PROXY_SEARCH_PROXY_H_
#define LIBQELD_PROXY_SEARCH_PROXY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/map/units.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/search_parameters.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace products {
class ListenerRegistryInterface;
}  // namespace products

namespace proxy {

// What the filter object of a search start names: the result-type mask, the
// result windows (kind mask -> count), the country and POI-category lists
// and the five address identifiers, which start at the request record's own
// empty values.
struct SearchFilters {
  SearchFilters()
      : state(api::ItemIdentifier::kState),
        area(api::ItemIdentifier::kArea),
        postalCode(api::ItemIdentifier::kPostalcode),
        street(api::ItemIdentifier::kStreet),
        addressPoint(api::ItemIdentifier::kAptGeneric) {
    street.SetElementId(0);
    addressPoint.SetElementId(0);
  }

  uint32_t mask = 0;
  std::map<uint32_t, uint32_t> windows;
  std::vector<uint32_t> countries;
  std::vector<uint32_t> categories;
  api::GenericMapItemIdentifier state;
  api::GenericMapItemIdentifier area;
  api::GenericMapItemIdentifier postalCode;
  api::GenericMapItemIdentifier street;
  api::GenericMapItemIdentifier addressPoint;
};

class SearchProxy : public AbstractProxy {
 public:
  using String = libutils::VornString<>;
  using Receiver = search::SearchReplyInterface;
  static constexpr uint32_t kCountryMask = 8;
  static constexpr uint32_t kStateMask = 16;

  SearchProxy() = default;
  // Stops the engine's thread and deletes the process-wide language code.
  ~SearchProxy() override;

  // The base, the request record, then the engine (which starts its
  // thread; it learns of products once AttachProducts is called).
  ErrorType Construct(api::AbstractManagedObject* owner) override;
  // Signs the engine up with the products registry (which replays its
  // products at once); Detach takes it off again.
  ErrorType AttachProducts(products::ListenerRegistryInterface* registry);
  void DetachProducts();

  bool IsIdle() { return engine_.IsIdle(); }

  // The three search starts: the record is reset, filled and handed over;
  // the engine validates it and queues the search.
  ErrorType Start(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters, const String& text);
  ErrorType StartFullSearch(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                            const String& text);
  ErrorType StartNearBySearch(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters,
                              const String& text);
  ErrorType ListCountries(Receiver* receiver, uint32_t invoke_id, uint32_t window);
  ErrorType ListStates(Receiver* receiver, uint32_t invoke_id, uint32_t window, uint32_t country_id);
  // The engine's window of exactly `mask` grows by `count` and an update is
  // queued; then the record's. kErrNotFound without that window.
  ErrorType More(uint32_t invoke_id, uint32_t count, uint32_t mask);
  ErrorType UpdateSearch(uint32_t invoke_id, const String& text);
  ErrorType Stop(uint32_t invoke_id);

  // Makes `locale` the engine's locale. One that maps to no language leaves
  // the previous locale in force and answers kErrArgument.
  ErrorType SetLocale(const String& locale);
  void SetAddressFormatLanguageCodeQuery(int32_t mode) { engine_.SetAddressFormatLanguageCodeQuery(mode); }
  // The three system-language switches (POI, area and street names) at
  // once, also for every loaded map.
  void UseSystemLanguage(bool use);
  ErrorType UpdatePosition(const map::units::Point2D& position);

  // Lookups, answered during the call.
  ErrorType Geocoding(Receiver* receiver, uint32_t invoke_id, const String (&texts)[6]);
  ErrorType ReverseGeocoding(Receiver* receiver, uint32_t invoke_id, const map::units::Point2D& point,
                             uint32_t mask);
  ErrorType GetPoiCategoryResources(Receiver* receiver, uint32_t invoke_id, int32_t filter, int32_t visibility,
                                    int32_t country_id, uint32_t category_id, uint32_t icon_size);
  ErrorType GetCountryFlag(uint32_t country_id, uint32_t a, uint32_t b, String* path, uint32_t* offset,
                           uint32_t* size);
  // The items of these kinds nearest `point`: one attempt within a
  // positive radius (metres), widening steps otherwise; `text` (when not
  // empty) names the street.
  ErrorType PickIdAround(Receiver* receiver, uint32_t invoke_id, const map::units::Point2D& point, uint32_t mask,
                         const String& text, int32_t radius);
  ErrorType GetPoiDetails(Receiver* receiver, uint32_t invoke_id, uint64_t poi_id, uint32_t icon_size,
                          uint16_t language);
  ErrorType Get(Receiver* receiver, uint32_t invoke_id, const container::List<api::ItemIdentifier*>& ids,
                uint16_t language);

  // Stops the engine's thread (the object is being destroyed); once.
  void StopEngine();

  search::Engine& GetEngine() { return engine_; }
  const search::SearchParameters& GetRequest() const { return request_; }

 private:
  ErrorType Fill(Receiver* receiver, uint32_t invoke_id, const SearchFilters& filters, const String& text);
  ErrorType Hand(ErrorType (search::Engine::*start)());

  search::Engine engine_;
  search::SearchParameters request_;
  products::ListenerRegistryInterface* registry_ = nullptr;
  bool started_ = false;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SEARCH_PROXY_H_
