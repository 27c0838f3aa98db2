// Debug output of the instructions factory, switched by trace channels: the
// text dump of the finished instructions with their lanes, the street names
// at each junction, and the KML export of the route and of the decisions.
#include <cstdio>
#include <cstdlib>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/units.h"
#include "libqeld/nav/kml_writer.h"
#include "libqeld/nav/routing/route_path_kml.h"
#include "libqeld/nav/routing/route_instructions_factory.h"

namespace libqeld {
namespace nav {
namespace routing {

// Turns the factory's state into something a person can inspect: a KML file in the home directory
// and text on standard output. The KML half shares kmlWriter_: preparation opens it and defines
// the styles, the two export methods write about the junction held in junction_, and finishing
// closes the document and frees the writer. The export methods use the writer without a null
// check, so they belong between a successful preparation and the finish. The text half needs no
// writer; it reads junction_ for street names and routePath_ for the instruction and lane dump.
ErrorType RouteInstructionsFactory::PrepareKmlToExport() {
  // The profile alone picks the file name, so two routes of the same profile share one path. Any
  // other profile leaves the name null, and the check below then ends the export.
  const char* file = routePath_->profile == RoutePath::kProfileFastest      ? "fastest.kml"
                     : routePath_->profile == RoutePath::kProfileShortest   ? "shortest.kml"
                     : routePath_->profile == RoutePath::kProfilePedestrian ? "pedestrian.kml"
                                                                            : nullptr;
  // Without a home directory the path would be "/fastest.kml" at the root:
  // no export then.
  const char* home = std::getenv("HOME");
  if (file == nullptr || home == nullptr || home[0] == '\0') {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  libutils::VornString<> path;
  path.Format("%s/%s", home, file);
  kmlWriter_ = new KmlWriter();
  if (kmlWriter_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  kmlWriter_->Construct(path.GetText(), nullptr);
  // Construct's outcome is not returned here, so whether a file is really open is asked of the
  // writer before anything is written.
  if (!kmlWriter_->HasFile()) {
    QELD_ERROR_LINE(kErrKmlWriterFileNotExists);
    return kErrKmlWriterFileNotExists;
  }
  // The folder stays open on return; what the export methods write lands inside it until
  // FinishKmlExport closes it.
  ErrorType error_ck = kmlWriter_->openFolder("InstructionsDebug", nullptr, nullptr, true, nullptr);
  // These two styles are what ExportInstructionsVectorToKml refers to by name, so they are defined
  // under the trace channel for the vectors. A renamed style has to change in both places.
  if (error_ck == kErrNone && debug::DebugTrace::GetInstance()->IsEnabled("ExportVectorsToKml")) {
    error_ck = kmlWriter_->addLineStyle("routeVectorStyle", 0xff0000ffu, 4);
    if (error_ck == kErrNone) error_ck = kmlWriter_->addLineStyle("neighboursVectorStyle", 0xffff0000u, 4);
  }
  // The three icon names must match kStyles in ExportTurnInstructionDetectorMsg, which selects one
  // by its kind.
  if (error_ck == kErrNone) error_ck = kmlWriter_->addIconStyle("NeededTurnInstruction", 0xff00ff00u, 0.7f);
  if (error_ck == kErrNone) error_ck = kmlWriter_->addIconStyle("SkippedTurnInstruction", 0xff00ffffu, 0.7f);
  if (error_ck == kErrNone) error_ck = kmlWriter_->addIconStyle("IgnoredTurnInstruction", 0xff0000ffu, 0.7f);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Draws one short line per road of the junction from the near vectors in directions_, which must
// already be computed for this junction. Without predecessor geometry there is no anchor point,
// and the method returns success with nothing drawn.
ErrorType RouteInstructionsFactory::ExportInstructionsVectorToKml() {
  const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
  if (predecessor == nullptr || predecessor->geometry == nullptr || predecessor->geometry->GetPointCount() == 0) {
    return kErrNone;
  }
  const geometry::Point3D<int>& j = predecessor->geometry->GetPoint(0);
  // The multiplier is 1/1024, the same scaling GroundDelta applies. Dividing a unit vector by k
  // turns a ground length back into map coordinates: with a factor of 512, k is 0.5 and the
  // 30-unit line spans 60 coordinate units.
  const float k = static_cast<float>(map::units::GetLatitudeScaleFactor(j.y)) * 0.0009765625f;
  for (uint32_t i = 0; i < junction_->count; ++i) {
    const Vector2F v{directions_[i].near.x / k, directions_[i].near.y / k};
    const bool route = i == junction_->predecessor || i == junction_->successor;
    // The predecessor's vector normally points along the travel direction into the junction, so
    // its outer end lies against the vector; the other roads extend along theirs.
    const float sign = i == junction_->predecessor ? -1.0f : 1.0f;
    const int32_t fx = static_cast<int32_t>(static_cast<float>(j.x) + sign * 30.0f * v.x + 0.5f);
    const int32_t fy = static_cast<int32_t>(static_cast<float>(j.y) + sign * 30.0f * v.y + 0.5f);
    ErrorType error_ck = kmlWriter_->startPath(route ? "routeVectorStyle" : "neighboursVectorStyle",
                                               route ? "route" : "neighbours");
    // The predecessor is written outer end first, so its path runs into the junction while the
    // others run out of it.
    if (i == junction_->predecessor) {
      if (error_ck == kErrNone) error_ck = kmlWriter_->addPointToPath(fx, fy, j.z);
      if (error_ck == kErrNone) error_ck = kmlWriter_->addPointToPath(j.x, j.y, j.z);
    } else {
      if (error_ck == kErrNone) error_ck = kmlWriter_->addPointToPath(j.x, j.y, j.z);
      if (error_ck == kErrNone) error_ck = kmlWriter_->addPointToPath(fx, fy, j.z);
    }
    if (error_ck == kErrNone) error_ck = kmlWriter_->endPath();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Places one waypoint with a message, styled by kind. Kind 1 concerns a single road and is the one
// case that reads neighbor; kinds 0 and 2 concern the whole junction and are placed at its centre.
ErrorType RouteInstructionsFactory::ExportTurnInstructionDetectorMsg(uint32_t kind, uint32_t neighbor,
                                                                     const char* message) {
  static const char* const kStyles[] = {"NeededTurnInstruction", "SkippedTurnInstruction",
                                        "IgnoredTurnInstruction"};
  const RouteJunction::Neighbor* road = kind == 1 ? junction_->Road(neighbor) : junction_->Predecessor();
  // The kind is checked here, before it indexes the three-entry kStyles; a larger one is ignored
  // and reported as success.
  if (road == nullptr || road->geometry == nullptr || road->geometry->GetPointCount() == 0 || kind > 2) {
    return kErrNone;
  }
  // A road's geometry starts at the junction, so its last point is the far end. Putting kind 1
  // there keeps the icons of several roads apart.
  const uint32_t index = kind == 1 ? road->geometry->GetPointCount() - 1 : 0;
  const geometry::Point3D<int>& at = road->geometry->GetPoint(index);
  const ErrorType error_ck = kmlWriter_->addWayPoint(kStyles[kind], at.x, at.y, message, nullptr);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void RouteInstructionsFactory::FinishKmlExport() {
  // Without a writer (it could not be opened) there is nothing to finish.
  if (kmlWriter_ == nullptr) return;
  // This ends the folder opened during preparation, so the route that follows is written outside
  // it.
  kmlWriter_->closeTag();
  ExportToKml(*routePath_, kmlWriter_);
  // The file is closed even when an end tag failed: the next pass opens a
  // new one.
  kmlWriter_->closeDocument();
  DeleteKmlWriter();
}

// Clearing the pointer makes a second call harmless, and it is what lets FinishKmlExport recognise
// that no writer exists.
void RouteInstructionsFactory::DeleteKmlWriter() {
  delete kmlWriter_;
  kmlWriter_ = nullptr;
}

ErrorType RouteInstructionsFactory::DebugRouteJunctionNames() {
  const RouteJunction::Neighbor* predecessor = junction_->Predecessor();
  if (predecessor == nullptr || predecessor->leafGraph == nullptr) return kErrNone;
  // The names of all the neighbours are looked up through the predecessor's map file.
  map::MapFile* map_file = predecessor->leafGraph->GetMapFile();
  map::SearchArrayFiles arrays;
  map::NamesReader reader;
  ErrorType error_ck = arrays.Construct(map_file);
  if (error_ck == kErrNone) error_ck = reader.Construct(map_file, &arrays);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < junction_->count; ++i) {
    if (i == junction_->predecessor) {
      std::printf("Neighbor[%u, Predecessor] ", i);
    } else if (i == junction_->successor) {
      std::printf("Neighbor[%u, Successor] ", i);
    } else {
      std::printf("Neighbor[%u] ", i);
    }
    map::StreetNameReader::IdList primary;
    map::StreetNameReader::NameList names;
    error_ck = primary.Construct();
    if (error_ck == kErrNone) error_ck = names.Construct();
    // A road without name ids skips both lookups and leaves the list empty; the newline after the
    // loop then still ends its output line.
    if (error_ck == kErrNone && !junction_->neighbors[i].streetNameIds.IsEmpty()) {
      error_ck = reader.streetNames.GetPrimaryStreetNameIds(junction_->neighbors[i].streetNameIds, &primary);
      if (error_ck == kErrNone) error_ck = reader.streetNames.GetStreetNames(primary, &names);
    }
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // The last name gets a newline and the earlier ones a comma, so two names print as "A,B" on
    // one line.
    for (auto* node = names.First(); node != names.Zero(); node = node->next) {
      std::printf(node->next == names.Zero() ? "%s\n" : "%s,", node->element.text.GetText());
    }
    if (names.IsEmpty()) std::printf("\n");
  }
  return kErrNone;
}

void RouteInstructionsFactory::DumpRoutePath() {
  static const char* const kDividers[] = {" X", " ;", " ||", " |", " |:", " :|", " :", " X", " X", " X", " ::"};
  const RoutePath& route = *routePath_;
  const RouteInstruction* printed = nullptr;
  RoutePath::Instruction printed_node = nullptr;
  uint32_t n = 0;
  uint32_t index = 0;
  for (RouteSegmentIterator s = route.First(); s != route.Zero(); s = s->next, ++index) {
    const RouteSegment& segment = s->element;
    // Consecutive segments may point at the same instruction; comparing with the last one printed
    // announces it once, at its first segment.
    if (segment.instruction != nullptr && segment.instruction != printed) {
      RoutePath::Instruction node = nullptr;
      // The segment holds a pointer to the element, while the distance and time calls take list
      // nodes, so the node is found by comparing addresses.
      for (auto* i = route.instructions.First(); i != route.instructions.Zero(); i = i->next) {
        if (&i->element == segment.instruction) node = i;
      }
      if (node != nullptr) {
        ++n;
        libutils::VornString<> name;
        libutils::VornString<> street;
        node->element.GetName(&name);
        node->element.GetDestinationStreetName(&street, route);
        float distance = 0.0f;
        float time = 0.0f;
        // The first printed instruction has no earlier one to measure from, so its figures come
        // from its own toSegment, or are 0 when that is null or the end of the route.
        if (printed_node == nullptr) {
          const RouteSegmentIterator to = node->element.toSegment;
          distance = to != nullptr && to != route.Zero() ? to->element.distance : 0.0f;
          time = to != nullptr && to != route.Zero() ? to->element.time : 0.0f;
        } else {
          distance = route.GetDistanceBetweenInstructions(printed_node, node);
          time = route.GetTimeBetweenInstructions(printed_node, node);
        }
        std::printf("[%3u] %s going to %s in %.2f meters, %.2f seconds\n", n, name.GetText(),
                    street.IsEmpty() ? "???" : street.GetText(), distance, time);
        printed = segment.instruction;
        printed_node = node;
      }
    }
    if (segment.lanes.Get() != nullptr && segment.lanes->Count() > 0) {
      const bool active = (segment.flags & RouteSegment::kLanesActive) != 0;
      if (active) {
        std::printf("\t[%u] ACTIVE LANES: (%u,%u,%u)", index, segment.endNode.GetNodeIndex(),
                    segment.endNode.GetLeafId(), static_cast<unsigned>(segment.endNode.GetMapId()));
      } else {
        std::printf("\t[%u] NOT ACTIVE LANES: ", index);
      }
      const RouteLaneArray& lanes = *segment.lanes;
      for (uint32_t i = 0; i < lanes.Count(); ++i) {
        const uint32_t divider = lanes[i].laneCode;
        // Codes from 11 up fall outside the table and print " X", as several entries inside it do.
        std::printf("%s", divider < 11 ? kDividers[divider] : " X");
        const char* arrow = " Empty";
        // The whole value is compared, not single bits, so 0x0010 or a combination such as 0x0005
        // keeps " Empty".
        switch (lanes[i].laneValue) {
          case 0x0001: arrow = " GoStraightAhead"; break;
          case 0x0002: arrow = " KeepRight"; break;
          case 0x0004: arrow = " TurnRight"; break;
          case 0x0008: arrow = " SharpRight"; break;
          case 0x0020: arrow = " SharpLeft"; break;
          case 0x0040: arrow = " TurnLeft"; break;
          case 0x0080: arrow = " KeepLeft"; break;
          default: break;
        }
        std::printf("%s", arrow);
        const char* tail = i + 1 == lanes.Count() ? "\n" : "";
        // An active lane is marked after its arrow: code 2, value 0x0001, active, followed by code
        // 3, value 0x0004, inactive, prints " || GoStraightAhead(*) | TurnRight".
        std::printf(lanes[i].active ? "(*)%s" : "%s", tail);
      }
    }
  }
}

}  // namespace routing
}  // namespace nav
}  // namespace libqeld
