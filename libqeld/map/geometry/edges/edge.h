// Edge: one road edge of the road geometry as the edge decoder delivers it:
// the polyline of its points (map units, z 0) and the attributes decoded
// with it. Callers allocate edges themselves and reuse them for every Next:
// a layer's global edge has room for the layer's largest edge, so decoding
// into it allocates nothing.
//
// The two small records Type and ExtraType are also the symbols of the road
// geometry header's codebooks (see io::MapCoder for their stored forms).
//
// The edge also measures positions along its polyline: the point at a
// fraction of its length, and the fraction and road side of a point on it.
//
// Owns its points and its street id list. One thread at a time.
#ifndef LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_
#define LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_

#include <cstdint>
#include <cstring>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/geometry/path.h"
#include "libqeld/map/node_id.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

class Edge : public libqeld::geometry::Path<int32_t> {
 public:
  // Travel directions of `Type::direction` and of the toll direction.
  static constexpr uint8_t kDirectionBoth = 'B';
  static constexpr uint8_t kDirectionForward = 'F';
  static constexpr uint8_t kDirectionBackward = 'T';
  static constexpr uint8_t kDirectionNone = 'N';

  // The edge type record: four one-byte fields, in this order.
  struct Type {
    uint8_t level;      // road level 0-8
    uint8_t code1;      // form of way (1: motorway)
    uint8_t code2;      // carried to the consumers
    uint8_t direction;  // 'B', 'F', 'T' or 'N'

    // Codebook order: the four bytes as one big-endian number.
    bool operator<(const Type& other) const { return Key() < other.Key(); }
    uint32_t Key() const {
      return (uint32_t{level} << 24) | (uint32_t{code1} << 16) | (uint32_t{code2} << 8) | direction;
    }
  };

  // The edge extra-type record, three bytes: e0 to e7 are the first byte (e0
  // its lowest bit); e8 is the lowest bit of the second byte, whose other bits
  // are not part of the symbol and keep their value when a symbol is decoded
  // into the record; e9 is the third byte.
  //   e0 externalTarget: the other end is a node of another leaf;
  //   e1 terminalEnd: the other end is no node of any table;
  //   e3 tunnel; e4, e5 ferry; e2, e7 carried to the consumers;
  //   e6 hasDirectionValues; e8 hasAttributeMask;
  //   e9 direction2: the toll direction ('F', 'T', 'B'; else no toll).
  struct ExtraType {
    // The bits of IsTunnel and IsFerry in the first byte (GetFlags), for the
    // writers of the maps: a tunnel (the map view draws it as a flagged
    // edge), and a ferry (either bit).
    static constexpr uint8_t kTunnelFlag = 0x08;
    static constexpr uint8_t kFerryFlags = 0x30;

    uint8_t e0 : 1;
    uint8_t e1 : 1;
    uint8_t e2 : 1;
    uint8_t e3 : 1;
    uint8_t e4 : 1;
    uint8_t e5 : 1;
    uint8_t e6 : 1;
    uint8_t e7 : 1;
    uint8_t e8 : 1;
    uint8_t other_bits : 7;
    uint8_t e9;

    bool IsExternalTarget() const { return e0 != 0; }
    bool IsTerminalEnd() const { return e1 != 0; }
    bool HasDirectionValues() const { return e6 != 0; }
    bool HasAttributeMask() const { return e8 != 0; }
    bool IsTunnel() const { return e3 != 0; }
    bool IsFerry() const { return e4 != 0 || e5 != 0; }
    uint8_t GetDirection2() const { return e9; }
    // The first byte, e0 in bit 0.
    uint8_t GetFlags() const {
      return static_cast<uint8_t>(e0 | e1 << 1 | e2 << 2 | e3 << 3 | e4 << 4 | e5 << 5 | e6 << 6 | e7 << 7);
    }
    // Codebook order: the stored 17-bit word (other_bits are not part of it).
    bool operator<(const ExtraType& other) const { return Key() < other.Key(); }
    uint32_t Key() const {
      return uint32_t{e0} | uint32_t{e1} << 1 | uint32_t{e3} << 2 | uint32_t{e2} << 3 | uint32_t(GetFlags() & 0xF0u) |
             uint32_t{e8} << 8 | uint32_t{e9} << 9;
    }
  };

  // Road side codes of CalculatePercentageAndSideOnEdge.
  enum Side : uint8_t { kSideNone = 0, kSideLeft = 1, kSideRight = 2, kSideBoth = 3 };

  struct MapPoint {
    int32_t x;
    int32_t y;
  };

  Edge();
  ~Edge() override;

  // Room for `capacity` points (kErrAlreadyConstructed when storage exists,
  // kErrNoMemory), then the street list when it is not constructed yet.
  ErrorType Construct(uint32_t capacity);
  // Releases the point storage and makes new storage of `capacity` points.
  ErrorType Reconstruct(uint32_t capacity);
  // Room for `count` points: kErrArgument for 0; enough capacity stays,
  // otherwise storage of exactly `count` replaces it. The points are dropped.
  ErrorType EnsureCapacity(uint32_t count);
  // This edge becomes a copy of `other`, with storage of its own.
  ErrorType DeepCopy(const Edge& other);

  // The point at `fraction` of the edge's length (0 the first point, 1 the
  // last), lengths with the fast square root. An edge without points gives
  // kErrEmpty; fewer than two points give the first point; a zero-length
  // segment or edge gives its first point (no division by zero).
  ErrorType CalculatePositionOnEdge(float fraction, MapPoint* out) const;
  // Whether CalculatePositionOnEdge traces the segments it measures (the
  // "Ranges" trace): a caller that keeps positions must then compute them.
  static bool PositionsTraced();
  // The fraction of the edge's length (exact square roots) at `point`, which
  // lies on segment `segment` (point s to s + 1), and the side of `reference`
  // seen along the road. kErrNotFound (side kSideNone) unless segment + 1
  // is below the point count; an edge of length 0 gives fraction 0.
  ErrorType CalculatePercentageAndSideOnEdge(uint32_t segment, const MapPoint& point, const MapPoint& reference,
                                             float* fraction, uint8_t* side) const;

  Type type;
  ExtraType extraType;
  NodeId source;
  NodeId target;
  container::List<uint32_t> streetIds;
  EdgeId id;
  uint32_t fullPointCount;
  uint16_t forwardValue;
  uint16_t backwardValue;
  uint16_t attributeMask;
  uint8_t sourceNodeFlag;
  uint8_t targetNodeFlag;
};

// Who travels along an edge: vehicles (the car profiles) or walkers.
enum class Traffic : uint8_t { kAny, kVehicles, kWalkers };

// The ways `traffic` may travel the edge, as the routing graph admits it:
// bit 0 from source to target, bit 1 back; 0 closed. Vehicles follow the
// direction character ('N' closed), walkers go both ways; an attribute mask
// without its bit (0 vehicles, 1 walkers) closes the edge. kAny: both ways.
uint32_t TravelDirections(const Edge& edge, Traffic traffic);

// A map point in degrees (longitude, latitude): x and y times 40075016 x
// 2^-25 are metres on the Web Mercator plane. Always kErrNone.
ErrorType MapPointToGeographic(const Edge::MapPoint& point, float out[2]);

// The squared ground-scaled length of the segment from a to b, summed in
// 64-bit.
uint64_t SquaredGroundLength(const libqeld::geometry::Point3D<int32_t>& a,
                             const libqeld::geometry::Point3D<int32_t>& b);
// The engine's one-step fast square root of a float.
float FastSquareRoot(float q);

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_
