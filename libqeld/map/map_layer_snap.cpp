// The snap searches of the road layer: the edges, or the border nodes, of
// the leaves around a point, nearest first (see snap_candidate.h).
#include <algorithm>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/math/aabb2d.h"
#include "osal/osal_log.h"

// The edge searches share one frame; their error lines name the search.
#define QELD_SNAP_ERROR_LINE(item) QELD_ERROR_LINE_AT_IN(item, __LINE__, operation)

namespace libqeld {
namespace map {

namespace {

constexpr uint16_t kAllLevels = 511;

int32_t Clamp(int64_t value) {
  return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

// point ± radius on both axes, kept inside the 32-bit plane.
math::Aabb2D<int> SearchBox(const units::Point2D& point, uint32_t radius) {
  const int64_t r = radius;
  return math::Aabb2D<int>(Clamp(int64_t{point.x} - r), Clamp(int64_t{point.y} - r), Clamp(int64_t{point.x} + r),
                           Clamp(int64_t{point.y} + r));
}

// Whether one of the edge's street names, folded, is `folded_query`.
ErrorType HasStreetName(NamesReader* names, const geometry::edges::Edge& edge,
                        const libutils::VornString<>& folded_query, StreetNameReader::NameList* list, bool* found) {
  *found = false;
  list->Clear();
  if (edge.streetIds.Zero() == nullptr || edge.streetIds.IsEmpty()) return kErrNone;
  ErrorType error_ck = names->streetNames.GetStreetNames(edge.streetIds, list);
  if (error_ck != kErrNone) return error_ck;
  libutils::VornString<> folded;
  for (const StreetName& street : *list) {
    folded.ToCaseFolded(street.text);
    if (folded.Compare(folded_query) == 0) {
      *found = true;
      break;
    }
  }
  return kErrNone;
}

// Whether the searches look at `edge` at all: its level is asked for and
// it may be travelled.
bool Searched(const geometry::edges::Edge& edge, uint16_t level_mask, geometry::edges::Traffic traffic) {
  return edge.type.level < 16 && ((level_mask >> edge.type.level) & 1u) != 0 &&
         geometry::edges::TravelDirections(edge, traffic) != 0;
}

// The nearest edge of a leaf whose groups are kept, for a search of one
// candidate without a name (`*count` is 0, or 1 with the nearest of the
// leaves before). The plain walk keeps the first edge, in decoded order,
// of the least distance: the groups are searched nearest box first, and
// once the next box lies farther than the candidate no edge of it or of
// any later one can take its place. An edge replaces the candidate when it
// is nearer, or as near and decoded before it in the leaf (the candidate
// of a leaf before always comes first). Whatever decodes here decoded
// cleanly before, in the same groups; the decoder is prepared on `leaf`
// only when a group is searched. kErrIteratorEnd at the end; the caller
// writes the error line of any other code.
template <bool Streets>
ErrorType NearestOfGroups(const QuadTreeLeaf& leaf, const KeptEdgeGroups& groups, const units::Point2D& point,
                          uint64_t r2,
                          uint16_t level_mask, geometry::edges::Traffic traffic, bool ids_on_demand,
                          geometry::edges::Iterator<true, false, false, Streets>* edges,
                          std::vector<std::pair<uint64_t, uint32_t>>* order, SnapCandidate* candidate, uint32_t* count,
                          SnapCandidate* working) {
  order->clear();
  for (uint32_t g = 0; g < groups.Count(); ++g) {
    const uint64_t bound = groups.Bound(g, point);
    if (bound <= r2) order->emplace_back(bound, g);
  }
  std::sort(order->begin(), order->end());
  // The candidate's place in the leaf: its group and rank in the group;
  // none while it comes from a leaf before.
  bool here = false;
  uint32_t here_group = 0, here_rank = 0;
  bool prepared = false;
  for (const std::pair<uint64_t, uint32_t>& entry : *order) {
    if (*count == 1 && entry.first > candidate->squaredDistance) break;
    const uint32_t group = entry.second;
    const uint32_t end_node = group + 1 < groups.Count() ? groups.Start(group + 1).node : UINT32_MAX;
    ErrorType rv = kErrNone;
    if (!prepared) {
      rv = edges->Prepare(leaf);
      if (rv == kErrNone) rv = edges->Begin(kAllLevels, 0);
      if (rv != kErrNone) return rv;
      prepared = true;
    }
    rv = edges->Seek(groups.Start(group));
    for (uint32_t rank = 0; rv == kErrNone; ++rank) {
      rv = edges->Next(working->edge.Get());
      if (rv != kErrNone) break;
      const geometry::edges::Edge& edge = *working->edge;
      if (edge.source.GetNodeIndex() >= end_node) break;
      if (!Searched(edge, level_mask, traffic)) continue;
      snap::NearestPointOfEdge(edge, point, &working->snapPoint, &working->segmentIndex, &working->squaredDistance);
      if (working->squaredDistance > r2) continue;
      if (*count == 1) {
        const uint64_t best = candidate->squaredDistance;
        const bool before = here && (group < here_group || (group == here_group && rank < here_rank));
        if (working->squaredDistance > best || (working->squaredDistance == best && !before)) continue;
      }
      if (ids_on_demand) rv = edges->StreetIds(working->edge.Get());
      if (rv == kErrNone) rv = candidate->DeepCopy(*working);
      if (rv != kErrNone) return rv;
      *count = 1;
      here = true;
      here_group = group;
      here_rank = rank;
    }
    if (rv != kErrNone && rv != kErrIteratorEnd) return rv;
  }
  return kErrIteratorEnd;
}

// The edge searches' walk over their leaves; `kept_edges` null decodes
// every leaf whole.
template <bool Streets>
ErrorType SearchLeaves(KeptEdges* kept_edges, const LeafSet& leaf_set, const units::Point2D& point, uint32_t radius,
                                     uint16_t level_mask, SnapCandidate* candidates, uint32_t capacity,
                                     uint32_t* count, NamesReader* names,
                                     const libutils::VornString<>& folded_query,
                                     StreetNameReader::NameList* streets, const char* operation,
                                     geometry::edges::Traffic traffic,
                                     geometry::edges::Iterator<true, false, false, Streets>* decoder,
                                     SnapCandidate* working_candidate) {
  SnapCandidate& working = *working_candidate;
  geometry::edges::Iterator<true, false, false, Streets>& edges = *decoder;
  const uint64_t r2 = uint64_t{radius} * uint64_t{radius};
  // A leaf kept before is searched from what was kept of it: only its
  // edges that can lie within the radius, in decoded order. A leaf whose
  // groups are kept is decoded only in its groups within the radius. Any
  // other leaf is decoded whole; its groups are kept when that ends
  // cleanly, and the leaf itself when it is met again soon after.
  std::vector<uint32_t> scratch;
  std::vector<uint32_t> near;
  std::vector<uint32_t> wanted;  // the groups within the radius, ascending
  std::vector<std::pair<uint64_t, uint32_t>> order;  // groups by distance
  // Without a name to check (which may fail), a group none of whose edges
  // can come as near as the farthest of full candidates is passed over:
  // the k-nearest merge would refuse every edge of it.
  auto passed_over = [&](const KeptEdgeGroups& groups, uint32_t group) {
    if (names != nullptr || *count < capacity) return false;
    uint64_t farthest = 0;
    for (uint32_t i = 0; i < capacity; ++i) farthest = std::max(farthest, candidates[i].squaredDistance);
    return farthest == 0 || !groups.Near(group, point, farthest - 1);
  };
  ErrorType rv = kErrNone;
  for (const QuadTreeLeaf& leaf : leaf_set.GetLeaves()) {
    const KeptEdges::Key key = KeptEdges::KeyOf(leaf, Streets);
    const std::shared_ptr<const KeptEdgeLeaf> kept = kept_edges != nullptr ? kept_edges->Find(key) : nullptr;
    const bool keep = kept_edges != nullptr && kept == nullptr && kept_edges->MetAgain(key, point, radius);
    const std::shared_ptr<const KeptEdgeGroups> groups =
        kept_edges != nullptr && kept == nullptr ? kept_edges->FindGroups(key) : nullptr;
    const bool index = kept_edges != nullptr && kept == nullptr && groups == nullptr;
    KeptEdgeLeaf::Builder keeping;
    KeptEdgeGroups::Builder indexing;
    const unsigned long long logged = OsalLogRecordCount();
    size_t next_near = 0;
    uint32_t group = 0;       // the group of the last edge decoded
    size_t next_wanted = 0;   // into `wanted`
    // The reach box of the edge decoded, while groups are being made.
    EdgeBox box;
    bool boxed = false;
    // Street ids are read for the edges that need them (a name to check, a
    // candidate), unless the whole leaf is being kept.
    const bool ids_on_demand = Streets && kept_edges != nullptr && kept == nullptr && !keep;
    edges.SetStreetIdsOnDemand(ids_on_demand);
    const bool kept_ids = Streets && kept != nullptr;
    uint32_t filled = 0;  // the kept edge in `working`
    if (kept != nullptr) {
      kept->Near(point, radius, &scratch, &near);
      rv = kErrNone;
    } else if (groups != nullptr && !keep && names == nullptr && capacity == 1) {
      rv = NearestOfGroups<Streets>(leaf, *groups, point, r2, level_mask, traffic, ids_on_demand, &edges, &order,
                                    candidates, count, &working);
      if (rv != kErrIteratorEnd) {
        QELD_SNAP_ERROR_LINE(rv);
        return rv;
      }
      continue;
    } else if (groups != nullptr && !keep) {
      wanted.clear();
      for (uint32_t g = 0; g < groups->Count(); ++g) {
        if (groups->Near(g, point, r2)) wanted.push_back(g);
      }
      while (next_wanted < wanted.size() && passed_over(*groups, wanted[next_wanted])) ++next_wanted;
      if (next_wanted == wanted.size()) continue;
      rv = edges.Prepare(leaf);
      if (rv == kErrNone) rv = edges.Begin(kAllLevels, 0);
      if (rv == kErrNone) {
        group = wanted[next_wanted++];
        rv = edges.Seek(groups->Start(group));
      }
    } else {
      rv = edges.Prepare(leaf);
      if (rv == kErrNone) rv = edges.Begin(kAllLevels, 0);
      if (rv == kErrNone && index) {
        geometry::edges::EdgePosition start;
        rv = edges.Tell(&start);
        if (rv == kErrNone) indexing.Start(start);
      }
    }
    while (rv == kErrNone) {
      if (kept != nullptr) {
        if (next_near < near.size()) {
          filled = near[next_near++];
          rv = kept->Fill(filled, false, working.edge.Get());
        } else {
          rv = kErrIteratorEnd;
        }
      } else if (groups != nullptr && !keep) {
        rv = edges.Next(working.edge.Get());
        if (rv != kErrNone) break;
        // An edge of a later group: that group is searched when it is
        // wanted; else the decoder goes on at the next wanted group.
        const uint32_t node = working.edge->source.GetNodeIndex();
        uint32_t at = group;
        while (at + 1 < groups->Count() && node >= groups->Start(at + 1).node) ++at;
        if (at != group) {
          while (next_wanted < wanted.size() &&
                 (wanted[next_wanted] < at || passed_over(*groups, wanted[next_wanted]))) {
            ++next_wanted;
          }
          if (next_wanted < wanted.size() && wanted[next_wanted] == at) {
            group = at;
            ++next_wanted;
          } else if (next_wanted < wanted.size()) {
            group = wanted[next_wanted++];
            rv = edges.Seek(groups->Start(group));
            continue;
          } else {
            rv = kErrIteratorEnd;
            break;
          }
        }
      } else {
        rv = edges.Next(working.edge.Get());
        if (rv == kErrNone && keep) keeping.Add(*working.edge);
        if (rv == kErrNone && index) {
          boxed = indexing.Add(*working.edge, &box);
          if (indexing.WantsBoundary() && edges.AtNodeStart()) {
            geometry::edges::EdgePosition at;
            rv = edges.Tell(&at);
            if (rv == kErrNone) indexing.Boundary(at);
          }
        }
      }
      if (rv != kErrNone) break;
      const geometry::edges::Edge& edge = *working.edge;
      if (!Searched(edge, level_mask, traffic)) continue;
      // An edge whose reach box lies beyond the radius is farther than it.
      if (boxed && !box.everywhere &&
          units::ScaledSquaredDistanceBound(point, box.minX, box.minY, box.maxX, box.maxY) > r2) {
        continue;
      }
      snap::NearestPointOfEdge(edge, point, &working.snapPoint, &working.segmentIndex, &working.squaredDistance);
      if (working.squaredDistance > r2) continue;
      bool ids = !ids_on_demand && !kept_ids;
      auto set_ids = [&]() {
        ids = true;
        return kept_ids ? kept->FillStreets(filled, working.edge.Get()) : edges.StreetIds(working.edge.Get());
      };
      if (names != nullptr) {
        if (!ids) {
          rv = set_ids();
          if (rv != kErrNone) break;
        }
        bool named = false;
        rv = HasStreetName(names, edge, folded_query, streets, &named);
        if (rv != kErrNone || !named) continue;
      }
      const int64_t slot = snap::KNearestSlot(candidates, capacity, *count, working.squaredDistance);
      if (slot < 0) continue;
      if (!ids) {
        rv = set_ids();
        if (rv != kErrNone) break;
      }
      ErrorType error_ck = candidates[slot].DeepCopy(working);
      if (error_ck != kErrNone) {
        QELD_SNAP_ERROR_LINE(error_ck);
        return error_ck;
      }
      if (static_cast<uint32_t>(slot) == *count) ++*count;
    }
    if (rv != kErrIteratorEnd) {
      QELD_SNAP_ERROR_LINE(rv);
      return rv;
    }
    if (OsalLogRecordCount() == logged) {
      if (keep) kept_edges->Keep(key, keeping.Finish(kept_edges->Budget(), edges.GetDecodedEdgeCount()));
      if (index) kept_edges->KeepGroups(key, indexing.Finish());
    }
  }
  return kErrNone;
}

}  // namespace

template <>
geometry::edges::Iterator<true, false, false, true>** RoadMapLayer::IdleEdges<true>() {
  return &idle_street_edges_;
}

template <>
geometry::edges::Iterator<true, false, false, false>** RoadMapLayer::IdleEdges<false>() {
  return &idle_edges_;
}

template <bool Streets>
ErrorType RoadMapLayer::FindEdgeCandidates(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count,
                                           const libutils::VornString<>* name, const char* operation,
                                           geometry::edges::Traffic traffic) {
  if (*radius == 0 || candidates == nullptr || *capacity == 0) return kErrArgument;
  SnapCandidate working;
  LeafSet leaf_set;
  ErrorType rv = leaf_set.Construct();
  const math::Aabb2D<int> box = SearchBox(point, *radius);

  SearchArrayFiles arrays;
  NamesReader names;
  StreetNameReader::NameList streets;
  libutils::VornString<> folded_query;
  if (rv == kErrNone && name != nullptr) {
    folded_query.ToCaseFolded(*name);
    rv = arrays.Construct(map_file_);
    if (rv == kErrNone) rv = names.Construct(map_file_, &arrays);
    if (rv == kErrNone) rv = streets.Construct();
  }
  static constexpr bool kLoadOverlaps = true;
  if (rv == kErrNone) rv = GetLeafSet(box, level_mask, &leaf_set, &kLoadOverlaps);
  if (rv != kErrNone) {
    QELD_SNAP_ERROR_LINE(rv);
    return rv;
  }
  if (leaf_set.GetLeaves().IsEmpty()) return kErrNone;

  geometry::edges::Edge* global = nullptr;
  rv = AllocateGlobalEdge(&global);
  if (rv == kErrNone) rv = working.edge.Reset(global);
  working.mapId = GetMapId();
  // Street ids travel in step with the decoded edges: the iterator advances
  // its strand reader once for every edge it decodes. While keeping, the
  // layer's own decoder is taken (with the node tables it holds) when no
  // other search has it.
  using Decoder = geometry::edges::Iterator<true, false, false, Streets>;
  std::unique_ptr<Decoder> decoder;
  if (keeping_edges_ && mutex_ != nullptr) {
    mutex_->Lock();
    decoder.reset(*IdleEdges<Streets>());
    *IdleEdges<Streets>() = nullptr;
    mutex_->Unlock();
  }
  if (decoder == nullptr && rv == kErrNone) {
    decoder.reset(new Decoder());
    if (decoder == nullptr) rv = kErrNoMemory;
    if (rv == kErrNone) rv = keeping_edges_ ? decoder->Construct(this, kSnapCachedLeaves) : decoder->Construct(this);
  }
  if (rv != kErrNone) {
    QELD_SNAP_ERROR_LINE(rv);
    return rv;
  }
  rv = SearchLeaves<Streets>(keeping_edges_ ? kept_edges_ : nullptr, leaf_set, point, *radius, *level_mask, candidates, *capacity, count,
                             name != nullptr ? &names : nullptr, folded_query, &streets, operation, traffic,
                             decoder.get(), &working);
  if (keeping_edges_ && mutex_ != nullptr) {
    mutex_->Lock();
    if (*IdleEdges<Streets>() == nullptr) *IdleEdges<Streets>() = decoder.release();
    mutex_->Unlock();
  }
  return rv;
}

ErrorType RoadMapLayer::FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                                       const uint16_t* level_mask, SnapCandidate* candidates,
                                                       const uint32_t* capacity, uint32_t* count,
                                                       geometry::edges::Traffic traffic) {
  return FindEdgeCandidates<false>(point, radius, level_mask, candidates, capacity, count, nullptr,
                                   "FindSnapCandidatesWithoutNames", traffic);
}

ErrorType RoadMapLayer::FindSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count) {
  return FindEdgeCandidates<true>(point, radius, level_mask, candidates, capacity, count, nullptr, "FindSnapCandidates");
}

ErrorType RoadMapLayer::FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                               const uint16_t* level_mask, SnapCandidate* candidates,
                                               const uint32_t* capacity, uint32_t* count,
                                               const libutils::VornString<>& name) {
  return FindEdgeCandidates<true>(point, radius, level_mask, candidates, capacity, count, &name,
                                  "FindNameSnapCandidates");
}

ErrorType RoadMapLayer::FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                                 BorderNodeCandidate* candidates, const uint32_t* capacity,
                                                 uint32_t* count) {
  if (*radius == 0 || candidates == nullptr || *capacity == 0) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  LeafSet leaf_set;
  ErrorType rv = leaf_set.Construct();
  const uint64_t r2 = uint64_t{*radius} * uint64_t{*radius};
  if (rv == kErrNone) rv = GetLeafSet(SearchBox(point, *radius), &leaf_set);
  if (rv != kErrNone) {
    QELD_ERROR_LINE(rv);
    return rv;
  }
  if (leaf_set.GetLeaves().IsEmpty()) return kErrNone;
  geometry::edges::Iterator<false, false, false, false> nodes;
  rv = nodes.Construct(this);
  for (auto* leaf = rv == kErrNone ? leaf_set.GetLeaves().First() : nullptr;
       rv == kErrNone && leaf != leaf_set.GetLeaves().Zero(); leaf = leaf->next) {
    rv = nodes.Prepare(leaf->element);
    if (rv == kErrNone) rv = nodes.Begin(kAllLevels, 0);
    const uint32_t node_count = nodes.GetLeafHeader().nodeCount;
    for (uint32_t i = 0; rv == kErrNone && i < node_count; ++i) {
      geometry::edges::LeafNode node{};
      rv = nodes.GetNodeData(i, &node);
      if (rv != kErrNone || !node.nodeFlag) continue;
      const uint64_t d2 = snap::SquaredScaledDistance(units::Point2D{node.x, node.y}, point);
      if (d2 > r2) continue;
      NodeId id;
      rv = id.Set(i, leaf->element.leafId, GetMapId());
      if (rv != kErrNone) break;
      const int64_t slot = snap::KNearestSlot(candidates, *capacity, *count, d2);
      if (slot < 0) continue;
      candidates[slot].squaredDistance = d2;
      candidates[slot].nodeId = id;
      if (static_cast<uint32_t>(slot) == *count) ++*count;
    }
  }
  if (rv != kErrNone) {
    QELD_ERROR_LINE(rv);
    return rv;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

#undef QELD_SNAP_ERROR_LINE
