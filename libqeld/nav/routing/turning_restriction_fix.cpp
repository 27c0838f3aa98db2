/*
 * Walks an assembled route segment by segment and compares the restrictions of the edge being
 * entered with the history of edges already driven. On a match, PatchCalc replaces the stretch,
 * and the walk resumes behind the segment where the patch joins the route again, with the history
 * rebuilt from the changed path. Pedestrian and empty routes pass unchecked. An error ends the
 * walk at once, so earlier repairs stay in the path.
 */
#include "libqeld/nav/routing/turning_restriction_fix.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/graph/smart_edge_iterator.h"
#include "libqeld/nav/routing/patch_calc.h"
#include "libqeld/nav/routing/patch_calc_bookkeeping.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using map::graph::Edge;
using map::graph::LeafGraph;
using map::graph::NeighborPathList;
using map::graph::SmartEdgeIterator;

}  // namespace

ErrorType TurningRestrictionFix::FixTurningRestrictionViolations(RoutePath* path) {
  if (path == nullptr || path->Zero() == nullptr || path->IsEmpty()) return kErrNone;
  if (path->profile == RoutePath::kProfilePedestrian) return kErrNone;
  SmartEdgeIterator it;
  ErrorType error_ck = it.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const map::graph::Profile profile = static_cast<map::graph::Profile>(path->profile);
  EdgeHistory history;
  // The first segment has nothing before it that could complete a restricted sequence, so it just
  // starts the history.
  history.Append(path->First()->element.GetEndEdgeNumber());
  for (RouteSegmentIterator s = path->First()->next; s != path->Zero(); s = s->next) {
    const map::NodeId at = s->prev->element.endNode;
    const Edge* edge = nullptr;
    error_ck = it.Prepare(at, profile, LeafGraph::kBaseGraph, false);
    if (error_ck == kErrNone) error_ck = it.Find(s->element.GetStartEdgeNumber(), 0, at.GetMapId(), &edge);
    // A lookup can succeed without finding an edge; making that an error keeps the dereference
    // below valid.
    if (error_ck == kErrNone && edge == nullptr) error_ck = kErrNotFound;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    const NeighborPathList* paths = RestrictionPathsOf(*edge, it);
    uint16_t violated = 0;
    bool violation = false;
    if (paths != nullptr) {
      for (const map::graph::NeighborPath& r : *paths) {
        if (RestrictionMatches(r.value, history)) {
          violated = r.value;
          violation = true;
          break;
        }
      }
    }
    if (violation) {
      RouteSegmentIterator join = path->Zero();
      error_ck = FixTurningRestrictionViolation(path, s, violated, &join);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      // The patch ran through to the end of the path, so no old segment is left to check.
      if (join == path->Zero()) return kErrNone;
      // The patch's own road elements lead into the join segment.
      history = HistoryEndingWith(*path, join->prev);
      // The append below adds the join segment itself, which is why the rebuilt history stops at
      // the one before it.
      s = join;
    }
    history.Append(s->element.GetEndEdgeNumber());
  }
  return kErrNone;
}

ErrorType TurningRestrictionFix::FixTurningRestrictionViolation(RoutePath* path, RouteSegmentIterator s,
                                                                uint16_t restriction, RouteSegmentIterator* out) {
  const uint32_t length = EdgeHistory::Length(static_cast<uint8_t>(restriction & 0xFF),
                                               static_cast<uint8_t>(restriction >> 8));
  QELD_TRACE("TurningRestrictionCorrection",
             "*** [Detected a turning restriction violation of length %u at junction (%u,%u,%u)] ***", length,
             s->element.endNode.GetNodeIndex(), s->element.endNode.GetLeafId(),
             static_cast<unsigned>(s->element.endNode.GetMapId()));
  PatchCalc patch;
  ErrorType error_ck = patch.Construct();
  // The limit grows with the restriction: length 3 gives 15. It fits the byte up to length 51,
  // which gives 255.
  const uint8_t restriction_length = static_cast<uint8_t>(5 * length);
  if (error_ck == kErrNone) error_ck = patch.PrepareForTurningRestrictionCorrection(path, &s, &restriction_length);
  if (error_ck == kErrNone) error_ck = patch.Run();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // Once the route has been changed, the original error gives way to the code that tells the
    // caller the path is unusable.
    return patch.IsRouteModified() ? kErrRoutingPatchFailedWithRouteDamaged : error_ck;
  }
  ++repairs_;
  *out = patch.GetJoinSegment();
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
