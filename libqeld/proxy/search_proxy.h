// SearchProxy<Engine>: the engine side of the "Search" object. It embeds the
// search engine (which runs requests on its own thread and sends results,
// progress and the end of a search straight to the receiver named in the
// request) and one request record, which every operation resets and fills
// from the object's arguments before handing it to the engine. The proxy
// keeps no result state.
//
// Engine is the search engine's class; it provides Construct, IsIdle,
// SetSearchParameters (request), StartSearch, StartFullSearch,
// StartNearBySearch, ListCountries, ListStates, MoreResults, UpdateSearch
// (invoke id, text), StopSearch, UpdateLocale and OnThreadStop, each
// answering an ErrorType but IsIdle and OnThreadStop.
//
// The engine's locale is the process-wide LanguageCode's: SetLocale changes
// it and tells the engine, and the proxy's destruction deletes it (the next
// user makes a fresh one, in English).
//
// Threads: the network thread (the object's requests); the engine
// serialises its own state.
#ifndef LIBQELD_PROXY_SEARCH_PROXY_H_
#define LIBQELD_PROXY_SEARCH_PROXY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/language_code.h"
#include "libqeld/proxy/abstract_proxy.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

// The request record: who receives the results, under which request number,
// what to look for and how many results of each type to send at a time.
struct SearchRequest {
  static constexpr uint32_t kTypeCount = 17;
  // The structured address of a Start: state, area, postal code, road,
  // address point.
  static constexpr uint32_t kAddressParts = 5;

  void Reset() {
    receiver = nullptr;
    invoke_id = 0;
    type_mask = 0;
    text.Assign("", 0);
    windows_by_mask.clear();
    for (uint32_t& w : windows) w = 0;
    for (auto& part : address) part = api::GenericMapItemIdentifier();
    countries.clear();
    categories.clear();
  }

  // Inserts (mask -> window) and sets the window of every type in the mask.
  ErrorType AddWindowSize(uint32_t mask, uint32_t window) {
    windows_by_mask[mask] = window;
    SetWindows(mask, window);
    return kErrNone;
  }
  // Adds `count` to (or sets) the window of exactly `mask`; kErrNotFound when
  // the mask has no window.
  ErrorType UpdateResultLimit(uint32_t mask, uint32_t count, bool adding) {
    auto found = windows_by_mask.find(mask);
    if (found == windows_by_mask.end()) {
      QELD_ERROR_LINE(kErrNotFound);
      return kErrNotFound;
    }
    found->second = adding ? found->second + count : count;
    SetWindows(mask, found->second);
    return kErrNone;
  }

  api::AbstractManagedObject* receiver = nullptr;
  uint32_t invoke_id = 0;
  uint32_t type_mask = 0;
  libutils::VornString<> text;
  std::map<uint32_t, uint32_t> windows_by_mask;
  uint32_t windows[kTypeCount] = {};
  api::GenericMapItemIdentifier address[kAddressParts];
  std::vector<uint32_t> countries;   // country numbers
  std::vector<uint32_t> categories;  // point-of-interest categories

 private:
  void SetWindows(uint32_t mask, uint32_t window) {
    for (uint32_t type = 0; type < kTypeCount; ++type) {
      if (mask & (1u << type)) windows[type] = window;
    }
  }
};

template <class Engine>
class SearchProxy : public AbstractProxy {
 public:
  using WindowMap = std::map<uint32_t, uint32_t>;
  static constexpr uint32_t kCountryMask = 8;
  static constexpr uint32_t kStateMask = 16;

  // Stops the engine's thread and deletes the process-wide language code.
  ~SearchProxy() override {
    StopEngine();
    map::LanguageCode::DestroyInstance();
  }

  // The base, then the engine (which starts its thread).
  ErrorType Construct(api::AbstractManagedObject* owner) override {
    ErrorType error_ck = AbstractProxy::Construct(owner);
    if (error_ck == kErrNone) error_ck = engine_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    started_ = true;
    request_.Reset();
    return kErrNone;
  }

  bool IsIdle() { return engine_.IsIdle(); }

  ErrorType Start(api::AbstractManagedObject* receiver, uint32_t invoke_id, const WindowMap& windows, uint32_t mask,
                  const libutils::VornString<>& text, const std::vector<api::CountryItemIdentifier*>& countries,
                  const api::GenericMapItemIdentifier* const (&address)[SearchRequest::kAddressParts],
                  const std::vector<uint32_t>& categories) {
    ErrorType error_ck = Fill(receiver, invoke_id, windows, mask, text);
    if (error_ck != kErrNone) return error_ck;
    for (uint32_t i = 0; i < SearchRequest::kAddressParts; ++i) {
      if (address[i] != nullptr) {
        request_.address[i].SetMapId(address[i]->GetMapId());
        request_.address[i].SetElementId(address[i]->GetElementId());
      }
    }
    request_.categories = categories;
    for (const api::CountryItemIdentifier* country : countries) request_.countries.push_back(country->GetCountryId());
    return Hand(&Engine::StartSearch);
  }

  ErrorType StartFullSearch(api::AbstractManagedObject* receiver, uint32_t invoke_id, const WindowMap& windows,
                            uint32_t mask, const libutils::VornString<>& text) {
    ErrorType error_ck = Fill(receiver, invoke_id, windows, mask, text);
    return error_ck != kErrNone ? error_ck : Hand(&Engine::StartFullSearch);
  }

  ErrorType StartNearBySearch(api::AbstractManagedObject* receiver, uint32_t invoke_id, const WindowMap& windows,
                              uint32_t mask, const libutils::VornString<>& text,
                              const std::vector<uint32_t>& categories) {
    ErrorType error_ck = Fill(receiver, invoke_id, windows, mask, text);
    if (error_ck != kErrNone) return error_ck;
    request_.categories = categories;
    return Hand(&Engine::StartNearBySearch);
  }

  ErrorType ListCountries(api::AbstractManagedObject* receiver, uint32_t invoke_id, uint32_t window) {
    request_.Reset();
    request_.receiver = receiver;
    request_.invoke_id = invoke_id;
    request_.type_mask = kCountryMask;
    request_.AddWindowSize(kCountryMask, window);
    ErrorType error_ck = engine_.ListCountries(request_);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  ErrorType ListStates(api::AbstractManagedObject* receiver, uint32_t invoke_id, uint32_t window,
                       const api::CountryItemIdentifier& country) {
    request_.Reset();
    request_.receiver = receiver;
    request_.invoke_id = invoke_id;
    request_.type_mask = kStateMask;
    request_.AddWindowSize(kStateMask, window);
    request_.countries.push_back(country.GetCountryId());
    ErrorType error_ck = engine_.ListStates(request_);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Asks the engine for more, then widens the mask's window by `count`.
  ErrorType More(uint32_t invoke_id, uint32_t count, uint32_t mask) {
    ErrorType error_ck = engine_.MoreResults(invoke_id, count, mask);
    request_.invoke_id = invoke_id;
    ErrorType limit = request_.UpdateResultLimit(mask, count, true);
    if (limit != kErrNone) {
      QELD_ERROR_LINE(limit);
      return limit;
    }
    return error_ck;
  }

  ErrorType UpdateSearch(uint32_t invoke_id, const libutils::VornString<>& text) {
    ErrorType error_ck = engine_.UpdateSearch(invoke_id, text);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    request_.invoke_id = invoke_id;
    return request_.text.Assign(text.GetText(), text.GetByteLength()) ? kErrNone : kErrNoMemory;
  }

  ErrorType Stop(uint32_t invoke_id) {
    ErrorType error_ck = engine_.StopSearch(invoke_id);
    request_.Reset();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Makes `locale` the engine's locale. One that maps to no language leaves
  // the previous locale in force and answers kErrArgument (no error line: a
  // client's choice, not a failure).
  ErrorType SetLocale(const libutils::VornString<>& locale) {
    map::LanguageCode* languages = map::LanguageCode::Instance();
    if (languages == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    const map::LanguageCode::String previous = languages->GetLocale();
    languages->SetLocale(locale);
    if (languages->GetLanguageId() == map::LanguageCode::kNoLanguage) {
      languages->SetLocale(previous);
      return kErrArgument;
    }
    ErrorType error_ck = engine_.UpdateLocale();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  // Stops the engine's thread (the object is being destroyed).
  void StopEngine() {
    if (!started_) return;
    started_ = false;
    engine_.OnThreadStop();
  }

  Engine& GetEngine() { return engine_; }
  const SearchRequest& GetRequest() const { return request_; }

 private:
  ErrorType Fill(api::AbstractManagedObject* receiver, uint32_t invoke_id, const WindowMap& windows, uint32_t mask,
                 const libutils::VornString<>& text) {
    request_.Reset();
    request_.receiver = receiver;
    request_.invoke_id = invoke_id;
    request_.type_mask = mask;
    if (!request_.text.Assign(text.GetText(), text.GetByteLength())) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    for (const auto& entry : windows) request_.AddWindowSize(entry.first, entry.second);
    return kErrNone;
  }

  ErrorType Hand(ErrorType (Engine::*start)()) {
    ErrorType error_ck = engine_.SetSearchParameters(request_);
    if (error_ck == kErrNone) error_ck = (engine_.*start)();
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  Engine engine_;
  SearchRequest request_;
  bool started_ = false;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_SEARCH_PROXY_H_
