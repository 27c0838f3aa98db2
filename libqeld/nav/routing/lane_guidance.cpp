// Lane guidance of the instructions factory: marks the lanes of a segment
// that lead into the route's next road, turns a lane choice that matters
// into its own instruction, and narrows the lane arrows before an
// instruction so that guidance can draw which lanes to take.
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using RI = RouteInstruction;
using Factory = RouteInstructionsFactory;
using SM = SpecialManeuvers;
constexpr const char* kLanesChannel = "Lanes";

// The entries of a lane history or path before the first empty one.
uint32_t PathLength(uint16_t path) {
  // Entries are nibbles read from the low end. 0xFF21 holds 1, then 2, then the empty mark 0xF, so
  // the length is 2. Testing n < 4 first keeps the shift within the 16 bits.
  uint32_t n = 0;
  while (n < 4 && ((path >> (4 * n)) & 0xF) != 0xF) ++n;
  return n;
}

// Clearing the lowest set bit leaves zero for a single bit: 0x0004 & 0x0003 is 0, while 0x0006 &
// 0x0005 is 4. Zero is ruled out separately, because it would pass that test too.
bool SingleBit(uint32_t bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

RouteLaneArray* LanesOf(RouteSegmentIterator segment) { return segment->element.lanes.Get(); }

}  // namespace

// A path matches when its filled entries equal the lowest entries of the history; what the history
// holds beyond them does not matter. History 0xF321 matches path 0xFF21, but history 0xFFF1 is too
// short for it. An empty path (0xFFFF) matches every history.
bool SpecialManeuvers::MatchNeighborPath(uint16_t history, uint16_t path) {
  const uint32_t h = PathLength(history);
  const uint32_t t = PathLength(path);
  if (h < t) return false;
  for (uint32_t i = 0; i < t; ++i) {
    if (((history >> (4 * i)) & 0xF) != ((path >> (4 * i)) & 0xF)) return false;
  }
  return true;
}

ErrorType SpecialManeuvers::ActivateLanes(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                          const NeighborPath& history) {
  return ActivateLanes(f, segment, history, nullptr);
}

// Sets `active` on the lanes whose navigation path fits the history. Marks are added and none is
// cleared here, so calls with different histories accumulate on the same segment. `activated`
// counts matching paths, so two paths that name the same lane count twice.
ErrorType SpecialManeuvers::ActivateLanes(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                          const NeighborPath& history, uint32_t* activated) {
  // Reset ahead of the early returns, so that a caller reads 0 when the junction has no lane data.
  if (activated != nullptr) *activated = 0;
  RouteLaneArray* lanes = LanesOf(segment);
  const RouteJunction::Neighbor* s = f->junction_->Successor();
  if (lanes == nullptr || s == nullptr || s->extendedEdge == nullptr || s->extendedEdge->laneCount == 0 ||
      s->extendedEdge->lanes == nullptr) {
    return kErrNone;
  }
  // The extended edge holds one path list per travel direction, and a missing edge record is
  // treated as not reversed.
  const bool reversed = s->edge != nullptr && s->edge->IsReversed();
  const map::graph::NavigationPath* paths = reversed ? s->extendedEdge->navPaths1 : s->extendedEdge->navPaths0;
  const uint32_t path_count = reversed ? s->extendedEdge->navPathCount1 : s->extendedEdge->navPathCount0;
  if (paths == nullptr) return kErrNone;
  const uint32_t count = lanes->Count();
  for (uint32_t i = 0; i < path_count; ++i) {
    const map::graph::NavigationPath& path = paths[i];
    if (!MatchNeighborPath(history.value, path.directionCodes)) continue;
    // Lane numbers follow the edge's own direction. For a segment driven against its edge the
    // index is mirrored: with 4 lanes, lane 0 becomes index 3.
    const uint32_t g = path.laneB;
    if (g == map::navigation::LaneConnection::kNoLane) continue;
    // A number beyond the segment's lanes would index outside the array, so that path is traced
    // and skipped while the loop goes on with the others.
    if (g >= count) {
      QELD_TRACE(kLanesChannel, "Unexpected lane number %u. Expected a value less than %u! [Aborting]", g, count);
      continue;
    }
    (*lanes)[segment->element.IsAgainstEdge() ? count - 1 - g : g].active = 1;
    if (activated != nullptr) ++*activated;
  }
  return kErrNone;
}

// Returns true when the junction has been handled by a lane instruction, and false when other
// handling may still take it. The arrows painted on the lanes decide first; the angle and the
// position of the active lanes step in when the arrows are ambiguous.
bool SpecialManeuvers::AddLaneInfoInstruction(RouteInstructionsFactory* f, RouteSegmentIterator segment,
                                              RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  if ((f->detectorMask_ & Factory::kDetectLaneInfo) == 0) return false;
  const RouteLaneArray* lanes = LanesOf(segment);
  const RouteJunction& j = *f->junction_;
  if (lanes == nullptr || j.Predecessor() == nullptr || j.Successor() == nullptr) return false;
  uint32_t k = 0;
  uint32_t n = 0;
  uint32_t first = 0;
  uint32_t active_arrows = 0;
  uint32_t other_arrows = 0;
  // One pass gathers the number of active lanes (k), the first active index, and the union of the
  // arrows on active and on inactive lanes. Comparing the two unions shows whether an arrow tells
  // the right lanes from the wrong ones.
  for (uint32_t i = 0; i < lanes->Count(); ++i) {
    const RouteLane& lane = (*lanes)[i];
    if (lane.direction != RouteLane::kDirectionT) ++n;
    if (lane.active != 0) {
      if (k == 0) first = i;
      ++k;
      active_arrows |= lane.laneValue;
    } else {
      other_arrows |= lane.laneValue;
    }
  }
  // With no active lane there is nothing to recommend, and with k equal to n there is no choice to
  // announce.
  if (!(k > 0 && k < n)) return false;
  const Vector2F& pv = f->directions_[j.predecessor].near;
  const Vector2F& sv = f->directions_[j.successor].near;
  const float ps = Dot(pv, sv);
  RouteInstruction instruction(ps >= Factory::kCos45 ? RI::kActionKeep : RI::kActionGo, 0, 0, 0);
  instruction.fromSegment = segment;
  instruction.toSegment = next;
  bool decided = false;
  // Passing action 0 keeps the Keep or Go that was chosen from the angle above. Setting `decided`
  // stops the geometric fallback further down.
  const auto set = [&](int32_t action, int32_t direction, int32_t modifier) {
    if (action != 0) instruction.action = action;
    instruction.direction = direction;
    instruction.modifier = modifier;
    decided = true;
  };
  if (active_arrows == 0) {
    // Lanes without arrows do not decide.
  } else if (!SingleBit(active_arrows)) {
    // With several arrows on the active lanes, a side is named only if it sets them apart: the
    // active lanes must not also point to the other side, and the inactive lanes must have arrows,
    // none of them to the named side. Otherwise the choice stays undecided.
    if ((active_arrows & kRightArrows) != 0) {
      if (!((active_arrows & kLeftArrows) != 0 || other_arrows == 0 || (other_arrows & kRightArrows) != 0)) {
        set(0, RI::kDirectionRight, 0);
      }
    } else if (!(other_arrows == 0 || (other_arrows & kLeftArrows) != 0)) {
      set(0, RI::kDirectionLeft, 0);
    }
  } else {
    // A single arrow names the maneuver directly. The cases that pass action 0 leave Keep or Go to
    // the angle, so the same arrow can give either.
    switch (active_arrows) {
      case 0x0002:
      case 0x0100:
        set(0, RI::kDirectionRight, 0);
        break;
      case 0x0004:
      case 0x1000:
        set(RI::kActionGo, RI::kDirectionRight, 0);
        break;
      case 0x0008:
        set(RI::kActionGo, RI::kDirectionRight, RI::kModifierSharp);
        break;
      case 0x0010:
        set(RI::kActionGoBack, RI::kDirectionLeft, 0);
        break;
      case 0x0020:
        set(RI::kActionGo, RI::kDirectionLeft, RI::kModifierSharp);
        break;
      case 0x0040:
      case 0x2000:
        set(RI::kActionGo, RI::kDirectionLeft, 0);
        break;
      case 0x0080:
      case 0x0200:
        set(0, RI::kDirectionLeft, 0);
        break;
      case 0x0800:
        set(RI::kActionGoBack, RI::kDirectionRight, 0);
        break;
      default:
        // Ahead is announced only if no inactive lane also points straight on; otherwise the arrow
        // would not separate the lanes.
        if ((other_arrows & kArrowStraight) == 0) set(RI::kActionGo, RI::kDirectionAhead, 0);
        break;
    }
  }
  if (!decided) {
    // On a nearly straight course the position of the active lanes decides. With n = 3, active
    // lanes 0 and 1 give left; active lanes 1 and 2 give first + k = 3 and so right.
    if (ps >= Factory::kCos15 && first == 0) {
      instruction.direction = RI::kDirectionLeft;
    } else if (ps >= Factory::kCos15 && first + k == n) {
      instruction.direction = RI::kDirectionRight;
    } else {
      // This replaces the whole instruction, including its segments, which is why both segments
      // are passed in again.
      instruction = f->CreateTurnInstruction(instruction.action, segment, next, false, 0);
    }
    if (instruction.direction == RI::kDirectionAhead) instruction.action = RI::kActionGo;
  }
  // A failure is written as an error line by AddRouteInstruction; the
  // junction stays handled.
  f->AddRouteInstruction(instruction, nullptr);
  return true;
}

// The modifier is tested before the action, so a sharp GoBack yields the sharp arrow and not the
// U-turn one. Directions other than left and right yield the straight arrow.
uint16_t SpecialManeuvers::GetInstructionLaneArrow(const RouteInstruction& instruction) {
  const bool right = instruction.direction == RI::kDirectionRight;
  if (!right && instruction.direction != RI::kDirectionLeft) return kArrowStraight;
  if (instruction.modifier == RI::kModifierSharp) return right ? kArrowSharpRight : kArrowSharpLeft;
  if (instruction.modifier == RI::kModifierSoft || instruction.modifier == RI::kModifierBifurcation) {
    return right ? kArrowKeepRight : kArrowKeepLeft;
  }
  if (instruction.action == RI::kActionKeep) return right ? kArrowKeepRight : kArrowKeepLeft;
  if (instruction.action == RI::kActionGoBack) return right ? kArrowUTurnRight : kArrowUTurnLeft;
  if (instruction.action == RI::kActionEnter || instruction.action == RI::kActionExit) {
    if (instruction.IsRoundaboutObject()) return kArrowStraight;
    return right ? kArrowKeepRight : kArrowKeepLeft;
  }
  return right ? kArrowRight : kArrowLeft;
}

// Reduces the arrows of the segment's lanes to what the instruction needs: the active lanes end up
// with one common arrow, and inactive lanes with several arrows are thinned out against it.
ErrorType SpecialManeuvers::ApplyInstructionToLanes(RouteSegmentIterator segment,
                                                    const RouteInstruction& instruction) {
  RouteLaneArray* lanes = LanesOf(segment);
  uint32_t active = 0;
  if (lanes != nullptr) {
    for (uint32_t i = 0; i < lanes->Count(); ++i) {
      // Bit 0x10000 lies above the 16 arrow bits and records that an active lane exists, even if
      // that lane carries no arrow. It stays clear for a null lane array too, so the check below
      // covers both cases.
      if ((*lanes)[i].active != 0) active |= (*lanes)[i].laneValue | 0x10000u;
    }
  }
  if ((active & 0x10000u) == 0) return kErrRouteInstructionsNoLanesToPatch;
  uint32_t a = active & 0xFFFFu;
  const uint32_t wanted = GetInstructionLaneArrow(instruction);
  if (wanted != a) {
    // The instruction's arrow wins if the active lanes share a single arrow or already show the
    // wanted one: a = 0x0006 with wanted = 0x0004 becomes 0x0004.
    if (SingleBit(a) || (a & wanted) != 0) {
      a = wanted;
    } else if (wanted == kArrowStraight) {
      a = (a & kRightArrows) == 0 ? kArrowKeepLeft : (a & kLeftArrows) == 0 ? kArrowKeepRight : kArrowStraight;
    } else {
      a = kArrowStraight;
    }
  }
  for (uint32_t i = 0; i < lanes->Count(); ++i) {
    RouteLane& lane = (*lanes)[i];
    if (lane.active != 0) {
      lane.laneValue = static_cast<uint16_t>(a);
    } else if (lane.laneValue == 0) {
      lane.laneValue = kArrowStraight;
    } else if (!SingleBit(lane.laneValue)) {
      // An inactive lane loses the arrow now shown on the active lanes: 0x0006 with a = 0x0004
      // leaves 0x0002. If several arrows still remain, the lane falls back to straight.
      const uint32_t rest = lane.laneValue & ~a;
      lane.laneValue = static_cast<uint16_t>(SingleBit(rest) || rest == 0 ? rest : kArrowStraight);
    }
  }
  segment->element.SetFlag(RouteSegment::kLanesActive, true);
  return kErrNone;
}

ErrorType SpecialManeuvers::UpdateLastRouteInstructionLaneInfo(RouteInstructionsFactory* f, RouteSegmentIterator) {
  RoutePath* route = f->routePath_;
  RoutePath::Instruction node = nullptr;
  // While patching, the latest instruction is the one before the insertion point, not the last of
  // the list, which may belong to the kept part of the route.
  if (f->mode_ == Factory::kModePatch && f->patchInsertionPoint_ != nullptr) {
    node = f->patchInsertionPoint_->prev;
  } else {
    node = route->instructions.Last();
  }
  if (node == nullptr || node == route->instructions.Zero()) return kErrNone;
  const RouteInstruction& instruction = node->element;
  if (instruction.IsDestination() || instruction.action == RI::kActionGoBack) return kErrNone;
  RouteSegmentIterator from = instruction.fromSegment;
  if (from == nullptr || from == route->Zero() || LanesOf(from) == nullptr) return kErrNone;
  if (LanesOf(from)->Count() == 0) {
    const map::NodeId& end = from->element.endNode;
    QELD_TRACE(kLanesChannel, "Route segment at junction [%u,%u,%u] with empty lane information!",
               end.GetNodeIndex(), end.GetLeafId(), static_cast<unsigned>(end.GetMapId()));
    return kErrNone;
  }
  // Having no active lane is not an error for the caller; there is just nothing to carry backward.
  if (ApplyInstructionToLanes(from, instruction) != kErrNone) return kErrNone;
  return PropagateLanesBackward(f, from);
}

// Carries the narrowed lanes to earlier segments, so that guidance shows the same picture ahead of
// the junction. The walk ends at the first segment whose lanes do not line up with the source.
ErrorType SpecialManeuvers::PropagateLanesBackward(RouteInstructionsFactory* f, RouteSegmentIterator segment) {
  RoutePath* route = f->routePath_;
  const RouteLaneArray* source = LanesOf(segment);
  if (source == nullptr) return kErrNone;
  const uint32_t count = source->Count();
  uint32_t first = count;
  for (uint32_t i = 0; i < count && first == count; ++i) {
    if ((*source)[i].active != 0) first = i;
  }
  if (first == count) return kErrNone;
  // Only the first unbroken run of active lanes is used: with lanes 1, 2 and 4 active, the run is
  // 1 to 2.
  uint32_t last = first;
  while (last + 1 < count && (*source)[last + 1].active != 0) ++last;
  for (RouteSegmentIterator at = segment->prev; at != route->Zero(); at = at->prev) {
    RouteSegment& s = at->element;
    if ((s.flags & RouteSegment::kPassThrough) != 0) {
      s.lanes = segment->element.lanes;
    } else {
      RouteLaneArray* lanes = s.lanes.Get();
      if (lanes == nullptr || lanes->Count() < count) break;
      uint32_t own_first = lanes->Count();
      for (uint32_t i = 0; i < lanes->Count() && own_first == lanes->Count(); ++i) {
        if ((*lanes)[i].active != 0) own_first = i;
      }
      // Lanes are matched by index from the low end, so both runs must begin at the same lane for
      // the copy to make sense.
      if (own_first != first) break;
      uint32_t own_last = own_first;
      while (own_last + 1 < lanes->Count() && (*lanes)[own_last + 1].active != 0) ++own_last;
      // Lanes active here but not in the later segment are switched off: a source run of 1 to 2
      // against an own run of 1 to 3 clears lane 3.
      for (uint32_t i = last + 1; i <= own_last; ++i) (*lanes)[i].active = 0;
      // Only lanes the later segment has can be copied from it: an earlier
      // road with more lanes keeps its own beyond that count.
      for (uint32_t i = first; i <= own_last && i < count; ++i) {
        (*lanes)[i].direction = (*source)[i].direction;
        (*lanes)[i].laneValue = (*source)[i].laneValue;
      }
    }
    s.SetFlag(RouteSegment::kLanesActive, true);
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
