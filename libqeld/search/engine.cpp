/*
 * Carries search requests from the callers' threads to one search thread and closes them with a
 * reply. A call copies its parameters into a template; the start, update and stop calls then clone
 * the template into a queue and signal an event. The thread drains the queue, runs a search with
 * engineMutex_ released, and keeps the finished record as the one a later update is compared with.
 * Construct has to succeed before requests are made, SetSearchParameters or a list call supplies
 * the template, and OnThreadStop must come before destruction.
 */
#include "libqeld/search/engine.h"

#include <new>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/language_code.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/search_reply_interface.h"

namespace libqeld {
namespace search {

namespace {

// Bits of a request's resultTypeMask. They combine: a mask of 24 (8 + 16) makes RunRequest do the
// country search and then the state search before the main one.
constexpr uint32_t kCountryBit = 8;
constexpr uint32_t kStateBit = 16;
constexpr uint32_t kHouseNumberBit = 32;

using Hold = MutexHold;

// Visits the nodes of a tree in ascending key order; false when the walk
// cannot be made.
template <class Tree, class Visit>
ErrorType Walk(Tree* tree, Visit visit) {
  typename Tree::DepthFirstIterator walk;
  ErrorType error_ck = tree->CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) return error_ck;
  ErrorType walk_error = kErrNone;
  while (auto* node = walk.Next(&walk_error)) {
    // A visitor's error ends the walk at once and becomes its result, which is how DeriveCountry
    // rejects a request midway. Visitors that have to reach the remaining nodes return kErrNone.
    error_ck = visit(node);
    if (error_ck != kErrNone) return error_ck;
    if (walk_error != kErrNone) return walk_error;
  }
  return kErrNone;
}

}  // namespace

Engine::Engine() {
  // Until windows exist, the counter pointers share one idle counter, so result_counter() gives a
  // pointer that can be read instead of null.
  for (int type = 0; type < kTypeCount; ++type) resultCounters_[type] = &idleResultCount_;
  map::LanguageCode* languages = map::LanguageCode::Instance();
  if (languages != nullptr) languageId_ = languages->GetLanguageId();
}

// Has to cope with a Construct that stopped half way, hence the checks on the mutex, the table and
// the event. The search thread must have ended, since it uses the records and mutexes released
// here.
Engine::~Engine() {
  if (engineMutex_ != nullptr) OsalMutexLock(engineMutex_);
  delete runningRequest_;
  runningRequest_ = nullptr;
  delete previousRequest_;
  previousRequest_ = nullptr;
  // The map table owns the searchers. The entries of searchMaps_ hold borrowed copies of the same
  // pointers, so they are not deleted a second time through that table.
  if (mapFiles_.IsConstructed()) {
    Walk(&mapFiles_, [](MapTable::Node* node) {
      delete node->value.searcher;
      node->value.searcher = nullptr;
      return kErrNone;
    });
  }
  // Records still waiting belong to the queue and are freed without a reply to their receivers.
  SearchParameters* request = nullptr;
  while (requestQueue_.Dequeue(&request)) delete request;
  if (wakeEvent_ != nullptr) OsalEventDestroy(wakeEvent_);
  wakeEvent_ = nullptr;
  ClearResults();
  if (engineMutex_ != nullptr) OsalMutexUnlock(engineMutex_);
  OsalMutexDestroy(itemMutex_);
  // The formats drop their pointer to the mutex before it is destroyed, so they are not left
  // holding a dead one.
  countryFormats_.SetMutex(nullptr);
  OsalMutexDestroy(formatsMutex_);
  OsalMutexDestroy(unloadMutex_);
  OsalMutexDestroy(searchMutex_);
  OsalMutexDestroy(engineMutex_);
}

ErrorType Engine::Construct(products::ListenerRegistryInterface* registry) {
  ErrorType error_ck = AbstractSearchEngine::Construct();
  if (error_ck == kErrNone) error_ck = mapFiles_.Construct();
  if (error_ck == kErrNone) error_ck = poiFiles_.Construct();
  if (error_ck == kErrNone) error_ck = aptFiles_.Construct();
  if (error_ck == kErrNone) error_ck = searchMaps_.Construct();
  if (error_ck == kErrNone) error_ck = templateRequest_.Construct();
  if (error_ck == kErrNone) error_ck = changedResults_.Construct();
  if (error_ck == kErrNone) error_ck = requestQueue_.Construct();
  if (error_ck == kErrNone) error_ck = resultsData_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  engineMutex_ = OsalMutexCreate();
  searchMutex_ = OsalMutexCreate();
  unloadMutex_ = OsalMutexCreate();
  formatsMutex_ = OsalMutexCreate();
  itemMutex_ = OsalMutexCreate();
  if (engineMutex_ == nullptr || searchMutex_ == nullptr || unloadMutex_ == nullptr || formatsMutex_ == nullptr ||
      itemMutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The map searchers' formatters read the formats under the same mutex.
  countryFormats_.SetMutex(formatsMutex_);
  wakeEvent_ = OsalEventCreate();
  if (wakeEvent_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Registration waits until the tables, mutexes and event exist, because the registry replays its
  // products through Load during the call. It precedes the thread, so those products are delivered
  // before the first request can run.
  if (registry != nullptr) {
    error_ck = registry->RegisterListener(this);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  thread_ = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "SearchEngine", &MainSearch,
                             this, &OnThreadStop, this);
  if (thread_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The handle is freed once the thread ends; the serial joins it later.
  threadSerial_ = OsalThreadGetSerial(thread_);
  if (OsalThreadStart(thread_) != 0) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  return kErrNone;
}

// ---------------------------------------------------------------------------
// Request operations

ErrorType Engine::NewRequest(SearchParameters** out) {
  *out = nullptr;
  auto* request = new SearchParameters();
  if (request == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = request->Construct();
  // The queued record is a clone, so the next call can change the template while this request
  // waits or runs.
  if (error_ck == kErrNone) error_ck = templateRequest_.CopyTo(request);
  if (error_ck != kErrNone) {
    delete request;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *out = request;
  return kErrNone;
}

// Takes ownership of the request: when the queue refuses it, it is deleted here and the caller
// must not touch it again. When only the signal fails, the record stays in the queue and remains
// the queue's to free.
ErrorType Engine::Enqueue(SearchParameters* request) {
  ErrorType error_ck = requestQueue_.Enqueue(request);
  if (error_ck != kErrNone) {
    delete request;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (OsalEventSignal(wakeEvent_) != 0) {
    QELD_ERROR_LINE(kErrGeneral);
    return kErrGeneral;
  }
  return kErrNone;
}

ErrorType Engine::QueueFromTemplate(int32_t type, bool near_by) {
  if (Stopping()) return kErrNotInitialized;
  // The template is read under engineMutex_: the request thread's callers
  // are not serialised with one another.
  Hold engine(engineMutex_);
  SearchParameters* request = nullptr;
  ErrorType error_ck = NewRequest(&request);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  request->SetCancelled(0);
  request->type = type;
  // Without near_by the clone keeps the mode SetSearchParameters worked out; with it, the mode is
  // overridden for this record and the template stays as it was.
  if (near_by) request->searchMode = kSearchModeNearBy;
  return Enqueue(request);
}

ErrorType Engine::StartSearch() { return QueueFromTemplate(kRequestSearch, false); }

ErrorType Engine::StartNearBySearch() { return QueueFromTemplate(kRequestSearch, true); }

ErrorType Engine::StartFullSearch() { return QueueFromTemplate(kRequestFullSearch, false); }

ErrorType Engine::QueueList(const SearchParameters& request, int32_t type, uint32_t mask) {
  if (Stopping()) return kErrNotInitialized;
  {
    // The scope ends before QueueFromTemplate is called, because that method takes engineMutex_
    // itself.
    Hold engine(engineMutex_);
    ErrorType error_ck = request.CopyTo(&templateRequest_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    templateRequest_.SetCancelled(0);
    templateRequest_.type = type;
    templateRequest_.resultTypeMask = mask;
  }
  return QueueFromTemplate(type, false);
}

ErrorType Engine::ListCountries(const SearchParameters& request) {
  return QueueList(request, kRequestListCountries, kCountryBit);
}

ErrorType Engine::ListStates(const SearchParameters& request) {
  return QueueList(request, kRequestListStates, kStateBit);
}

// Fills the template and settles its search mode, but queues nothing; a start call does that. One
// country gives the map-file mode, no country and no identifier gives the near-by mode, and no
// country with an identifier goes to DeriveCountry, which adds the missing country or fails.
ErrorType Engine::SetSearchParameters(const SearchParameters& request) {
  if (request.receiver == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  Hold engine(engineMutex_);
  ErrorType error_ck = request.CopyTo(&templateRequest_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t countries = templateRequest_.countries.Count();
  const bool identifier = templateRequest_.HasIdentifier();
  // An identifier is tied to one country, so two or more countries beside it leave open which one
  // is meant. Several countries without an identifier are accepted.
  if (countries >= 2 && identifier) {
    QELD_TRACE("Search",
               "Invalid search parameters. There are area_ids with more than 1 country (don't konw to witch country "
               "the area belongs to)");
    return kErrArgument;
  }
  if (countries >= 1) {
    templateRequest_.searchMode = kSearchModeMapFile;
  } else if (!identifier) {
    templateRequest_.searchMode = kSearchModeNearBy;
  } else {
    error_ck = DeriveCountry(&templateRequest_);
    if (error_ck != kErrNone) return error_ck;
  }
  // The folded text is what VerifySearchParameters compares when an update arrives, so it has to
  // be kept in step with the text.
  templateRequest_.foldedText.ToCaseFolded(templateRequest_.text);
  return kErrNone;
}

// The country of a request that names no country but an identifier: every
// identifier set must lie in one map and one country. engineMutex_ held.
ErrorType Engine::DeriveCountry(SearchParameters* request) {
  // kNoMap and -1 mean "nothing found yet". The country is held in 64 bits, but codes pass through
  // int32_t first, so a code of 0xFFFFFFFF also becomes -1 and counts as no country.
  uint16_t found_map = api::MapItemIdentifier::kNoMap;
  int64_t found_country = -1;
  ErrorType error_ck = kErrNone;
  {
    // engineMutex_ is held by SetSearchParameters.
    // One identifier's area, found through `area_of` in the map that holds
    // it: the same map and the same country for all of them.
    auto visit = [&](MapTable::Node* node) -> ErrorType {
      const uint16_t map_id = node->key;
      map::search::Searcher* searcher = node->value.searcher;
      auto check = [&](const api::GenericMapItemIdentifier& id, auto area_of) -> ErrorType {
        // This test comes before the one for the visited map, so a second map is caught in either
        // walk order. With an area in map 5 and a state in map 3, the state sets map 3 first, and
        // the area is rejected on the visit to map 5.
        if (found_map != api::MapItemIdentifier::kNoMap && found_map != id.GetMapId()) return kErrArgument;
        if (id.GetMapId() != map_id) return kErrNone;
        int32_t area = -1;
        ErrorType check_error = area_of(static_cast<uint32_t>(id.GetElementId()), &area);
        if (check_error != kErrNone) {
          QELD_ERROR_LINE(check_error);
          return check_error;
        }
        uint32_t code = 0;
        check_error = searcher->GetCountryCodeForAreaId(static_cast<uint32_t>(area), &code);
        if (check_error != kErrNone) {
          QELD_ERROR_LINE(check_error);
          return check_error;
        }
        const int64_t country = static_cast<int32_t>(code);
        // A country of -1 can still be replaced by a later identifier, while a real one can't:
        // codes -1 then 7 give 7, 7 then -1 keeps 7, and 7 then 9 is rejected.
        if (found_country == -1) {
          found_map = map_id;
          found_country = country;
        } else if (country != found_country && country != -1) {
          return kErrArgument;
        }
        return kErrNone;
      };
      // Areas and states already are area ids, so their id passes through unchanged. Streets and
      // postal codes use a searcher look-up to reach the area that contains them.
      auto same = [](uint32_t id, int32_t* area) {
        *area = static_cast<int32_t>(id);
        return kErrNone;
      };
      ErrorType visit_error = kErrNone;
      if (SearchParameters::IsSet(request->areaId, SearchParameters::kUnsetArea)) {
        visit_error = check(request->areaId, same);
      }
      if (visit_error == kErrNone && SearchParameters::IsSet(request->stateId, SearchParameters::kUnsetArea)) {
        // A state identifier makes no sense in a map without states, so it is refused before its
        // area is looked up.
        if (request->stateId.GetMapId() == map_id && !searcher->HaveStates()) return kErrArgument;
        visit_error = check(request->stateId, same);
      }
      if (visit_error == kErrNone && SearchParameters::IsSet(request->streetId, 0)) {
        visit_error = check(request->streetId,
                            [searcher](uint32_t id, int32_t* area) { return searcher->GetAreaIdForStreet(id, area); });
      }
      if (visit_error == kErrNone && SearchParameters::IsSet(request->postalCodeId, SearchParameters::kUnsetArea)) {
        visit_error = check(request->postalCodeId,
                            [searcher](uint32_t id, int32_t* area) { return searcher->GetAreaIdPostalId(id, area); });
      }
      // An address point is not resolved to an area; the country comes from the map's own code in
      // its area hierarchy.
      if (visit_error == kErrNone && SearchParameters::IsSet(request->addressPointId, 0) &&
          request->addressPointId.GetMapId() == map_id) {
        found_map = map_id;
        found_country = static_cast<int32_t>(searcher->hierarchy()->GetMapCountryCode());
      }
      return visit_error;
    };
    error_ck = Walk(&mapFiles_, visit);
  }
  // Reached with nothing found when no loaded map has the identifier's map id, or when the areas
  // gave no country. Without this test the request would go on with country -1.
  if (error_ck == kErrNone && (found_map == api::MapItemIdentifier::kNoMap || found_country == -1)) {
    error_ck = kErrArgument;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  api::CountryItemIdentifier country;
  country.SetCountryId(static_cast<uint32_t>(found_country));
  // From here on the request looks like one that named its country itself, so the map-file mode
  // can treat both alike.
  error_ck = request->countries.PushBack(country);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  request->countryMapId.SetMapId(found_map);
  request->searchMode = kSearchModeMapFile;
  return kErrNone;
}

// The flag alone would be noticed only where the code tests IsCancelled, so the searchers are told
// to stop as well. searchMaps_ is walked because it holds the maps selected for the search; the
// search thread changes it under engineMutex_, which the caller must hold.
void Engine::CancelRunning() {
  if (runningRequest_ != nullptr) runningRequest_->SetCancelled(1);
  StopAllSearches();
  Walk(&searchMaps_, [](SearchMapTable::Node* node) {
    if (node->value.searcher != nullptr) node->value.searcher->StopSearch();
    return kErrNone;
  });
}

// Replaces the text of the current search. A running request is cancelled first so the update need
// not wait for it to finish. That request normally becomes previousRequest_ when it closes, and
// the update is then compared with it.
ErrorType Engine::UpdateSearch(uint32_t invoke_id, const String& text) {
  if (Stopping()) return kErrNotInitialized;
  Hold engine(engineMutex_);
  SearchParameters* base = previousRequest_;
  if (state_ == kEngineBusy) {
    CancelRunning();
    // Between two requests the thread runs none: judge against the last one.
    if (runningRequest_ != nullptr) base = runningRequest_;
  }
  // Nothing has been queued at this point, so the caller gets this error as its answer and no
  // reply follows.
  if (base == nullptr) return kErrSearchNotStarted;
  templateRequest_.invokeId = invoke_id;
  templateRequest_.text = text;
  templateRequest_.foldedText.ToCaseFolded(text);
  // Only a starting value: VerifySearchParameters picks the real mode on the search thread, once
  // it is known which request came before.
  templateRequest_.updateMode = kUpdateRestart;
  templateRequest_.reRankNeeded = 0;
  // A full search has to stay one across updates, so the kind is taken from the base request. With
  // a base of kRequestFullSearch, or of an earlier update to it, the new record is again a
  // full-search update.
  templateRequest_.type = (base->type == kRequestFullSearch || base->type == kRequestFullSearchUpdate)
                              ? kRequestFullSearchUpdate
                              : kRequestUpdate;
  SearchParameters* request = nullptr;
  ErrorType error_ck = NewRequest(&request);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return Enqueue(request);
}

// Raises the limits in the template and sends the unchanged text as an update.
// VerifySearchParameters finds both folded texts equal and turns the record into
// kRequestMoreResults, so the windows are kept.
ErrorType Engine::MoreResults(uint32_t invoke_id, int32_t amount, uint32_t mask) {
  String text;
  {
    Hold engine(engineMutex_);
    templateRequest_.invokeId = invoke_id;
    ErrorType error_ck = templateRequest_.UpdateResultLimit(mask, amount, true);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Copied while the lock is held, as the template may change once it is released.
    text = templateRequest_.text;
  }
  return UpdateSearch(invoke_id, text);
}

// Cancels what is waiting, then what is running, and queues a stop record that RunQueue
// acknowledges after the running request has closed. When the engine is not busy the waiting
// requests have still been cancelled, but no stop record is made and kErrSearchNotRunning is
// returned.
ErrorType Engine::StopSearch(uint32_t invoke_id) {
  Hold engine(engineMutex_);
  ErrorType error_ck = ClearQueue(kCancelStopped);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (state_ != kEngineBusy) return kErrSearchNotRunning;
  // Set before the searchers are stopped, so that when the thread closes the request it reports
  // this reason in place of the kCancelUnknown it began with.
  cancelReason_ = kCancelStopped;
  CancelRunning();
  SearchParameters* request = nullptr;
  error_ck = NewRequest(&request);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  request->invokeId = invoke_id;
  request->type = kRequestStop;
  request->SetCancelled(1);
  return Enqueue(request);
}

// Empties the whole queue first and puts the stop records back afterwards. With search 5, stop 6
// and search 7 waiting, 5 and 7 get a cancelled reply and are freed, and 6 stays queued.
ErrorType Engine::ClearQueue(int32_t reason) {
  ErrorType first = kErrNone;
  container::List<SearchParameters*> stops;
  ErrorType error_ck = stops.Construct();
  SearchParameters* request = nullptr;
  while (requestQueue_.Dequeue(&request)) {
    // Once setting a stop aside has failed, this one and those after it fall through to the
    // cancelled reply, so a lack of memory does not leave them unanswered or leaked.
    if (request->type == kRequestStop && error_ck == kErrNone) {
      error_ck = stops.PushBack(request);
      if (error_ck == kErrNone) continue;
    }
    if (request->receiver != nullptr) {
      ErrorType reply = request->receiver->SendCancelled(request->invokeId, kErrNone, reason);
      if (reply != kErrNone) {
        QELD_ERROR_LINE(reply);
        if (first == kErrNone) first = reply;
      }
    }
    delete request;
  }
  if (error_ck != kErrNone && first == kErrNone) first = error_ck;
  for (SearchParameters* stop : stops) {
    // Goes to the queue directly and not through Enqueue, which would delete the record on failure
    // before its receiver could be told.
    ErrorType queue_error = requestQueue_.Enqueue(stop);
    if (queue_error != kErrNone) {
      if (stop->receiver != nullptr) stop->receiver->SendCancelled(stop->invokeId, queue_error, reason);
      delete stop;
      if (first == kErrNone) first = queue_error;
    }
  }
  return first;
}

bool Engine::IsIdle() {
  Hold engine(engineMutex_);
  return state_ == kEngineIdle;
}

int32_t Engine::GetState() {
  Hold engine(engineMutex_);
  return state_;
}

void Engine::SetAddressFormatLanguageCodeQuery(int32_t mode) {
  Hold formats(formatsMutex_);
  countryFormats_.SetAddressFormatLanguageCodeQuery(mode);
}

// Takes effect with the next request: RunQueue copies the position when a request begins, so a
// running search keeps the one it started with.
void Engine::UpdatePosition(const map::units::Point2D& position) {
  Hold engine(engineMutex_);
  position_ = position;
}

uint32_t Engine::GetMapCount() {
  Hold engine(engineMutex_);
  return mapFiles_.Count();
}

void Engine::SetState(int32_t state) {
  Hold engine(engineMutex_);
  state_ = state;
}

void Engine::OnThreadStop(void* argument) {
  auto* engine = static_cast<Engine*>(argument);
  if (engine == nullptr) return;
  // Once only: the thread layer and the owner may both call it.
  if (engine->stopFlag_.exchange(1, std::memory_order_acq_rel) != 0) return;
  // An engine whose Construct failed early has no mutexes or thread.
  if (engine->engineMutex_ == nullptr || engine->wakeEvent_ == nullptr) return;
  // The stop flag is already set, so the start, list and update calls are refused from now on.
  // StopSearch does not test the flag and can still cancel the running request; its error is
  // ignored because an idle engine is fine here.
  engine->StopSearch(0);
  // Wakes a thread that is idle and waiting, for which StopSearch queued nothing and gave no
  // signal.
  OsalEventSignal(engine->wakeEvent_);
  // Joined without engineMutex_ held, since the thread needs it to close its request. The stopped
  // state is set only after the join, so the thread's own change to idle can't overwrite it.
  if (engine->threadSerial_ != 0) OsalThreadJoinSerial(engine->threadSerial_);
  engine->SetState(kEngineStopped);
}

// ---------------------------------------------------------------------------
// The search thread

void Engine::MainSearch(void* argument) {
  auto* engine = static_cast<Engine*>(argument);
  engine->SetState(kEngineIdle);
  for (;;) {
    if (OsalEventWait(engine->wakeEvent_) != 0) return;
    OsalMutexLock(engine->searchMutex_);
    // Tested after each wake and before the queue is touched, so a stop signalled to a waiting
    // thread ends it without starting another request.
    if (engine->Stopping()) {
      OsalMutexUnlock(engine->searchMutex_);
      return;
    }
    engine->RunQueue();
    engine->SetState(kEngineIdle);
    OsalMutexUnlock(engine->searchMutex_);
  }
}

// Runs requests until the queue is empty, so several signals given during one search are served by
// a single pass. engineMutex_ is held at the top of each round and released just for RunRequest; a
// branch that continues the loop must still hold it.
void Engine::RunQueue() {
  SetState(kEngineBusy);
  OsalMutexLock(engineMutex_);
  SearchParameters* request = nullptr;
  while (requestQueue_.Dequeue(&request)) {
    runningRequest_ = request;
    cancelReason_ = kCancelUnknown;
    state_ = kEngineBusy;
    // The searches read this copy without a lock, while position_ may change under engineMutex_
    // during the search.
    searchPosition_ = position_;
    QELD_TRACE("Search", "Processing invoke_id=%u", request->invokeId);
    switch (request->type) {
      case kRequestUpdate:
      case kRequestMoreResults:
      case kRequestFullSearchUpdate:
        // UpdateSearch saw a base request, but a stop handled in the meantime may have freed it.
        // Without one there is nothing to compare with, so the update is answered as cancelled.
        if (previousRequest_ == nullptr) {
          StopSearchPrivate(true, kErrNone, cancelReason_);
          continue;
        }
        break;
      case kRequestSearch:
      case kRequestListCountries:
      case kRequestListStates:
      case kRequestFullSearch:
        break;
      default: {
        // A stop (or a request of no known type): acknowledged, both slots
        // freed.
        ClearResults();
        state_ = kEngineIdle;
        if (request->receiver != nullptr) {
          ErrorType reply = request->receiver->SendStatusMessage(kErrNone, request->invokeId);
          if (reply != kErrNone) QELD_ERROR_LINE(reply);
        }
        // runningRequest_ is the same record as request, so request is invalid after this. With
        // previousRequest_ gone too, an update queued behind the stop is answered as cancelled.
        delete runningRequest_;
        runningRequest_ = nullptr;
        delete previousRequest_;
        previousRequest_ = nullptr;
        state_ = kEngineBusy;
        continue;
      }
    }
    OsalMutexUnlock(engineMutex_);
    bool cancelled = false;
    ErrorType error_ck = RunRequest(request, &cancelled);
    OsalMutexLock(engineMutex_);
    if (error_ck != kErrNone) {
      if (error_ck == kErrNoMemory) PurgeResultsOutsideWindows();
      StopSearchPrivate(false, error_ck, cancelReason_);
    } else {
      // The flag is read again because a cancel can arrive after RunRequest's last test. With
      // engineMutex_ held, CancelRunning can't slip in between this test and the reply.
      StopSearchPrivate(cancelled || request->IsCancelled(), kErrNone, cancelReason_);
    }
  }
  OsalMutexUnlock(engineMutex_);
}

// Runs one request with engineMutex_ released; `cancelled` tells whether it
// ends cancelled.
ErrorType Engine::RunRequest(SearchParameters* request, bool* cancelled) {
  ErrorType error_ck = kErrNone;
  const bool update = request->type == kRequestUpdate || request->type == kRequestMoreResults ||
                      request->type == kRequestFullSearchUpdate;
  if (update) {
    {
      // It may turn the update's type into a request for more results,
      // which UpdateSearch reads under engineMutex_.
      Hold engine(engineMutex_);
      error_ck = VerifySearchParameters(previousRequest_, request);
    }
    if (error_ck == kErrNone) error_ck = VerifyResults(request);
    if (error_ck != kErrNone) return error_ck;
  } else {
    // A new search starts with empty windows of the sizes it asks for; an update skips this, and
    // VerifyResults adapts the kept results instead.
    ClearResults();
    error_ck = CreateResultWindows(request);
    if (error_ck != kErrNone) return error_ck;
  }
  error_ck = SearchInMaps(request);
  if (error_ck != kErrNone) return error_ck;
  {
    // Test and reset form one step under engineMutex_. A cancel that came earlier is seen here,
    // and one that comes later stops the searchers after their reset; without the lock the reset
    // could wipe out a fresh stop and the search would run on.
    Hold engine(engineMutex_);
    if (request->IsCancelled()) {
      *cancelled = true;
      return kErrNone;
    }
    ClearSearcherStops();
  }
  switch (request->type) {
    case kRequestSearch:
    case kRequestUpdate:
    case kRequestMoreResults:
      if ((request->resultTypeMask & kCountryBit) != 0) {
        // Set before each search because ProcessResult receives results from several kinds of
        // search and needs to know which one is feeding it.
        searchKind_ = kSearchKindMapFile;
        error_ck = CountrySearch(request);
        if (error_ck != kErrNone) return error_ck;
        if (request->IsCancelled()) return *cancelled = true, kErrNone;
      }
      if ((request->resultTypeMask & kStateBit) != 0) {
        searchKind_ = kSearchKindMapFile;
        error_ck = StateSearch(request);
        if (error_ck != kErrNone) return error_ck;
        if (request->IsCancelled()) return *cancelled = true, kErrNone;
      }
      if (request->searchMode == kSearchModeMapFile) {
        searchKind_ = kSearchKindMapFile;
        error_ck = searches_->MapFileSearch(this, request);
      } else if (request->searchMode == kSearchModeNearBy) {
        searchKind_ = kSearchKindNearBy;
        error_ck = searches_->NearBySearch(this, request);
      } else {
        return kErrNone;
      }
      if (error_ck != kErrNone) return error_ck;
      *cancelled = request->IsCancelled();
      return kErrNone;
    case kRequestListCountries:
      searchKind_ = kSearchKindMapFile;
      // The cancelled output stays false on this path; RunQueue's own look at the request's flag
      // covers a cancelled listing.
      return AllCountrySearch(request);
    case kRequestListStates:
      searchKind_ = kSearchKindMapFile;
      return AllStateSearch(request);
    // Only the full search and its update get here, as RunQueue deals with stops and unknown types
    // itself. searchKind_ is left to the search, whose kind may change within the request.
    default:
      error_ck = searches_->FullSearch(this, request);
      if (error_ck != kErrNone) return error_ck;
      *cancelled = request->IsCancelled();
      return kErrNone;
  }
}

// Sends the closing reply and decides who keeps the record. After a successful reply it replaces
// previousRequest_, even when it was cancelled or failed, so later updates build on it; after a
// failed reply it is deleted and the older previous request stays.
void Engine::StopSearchPrivate(bool cancelled, ErrorType error, int32_t reason) {
  SearchParameters* request = runningRequest_;
  runningRequest_ = nullptr;
  if (request == nullptr) return;
  ErrorType reply = kErrNone;
  if (request->receiver != nullptr) {
    reply = cancelled ? request->receiver->SendCancelled(request->invokeId, error, reason)
                      : request->receiver->SendDone(request->invokeId, error);
  }
  if (reply != kErrNone) {
    QELD_ERROR_LINE(reply);
    delete request;
    return;
  }
  delete previousRequest_;
  previousRequest_ = request;
}

// Resets the searchers of all loaded maps and not just the selected ones, since a stop may remain
// from a search that had selected other maps.
void Engine::ClearSearcherStops() {
  Walk(&mapFiles_, [](MapTable::Node* node) {
    if (node->value.searcher != nullptr) node->value.searcher->ResetSearch();
    return kErrNone;
  });
}

// Classifies an update by comparing the folded texts byte by byte. From "ber", "berl" is extended,
// "be" is shortened, "bon" restarts, and "ber" again asks for more results. An empty earlier text
// is a prefix of any other, so typing the first letters counts as extended.
ErrorType Engine::VerifySearchParameters(SearchParameters* previous, SearchParameters* update) {
  const String& before = previous->foldedText;
  const String& after = update->foldedText;
  const uint32_t before_length = before.GetByteLength();
  const uint32_t after_length = after.GetByteLength();
  const bool after_starts_with_before =
      after_length >= before_length && std::memcmp(after.GetText(), before.GetText(), before_length) == 0;
  const bool before_starts_with_after =
      after_length < before_length && std::memcmp(before.GetText(), after.GetText(), after_length) == 0;
  if (before.Compare(after) == 0) {
    update->reRankNeeded = 0;
    update->updateMode = kUpdateSameText;
    update->type = kRequestMoreResults;
  } else if (after_starts_with_before) {
    update->updateMode = kUpdateExtended;
    ErrorType error_ck = IsReRankNeeded(before, after, &update->reRankNeeded);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  } else if (before_starts_with_after) {
    // Results kept from a search that included house numbers are not narrowed back to a shorter
    // text; the search restarts, and reRankNeeded keeps the 0 that UpdateSearch gave it.
    if ((previous->resultTypeMask & kHouseNumberBit) != 0) {
      update->updateMode = kUpdateRestart;
    } else {
      update->updateMode = kUpdateShortened;
      ErrorType error_ck = IsReRankNeeded(before, after, &update->reRankNeeded);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  } else {
    update->reRankNeeded = 0;
    update->updateMode = kUpdateRestart;
  }
  return kErrNone;
}

// ---------------------------------------------------------------------------
// The receiver of the map searchers

void Engine::searchStarted() { QELD_TRACE("Search", "searchStarted"); }

void Engine::searchEnded() { QELD_TRACE("Search", "searchEnded"); }

}  // namespace search
}  // namespace libqeld
