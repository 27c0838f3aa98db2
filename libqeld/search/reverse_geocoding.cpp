/*
 * Finds the road nearest to a point and has a map searcher describe that edge to a receiver. The
 * map table is copied first, the road is sought in the copy, and the searcher is bound to the map
 * file the road came from. The engine mutex is taken in short separate stretches and is free again
 * while the edge is described; when collecting, the unload mutex is taken before it and spans them
 * all.
 */
#include "libqeld/search/reverse_geocoding.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/nearest_items.h"
#include "libqeld/search/simple_process_results_interface.h"

namespace libqeld {
namespace search {

namespace {

// Holds `mutex` when given.
class OptionalHold {
 public:
  explicit OptionalHold(OsalMutex* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr) OsalMutexLock(mutex_);
  }
  ~OptionalHold() {
    if (mutex_ != nullptr) OsalMutexUnlock(mutex_);
  }
  // A copy would unlock the same mutex a second time.
  OptionalHold(const OptionalHold&) = delete;
  OptionalHold& operator=(const OptionalHold&) = delete;

 private:
  OsalMutex* mutex_;
};

// The nearest road to `point` over the maps whose box holds it; `found`
// false when none lies within the last radius. Caller holds engineMutex.
void FindRoad(const Engine::MapTable& maps, const map::units::Point2D& point, map::SnapCandidate* candidate,
              bool* found) {
  *found = false;
  for (uint32_t radius = kFirstRadius;;) {
    // Reset in each round, so a search that fails without writing it reads as nothing found.
    uint32_t count = 0;
    // A failing candidate search counts as no candidate.
    FindNearestRoad(maps, point, radius, candidate, &count);
    if (count > 0) {
      *found = true;
      return;
    }
    radius = NextRadius(radius);
    // Tested after the step, so kLastRadius itself is still searched before giving up.
    if (radius > kLastRadius) return;
  }
}

}  // namespace

ErrorType ReverseGeocoding(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id,
                           const map::units::Point2D& point, uint32_t record_mask, bool as_array, bool send_done,
                           bool collect) {
  Engine::MapTable maps;
  ErrorType error_ck = maps.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  SimpleProcessResultsInterface collector(receiver, invoke_id);
  if ((error_ck = collector.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  map::search::Searcher searcher(engine->country_formats());
  map::SnapCandidate candidate;
  OptionalHold unload(collect ? engine->unload_mutex() : nullptr);
  {
    // The scope ends before CopyMapFiles, which takes the same mutex itself.
    MutexHold hold(engine->engine_mutex());
    collector.referencePoint = engine->position_locked();
  }
  // The map table is copied under engineMutex, which the copy takes.
  if ((error_ck = engine->CopyMapFiles(&maps)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  {
    MutexHold hold(engine->engine_mutex());
    bool found = false;
    FindRoad(maps, point, &candidate, &found);
    // The edge is dereferenced below, so a hit without one counts as no road.
    if (!found || candidate.edge.Get() == nullptr) return kErrReverseGeocodingNotPossible;
    // The candidate names its map by id; the file is looked up in the same copy the road search
    // walked.
    Engine::MapTable::Node* node = maps.Find(candidate.mapId);
    if (node == nullptr || node->value.mapFile == nullptr) return kErrReverseGeocodingNotPossible;
    if ((error_ck = searcher.Construct(node->value.mapFile)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  const uint64_t edge_id = candidate.edge->id;
  // A negative index becomes segment 0; cast directly, -1 would turn into 4294967295.
  const uint32_t segment = static_cast<uint32_t>(candidate.segmentIndex < 0 ? 0 : candidate.segmentIndex);
  if (collect) {
    // The receiver is set before the look-up, which delivers its results to it.
    error_ck = searcher.SetSearchReceiverInterface(&collector);
    if (error_ck == kErrNone) {
      error_ck = searcher.ReverseGeocodingEdge(edge_id, record_mask, segment, candidate.snapPoint, point, 1);
    }
    // Sent only after the whole look-up succeeded, so a failure sends none of the gathered
    // results.
    if (error_ck == kErrNone) error_ck = collector.SendResults(as_array, kFieldSet, send_done);
  } else {
    // Results go straight to the engine here; as_array and send_done have no effect on this path.
    error_ck = searcher.SetSearchReceiverInterface(engine);
    if (error_ck == kErrNone) {
      error_ck = searcher.ReverseGeocodingEdge(edge_id, record_mask, segment, candidate.snapPoint, point, 0);
    }
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
