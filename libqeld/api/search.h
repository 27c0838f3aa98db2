// Search: the API object "Search" (one, made by the root) through which the
// client runs address and point-of-interest searches, country and state
// lists, geocoding, reverse geocoding, picking and the lookups around them.
// Its handlers read and check each request's arguments on the message thread
// and hand it to the search proxy, which owns the search engine; the engine
// answers through this object's reply operations (the writers), from its
// thread "SearchEngine" for queued searches and lists and from the message
// thread for the lookups, which it serves during the call.
//
// Output formats: for each of three families of answers (searches and lists,
// reverse geocoding and picking, "Get") a map from result kind to the
// ordered keys whose values a result line carries. The output-format lock
// (a platform mutex, not recursive) guards all three: the writers hold it
// while they read a key list and write one result's values; the setting
// operations while they validate and install a new format.
//
// Owner: the root holds the first reference. Threads: handlers on the
// message thread, one request at a time; writers on either thread.
#ifndef LIBQELD_API_SEARCH_H_
#define LIBQELD_API_SEARCH_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/proxy/search_proxy.h"
#include "libqeld/search/search_reply_interface.h"
#include "osal/osal_thread.h"

namespace libqeld {
namespace resources {
struct PoiCategoryResourceResult;
}  // namespace resources

namespace api {

class Search : public ProxyManagedObject<proxy::SearchProxy, Search>, public search::SearchReplyInterface {
 public:
  using String = libutils::VornString<>;
  using KeyList = std::vector<std::string>;
  // Result kind (ItemIdentifier::Type) -> its keys in writing order.
  using OutputFormat = std::map<uint32_t, KeyList>;
  using ResultList = search::SearchReplyInterface::ResultList;
  using CategoryList = search::SearchReplyInterface::CategoryList;

  // Selectors of the three output formats; any other value selects the
  // search format.
  static constexpr uint32_t kSearchFormat = 0;
  static constexpr uint32_t kReverseGeocodingFormat = 1;
  static constexpr uint32_t kLookupFormat = 2;
  // The most POI category records one data line carries.
  static constexpr uint32_t kCategoriesPerLine = 7;

  Search() = default;
  // Destroys the lock, then the formats, then the proxy.
  ~Search() override;

  // The common construction, the formats, the lock, then the own
  // operations; the own "Get" replaces the common one.
  ErrorType Construct(AbstractManagedObject* parent, const String& name) override;
  using ProxyManagedObject::Construct;
  // The children's tear-down, then the engine's thread stops.
  void Destruct() override;
  // The engine learns of the products of `registry` (made after this
  // object by the root).
  ErrorType AttachProducts(products::ListenerRegistryInterface* registry);

  // The result-type letters: one letter to its kind, a string to the mask
  // of bit (kind - 1) per letter. kErrArgument for any other character.
  static ErrorType GetSearchResultType(char letter, uint32_t* type);
  static ErrorType GetSearchResultTypeMask(const String& letters, uint32_t* mask);
  // The filter object of the search starts into `filters` (prepared by the
  // caller); on failure the values read so far stay.
  static ErrorType ParseFilters(InputMessage* request, proxy::SearchFilters* filters);

  // Operations of the table.
  ErrorType StartHandler(InputMessage* request);
  ErrorType StartFullSearchHandler(InputMessage* request);
  ErrorType StartNearBySearchHandler(InputMessage* request);
  ErrorType UpdateHandler(InputMessage* request);
  ErrorType StopHandler(InputMessage* request);
  ErrorType MoreHandler(InputMessage* request);
  ErrorType ListCountriesHandler(InputMessage* request);
  ErrorType ListStatesHandler(InputMessage* request);
  ErrorType SetLocaleHandler(InputMessage* request);
  ErrorType SetAddressFormatLanguageCodeQueryHandler(InputMessage* request);
  ErrorType UseSystemLanguageCodeForPoiNameHandler(InputMessage* request);
  ErrorType UpdatePositionHandler(InputMessage* request);
  ErrorType ReverseGeocodingHandler(InputMessage* request);
  ErrorType PickIdAroundHandler(InputMessage* request);
  ErrorType GeocodingHandler(InputMessage* request);
  ErrorType GetPoiCategoryResourcesHandler(InputMessage* request);
  ErrorType GetPoiDetailsHandler(InputMessage* request);
  ErrorType GetCountryFlagHandler(InputMessage* request);
  ErrorType SetOutputFormatHandler(InputMessage* request);
  ErrorType ReverseGeocodingSetOutputFormatHandler(InputMessage* request);
  ErrorType GetSetOutputFormatHandler(InputMessage* request);
  // "Get": the details of items by their identifiers.
  ErrorType Get(InputMessage* request) override;

  // The replies of the search engine.
  ErrorType SendCancelled(uint32_t invoke_id, ErrorType error, int32_t reason) override;
  ErrorType SendDone(uint32_t invoke_id, ErrorType error) override;
  ErrorType SendGeocodingPoint(uint32_t invoke_id, const map::units::Point2D& point) override;
  ErrorType SendRemoveResult(uint32_t invoke_id, const ResultList& results) override;
  ErrorType SendResult(uint32_t invoke_id, map::search::SearchResult* result, uint32_t selector) override;
  ErrorType SendResultsAsArrray(uint32_t invoke_id, const ResultList& results, uint32_t selector) override;
  ErrorType SendUpadteRank(uint32_t invoke_id, const ResultList& results) override;
  ErrorType SendPoiCategoryResourcesResults(uint32_t invoke_id, const CategoryList& categories) override;
  ErrorType SendPoiDetails(uint32_t invoke_id, const search::PoiDetails& details) override;
  ErrorType SendStatusMessage(ErrorType status, uint32_t invoke_id) override;
  using AbstractManagedObject::SendStatusMessage;
  // One removal line for results that are all of the first one's kind.
  ErrorType SendRemoveResultPrivate(uint32_t invoke_id, const ResultList& results);

  // <identifier>,<values> of one result by `format` (taking the lock).
  ErrorType AddResultToMessage(OutputText* message, map::search::SearchResult* result, OutputFormat* format);
  // <values> of one result; with `check_only` nothing is written (the
  // message may be null) and only the keys are matched against the kind.
  // The caller holds the lock.
  ErrorType BuildNewResultMessage(OutputText* message, map::search::SearchResult* result, OutputFormat* format,
                                  bool check_only);
  static ErrorType AddPoiCategoryResources(OutputText* message, const resources::PoiCategoryResourceResult& record);
  // kErrNone when every key list of `format` names only keys its kind
  // accepts; kErrNotSupported for edge results, kErrArgument else. The
  // caller holds the lock.
  static ErrorType ValidateSetOutputFormat(const OutputFormat& format);

  // The format of a selector, and a copy of it taken under the lock.
  OutputFormat* GetOutputFormat(uint32_t selector);
  OutputFormat CopyOutputFormat(uint32_t selector);

 private:
  using SearchStart = ErrorType (proxy::SearchProxy::*)(proxy::SearchProxy::Receiver*, uint32_t,
                                                        const proxy::SearchFilters&, const String&);
  // The three search starts: the text, the idle question, the filters,
  // then `start`; a refusal is answered.
  ErrorType RunSearchStart(InputMessage* request, const char* trace, SearchStart start);
  ErrorType PrivateSetOutputFormat(InputMessage* request, OutputFormat* target);
  // Location, ",", "{", "record_type", ":", letters, "}" of the reverse
  // geocoding and the picking; `replied` tells whether a reply went out.
  ErrorType ReadReverseGeocodingArguments(InputMessage* request, map::units::Point2D* point, uint32_t* mask,
                                          bool* replied);
  // A new message for one line; null (after an error line) when none can
  // be had.
  OutputMessage* CreateLine();
  // Ends the line and hands it over when `status` is kErrNone; else
  // releases it. The status of the whole.
  ErrorType Finish(OutputMessage* message, ErrorType status);
  void Lock() { OsalMutexLock(format_lock_); }
  void Unlock() { OsalMutexUnlock(format_lock_); }

  OutputFormat search_format_;
  OutputFormat reverse_geocoding_format_;
  OutputFormat lookup_format_;
  OsalMutex* format_lock_ = nullptr;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_SEARCH_H_
