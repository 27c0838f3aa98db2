// ShortcutHopIterator: unpacks one hierarchy shortcut (shortcut level k >= 1)
// into its hops, the edges of level k - 1 it replaces, in travel order. A hop
// value is the hop edge's position in the graph edge iterator's iteration at
// the node the hop leaves, at level k - 1; the walk starts at the source of
// the shortcut copy that carries the hop list (a copy of direction 1, or of
// direction 3 that is not reversed; a reversed two-way copy into another
// leaf carries its own). Route assembly repeats the unpacking on hops that
// are shortcuts themselves.
//
// Holds one reference on the shortcut's graph and one on the graph of the
// hop returned last. One thread; no lock.
#ifndef LIBQELD_MAP_GRAPH_SHORTCUT_HOP_ITERATOR_H_
#define LIBQELD_MAP_GRAPH_SHORTCUT_HOP_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/graph/edge.h"
#include "libqeld/map/graph/leaf_graph.h"
#include "libqeld/map/node_id.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace graph {

class ShortcutHopIterator : public libcommon::base::Base<> {
 public:
  ShortcutHopIterator() = default;
  ~ShortcutHopIterator();
  ShortcutHopIterator(const ShortcutHopIterator&) = delete;
  ShortcutHopIterator& operator=(const ShortcutHopIterator&) = delete;

  // Finds the edge at `level_index` of the iteration at `level` leaving the
  // start node and anchors the walk on the copy that carries its hops. An
  // iterator prepared again reads the start from a graph it holds when the
  // leaf graph manager would hand out that graph for it as it is; else it
  // asks the manager holding nothing, as a new iterator would.
  ErrorType Prepare(const NodeId& start, uint16_t level_index, uint8_t level, uint8_t shortcut_level,
                    Profile profile);
  // kErrNotConstructed before a successful Prepare; kErrGraphEdgeIsNotShortcut.
  ErrorType Begin();
  bool HasNext() const { return hopIndex_ < hopEnd_; }
  // The next hop and its hop value; kErrGraphInvalidHopIndex past the hop
  // array (the index has advanced when the hop is not found).
  ErrorType Next(const Edge** hop, uint16_t* value);

  // Lets go of the graphs and the shortcut: as a new iterator.
  void Reset();

  const NodeId& GetAnchor() const { return anchor_; }
  const Edge* GetShortcut() const { return shortcut_; }
  uint8_t GetLoadFlags() const { return loadFlags_; }
  LeafGraph* GetShortcutGraph() const { return shortcutGraph_; }

  // Process-wide: every hop is found with a new edge iterator walking the
  // node's iteration from its start (the plain way) instead of being read
  // from a held graph's node record. Both find the same hops with the same
  // graph lookups; the plain way stays for the differential test.
  static void SetPlainHops(bool plain);

 private:
  // The hop at `hop_value` of the iteration at `level` leaving currentNode_,
  // read from the hop's or the shortcut's graph when the leaf graph manager
  // would hand out that graph for the node as it is (see
  // EdgeIterator::PrepareOnGraph); false when neither serves. `*found` is
  // null when the iteration is shorter.
  bool FindOnHeldGraph(uint16_t hop_value, uint8_t level, Profile profile, const Edge** found);
  // The same through an edge iterator prepared at currentNode_.
  ErrorType FindByIterator(uint16_t hop_value, uint8_t level, Profile profile, const Edge** found);
  // The held graph (hop's, then shortcut's) the manager would hand out for
  // `start` as it is, with the start's record, one more reference taken;
  // null when neither serves.
  LeafGraph* HeldGraphOf(const NodeId& start, Profile profile, const LeafGraph::Node** record);
  // hopGraph_ becomes `graph` (one reference held).
  void HoldHopGraph(LeafGraph* graph);

  LeafGraph* shortcutGraph_ = nullptr;
  LeafGraph* hopGraph_ = nullptr;
  const Edge* shortcut_ = nullptr;
  NodeId anchor_;
  uint8_t loadFlags_ = 0;
  uint32_t hopIndex_ = 0;
  uint32_t hopEnd_ = 0;
  NodeId currentNode_;
};

}  // namespace graph
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GRAPH_SHORTCUT_HOP_ITERATOR_H_
