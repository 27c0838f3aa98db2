// The ordinary maneuvers of the instructions factory: destination, turning
// back on the same road, U-turns over a short connector, and the general
// turn, whose rules compare the route's way through a junction with every
// other road there.
#include <cmath>
#include <cstdio>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

using Action = RouteInstruction::Action;

bool IsSlipOrService(uint32_t form) {
  return form == RouteInstructionsFactory::kFowSlipRoad || form == RouteInstructionsFactory::kFowService;
}

Vector2F UnitDelta(const geometry::Point3D<int>& a, const geometry::Point3D<int>& b) {
  // Widening before the subtraction keeps it from overflowing: 2,000,000,000 minus -2,000,000,000
  // is 4,000,000,000, which does not fit a 32-bit int.
  const float x = static_cast<float>(int64_t{b.x} - a.x);
  const float y = static_cast<float>(int64_t{b.y} - a.y);
  const float l = std::sqrt(x * x + y * y);
  if (l == 0.0f) return {0.0f, 0.0f};
  return {x / l, y / l};
}

// Message kinds of the turn rules' KML placemarks.
constexpr uint32_t kMessageNeeded = 0;
constexpr uint32_t kMessageSkipped = 1;
constexpr uint32_t kMessageIgnored = 2;

}  // namespace

// The KML message is filed under the predecessor's index, while SkipTrace files its own under the
// neighbor it rejects. A text too long for the buffer is cut by snprintf.
void RouteInstructionsFactory::TurnTrace(RouteSegmentIterator segment, const char* text, uint32_t kind) {
  const map::NodeId& node = segment->element.endNode;
  char message[1024];
  std::snprintf(message, sizeof(message), "[%u(%u,%u,%u)] %s", junctionCounter_, node.GetNodeIndex(),
                node.GetLeafId(), static_cast<unsigned>(node.GetMapId()), text);
  QELD_TRACE(kTurnChannel, "%s", message);
  if (kmlWriter_ != nullptr && debug::DebugTrace::GetInstance()->IsEnabled("ExportTurnInstructionsToKml")) {
    ExportTurnInstructionDetectorMsg(kind, junction_->predecessor, message);
  }
}

void RouteInstructionsFactory::SkipTrace(const NeighborContext& context, const char* text) {
  char message[1024];
  std::snprintf(message, sizeof(message), "[%u] SKIPPING NEIGHBOR: %s", junctionCounter_, text);
  QELD_TRACE(kTurnChannel, "\t%s", message);
  if (kmlWriter_ != nullptr && debug::DebugTrace::GetInstance()->IsEnabled("ExportTurnInstructionsToKml")) {
    ExportTurnInstructionDetectorMsg(kMessageSkipped, context.index, message);
  }
}

// The return value says whether the junction was dealt with here, not whether that succeeded: a
// failure is reported through `status` together with true.
bool RouteInstructionsFactory::AddDestinationInstruction(RouteSegmentIterator segment, RouteSegmentIterator next,
                                                         ErrorType* status) {
  *status = kErrNone;
  if (next != routePath_->Zero()) return false;
  // A maneuver still waiting has to come before the destination. A roundabout entry goes out as it
  // is; a road maneuver is first stretched to the last segment, on a copy.
  if (!pendingInstructions_.IsEmpty()) {
    RouteInstruction pending = pendingInstructions_.First()->element.instruction;
    if (pending.action == RouteInstruction::kActionEnter && pending.IsRoundaboutObject()) {
      *status = AddRouteInstruction(pending, nullptr);
    } else if (pending.object == RouteInstruction::kObjectRoad) {
      pending.toSegment = segment;
      *status = AddRouteInstruction(pending, nullptr);
    }
    if (*status != kErrNone) return true;
  }
  RouteInstruction destination(RouteInstruction::kActionDestination, 0, 0, 0);
  destination.fromSegment = segment;
  destination.toSegment = segment;
  *status = AddRouteInstruction(destination, nullptr);
  return true;
}

bool RouteInstructionsFactory::AddGoBackWhenPossibleInstruction(RouteSegmentIterator segment,
                                                                RouteSegmentIterator next, ErrorType* status) {
  *status = kErrNone;
  const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
  if (predecessor == nullptr || junction_->successor != junction_->predecessor) return false;
  // The turn crosses the oncoming lane: to the right where traffic drives on the left, otherwise
  // to the left.
  RouteInstruction back(RouteInstruction::kActionGoBack,
                        predecessor->drivesOnLeft != 0 ? RouteInstruction::kDirectionRight
                                                       : RouteInstruction::kDirectionLeft,
                        RouteInstruction::kModifierWhenPossible, 0);
  back.fromSegment = segment;
  back.toSegment = next;
  *status = AddRouteInstruction(back, nullptr);
  return true;
}

// A route that bends by 60 degrees or more takes the side it bends to; a flatter one is described
// relative to the competing roads. A last step grades plain go instructions by angle. Both `p` and
// `s` point along the travel, so a straight passage gives a dot product of 1.
RouteInstruction RouteInstructionsFactory::CreateTurnInstruction(int32_t action, RouteSegmentIterator segment,
                                                                 RouteSegmentIterator next, bool allow_ahead,
                                                                 int32_t modifier) {
  RouteInstruction r(action, 0, 0, 0);
  r.fromSegment = segment;
  r.toSegment = next;
  const RouteJunction& j = *junction_;
  const uint32_t pi = j.predecessor;
  const uint32_t si = j.successor;
  const Vector2F& p = directions_[pi].near;
  const Vector2F& s = directions_[si].near;
  const float d = Dot(p, s);
  if (d <= kCos60) {
    r.direction = SideDirection(GetSide(p, s));
    uint8_t side_roads = 0;
    for (uint32_t i = 0; i < j.count; ++i) {
      if (i == pi || i == si || !j.neighbors[i].CanLeave()) continue;
      const Vector2F& n = directions_[i].near;
      const int8_t side = GetSide(s, n);
      // Counts roads beyond the successor on the turn's side. With the route 70 degrees left, a
      // road at 130 left counts and one at 30 left does not. One at 130 right also lies to the
      // left of the route, 160 degrees round, and the 120 degree limit keeps it out.
      if (Dot(s, n) > kCos120 &&
          (r.direction == RouteInstruction::kDirectionRight ? side > 0 : side < 0)) {
        ++side_roads;
      }
    }
    r.sideRoadCount = side_roads;
  } else {
    uint32_t counted = 0;
    uint32_t right = 0;
    uint32_t left = 0;
    bool ahead = false;
    for (uint32_t i = 0; i < j.count; ++i) {
      if (i == pi || i == si) continue;
      const Vector2F& n = directions_[i].near;
      const float pn = Dot(p, n);
      if (!(pn > kCos120) || (modifier == RouteInstruction::kModifierBifurcation && !(pn > kCos45))) continue;
      ++counted;
      const int8_t side = GetSide(s, n);
      if (side > 0) ++right;
      if (side < 0) ++left;
      if (pn > kCos15) ahead = true;
    }
    if (counted == 0) {
      if (d >= kCos15 && modifier != RouteInstruction::kModifierBifurcation) {
        r.direction = RouteInstruction::kDirectionAhead;
        r.modifier = modifier;
        return r;
      }
      r.direction = SideDirection(GetSide(p, s));
    } else if (ahead || !allow_ahead || (d < kCos15 && (right == 0 || left == 0))) {
      if (right > 0 && left > 0) {
        r.modifier = RouteInstruction::kModifierSoft;
        r.direction = SideDirection(GetSide(p, s));
      } else if (right > 0) {
        // Rivals to the right only make the route the left option: 10 degrees right with its one
        // rival at 30 degrees right is announced as left.
        r.direction = RouteInstruction::kDirectionLeft;
      } else {
        r.direction = RouteInstruction::kDirectionRight;
      }
    } else {
      r.direction = RouteInstruction::kDirectionAhead;
      r.modifier = 0;
    }
  }
  if (modifier == RouteInstruction::kModifierBifurcation && r.direction == RouteInstruction::kDirectionAhead) {
    return r;
  }
  r.modifier = modifier;
  // Grades turns to which the caller gave no modifier: beyond 165 degrees go back, beyond 120
  // sharp, beyond 45 plain. A dot product of -0.98 (about 168 degrees) becomes go back, -0.7
  // (about 134) sharp, and 0 stays plain.
  if (r.action == RouteInstruction::kActionGo && r.modifier == 0 &&
      (r.direction == RouteInstruction::kDirectionRight || r.direction == RouteInstruction::kDirectionLeft)) {
    if (d < kCos45) {
      if (d < -kCos15) {
        r.action = RouteInstruction::kActionGoBack;
      } else if (d < kCos120) {
        r.modifier = RouteInstruction::kModifierSharp;
      }
    } else {
      // A bend of at most 45 degrees is soft, unless the route arrives on neither a dual
      // carriageway nor a slip road and the successor's `far` direction is more than 45 degrees
      // off.
      const uint32_t form = j.neighbors[pi].GetFormOfWay();
      const bool keeps_plain = form != kFowDualCarriageway && form != kFowSlipRoad && Dot(p, directions_[si].far) < kCos45;
      if (!keeps_plain) r.modifier = RouteInstruction::kModifierSoft;
    }
  }
  return r;
}

// A neighbor of form 6, 11 or 14 competes only when the route arrives on the same form: arriving
// on form 6, a form 11 neighbor is refused. Other forms pass.
bool RouteInstructionsFactory::IsFormOfWayAllowed(const RouteJunction::Neighbor& predecessor,
                                                  const RouteJunction::Neighbor& neighbor) {
  const uint32_t form = neighbor.GetFormOfWay();
  if (form == 6 || form == 11 || form == 14) return predecessor.GetFormOfWay() == form;
  return true;
}

// True keeps the neighbor as a competitor for AddTurnInstruction. Each rule has its own bit in
// `c.filter`, and the first one that objects ends the check, so the trace names one reason.
bool RouteInstructionsFactory::FilterNeighborRoad(const NeighborContext& c) {
  const RouteJunction& j = *junction_;
  if (c.index == j.predecessor || c.index == j.successor) return false;
  const RouteJunction::Neighbor& n = j.neighbors[c.index];
  // When the route leaves a slip or service road for an ordinary one, another slip or service road
  // more than 45 degrees off is no competitor; plural junction values are treated alike.
  if ((c.filter & kFilterExitEntrance) != 0 && c.pn < kCos45) {
    const bool plural = c.predecessor->GetPluralJunction() != 0 && c.successor->GetPluralJunction() == 0 &&
                        n.GetPluralJunction() != 0;
    const bool slip = IsSlipOrService(c.predecessor->GetFormOfWay()) &&
                      !IsSlipOrService(c.successor->GetFormOfWay()) && IsSlipOrService(n.GetFormOfWay());
    if (plural || slip) {
      SkipTrace(c, "EXIT ENTRANCE");
      return false;
    }
  }
  if ((c.filter & kFilterTrafficDirection) != 0 && !n.CanLeave()) {
    SkipTrace(c, "TRAFFIC WAY");
    return false;
  }
  if ((c.filter & kFilterFormOfWay) != 0 && !IsFormOfWayAllowed(*c.predecessor, n)) {
    SkipTrace(c, "FOW NOT ALLOWED");
    return false;
  }
  // A larger FRC is the worse one. With `worst` at 3, a neighbor of FRC 5 gives -2 and stays,
  // while FRC 6 gives -3 and is dropped.
  if ((c.filter & kFilterFrc) != 0 && static_cast<int8_t>(c.worst - n.GetFrc()) < -2) {
    SkipTrace(c, "FRC DIFFERENCE > 2");
    return false;
  }
  // On a two-way road that the route keeps following, neighbors across the oncoming lane are
  // dropped. The side is measured from the exit direction, or from the arrival direction for a
  // neighbor that points backwards.
  if ((c.filter & kFilterBidirectional) != 0 && c.twoWay && c.followsMain && c.worst <= 4) {
    const Vector2F& v = c.pn < 0.0f ? c.p : c.s;
    const int8_t s = GetSide(v, c.n);
    const bool left_hand = c.predecessor->drivesOnLeft != 0;
    if ((!left_hand && s < 0) || (left_hand && s > 0)) {
      SkipTrace(c, "BIDIR ROAD AND NEIGHBOR ON THE OTHER SIDE");
      return false;
    }
  }
  return true;
}

// The main road rules come first; if they detect nothing, the neighbors that pass
// FilterNeighborRoad are tried in index order until one could be confused with the route. False
// means that nothing is announced here. After a detection, CreateTurnInstruction picks direction
// and modifier, and a patch method may extend the result.
bool RouteInstructionsFactory::AddTurnInstruction(RouteSegmentIterator segment, RouteSegmentIterator next,
                                                  ErrorType* status) {
  *status = kErrNone;
  const RouteJunction& j = *junction_;
  const RouteJunction::Neighbor* predecessor = j.Predecessor();
  const RouteJunction::Neighbor* successor = j.Successor();
  if (predecessor == nullptr || successor == nullptr) return false;
  const Vector2F p = directions_[j.predecessor].near;
  const Vector2F s = directions_[j.successor].near;
  const uint8_t c = FindContinuationRoad(j, j.predecessor);
  const float av = Dot(p, s);
  const uint8_t worst = predecessor->GetFrc() > successor->GetFrc() ? predecessor->GetFrc() : successor->GetFrc();
  const bool two_way = predecessor->GetDirection() == 3 && successor->GetDirection() == 3;
  const bool follows_main = c == j.successor;
  uint32_t filter = kFilterAll;
  bool detected = false;
  bool allow_ahead = false;
  if (follows_main && av >= kCos15) {
    TurnTrace(segment, "Skipped instruction: going straight ahead on same street", kMessageIgnored);
    return false;
  }
  // The main road goes elsewhere and can be driven, so silence would suggest following it. A
  // continuation that cannot be driven falls to the next branch.
  if (!follows_main && c < j.count && j.neighbors[c].CanLeave()) {
    TurnTrace(segment, "Instruction detected: \"main road\" exit", kMessageNeeded);
    detected = true;
    allow_ahead = true;
  } else if (!follows_main) {
    // Asks the same from the other side: if the successor continues into a road other than the
    // predecessor, the route joins a main road.
    const uint8_t c2 = FindContinuationRoad(j, j.successor);
    if (c2 < j.count && c2 != j.predecessor) {
      // This rule stays silent, but `detected` remains false, so the neighbors are still examined
      // below.
      if (IsSlipOrService(predecessor->GetFormOfWay()) || predecessor->GetPluralJunction() != 0) {
        TurnTrace(segment,
                  "Skipped instruction: \"main road\"  entrance but from slip/service road/plural junction",
                  kMessageIgnored);
      } else if (av < kCos15 || Dot(p, directions_[c2].near) > kCos60) {
        TurnTrace(segment, "Instruction detected: \"main road\" entrance", kMessageNeeded);
        detected = true;
        allow_ahead = true;
      }
    }
  }
  if (!detected) {
    // When the route itself turns by more than 60 degrees, neighbors for which CanLeave is false
    // compete as well.
    if (av < kCos60) filter &= ~kFilterTrafficDirection;
    for (uint32_t b = 0; b < j.count && !detected; ++b) {
      NeighborContext context{predecessor, successor, p,     s,     av,          b,     directions_[b].near,
                              0.0f,        worst,     two_way, follows_main, filter};
      context.pn = Dot(p, context.n);
      if (!FilterNeighborRoad(context)) continue;
      const RouteJunction::Neighbor& n = j.neighbors[b];
      const float ab = context.pn;
      if (IsSlipOrService(successor->GetFormOfWay()) && IsSlipOrService(n.GetFormOfWay())) {
        TurnTrace(segment, "Instruction detected: different slip road options", kMessageNeeded);
        detected = true;
      } else if (ab >= kCos15 &&
                 (Dot(p, directions_[j.successor].far) < kCos15 || Dot(p, directions_[b].far) >= kCos15)) {
        TurnTrace(segment, "Instruction detected: neighbor road ahead", kMessageNeeded);
        detected = true;
      } else if ((follows_main && successor->GetPluralJunction() == 0 && worst < n.GetFrc()) || av >= kCos15) {
        TurnTrace(segment,
                  "Skipped neighbor: route keeps same street and neighbor has worse FRC or route goes straight "
                  "ahead",
                  kMessageSkipped);
      } else if (GetSide(p, s) == GetSide(p, context.n)) {
        // Confusable means within 45 degrees of each other, or a route turning at least 60 with a
        // neighbor that points forward. Route 80 right and neighbor 20 right are 60 apart, yet the
        // second test holds.
        if (Dot(s, context.n) >= kCos45 || (av <= kCos60 && ab > 0.0f)) {
          TurnTrace(segment, "Instruction detected: close route and neighbor streets, leading to same direction",
                    kMessageNeeded);
          detected = true;
          allow_ahead = true;
        } else {
          TurnTrace(segment, "Skipped neighbor: route and neighbor street lead to same direction but not close enough",
                    kMessageSkipped);
        }
      } else if (ab >= kCos120 && av <= kCos30) {
        // The two lead to different sides: a route 40 degrees right with a neighbor 100 left is
        // announced, since the neighbor is within 120 and the route bends at least 30.
        TurnTrace(segment, "Instruction detected: different turning options", kMessageNeeded);
        detected = true;
      } else {
        TurnTrace(segment,
                  "Skipped neighbor: route and neighbor street lead to different direction and no cause confusion",
                  kMessageSkipped);
      }
    }
    if (!detected) {
      TurnTrace(segment, "all neighbors filtered", kMessageIgnored);
      return false;
    }
  }
  RouteInstruction instruction = CreateTurnInstruction(RouteInstruction::kActionGo, segment, next, allow_ahead, 0);
  uint32_t merged = 0;
  ErrorType patch = kErrNone;
  // The successor may be a mere connector whose direction is not where the route finally goes. The
  // patch walks on, moves the instruction's end and corrects the turn; the plural junction test
  // takes precedence over length.
  if (successor->GetPluralJunction() == 1) {
    patch = PatchIntersectionInternalSegmentInstruction(&instruction, &merged);
  } else if (successorLength_ <= kMicroSegmentLength) {
    patch = PatchMicroSegmentInstruction(&instruction, &merged);
  }
  if (patch != kErrNone) {
    QELD_ERROR_LINE(patch);
    return true;
  }
  skipCount_ = merged;
  *status = AddRouteInstruction(instruction, nullptr);
  return true;
}

Vector2F RouteInstructionsFactory::LastSuccessorDirection(const RouteJunction& junction) {
  DirectionRecord record;
  const RouteJunction::Neighbor* s = junction.Successor();
  if (s != nullptr && s->geometry != nullptr) ComputeRoadDirection(*s->geometry, &record, false, nullptr);
  return record.near;
}

// Follows the route through micro segments and judges the turn again, from the arrival direction
// to the last road reached. Two 45 degree bends to one side, joined by a micro segment, thus count
// as one of 90.
ErrorType RouteInstructionsFactory::PatchMicroSegmentInstruction(RouteInstruction* instruction, uint32_t* count) {
  *count = 0;
  if (instruction->toSegment == nullptr || instruction->toSegment == routePath_->Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // A separate junction is loaded so that `junction_` stays put. It is owned here, so the loop
  // leaves by break to reach the delete.
  RouteJunction* t = nullptr;
  ErrorType error_ck = NewTemporaryJunction(&t);
  if (error_ck != kErrNone) return error_ck;
  Vector2F last;
  float length = 0.0f;
  do {
    error_ck = t->Load(routePath_, instruction->toSegment);
    if (error_ck != kErrNone) break;
    const RouteJunction::Neighbor* s = t->Successor();
    if (s == nullptr || s->GetFormOfWay() == kFowRoundabout) break;
    instruction->toSegment = instruction->toSegment->next;
    ++*count;
    // This is the length of the segment just taken in, so the first longer one is included and
    // ends the walk.
    length = GetPathLength(*s->geometry);
    last = LastSuccessorDirection(*t);
  } while (length <= kMicroSegmentLength && !IsLastSegment(instruction->toSegment));
  delete t;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Nothing was taken in, so `last` holds no direction and the instruction stays as it was built.
  if (*count == 0) return kErrNone;
  const Vector2F& p = directions_[junction_->predecessor].near;
  const float e = Dot(p, last);
  if (instruction->direction == RouteInstruction::kDirectionAhead) {
    // The whole path bends more than 15 degrees and is no longer ahead: `e` of 0.8 (about 37
    // degrees) gives soft, 0 plain and -0.6 (about 127) sharp.
    if (e < kCos15) {
      instruction->direction = SideDirection(GetSide(p, last));
      instruction->modifier = e >= kCos45    ? RouteInstruction::kModifierSoft
                              : e <= kCos120 ? RouteInstruction::kModifierSharp
                                             : 0;
    }
  } else if (instruction->modifier == RouteInstruction::kModifierSoft) {
    if (e < kCos45) instruction->modifier = 0;
  } else if (e <= 0.0f) {
    if (std::fabs(e) >= kCos15) {
      instruction->action = RouteInstruction::kActionGoBack;
      instruction->modifier = 0;
    }
  } else if (e >= kCos45) {
    // Later bends can undo the first: 80 degrees right and then 50 left leaves 30, `e` about 0.87,
    // a soft turn.
    instruction->modifier = RouteInstruction::kModifierSoft;
  }
  return kErrNone;
}

// Works like PatchMicroSegmentInstruction, but walks on while the segment just taken in has plural
// junction value 1, whatever its length. If the successor is already the last segment, the
// instruction stays unchanged.
ErrorType RouteInstructionsFactory::PatchIntersectionInternalSegmentInstruction(RouteInstruction* instruction,
                                                                               uint32_t* count) {
  *count = 0;
  if (instruction->toSegment == nullptr || instruction->toSegment == routePath_->Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  const Vector2F& p = directions_[junction_->predecessor].near;
  // Near 180 degrees a small change of angle flips the side, so a turn that began with a side
  // keeps it for go back. An ahead start takes its side from the walk.
  int32_t turn = instruction->direction;
  Vector2F last;
  ErrorType error_ck = kErrNone;
  if (!IsLastSegment(instruction->toSegment)) {
    RouteJunction* t = nullptr;
    error_ck = NewTemporaryJunction(&t);
    if (error_ck != kErrNone) return error_ck;
    bool internal = false;
    do {
      error_ck = t->Load(routePath_, instruction->toSegment);
      if (error_ck != kErrNone) break;
      const RouteJunction::Neighbor* s = t->Successor();
      if (s == nullptr || s->GetFormOfWay() == kFowRoundabout) break;
      instruction->toSegment = instruction->toSegment->next;
      ++*count;
      last = LastSuccessorDirection(*t);
      if (instruction->direction == RouteInstruction::kDirectionAhead && Dot(p, last) < kCos15) {
        turn = SideDirection(GetSide(p, last));
      }
      internal = s->GetPluralJunction() == 1;
    } while (internal && !IsLastSegment(instruction->toSegment));
    delete t;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (*count == 0) return kErrNone;
  const float e = Dot(p, last);
  // Go back starts at 150 degrees here, against 165 for micro segments: `e` of -0.9 (about 154
  // degrees) qualifies in this method but not in that one.
  if (e < 0.0f && std::fabs(e) >= kCos30) {
    instruction->action = RouteInstruction::kActionGoBack;
    instruction->direction = turn;
    instruction->modifier = 0;
  } else if (e >= kCos45) {
    // A path that ends within 45 degrees of the arrival lowers the grade by a step: plain becomes
    // soft, sharp becomes plain.
    if (instruction->direction != RouteInstruction::kDirectionAhead && instruction->modifier == 0) {
      instruction->modifier = RouteInstruction::kModifierSoft;
    } else if (instruction->modifier == RouteInstruction::kModifierSharp) {
      instruction->modifier = 0;
    }
  } else {
    instruction->direction = SideDirection(GetSide(p, last));
    instruction->modifier = 0;
  }
  return kErrNone;
}

// Looks for two bends over a short or internal connector: the first of more than 60 degrees, the
// second between 60 and 120 and not to the opposite side, onto a road that shares a street name
// with the one the route arrived on.
bool RouteInstructionsFactory::AddUTurnInstruction(RouteSegmentIterator segment, RouteSegmentIterator next,
                                                   ErrorType* status) {
  *status = kErrNone;
  const RouteJunction& j = *junction_;
  const RouteJunction::Neighbor* predecessor = j.Predecessor();
  const RouteJunction::Neighbor* successor = j.Successor();
  if (predecessor == nullptr || successor == nullptr) return false;
  const Vector2F& p = directions_[j.predecessor].near;
  const Vector2F& s = directions_[j.successor].near;
  const bool internal_successor = successor->GetPluralJunction() == 1;
  if (!(Dot(p, s) < kCos60) || !(successorLength_ <= kLength25 || internal_successor)) return false;
  const int8_t side1 = GetSide(p, s);
  RouteJunction* t = nullptr;
  *status = NewTemporaryJunction(&t);
  if (*status != kErrNone) return false;
  float accumulated = successorLength_;
  bool last_internal = internal_successor;
  bool found = false;
  RouteSegmentIterator at = next;
  while ((accumulated <= kLength25 || last_internal) && at != routePath_->Zero()) {
    *status = t->Load(routePath_, at);
    if (*status != kErrNone) break;
    const RouteJunction::Neighbor* ts = t->Successor();
    const RouteJunction::Neighbor* tp = t->Predecessor();
    if (ts == nullptr || tp == nullptr) break;
    ++skipCount_;
    accumulated += GetPathLength(*ts->geometry);
    last_internal = ts->GetPluralJunction() == 1;
    if (ShareStreetName(ts->streetNameIds, predecessor->streetNameIds) && tp->geometry->GetPointCount() >= 2 &&
        ts->geometry->GetPointCount() >= 2) {
      // The predecessor's points are taken in reverse, so both vectors point along the travel and
      // a straight passage gives `z` near 1.
      const Vector2F a = UnitDelta(tp->geometry->GetPoint(1), tp->geometry->GetPoint(0));
      const Vector2F b = UnitDelta(ts->geometry->GetPoint(0), ts->geometry->GetPoint(1));
      const float z = Dot(a, b);
      const int8_t side2 = GetSide(a, b);
      // Two right turns of 90 degrees give `z` near 0 with equal sides and match. Right then left
      // gives opposite sides, an offset crossing rather than a U-turn.
      if (z >= kCos120 && z <= kCos60 && side2 != -side1) {
        RouteInstruction u(RouteInstruction::kActionGoBack, side1 > 0   ? RouteInstruction::kDirectionRight
                                                            : side1 < 0 ? RouteInstruction::kDirectionLeft
                                                                        : RouteInstruction::kDirectionNone,
                           0, 0);
        u.fromSegment = segment;
        // `at` ends at the second bend, so the segment after it is the first one on the way back.
        u.toSegment = at->next;
        *status = AddRouteInstruction(u, nullptr);
        found = true;
        break;
      }
    }
    at = at->next;
  }
  delete t;
  if (!found) {
    // Gives back the segments counted during the search; otherwise they would stay counted
    // although no instruction covers them.
    skipCount_ = 0;
    if (*status != kErrNone) QELD_ERROR_LINE(*status);
    return false;
  }
  return true;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
