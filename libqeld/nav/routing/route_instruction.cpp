/*
 * Turns an instruction's four codes into a name, an icon and a street name. The codes index fixed
 * text tables, the joined text is the key into the icon table, and that table is built on the
 * first lookup and published through an atomic pointer. The street name takes a different way: it
 * may be handed on to a later instruction of the route, and otherwise the instruction's range of
 * name ids is read from a loaded road map, which is held by reference during the read.
 */
#include "libqeld/nav/routing/route_instruction.h"

#include <atomic>
#include <mutex>

#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph_manager.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/street_name_reader.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/routing/street_names.h"

namespace libqeld {
namespace nav {
namespace routing {

void CalculateDirectionVector(IntVector2D* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              bool ground_scale) {
  map::units::Point2D delta{0, 0};
  map::units::GetDeltaVector(&delta, map::units::Point2D{x1, y1}, map::units::Point2D{x2, y2}, &ground_scale);
  out->x = delta.x;
  out->y = delta.y;
}

namespace {

using String = libutils::VornString<>;

// Each table is indexed by the matching enum's value, so its order must follow the enum in the
// header. Object 1, the plain road, has an empty text like object 0: action 1, object 1, modifier
// 1 and direction 2 give "GoSoftLeft".
const char* const kActionTexts[] = {"", "Go", "Keep", "GoBack", "Enter", "Exit", "Destination"};
const char* const kObjectTexts[] = {"", "", "RRoundabout", "LRoundabout", "Motorway", "Ferry"};
const char* const kModifierTexts[] = {"", "Soft", "Sharp", "Bifurcation", "WhenPossible"};
const char* const kDirectionTexts[] = {"", "Right", "Left", "Ahead", "Back"};

// The table's entries point at the literals above; nothing but the map and
// its nodes is allocated.
struct IconMap : public libcommon::base::Base<>,
                 public container::Map<const char*, const char*, container::compare::String> {};

// Held while the table is built or destroyed; lookups take no lock and rely on the atomic pointer
// alone.
std::mutex g_icon_mutex;
std::atomic<IconMap*> g_icons{nullptr};

// A new complete table, or null (error line) with nothing left allocated.
IconMap* BuildIconMap(ErrorType* error) {
  IconMap* icons = new IconMap();
  if (icons == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    *error = kErrNoMemory;
    return nullptr;
  }
  ErrorType error_ck = icons->Construct();
  // The first failed insertion ends the loop, and the half-filled map is deleted below, so a
  // caller gets either all entries or null.
  for (uint32_t i = 0; error_ck == kErrNone && i < kInstructionIconCount; ++i) {
    error_ck = icons->Insert(kInstructionIcons[i].instruction, kInstructionIcons[i].icon);
  }
  if (error_ck != kErrNone) {
    delete icons;
    QELD_ERROR_LINE(error_ck);
    *error = error_ck;
    return nullptr;
  }
  return icons;
}

// The loaded road map of `map_id` from the leaf graph manager's registry,
// with a reference: kErrInvalidMapId for 0 and 1023 on, kErrMapNotFound
// while no manager exists or no loaded map has the id.
ErrorType FindRouteMap(uint16_t map_id, map::MapFile** out) {
  if (map_id == 0 || map_id >= map::NodeId::kInvalidMapId) return kErrInvalidMapId;
  if (!map::LeafGraphManager::HasInstance()) return kErrMapNotFound;
  return map::LeafGraphManager::GetInstance()->FindMapFile(map_id, out);
}

}  // namespace

// Keys must be spelled exactly as GetName joins them, in the order action, object, modifier,
// direction; a key in another order would not be found. Different names may share an icon, as
// "GoSoftLeft" and "KeepLeft" do. A name absent here, such as "GoBack" without a direction, has no
// icon.
const InstructionIcon kInstructionIcons[kInstructionIconCount] = {
    {"GoLeft", "turn_left_ls.png"},
    {"GoRight", "turn_right_ls.png"},
    {"GoAhead", "go_forward_ls.png"},
    {"GoSoftLeft", "keep_left_ls.png"},
    {"GoSoftRight", "keep_right_ls.png"},
    {"GoSharpLeft", "sharp_left_ls.png"},
    {"GoSharpRight", "sharp_right_ls.png"},
    {"GoBifurcationLeft", "left_bifurcation_ls.png"},
    {"GoBifurcationRight", "right_bifurcation_ls.png"},
    {"GoRRoundaboutAhead", "roundabout_right_front_ls.png"},
    {"GoRRoundaboutSoftRight", "roundabout_right_out_soft_right_ls.png"},
    {"GoRRoundaboutRight", "roundabout_right_out_right_ls.png"},
    {"GoRRoundaboutSharpRight", "roundabout_right_out_sharp_right_ls.png"},
    {"GoRRoundaboutSoftLeft", "roundabout_right_out_soft_left_ls.png"},
    {"GoRRoundaboutLeft", "roundabout_right_out_left_ls.png"},
    {"GoRRoundaboutSharpLeft", "roundabout_right_out_sharp_left_ls.png"},
    {"GoBackRRoundabout", "roundabout_right_turnback_ls.png"},
    {"GoLRoundaboutAhead", "roundabout_left_front_ls.png"},
    {"GoLRoundaboutSoftRight", "roundabout_left_out_soft_right_ls.png"},
    {"GoLRoundaboutRight", "roundabout_left_out_right_ls.png"},
    {"GoLRoundaboutSharpRight", "roundabout_left_out_sharp_right_ls.png"},
    {"GoLRoundaboutSoftLeft", "roundabout_left_out_soft_left_ls.png"},
    {"GoLRoundaboutLeft", "roundabout_left_out_left_ls.png"},
    {"GoLRoundaboutSharpLeft", "roundabout_left_out_sharp_left_ls.png"},
    {"GoBackLRoundabout", "roundabout_left_turnback_ls.png"},
    {"KeepLeft", "keep_left_ls.png"},
    {"KeepRight", "keep_right_ls.png"},
    {"KeepAhead", "go_forward_ls.png"},
    {"KeepBifurcationLeft", "left_bifurcation_ls.png"},
    {"KeepBifurcationRight", "right_bifurcation_ls.png"},
    {"EnterMotorwayLeft", "entry_left_ls.png"},
    {"EnterMotorwayRight", "entry_right_ls.png"},
    {"EnterRRoundabout", "roundabout_right_ls.png"},
    {"EnterLRoundabout", "roundabout_left_ls.png"},
    {"ExitMotorwayLeft", "exit_left_ls.png"},
    {"ExitMotorwayRight", "exit_right_ls.png"},
    {"ExitLeft", "exit_left_ls.png"},
    {"ExitRight", "exit_right_ls.png"},
    {"ExitRRoundabout", "exit_roundabout_right_ls.png"},
    {"ExitLRoundabout", "exit_roundabout_left_ls.png"},
    {"GoBackLeft", "turn_back_left_ls.png"},
    {"GoBackRight", "turn_back_right_ls.png"},
    {"Destination", "arrival_destination.png"},
};

ErrorType RouteInstruction::GetName(String* out) const {
  out->Format("%s%s%s%s", kActionTexts[action], kObjectTexts[object], kModifierTexts[modifier],
              kDirectionTexts[direction]);
  return kErrNone;
}

ErrorType RouteInstruction::GetDestinationStreetName(String* out, const RoutePath& route) const {
  // A destination keeps its own ids. For the others, a segment's instruction is the next maneuver
  // ahead of it, which is how a later instruction is found from here.
  if (action != kActionDestination && toSegment != nullptr && toSegment != route.Zero()) {
    const RouteInstruction* redirect = nullptr;
    if (toSegment->element.GetFormOfWay() == RouteSegment::kFormOfWayConnectingRoad) {
      // Through the ramp to the motorway entry at its end.
      RouteSegmentIterator x = toSegment;
      // Stops on the first segment that is no connecting road, so the segment before it is the
      // last piece of the ramp and carries the maneuver at the ramp's end.
      while (x != route.Zero() &&
             x->element.GetFormOfWay() == RouteSegment::kFormOfWayConnectingRoad) {
        x = x->next;
      }
      if (x != route.Zero()) {
        const RouteInstruction* j = x->prev->element.instruction;
        // Without the test against this instruction, an entry that finds itself would call itself
        // without end.
        if (j != nullptr && j->action == kActionEnter && j->object == kObjectMotorway && j != this) {
          redirect = j;
        }
      }
    } else if (IsRoundaboutObject() && action == kActionEnter) {
      // Into the roundabout: the name is the exit's.
      const RouteInstruction* j = toSegment->element.instruction;
      if (j != nullptr && j->IsRoundaboutObject() && j->action == kActionExit && j != this) {
        redirect = j;
      }
    }
    if (redirect != nullptr) {
      ErrorType error_ck = redirect->GetDestinationStreetName(out, route);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return kErrNone;
    }
  }
  if (nameCount == 0) {
    out->Clear();
    return kErrNone;
  }
  // Compared by subtraction, because firstNameIndex + nameCount could wrap in 32 bits; the first
  // test keeps the subtraction itself from wrapping. With 10 ids and a first index of 8, a count
  // of 2 passes and 3 fails.
  if (firstNameIndex > route.nameIds.Count() ||
      nameCount > route.nameIds.Count() - firstNameIndex) {
    QELD_ERROR_LINE(kErrArrayIndexOutOfBounds);
    return kErrArrayIndexOutOfBounds;
  }
  RouteSegmentIterator named = action == kActionDestination ? route.Last() : toSegment;
  if (named == nullptr || named == route.Zero()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  map::MapFile* map_file = nullptr;
  // Once this succeeds a reference is held, so later errors are gathered in error_ck and the
  // function returns only after ReleaseMapFile.
  ErrorType error_ck = FindRouteMap(named->element.endNode.GetMapId(), &map_file);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map::StreetNameReader::IdList ids;
  error_ck = ids.Construct();
  for (uint32_t i = 0; error_ck == kErrNone && i < nameCount; ++i) {
    error_ck = ids.PushBack(route.nameIds[firstNameIndex + i]);
  }
  if (error_ck == kErrNone) error_ck = ReadPrimaryStreetName(map_file, ids, out);
  // Product references move under the registry's mutex.
  map::LeafGraphManager::ReleaseMapFile(map_file);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType CreateValidInstructionsMap() {
  if (g_icons.load() != nullptr) return kErrAlreadyExists;
  std::lock_guard<std::mutex> hold(g_icon_mutex);
  // Another thread may have published the table between the first test and taking the lock;
  // without this second test its table would be overwritten and leaked.
  if (g_icons.load() != nullptr) return kErrAlreadyExists;
  ErrorType error_ck = kErrNone;
  IconMap* icons = BuildIconMap(&error_ck);
  if (icons == nullptr) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Stored last, so a lookup that sees a non-null pointer sees all entries.
  g_icons.store(icons);
  return kErrNone;
}

bool ValidInstructionsMapExists() { return g_icons.load() != nullptr; }

// Swaps in null before deleting, so a repeated call deletes null and does nothing. Lookups use the
// table without the lock, so none may be running at this point.
void DestroyValidInstructionsMap() {
  std::lock_guard<std::mutex> hold(g_icon_mutex);
  delete g_icons.exchange(nullptr);
}

ErrorType GetImageNameForInstruction(const RouteInstruction& instruction, String* out) {
  if (g_icons.load() == nullptr) {
    ErrorType error_ck = CreateValidInstructionsMap();
    // kErrAlreadyExists means that another thread built the table first, which serves as well.
    if (error_ck != kErrNone && error_ck != kErrAlreadyExists) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  String name;
  instruction.GetName(&name);
  IconMap::Node* node = g_icons.load()->Find(name.GetText());
  if (node == nullptr) return kErrNotFound;
  out->Assign(node->value);
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
