// RouteInstructionsFactory: turns a calculated RoutePath into a route that
// can be followed. For every segment it loads the junction at the segment's
// end (RouteJunction), copies the road geometry into the segment, stores the
// cumulative distance and time, and runs the instruction detectors in a fixed
// chain; after the last segment it sets the totals, the start offset, the
// summary flags, the route name and the leaf indexes. In patch mode it only
// processes the new head of a route and joins it to the kept tail.
//
// Entry point for a caller with a route path:
//   RouteInstructionsFactory factory;  // once
//   factory.Construct();               // once
//   factory.Prepare(route);            // per route (or Prepare(route, join))
//   factory.Run();                     // synchronous; the result code
// BuildRouteInstructions(route) does the three steps for a one-off route.
//
// The special maneuvers (roundabouts, motorways, forks, plural junctions,
// lanes, pedestrian turns) are reached through one seam, a
// SpecialManeuverDetectors object. The factory uses SpecialManeuvers (the
// real detectors) unless another object is set; the seam's base class
// answers "not handled" for every junction and activates no lanes.
//
// A Worker: Prepare while idle, Perform on the worker's thread. Nothing is
// shared; the constants are written once, before any thread uses them.
#ifndef LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_FACTORY_H_
#define LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_FACTORY_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/geometry/path.h"
#include "libqeld/nav/routing/patch_calc.h"
#include "libqeld/nav/routing/route_instructions_stage.h"
#include "libqeld/nav/routing/route_junction.h"
#include "libqeld/nav/routing/route_path.h"
#include "libqeld/nav/worker.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace nav {

class KmlWriter;

namespace routing {

class RouteInstructionsFactory;

struct Vector2F {
  float x = 0.0f;
  float y = 0.0f;
};

inline float Dot(const Vector2F& a, const Vector2F& b) { return a.x * b.x + a.y * b.y; }

// The geometric summary of one junction road.
struct DirectionRecord {
  Vector2F near;
  Vector2F far;
  uint32_t parallel = 0;
};

struct PendingInstruction {
  RouteInstruction instruction;
  Vector2F entryHeading;
  uint32_t hasExit = 0;
};

// The lane history of a route pass: four 4-bit edge numbers, newest first
// (15: empty).
struct NeighborPath {
  uint16_t value = 0xFFFF;
  void Shift(uint8_t edge) { value = static_cast<uint16_t>((value << 4) | (edge & 0xF)); }
};

// One stretch of a route that keeps a street name.
struct RouteNameCandidate : public libcommon::base::Base<> {
  libutils::VornString<> name;
  container::List<uint32_t> streetNameIds;
  uint64_t weight = 0;  // 64-bit: metres x 10^4 of a long stretch overflow 32 bits
  uint16_t mapId = 0;
};

// The seam of the special maneuver detectors. Each answers whether it
// handled the junction of `segment` (the chain then stops) and writes its
// status; the lane steps change the segment's lanes. The base class answers
// "not handled" everywhere.
class SpecialManeuverDetectors {
 public:
  virtual ~SpecialManeuverDetectors() = default;
  virtual bool AddRoundaboutInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                        ErrorType* status);
  virtual bool AddMotorwayInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                      ErrorType* status);
  virtual bool AddForkInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                  ErrorType* status);
  virtual bool AddManeuverPJInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                        ErrorType* status);
  virtual bool AddLaneInfoInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                      ErrorType* status);
  virtual bool AddRoundaboutPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator,
                                                  RouteSegmentIterator, ErrorType* status);
  virtual bool AddTurnPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                            ErrorType* status);
  virtual ErrorType ActivateLanes(RouteInstructionsFactory*, RouteSegmentIterator, const NeighborPath&);
  virtual ErrorType UpdateLastRouteInstructionLaneInfo(RouteInstructionsFactory*, RouteSegmentIterator);
  virtual ErrorType PropagateLanesBackward(RouteInstructionsFactory*, RouteSegmentIterator);
};

// The detectors of roundabouts, motorways, forks, plural junctions,
// pedestrian turns and lanes (special_maneuvers.cpp, lane_guidance.cpp).
// Stateless: everything they keep between junctions lives in the factory
// (its pending list, its skip count).
class SpecialManeuvers : public SpecialManeuverDetectors {
 public:
  // Arrow bits of a lane record.
  static constexpr uint16_t kArrowStraight = 0x0001;
  static constexpr uint16_t kArrowKeepRight = 0x0002;
  static constexpr uint16_t kArrowRight = 0x0004;
  static constexpr uint16_t kArrowSharpRight = 0x0008;
  static constexpr uint16_t kArrowUTurnLeft = 0x0010;
  static constexpr uint16_t kArrowSharpLeft = 0x0020;
  static constexpr uint16_t kArrowLeft = 0x0040;
  static constexpr uint16_t kArrowKeepLeft = 0x0080;
  static constexpr uint16_t kArrowUTurnRight = 0x0800;
  static constexpr uint16_t kRightArrows = 0x190E;
  static constexpr uint16_t kLeftArrows = 0x22F0;
  // The turnNumber field holds five bits: larger exit counts are stored as this.
  static constexpr uint32_t kMaxTurnNumber = 31;
  // Nodes the search for the roundabout's next exit visits at most.
  static constexpr uint32_t kMaxRingWalk = 256;

  bool AddRoundaboutInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                ErrorType* status) override;
  bool AddMotorwayInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                              ErrorType* status) override;
  bool AddForkInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                          ErrorType* status) override;
  bool AddManeuverPJInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                ErrorType* status) override;
  bool AddLaneInfoInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                              ErrorType* status) override;
  bool AddRoundaboutPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                          ErrorType* status) override;
  bool AddTurnPedestrianInstruction(RouteInstructionsFactory*, RouteSegmentIterator, RouteSegmentIterator,
                                    ErrorType* status) override;
  ErrorType ActivateLanes(RouteInstructionsFactory*, RouteSegmentIterator, const NeighborPath&) override;
  ErrorType UpdateLastRouteInstructionLaneInfo(RouteInstructionsFactory*, RouteSegmentIterator) override;
  ErrorType PropagateLanesBackward(RouteInstructionsFactory*, RouteSegmentIterator) override;

  // ActivateLanes with the number of lanes it activated.
  ErrorType ActivateLanes(RouteInstructionsFactory*, RouteSegmentIterator, const NeighborPath&,
                          uint32_t* activated);
  // Whether the lane history `history` ends with the entries of `path`.
  static bool MatchNeighborPath(uint16_t history, uint16_t path);
  // The arrow bits an instruction asks for.
  static uint16_t GetInstructionLaneArrow(const RouteInstruction& instruction);
  // Narrows the arrows of `segment`'s lanes to the instruction.
  // kErrRouteInstructionsNoLanesToPatch without an active lane.
  static ErrorType ApplyInstructionToLanes(RouteSegmentIterator segment, const RouteInstruction& instruction);
  // Whether a slip road (form of way 10) lies on the route within `limit`
  // metres behind the end of `segment`.
  static bool HasRoadTypeBehind(const RoutePath& route, RouteSegmentIterator segment, float limit);

 private:
  static uint32_t ForkKind(const RouteJunction::Neighbor& predecessor);
  static void ImproveRoundaboutInstruction(RouteInstructionsFactory* factory, RouteInstruction* g,
                                           const Vector2F& e, RouteSegmentIterator segment, float w,
                                           ErrorType* status);
  // The roundabout maneuver from an entry record (the side tests of the
  // leaving junction and the refinement).
  static RouteInstruction RoundaboutManeuver(RouteInstructionsFactory* factory, const PendingInstruction& entry,
                                             RouteSegmentIterator segment, ErrorType* status);
  static bool NextRoundaboutExit(RouteInstructionsFactory* factory, const RouteInstruction& g, Vector2F* d,
                                 ErrorType* status);
};

class RouteInstructionsFactory : public RouteInstructionsStage {
  friend class SpecialManeuvers;

 public:
  enum Mode : uint8_t { kModeFull = 0, kModePatch = 1 };
  enum DetectorBits : uint32_t {
    kDetectDestination = 0x001,
    kDetectGoBackWhenPossible = 0x002,
    kDetectRoundabout = 0x004,
    kDetectMotorway = 0x008,
    kDetectFork = 0x010,
    kDetectManeuverPluralJunction = 0x020,
    kDetectIntersectionInternalPluralJunction = 0x040,
    kDetectLaneInfo = 0x080,
    kDetectTurn = 0x100,
  };
  // Filter flags of the neighbour rules.
  enum NeighborFilter : uint32_t {
    kFilterTrafficDirection = 0x01,
    kFilterFormOfWay = 0x02,
    kFilterFrc = 0x04,
    kFilterBidirectional = 0x08,
    kFilterExitEntrance = 0x10,
    kFilterAll = 0x1F,
  };

  // Distances in map units (metres / 1.1943328), also compared with metres.
  static constexpr float kLength15 = 12.559313f;
  static constexpr float kLength20 = 16.745750f;
  static constexpr float kMicroSegmentLength = 16.745750f;
  static constexpr float kLength25 = 20.932188f;
  static constexpr float kLength40 = 33.491501f;
  static constexpr float kMotorwayLookBack = 1000.0f;
  static constexpr float kDegrees = 3.14159265358979f / 180.0f;
  static const float kCos5;
  static const float kCos15;
  static const float kCos30;
  static const float kCos45;
  static const float kCos60;
  static const float kCos90;
  static const float kCos120;
  // Walking speed of pedestrian route time (5 km/h).
  static constexpr float kPedestrianSpeed = 1.3888889f;
  // Trace channel of the turn and special manoeuvre rules.
  static constexpr const char* kTurnChannel = "TurnInstructionDetector";

  // Form of way codes the rules read.
  static constexpr uint32_t kFowMotorway = 1;
  static constexpr uint32_t kFowDualCarriageway = 2;
  static constexpr uint32_t kFowRoundabout = 4;
  static constexpr uint32_t kFowSlipRoad = 10;
  static constexpr uint32_t kFowService = 11;

  // What the neighbour filter sees of one junction.
  struct NeighborContext {
    const RouteJunction::Neighbor* predecessor;
    const RouteJunction::Neighbor* successor;
    Vector2F p;
    Vector2F s;
    float av;
    uint32_t index;
    Vector2F n;
    float pn;
    uint8_t worst;
    bool twoWay;
    bool followsMain;
    uint32_t filter;
  };

  RouteInstructionsFactory();
  ~RouteInstructionsFactory() override;

  ErrorType Construct() override;
  const char* Name() const override { return "RouteInstructionsFactory"; }
  ErrorType Perform() override;

  // Full-route preparation: kErrArgument without a route; the junction's and
  // the direction array's codes.
  ErrorType Prepare(RoutePath* route) override;
  // Patch preparation: segments from `join` on come from the previous route.
  ErrorType Prepare(RoutePath* route, RouteSegmentIterator join);
  // Prepare with an explicit junction capacity (the largest number of edges
  // at one node); Prepare(route) reads it from the map registry.
  ErrorType PrepareWithCapacity(RoutePath* route, uint32_t capacity);
  void Reset();

  // The seam of the special maneuvers (not owned; null: the defaults).
  void SetSpecialManeuverDetectors(SpecialManeuverDetectors* detectors);

  // Helpers of the rules (junction geometry).
  static float GetPathLength(const geometry::Path<int>& path);
  static int8_t GetSide(const Vector2F& a, const Vector2F& b);
  // The turn direction of a GetSide answer other than 0.
  static int32_t SideDirection(int8_t side);
  static bool ShareStreetName(const container::List<uint32_t>& a, const container::List<uint32_t>& b);
  static uint8_t FindContinuationRoad(const RouteJunction& junction, uint32_t road);
  static bool IsFormOfWayAllowed(const RouteJunction::Neighbor& predecessor, const RouteJunction::Neighbor& neighbor);
  bool FilterNeighborRoad(const NeighborContext& context);
  static bool IsNotNumeric(const libutils::VornString<>& text);

  // Route names: the candidate list's operations.
  using CandidateList = container::List<RouteNameCandidate*>;
  ErrorType UpdateRouteNamesCandidateList(RouteNameCandidate** current, CandidateList* list);
  static void UpdateRouteName(const CandidateList& list, libutils::VornString<>* out);
  static void DestroyCandidates(CandidateList* list);

  // Readable by the special detectors.
  RoutePath* GetRoutePath() const { return routePath_; }
  RouteJunction* GetJunction() const { return junction_; }
  DirectionRecord* GetDirections() const { return directions_; }
  container::List<PendingInstruction>* GetPendingInstructions() { return &pendingInstructions_; }
  float GetSegmentLength() const { return segmentLength_; }
  float GetSuccessorLength() const { return successorLength_; }
  uint32_t GetJunctionCounter() const { return junctionCounter_; }
  uint32_t GetDetectorMask() const { return detectorMask_; }
  uint32_t GetJunctionCapacity() const { return capacity_; }
  // Adds an instruction (street names, list position, segment pointers).
  ErrorType AddRouteInstruction(const RouteInstruction& instruction, RouteInstruction** out);
  ErrorType AddPendingInstruction(const PendingInstruction& record);
  RouteInstruction CreateTurnInstruction(int32_t action, RouteSegmentIterator segment, RouteSegmentIterator next,
                                         bool allow_ahead, int32_t modifier);
  ErrorType ComputeJunctionDirections(RouteSegmentIterator segment);

 private:
  struct PassState;

  // The pass, one instance per mode and profile.
  template <uint8_t kMode, int32_t kProfile>
  ErrorType PrepareRouteForNavigation();
  ErrorType CalculateRouteInstruction(RouteSegmentIterator segment);
  ErrorType CalculatePedestrianRouteInstruction(RouteSegmentIterator segment);
  // Steps 2-5 of both chains; true when the chain goes on.
  bool CommonChainHead(RouteSegmentIterator segment, RouteSegmentIterator next, ErrorType* status);
  ErrorType CopyGeometryToRouteSegment(RouteSegmentIterator segment);
  ErrorType CreateRouteLeafIndexes();
  ErrorType JoinPatch(const NeighborPath& history);
  ErrorType StartOffset(float* out) const;
  // Cuts the first segment's geometry at the route's start point; the
  // metres and seconds cut off (`route_time`: the route's whole time).
  ErrorType CutFirstSegmentAtStart(float route_time, float* length, float* time);

  // Junction geometry.
  void ComputeRoadDirection(const geometry::Path<int>& path, DirectionRecord* record, bool look_ahead,
                            RouteSegmentIterator segment);
  void ComputeNeighborDirection(const geometry::Path<int>& path, DirectionRecord* record);
  static void RefineFarDirection(const DirectionRecord& predecessor, const geometry::Path<int>& path,
                                 DirectionRecord* record);
  bool EntranceRoundaboutBifurcation(RouteSegmentIterator segment);
  bool ExitRoundaboutBifurcation(RouteSegmentIterator segment, RouteJunction* junction);
  RouteSegmentIterator Next(RouteSegmentIterator segment) const;
  bool IsLastSegment(RouteSegmentIterator segment) const;

  // Detectors.
  bool AddDestinationInstruction(RouteSegmentIterator segment, RouteSegmentIterator next, ErrorType* status);
  bool AddGoBackWhenPossibleInstruction(RouteSegmentIterator segment, RouteSegmentIterator next, ErrorType* status);
  bool AddUTurnInstruction(RouteSegmentIterator segment, RouteSegmentIterator next, ErrorType* status);
  bool AddTurnInstruction(RouteSegmentIterator segment, RouteSegmentIterator next, ErrorType* status);
  ErrorType PatchMicroSegmentInstruction(RouteInstruction* instruction, uint32_t* count);
  ErrorType PatchIntersectionInternalSegmentInstruction(RouteInstruction* instruction, uint32_t* count);
  ErrorType NewTemporaryJunction(RouteJunction** out) const;
  Vector2F LastSuccessorDirection(const RouteJunction& junction);
  ErrorType InstructionStreetNames(const RouteInstruction& instruction, container::List<uint32_t>* ids);
  void TurnTrace(RouteSegmentIterator segment, const char* text, uint32_t kind);
  void SkipTrace(const NeighborContext& context, const char* text);

  // Debug output.
  ErrorType PrepareKmlToExport();
  ErrorType ExportInstructionsVectorToKml();
  ErrorType ExportTurnInstructionDetectorMsg(uint32_t kind, uint32_t neighbor, const char* message);
  void FinishKmlExport();
  void DeleteKmlWriter();
  ErrorType DebugRouteJunctionNames();
  void DumpRoutePath();

  RoutePath* routePath_;
  container::List<PendingInstruction> pendingInstructions_;
  uint8_t mode_;
  RoutePath::Instruction patchInsertionPoint_;
  RouteSegmentIterator joinSegment_;
  RouteJunction* junction_;
  DirectionRecord* directions_;
  float segmentLength_;
  float successorLength_;
  uint32_t junctionCounter_;
  uint32_t detectorMask_;
  KmlWriter* kmlWriter_;
  uint32_t skipCount_;
  uint32_t capacity_;
  SpecialManeuverDetectors* detectors_;
  SpecialManeuvers defaultDetectors_;
  CandidateList* candidates_;
};

// The patch calculator's instructions step: the factory in patch mode over
// the new head of a patched route, joined to the kept tail at `join`. The
// factory is not owned; it runs synchronously on the patch's thread.
class FactoryPatchRebuilder : public PatchInstructionRebuilder {
 public:
  explicit FactoryPatchRebuilder(RouteInstructionsFactory* factory) : factory_(factory) {}
  ErrorType Rebuild(RoutePath* route, RouteSegmentIterator join) override {
    ErrorType error_ck = factory_->Prepare(route, join);
    if (error_ck == kErrNone) error_ck = factory_->Run();
    return error_ck;
  }

 private:
  RouteInstructionsFactory* factory_;
};

// Builds the instructions of `route` with a factory of its own (full mode):
// the factory's Construct, Prepare and Run.
ErrorType BuildRouteInstructions(RoutePath* route);

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_ROUTE_INSTRUCTIONS_FACTORY_H_
