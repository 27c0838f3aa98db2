/*
 * Draws a finished route into an open KML document as one line, two end markers and a placemark
 * per instruction. The line is cut at the start and end points, because the shapes of the first
 * and last segments can reach beyond them, and the segments between are copied point by point.
 * Distances and times are cumulative along the route, so the values between two maneuvers are
 * differences of neighbours. The route is only read, and the order of writer calls is the order of
 * the document: styles go out before the placemarks that name them.
 */
#include "libqeld/nav/routing/route_path_kml.h"

#include <cstdio>

#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/nav/road_interpolation.h"

namespace libqeld {
namespace nav {
namespace routing {

namespace {

// Numbers passed to KmlWriter::GetIconAddress. The first two pick a whole icon, while the base
// gives only the front of an address, to which a slash and the image name are appended.
constexpr uint32_t kStartIcon = 6;
constexpr uint32_t kDestinationIcon = 7;
constexpr uint32_t kInstructionIconBase = 8;

// The pedestrian profile and unknown values share the last colour, opaque white, so an unexpected
// profile still draws a line.
uint32_t ProfileColour(int32_t profile) {
  if (profile == RoutePath::kProfileFastest) return 0xFF0000FFu;
  if (profile == RoutePath::kProfileShortest) return 0xFFFF0000u;
  return 0xFFFFFFFFu;
}

// The control points of `path` from (forward: up to) the point nearest
// (x, y), written into the path being drawn.
void WriteCut(const geometry::Path<int>& path, int32_t x, int32_t y, bool keep_after, KmlWriter* writer) {
  // Any failing step returns before the first point is written, so a failed cut leaves out this
  // end of the line and adds no partial piece.
  RoadInterpolation road;
  if (road.Construct(path.GetPointCount() + 2) != kErrNone || road.AddPath(path, false) != kErrNone) return;
  if (road.MoveTo(x, y) != kErrNone) return;
  if ((keep_after ? road.CutBack() : road.CutForward()) != kErrNone) return;
  for (uint32_t i = 0; i < road.GetPointCount(); ++i) {
    writer->addPointToPath(road.GetPoint(i).x, road.GetPoint(i).y, 0);
  }
}

// Instruction names in byte order.
struct NameLess {
  static bool IsLess(const libutils::VornString<>& a, const libutils::VornString<>& b) { return a.Compare(b) < 0; }
  static bool IsEqual(const libutils::VornString<>& a, const libutils::VornString<>& b) {
    return a.Compare(b) == 0;
  }
};

float InstructionTime(const RoutePath& route, const RouteInstruction& instruction) {
  // The time of toSegment is cumulative at its start, which is when the maneuver is done. Without
  // a following segment the maneuver lies at the end of the route, hence the whole duration.
  if (instruction.IsDestination() || instruction.toSegment == nullptr || instruction.toSegment == route.Zero()) {
    return route.duration;
  }
  return instruction.toSegment->element.time;
}

}  // namespace

ErrorType ExportToKml(const RoutePath& route, KmlWriter* writer) {
  writer->openFolder("Path", nullptr, nullptr, true, nullptr);
  writer->addIconStyle("myStartIconStyle", KmlWriter::GetIconAddress(kStartIcon), 1.0f);
  writer->addIconStyle("myEndIconStyle", KmlWriter::GetIconAddress(kDestinationIcon), 1.0f);
  writer->addLineStyle("myPathLineStyle", ProfileColour(route.profile), 4);
  writer->addWayPoint("myStartIconStyle", route.startPoint.x, route.startPoint.y, "Start", nullptr);
  char totals[160];
  // %g keeps six significant digits, so a length of 12345.678 is printed as 12345.7m.
  std::snprintf(totals, sizeof(totals), "Total travelled distance = %gm\nTotal travelled time = %gs",
                static_cast<double>(route.length), static_cast<double>(route.duration));
  writer->addWayPoint("myEndIconStyle", route.endPoint.x, route.endPoint.y, "Destination", "%s", totals);
  writer->startPath("myPathLineStyle", "my path");
  RouteSegmentIterator first = route.First();
  RouteSegmentIterator last = route.Last();
  if (first != route.Zero() && first->element.geometry != nullptr) {
    // The first segment from the start point on; a route of one segment is
    // that piece only (the factory cut its geometry at the end point).
    WriteCut(*first->element.geometry, route.startPoint.x, route.startPoint.y, true, writer);
  }
  if (first != last) {
    // Segments between the first and the last are written whole, and one without geometry adds
    // nothing. The zero node ends the walk as well, since it carries no segment.
    for (RouteSegmentIterator s = first->next; s != last && s != route.Zero(); s = s->next) {
      const geometry::Path<int>* g = s->element.geometry;
      for (uint32_t i = 0; g != nullptr && i < g->GetPointCount(); ++i) {
        writer->addPointToPath(g->GetPoint(i).x, g->GetPoint(i).y, 0);
      }
    }
    if (last != route.Zero() && last->element.geometry != nullptr && last->element.geometry->GetPointCount() > 1) {
      WriteCut(*last->element.geometry, route.endPoint.x, route.endPoint.y, false, writer);
    }
  }
  writer->endPath();
  writer->closeTag();
  writer->openFolder("Maneuvers", nullptr, nullptr, true, nullptr);
  // The maneuver writer returns kErrNone even when it gives up early, so the folder is closed in
  // that case too.
  if (WriteManeuversToKml(route, writer) == kErrNone) writer->closeTag();
  return kErrNone;
}

ErrorType WriteManeuversToKml(const RoutePath& route, KmlWriter* writer) {
  using IconMap = container::Map<libutils::VornString<>, libutils::VornString<>, NameLess>;
  IconMap icons;
  if (icons.Construct() != kErrNone) return kErrNone;
  for (const RouteInstruction& instruction : route.instructions) {
    libutils::VornString<> name;
    libutils::VornString<> icon;
    instruction.GetName(&name);
    GetImageNameForInstruction(instruction, &icon);
    // Instructions with the same name share one style: the first one's icon is kept and later ones
    // are not inserted.
    if (icons.Find(name) == nullptr) icons.Insert(name, icon);
  }
  IconMap::DepthFirstIterator walk;
  if (icons.CreateDepthFirstIterator(&walk) != kErrNone) return kErrNone;
  for (auto* node = walk.Next(); node != nullptr; node = walk.Next()) {
    char address[512];
    // An address longer than 511 characters is cut by snprintf and does not overrun the buffer.
    std::snprintf(address, sizeof(address), "%s/%s", KmlWriter::GetIconAddress(kInstructionIconBase),
                  node->value.GetText());
    writer->addIconStyle(node->key.GetText(), address, 0.7f);
  }
  const RouteInstruction* previous = nullptr;
  float previous_distance = 0.0f;
  for (auto* i = route.instructions.First(); i != route.instructions.Zero(); i = i->next) {
    const RouteInstruction& instruction = i->element;
    libutils::VornString<> name;
    libutils::VornString<> street;
    instruction.GetName(&name);
    instruction.GetDestinationStreetName(&street, route);
    const char* street_text = street.IsEmpty() ? "Unknown" : street.GetText();
    const float distance = route.GetInstructionDistance(i);
    const float time = InstructionTime(route, instruction);
    // The first maneuver has no predecessor and counts from the route start. With maneuvers at 500
    // m and 800 m the second reads 300 m; times work alike, so 40 s and 65 s give 25 s.
    const float from_previous = previous == nullptr ? distance : distance - previous_distance;
    const float time_previous = previous == nullptr ? time : time - InstructionTime(route, *previous);
    const RouteSegmentIterator from = instruction.fromSegment;
    // An instruction without a fromSegment shows 0 turns and an empty lane text.
    const uint32_t turns = from != nullptr && from != route.Zero() ? from->element.GetTurnNumber() : 0;
    libutils::VornString<> lanes;
    if (from != nullptr && from != route.Zero()) lanes = from->element.GetLaneText();
    char description[1024];
    std::snprintf(description, sizeof(description),
                  "Name: %s\nDestination street: %s\nTurn number: %i\nTotal travelled distance: %gm\n"
                  "Total travelled time: %gs\nDistance from previous maneuver: %gm\n"
                  "Time from previous maneuver: %gs\nLane info: %s\n",
                  name.GetText(), street_text, static_cast<int>(turns), static_cast<double>(distance),
                  static_cast<double>(time), static_cast<double>(from_previous), static_cast<double>(time_previous),
                  lanes.GetText());
    // The route's end is the fallback place, and the destination keeps it. A roundabout exit sits
    // at point 0 of the segment after it, other maneuvers at the last point of the segment before
    // them. Missing or empty geometry leaves the fallback, and the count is tested before 1 is
    // taken off so that it cannot wrap below 0.
    RoutePoint at = route.endPoint;
    if (!instruction.IsDestination()) {
      const geometry::Path<int>* g = nullptr;
      uint32_t index = 0;
      if (instruction.action == RouteInstruction::kActionExit && instruction.IsRoundaboutObject() &&
          instruction.toSegment != nullptr && instruction.toSegment != route.Zero()) {
        g = instruction.toSegment->element.geometry;
      } else if (from != nullptr && from != route.Zero()) {
        g = from->element.geometry;
        index = g != nullptr && g->GetPointCount() > 0 ? g->GetPointCount() - 1 : 0;
      }
      if (g != nullptr && g->GetPointCount() > 0) at = {g->GetPoint(index).x, g->GetPoint(index).y};
    }
    char placemark[1024];
    std::snprintf(placemark, sizeof(placemark), instruction.IsDestination() ? "%s at %s" : "%s to %s",
                  name.GetText(), street_text);
    // The description goes in as an argument, so a percent sign in a street name is printed and
    // not read as a format.
    writer->addManeuver(name.GetText(), placemark, at.x, at.y, 0, "%s", description);
    previous = &instruction;
    previous_distance = distance;
  }
  return kErrNone;
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
