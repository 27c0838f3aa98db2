// RouteInstruction: one turn-by-turn instruction of a route: the action, the
// object, the modifier and the direction codes, the segments before and
// after the maneuver, and the range of its street name ids in the route
// path's name id array. Its name joins the four codes' texts
// ("GoRRoundaboutSoftLeft") and keys the instruction icon table.
//
// The icon table (instruction name -> icon file) is process-wide, built once
// under a lock and published only complete, so route paths constructed on two
// worker threads at once build it once; afterwards it is only read.
// DestroyValidInstructionsMap frees it at engine shutdown (its memory comes
// from the memory manager).
//
// Also here: the vector helpers shared by the road edge polyline, the road
// interpolation and the map layers (pure functions, any thread).
//
// An instruction is written by the instructions factory on its worker thread
// and read afterwards; it owns nothing (its iterators point into the route
// path that holds it).
#ifndef LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_
#define LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_segment.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {
namespace routing {

struct IntVector2D {
  int32_t x;
  int32_t y;
};

// The vector from (x1, y1) to (x2, y2). With `ground_scale` both components
// are multiplied by the latitude scale factor (1024 x cos latitude) of the
// mean y and shifted right by 10, so that its length times the metres per
// map unit is a distance in metres. Differences, the mean and the products
// are formed in 64-bit and the results keep their low 32 bits.
void CalculateDirectionVector(IntVector2D* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool ground_scale);

class RoutePath;

struct RouteInstruction {
  enum Action : int32_t {
    kActionNone = 0,
    kActionGo = 1,
    kActionKeep = 2,
    kActionGoBack = 3,
    kActionEnter = 4,
    kActionExit = 5,
    kActionDestination = 6,
  };
  enum Object : int32_t {
    kObjectNone = 0,
    kObjectRoad = 1,
    kObjectRightRoundabout = 2,
    kObjectLeftRoundabout = 3,
    kObjectMotorway = 4,
    kObjectFerry = 5,
  };
  enum Modifier : int32_t {
    kModifierNone = 0,
    kModifierSoft = 1,
    kModifierSharp = 2,
    kModifierBifurcation = 3,
    kModifierWhenPossible = 4,
  };
  enum Direction : int32_t {
    kDirectionNone = 0,
    kDirectionRight = 1,
    kDirectionLeft = 2,
    kDirectionAhead = 3,
    kDirectionBack = 4,
  };

  RouteInstruction() = default;
  RouteInstruction(int32_t action_code, int32_t direction_code, int32_t modifier_code,
                   int32_t object_code)
      : action(action_code), direction(direction_code), modifier(modifier_code),
        object(object_code) {}

  // "%s%s%s%s" of the action, object, modifier and direction texts. The codes
  // must lie in their tables' ranges. Always kErrNone.
  ErrorType GetName(libutils::VornString<>* out) const;

  // The street name the instruction leads into: through a ramp to the
  // motorway entry at its end, through a roundabout entry to its exit, else
  // the first primary name of the instruction's own ids, read from the map of
  // its to-segment (the route's last segment for the destination). Without
  // ids the name is empty and no map is read. A failure leaves `out` as it
  // was.
  ErrorType GetDestinationStreetName(libutils::VornString<>* out, const RoutePath& route) const;

  bool IsDestination() const { return action == kActionDestination; }
  bool IsRoundaboutObject() const {
    return object == kObjectRightRoundabout || object == kObjectLeftRoundabout;
  }

  int32_t action = 0;
  int32_t direction = 0;
  int32_t modifier = 0;
  int32_t object = 0;
  RouteSegmentIterator fromSegment = nullptr;
  RouteSegmentIterator toSegment = nullptr;
  uint32_t firstNameIndex = 0;
  uint32_t nameCount = 0;
  uint8_t sideRoadCount = 0;
};

// Number of entries of the instruction icon table.
constexpr uint32_t kInstructionIconCount = 43;

struct InstructionIcon {
  const char* instruction;
  const char* icon;
};

// The icon table's entries, in their insertion order.
extern const InstructionIcon kInstructionIcons[kInstructionIconCount];

// Builds and publishes the icon table: kErrAlreadyExists when it exists;
// kErrNoMemory (error line) when the map or an entry cannot be had, nothing
// then being published.
ErrorType CreateValidInstructionsMap();
bool ValidInstructionsMapExists();
// Frees the table (engine shutdown); a later use builds it again.
void DestroyValidInstructionsMap();

// The icon file of the instruction's name (the table is built first when it
// does not exist); kErrNotFound, `out` unchanged, for a name without icon.
ErrorType GetImageNameForInstruction(const RouteInstruction& instruction,
                                     libutils::VornString<>* out);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTION_H_
