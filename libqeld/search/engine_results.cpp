// The engine as the receiver of the map searchers: the result windows of the
// running request, the rank keys, duplicates, and the messages of results
// entering and leaving a window or changing rank. Search thread only.
#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/nav/location_data.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/search_reply_interface.h"

namespace libqeld {
namespace search {

namespace {

// Set when a window holds a result that its set could not take: the window
// then owns it.
constexpr uint8_t kOwnedByWindow = 1;

// Dereferences the identifier type without a null check, so a result needs one before it reaches
// the engine. The value indexes the per-type arrays, and only ProcessResultPrivate checks its
// range; the window and set helpers index with it directly.
uint32_t TypeOf(SearchResult* result) { return *result->GetIdentifierType(); }

}  // namespace

// Takes a snapshot for the rank functions. The folded text is borrowed from the running request,
// or null without one, so a context must not outlive that request.
RankContext Engine::GetRankContext() {
  RankContext context;
  context.foldedText = runningRequest_ != nullptr ? &runningRequest_->foldedText : nullptr;
  context.languageId = languageId_;
  context.processedResults = processedResults_;
  context.areaDisplayClass = areaDisplayClass;
  context.areaNameFullMatch = areaNameFullMatch;
  context.passCounter = passCounter;
  return context;
}

// Takes ownership of the result: it may already be deleted on return, also when kErrNone comes
// back, so the caller must not touch it afterwards.
ErrorType Engine::ProcessResult(SearchResult* result) {
  ErrorType error_ck = ProcessResultPrivate(result);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Drops results nobody asked for, ranks the rest and looks them up in the set of their type. A
// known result ends here; a new one goes through EnterOrStayOut to the window and the set. A
// smaller rank value is the better one, and the window's root holds the largest.
ErrorType Engine::ProcessResultPrivate(SearchResult* result) {
  SearchParameters* request = runningRequest_;
  const uint32_t type = TypeOf(result);
  // The range check has to come before the type is used as an index below.
  if (request == nullptr || type >= static_cast<uint32_t>(kTypeCount)) {
    delete result;
    return kErrNone;
  }
  ResultWindow* window = resultWindows_[type];
  ResultSet* set = resultSets_[type];
  int32_t* counter = resultCounters_[type];
  const int32_t limit = request->resultLimits[type];
  if (window == nullptr || limit == 0 || set == nullptr) {
    delete result;
    return kErrNone;
  }
  // Counted before the context is taken, so the rank functions see a count that includes this
  // result: the first one is ranked with 1. Duplicates count too.
  ++processedResults_;
  RankContext context = GetRankContext();
  if (searchKind_ == kSearchKindFull) {
    // The searched text changes with the search's steps, not with each hit:
    // it is folded again only when it changed.
    if (searchedText.GetByteLength() != searchedSource_.GetByteLength() ||
        std::memcmp(searchedText.GetText(), searchedSource_.GetText(), searchedText.GetByteLength()) != 0) {
      searchedSource_ = searchedText;
      searchedFolded_.ToCaseFolded(searchedText);
    }
    // Points at a member that the next change of the searched text overwrites, so the context
    // serves this call only.
    context.searchedText = &searchedFolded_;
    auto* node = set->Find(result);
    if (node != nullptr) {
      SearchResult* kept = node->key;
      SearchResult* worst = window->Root();
      ErrorType error_ck = kErrNone;
      // A window result is re-ranked where it is. Its new rank can leave it
      // ranked above the root the window still has, so membership is taken
      // from its flag, not from the ranks: treated as outside, it would be
      // pushed a second time and then freed twice when it leaves.
      if (set->Count() <= static_cast<uint32_t>(limit) || kept->inResultWindow != 0 ||
          (worst != nullptr && kept->rank <= worst->rank)) {
        kept->rank = RankFullSearchResult(kept, true, context);
        changedResults_.Clear();
        error_ck = changedResults_.PushBack(kept);
        if (error_ck == kErrNone) error_ck = SendChangedRanks();
      } else {
        // The kept result is outside a full window and competes with its new rank. Here a tie does
        // enter: with a worst rank of 30, a result re-ranked from 50 to 30 takes the place. The
        // worst leaves first, and as the kept result is already in the set, StoreResult is not
        // called again.
        kept->rank = RankFullSearchResult(kept, true, context);
        if (worst != nullptr && kept->rank <= worst->rank) {
          error_ck = RemoveResultFromResultWindow(worst);
          if (error_ck == kErrNone) error_ck = AddResultToResultWindow(kept);
        }
      }
      // The set's own object survives and the newly delivered copy goes. The comparison matters
      // when a stored result is submitted again, because then both pointers are the same object.
      if (result != kept) delete result;
      return error_ck;
    }
    result->distance = nav::CalculateGreatCircleDistance(searchPosition_.x, searchPosition_.y, result->location.x,
                                                         result->location.y) *
                       1000.0f;
    result->rank = RankFullSearchResult(result, false, context);
    // Reached by new results only, since a duplicate has returned above. The counter belongs to
    // the window, so types sharing a window share it.
    ++*counter;
    return EnterOrStayOut(result, window, window->Count(), limit);
  }
  result->distance = nav::CalculateGreatCircleDistance(searchPosition_.x, searchPosition_.y, result->location.x,
                                                       result->location.y) *
                     1000.0f;
  result->rank = searchKind_ == kSearchKindNearBy ? RankNearByResult(result, context)
                                                  : RankMapFileResult(result, context);
  auto* node = set->Find(result);
  if (node != nullptr) {
    // VerifyShortened submits results that are still in the set. The key found is then the very
    // pointer passed in, and deleting it would leave the set holding freed memory.
    if (node->key != result) delete result;
    return kErrNone;
  }
  ++*counter;
  // The near-by search makes room by the set's size: once L results of a
  // type are kept, a new one enters only in place of the worst.
  const uint32_t room = searchKind_ == kSearchKindNearBy ? set->Count() : window->Count();
  return EnterOrStayOut(result, window, room, limit);
}

// Lets the result into the window while room is below the limit, otherwise only in exchange for
// the worst. With a limit of 3 and ranks 10, 20 and 30 in the window, a result of rank 25 pushes
// out 30, while one of rank 30 stays outside. The result pushed out is not deleted; the set goes
// on holding it.
ErrorType Engine::EnterOrStayOut(SearchResult* result, ResultWindow* window, uint32_t room, int32_t limit) {
  ErrorType error_ck = kErrNone;
  if (room < static_cast<uint32_t>(limit)) {
    error_ck = AddResultToResultWindow(result);
  } else {
    SearchResult* worst = window->Root();
    // A tie stays out.
    if (worst != nullptr && result->rank < worst->rank) {
      error_ck = RemoveResultFromResultWindow(worst);
      if (error_ck == kErrNone) error_ck = AddResultToResultWindow(result);
    }
  }
  // Has to be the last step, as StoreResult may delete a result that stayed outside. It runs after
  // a failed exchange as well, so that the result always finds an owner or is freed. The flag, not
  // the error, tells whether the window has it: a failed message leaves it inside.
  ErrorType stored = StoreResult(result, result->inResultWindow != 0);
  return error_ck != kErrNone ? error_ck : stored;
}

// Pushes the result and announces it to the receiver. The caller makes the room; no limit is
// checked here.
ErrorType Engine::AddResultToResultWindow(SearchResult* result) {
  ResultWindow* window = resultWindows_[TypeOf(result)];
  if (window == nullptr || window->Push(result) != kErrNone) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Set as soon as the push has succeeded and before the message, so the flag matches the heap
  // even when sending fails.
  result->inResultWindow = 1;
  SearchParameters* request = runningRequest_;
  if (request == nullptr || request->receiver == nullptr) return kErrNone;
  ErrorType error_ck = request->receiver->SendResult(request->invokeId, result, 0);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Withdraws the worst result and tells the receiver. The heap gives up nothing but its root, so
// any other result is refused. The object is not freed here, and its flag is cleared so that it
// counts as outside from now on.
ErrorType Engine::RemoveResultFromResultWindow(SearchResult* result) {
  ResultWindow* window = resultWindows_[TypeOf(result)];
  if (window == nullptr || window->Root() != result) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  result->inResultWindow = 0;
  window->Pop();
  // changedResults_ is one list shared by all the messages. A caller collecting its own changes
  // must have sent them before it gets here, or they are lost.
  changedResults_.Clear();
  ErrorType error_ck = changedResults_.PushBack(result);
  if (error_ck == kErrNone) error_ck = SendChangedRemovals();
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Sends the collected rank changes and empties the list, whether or not there was a receiver or
// the sending succeeded. A caller that still needs the results must copy the list first.
ErrorType Engine::SendChangedRanks() {
  SearchParameters* request = runningRequest_;
  ErrorType error_ck = kErrNone;
  if (!changedResults_.IsEmpty() && request != nullptr && request->receiver != nullptr) {
    error_ck = request->receiver->SendUpadteRank(request->invokeId, changedResults_);
  }
  changedResults_.Clear();
  return error_ck;
}

// The message carries pointers to the withdrawn results, so they may be deleted only after this
// returns.
ErrorType Engine::SendChangedRemovals() {
  SearchParameters* request = runningRequest_;
  ErrorType error_ck = kErrNone;
  if (!changedResults_.IsEmpty() && request != nullptr && request->receiver != nullptr) {
    error_ck = request->receiver->SendRemoveResult(request->invokeId, changedResults_);
  }
  changedResults_.Clear();
  return error_ck;
}

// Hands the result to the set of its type, which keeps window results and outside ones alike. The
// limit is compared with the size of the whole set but turns away only results outside the window;
// those are deleted, and that is not an error.
ErrorType Engine::StoreResult(SearchResult* result, bool in_window) {
  ResultSet* set = resultSets_[TypeOf(result)];
  if (set == nullptr || (!in_window && set->Count() >= outsideWindowLimit_)) {
    if (!in_window) delete result;
    return kErrNone;
  }
  ErrorType error_ck = set->Insert(result);
  if (error_ck != kErrNone) {
    // The window keeps (and now owns) a result its set could not take.
    if (in_window) {
      result->counted = kOwnedByWindow;
    } else {
      delete result;
    }
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// Frees the data of all windows and puts the per-type tables back to their idle state.
void Engine::ClearResults() {
  if (resultsData_.IsConstructed()) {
    container::Map<uint32_t, ResultsData*>::DepthFirstIterator walk;
    if (resultsData_.CreateDepthFirstIterator(&walk) == kErrNone) {
      while (auto* node = walk.Next()) {
        ResultsData* data = node->value;
        // Results that the set could not take are reachable only through the window, so they have
        // to be found before its data is deleted.
        for (uint32_t i = 0; i < data->window.Count(); ++i) {
          if (data->window.At(i)->counted == kOwnedByWindow) delete data->window.At(i);
        }
        delete data;
      }
    }
    resultsData_.MakeEmpty();
  }
  // The tables point into the data just deleted. A null window or set makes ProcessResultPrivate
  // drop whatever still arrives, while the counters point at an idle one and can be incremented
  // without a null check.
  for (int type = 0; type < kTypeCount; ++type) {
    resultWindows_[type] = nullptr;
    resultSets_[type] = nullptr;
    resultCounters_[type] = &idleResultCount_;
  }
  processedResults_ = 0;
}

// Creates one window with its set and counter for each key of windowSizes. If an entry fails, the
// windows made before it stay in resultsData_, where ClearResults finds them.
ErrorType Engine::CreateResultWindows(SearchParameters* request) {
  container::Map<uint32_t, uint32_t>::DepthFirstIterator walk;
  ErrorType error_ck = request->windowSizes.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* entry = walk.Next();
    if (entry == nullptr) break;
    auto* data = new ResultsData();
    if (data == nullptr) {
      error_ck = kErrNoMemory;
      break;
    }
    error_ck = data->Construct();
    if (error_ck == kErrNone) error_ck = resultsData_.Insert(entry->key, data);
    if (error_ck != kErrNone) {
      delete data;
      break;
    }
    // The key is a mask in which bit n stands for type n + 1. Key 5 has bits 0 and 2, so types 1
    // and 3 share one window, set and counter. Type 0 has no bit and gets no window here.
    for (uint32_t bit = 0; bit < SearchParameters::kKindBits; ++bit) {
      if ((entry->key & (1u << bit)) == 0) continue;
      resultWindows_[bit + 1] = &data->window;
      resultSets_[bit + 1] = &data->results;
      resultCounters_[bit + 1] = &data->newResultCount;
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Empties a window and its set for a new text. Freeing goes on after an error; just the collecting
// and sending stop.
void Engine::RestartWindow(ResultsData* data, ErrorType* error) {
  changedResults_.Clear();
  data->newResultCount = 0;
  while (SearchResult* result = data->window.Pop()) {
    result->inResultWindow = 0;
    if (result->counted == kOwnedByWindow) {
      delete result;
      continue;
    }
    if (*error == kErrNone) *error = changedResults_.PushBack(result);
  }
  // The message has to go out before the set's results are deleted below, because the list points
  // to them.
  if (*error == kErrNone) *error = SendChangedRemovals();
  changedResults_.Clear();
  ResultSet::DepthFirstIterator walk;
  if (data->results.CreateDepthFirstIterator(&walk) == kErrNone) {
    while (auto* node = walk.Next()) delete node->key;
  }
  data->results.MakeEmpty();
  processedResults_ = 0;
}

// Keeps all results, as a shorter text needs no name check here, and recalculates ranks only when
// the update asks for it. Window results are re-ranked in place, the ones outside go through
// ProcessResultPrivate.
ErrorType Engine::VerifyShortened(ResultsData* data, SearchParameters* update) {
  data->newResultCount = 0;
  if (update->reRankNeeded == 0) return kErrNone;
  container::List<SearchResult*> outside;
  ErrorType error_ck = outside.Construct();
  changedResults_.Clear();
  RankContext context = GetRankContext();
  ResultSet::DepthFirstIterator walk;
  if (error_ck == kErrNone) error_ck = data->results.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    SearchResult* result = node->key;
    if (result->inResultWindow == 0) {
      // Collected first, so that the walk over the set and the rank message are finished before
      // ProcessResultPrivate can change the window or clear changedResults_.
      error_ck = outside.PushBack(result);
      continue;
    }
    const uint64_t before = result->rank;
    error_ck = ReCalculateRankMapFileSearch(result, update->foldedText, context);
    if (error_ck == kErrNone && result->rank != before) error_ck = changedResults_.PushBack(result);
  }
  if (error_ck == kErrNone) {
    // The ranks changed in place: the heap is rebuilt so that its root is
    // the worst again.
    ResultWindow& window = data->window;
    const uint32_t count = window.Count();
    container::List<SearchResult*> members;
    error_ck = members.Construct();
    for (uint32_t i = 0; error_ck == kErrNone && i < count; ++i) error_ck = members.PushBack(window.At(i));
    if (error_ck == kErrNone) {
      window.Clear();
      for (SearchResult* member : members) window.Push(member);
    }
  }
  if (error_ck == kErrNone) error_ck = SendChangedRanks();
  changedResults_.Clear();
  for (SearchResult* result : outside) {
    if (error_ck != kErrNone) break;
    error_ck = ProcessResultPrivate(result);
  }
  return error_ck;
}

// Checks every result against the longer text, deletes those that fail and rebuilds window and set
// from the rest. Window results that pass keep their places; matching ones from outside compete
// for what is free or for the worst place.
ErrorType Engine::VerifyExtended(ResultsData* data, SearchParameters* update) {
  const String& text = update->foldedText;
  RankContext context = GetRankContext();
  container::List<SearchResult*> kept;
  container::List<SearchResult*> dropped;
  container::List<SearchResult*> again;
  ErrorType error_ck = kept.Construct();
  if (error_ck == kErrNone) error_ck = dropped.Construct();
  if (error_ck == kErrNone) error_ck = again.Construct();
  if (error_ck != kErrNone) return error_ck;
  // The update's text is already folded, so the name is folded too before the comparison. A result
  // without a primary name is checked as an empty string.
  auto passes = [&text](SearchResult* result, bool* valid) {
    String name;
    if (result->GetPrimaryName() != nullptr) name.ToCaseFolded(result->GetPrimaryName()->text);
    return map::AbstractWordDictionaryReader::ValidateName(name, text, valid);
  };
  changedResults_.Clear();
  // 1-2: window results that no longer match are withdrawn in one message.
  while (SearchResult* result = data->window.Pop()) {
    bool valid = false;
    if (error_ck == kErrNone) error_ck = passes(result, &valid);
    if (valid) {
      if (error_ck == kErrNone) error_ck = kept.PushBack(result);
    } else {
      result->inResultWindow = 0;
      if (error_ck == kErrNone) error_ck = changedResults_.PushBack(result);
    }
  }
  if (error_ck != kErrNone) return error_ck;
  if (!changedResults_.IsEmpty()) {
    container::List<SearchResult*> withdrawn;
    error_ck = withdrawn.Construct();
    // SendChangedRemovals empties changedResults_, so a copy is needed to know afterwards which
    // results to delete.
    if (error_ck == kErrNone) error_ck = withdrawn.Append(changedResults_);
    if (error_ck == kErrNone) error_ck = SendChangedRemovals();
    for (SearchResult* result : withdrawn) {
      // Taken out of the set before the delete, so that the set is never left with a pointer to a
      // freed result.
      data->results.Remove(result);
      delete result;
    }
    if (error_ck != kErrNone) return error_ck;
  }
  // 3-4: the results outside the window are checked the same way; the kept
  // ones re-ranked when the number of words changed.
  ResultSet::DepthFirstIterator walk;
  error_ck = data->results.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    SearchResult* result = node->key;
    // The heap is empty at this point, but the results in kept still carry their flag, which tells
    // them from those outside.
    if (result->inResultWindow == 0) {
      bool valid = false;
      error_ck = passes(result, &valid);
      if (error_ck == kErrNone) error_ck = valid ? again.PushBack(result) : dropped.PushBack(result);
    } else if (update->reRankNeeded != 0) {
      const uint64_t before = result->rank;
      error_ck = ReCalculateRankMapFileSearch(result, text, context);
      if (error_ck == kErrNone && result->rank != before) error_ck = changedResults_.PushBack(result);
    }
  }
  if (error_ck == kErrNone && update->reRankNeeded != 0) error_ck = SendChangedRanks();
  changedResults_.Clear();
  if (error_ck != kErrNone) return error_ck;
  // 5-7: the failing ones go, the set restarts with the kept ones.
  for (SearchResult* result : dropped) {
    data->results.Remove(result);
    delete result;
  }
  // Without emptying the set, ProcessResultPrivate would find the results in again as duplicates
  // and return before they could compete. The objects themselves live on in kept and again.
  data->results.MakeEmpty();
  data->newResultCount = static_cast<int32_t>(data->window.Count());
  processedResults_ = 0;
  for (SearchResult* result : kept) {
    // The ranks were recalculated while the heap was empty, so pushing now orders it by the new
    // values.
    error_ck = data->window.Push(result);
    if (error_ck == kErrNone) error_ck = data->results.Insert(result);
    if (error_ck != kErrNone) return error_ck;
    // Counted by hand because kept results bypass ProcessResultPrivate, which does the counting
    // for the others.
    ++processedResults_;
  }
  // 8: the matching ones from outside compete again.
  for (SearchResult* result : again) {
    error_ck = ProcessResultPrivate(result);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Applies the update to each window in turn according to its mode and stops at the first error,
// leaving the remaining windows as they were. An unknown mode changes nothing.
ErrorType Engine::VerifyResults(SearchParameters* update) {
  container::Map<uint32_t, ResultsData*>::DepthFirstIterator walk;
  ErrorType error_ck = resultsData_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    switch (update->updateMode) {
      case kUpdateRestart:
        RestartWindow(node->value, &error_ck);
        break;
      case kUpdateShortened:
        error_ck = VerifyShortened(node->value, update);
        break;
      case kUpdateExtended:
        error_ck = VerifyExtended(node->value, update);
        break;
      case kUpdateSameText:
        error_ck = MoreResultsPrivate(node->key, node->value);
        break;
      default:
        break;
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Fills the free places of a window with the best results already stored outside it, without a new
// search. Nothing in the window is replaced.
ErrorType Engine::MoreResultsPrivate(uint32_t mask, ResultsData* data) {
  SearchParameters* request = runningRequest_;
  if (request == nullptr) return kErrNone;
  // The limit of the window's own types, not of whichever type comes first.
  int32_t limit = 0;
  // Takes the first limit that is not zero among the window's types. Mask 6 means types 2 and 3;
  // with limits 0 and 20 the result is 20.
  for (uint32_t bit = 0; bit < SearchParameters::kKindBits && limit == 0; ++bit) {
    if ((mask & (1u << bit)) != 0) limit = request->resultLimits[bit + 1];
  }
  const int32_t sent = static_cast<int32_t>(data->window.Count());
  if (sent >= limit) return kErrNone;
  const uint32_t wanted = static_cast<uint32_t>(limit - sent);
  ResultWindow best;
  ResultSet::DepthFirstIterator walk;
  ErrorType error_ck = data->results.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    auto* node = walk.Next();
    if (node == nullptr) break;
    if (node->key->inResultWindow != 0) continue;
    error_ck = best.Push(node->key);
    // Dropping the root whenever there is one too many leaves the best ones. With two places
    // wanted and ranks 40, 10 and 30 outside, the third push makes 40 leave.
    if (error_ck == kErrNone && best.Count() > wanted) best.Pop();
  }
  while (error_ck == kErrNone) {
    // Pop yields the worst first, so in that example 30 is sent before 10. The results stay in the
    // set throughout, so they need no StoreResult.
    SearchResult* result = best.Pop();
    if (result == nullptr) break;
    error_ck = AddResultToResultWindow(result);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Reduces the stored results to those in the windows and lowers the limit if a set had reached it.
void Engine::PurgeResultsOutsideWindows() {
  bool reached = false;
  container::Map<uint32_t, ResultsData*>::DepthFirstIterator walk;
  if (resultsData_.CreateDepthFirstIterator(&walk) != kErrNone) return;
  while (auto* node = walk.Next()) {
    // The size is read before the deletion, which would hide that the limit was reached.
    if (node->value->results.Count() >= outsideWindowLimit_) reached = true;
    node->value->DeleteOutsideWindow();
  }
  // Halved once per call, however many sets were full: 4000 becomes 2000. StoreResult then turns
  // outside results away earlier.
  if (reached) outsideWindowLimit_ >>= 1;
}

}  // namespace search
}  // namespace libqeld
