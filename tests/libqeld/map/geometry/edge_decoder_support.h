// Runs the edge decoder instances over a leaf and keeps what each edge
// carried, so one table of scenarios can cover all nine instances.
#ifndef TESTS_LIBQELD_MAP_GEOMETRY_EDGE_DECODER_SUPPORT_H_
#define TESTS_LIBQELD_MAP_GEOMETRY_EDGE_DECODER_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/map/geometry/edges/iterator.h"
#include "tests/libqeld/map/geometry/geometry_test_support.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace testing {

// Turns a compile-time choice of iterator into a run-time one: AllInstances pairs four flags with
// a pointer to the DecodeLeaf made from the same four values. Calling that pointer walks a leaf
// through Construct, Prepare, Begin and repeated Next calls, copying each edge into a DecodedEdge.
// The DecodeRun it returns holds those copies beside the code that ended the walk, so callers
// compare plain values afterwards.
struct Flags {
  bool a;
  bool b;
  bool c;
  bool d;
};

// Flags {true, false, true, false} give "<A-C->", which names the failing instance in a message.
inline std::string FlagText(const Flags& f) {
  return std::string("<") + (f.a ? "A" : "-") + (f.b ? "B" : "-") + (f.c ? "C" : "-") + (f.d ? "D" : "-") + ">";
}

// What one decoded edge carried.
struct DecodedEdge {
  uint64_t id;
  NodeId source;
  NodeId target;
  std::string points;
  uint8_t level;
  uint8_t direction;
  uint16_t forward;
  uint16_t backward;
  uint16_t attribute_mask;
  uint8_t source_flag;
  uint8_t target_flag;
  uint32_t full_point_count;
  std::vector<uint32_t> streets;
};

// A failure partway keeps the edges decoded before it, so `edges` may be filled even beside an
// error code.
struct DecodeRun {
  ErrorType result;  // kErrIteratorEnd after a full walk, else the first failure
  std::vector<DecodedEdge> edges;
};

// Prepares `leaf_id`, begins with `mask` and `tolerance` and decodes until
// the end or the first failure.
template <bool A, bool B, bool C, bool D>
DecodeRun DecodeLeaf(RoadMapLayerInterface* layer, uint32_t leaf_id, uint16_t mask, uint32_t tolerance) {
  DecodeRun run{kErrNone, {}};
  edges::Iterator<A, B, C, D> iterator;
  run.result = iterator.Construct(layer);
  if (run.result == kErrNone) run.result = iterator.Prepare(leaf_id);
  if (run.result == kErrNone) run.result = iterator.Begin(mask, tolerance);
  edges::Edge edge;
  // Without B, the edge gets its point room here, sized to the header's maximum; with B it goes to
  // Next unconstructed.
  if (!B && run.result == kErrNone) run.result = edge.Construct(layer->GetGeometryHeader()->maxEdgePointCount);
  while (run.result == kErrNone) {
    // The same edge object is passed to each call, so its values are copied out before the next
    // one.
    run.result = iterator.Next(&edge);
    if (run.result != kErrNone) break;
    DecodedEdge out{edge.id,
                    edge.source,
                    edge.target,
                    PointsOf(edge),
                    edge.type.level,
                    edge.type.direction,
                    edge.forwardValue,
                    edge.backwardValue,
                    edge.attributeMask,
                    edge.sourceNodeFlag,
                    edge.targetNodeFlag,
                    edge.fullPointCount,
                    {}};
    // A list without a start is not iterated; `streets` then stays empty.
    if (edge.streetIds.Zero() != nullptr) {
      for (uint32_t id : edge.streetIds) out.streets.push_back(id);
    }
    run.edges.push_back(out);
  }
  return run;
}

typedef DecodeRun (*LeafDecoder)(RoadMapLayerInterface*, uint32_t, uint16_t, uint32_t);

struct Instance {
  Flags flags;
  LeafDecoder decode;
};

inline const std::vector<Instance>& AllInstances() {
  // Built on the first call and shared afterwards. A row's flags must equal its template
  // arguments: tests take their expectations from `flags` but their results from `decode`.
  static const std::vector<Instance> instances = {
      {{true, false, false, false}, &DecodeLeaf<true, false, false, false>},
      {{false, false, false, false}, &DecodeLeaf<false, false, false, false>},
      {{false, false, true, false}, &DecodeLeaf<false, false, true, false>},
      {{true, true, true, false}, &DecodeLeaf<true, true, true, false>},
      {{true, false, true, true}, &DecodeLeaf<true, false, true, true>},
      {{true, false, true, false}, &DecodeLeaf<true, false, true, false>},
      {{true, true, false, true}, &DecodeLeaf<true, true, false, true>},
      {{true, true, false, false}, &DecodeLeaf<true, true, false, false>},
      {{true, false, false, true}, &DecodeLeaf<true, false, false, true>},
  };
  return instances;
}

}  // namespace testing
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_GEOMETRY_EDGE_DECODER_SUPPORT_H_
