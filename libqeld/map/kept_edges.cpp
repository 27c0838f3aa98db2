#include "libqeld/map/kept_edges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

namespace {

// Coordinate steps at or beyond this may be cut to 32 bits by the scaled
// delta: edges with such steps, and points so far from a leaf, are always
// measured.
constexpr int64_t kFarStep = int64_t{1} << 30;

// A search near a leaf that meets at least one in this many of its records
// (counted once per cell) puts them in order by marking rather than
// sorting: marking is one pass over the records, sorting a few passes over
// those met.
constexpr size_t kMarkedShare = 16;

// The bits of a leaf entry's tag mask the decoder reads: the levels
// (0-8) and the line sections (9-11), which set where its node table
// starts. The index may set others that the "loi" table does not.
constexpr uint16_t kDecodedTags = 0x0FFF;

// Records per grid cell aimed at, and the grid's side at most.
constexpr uint32_t kRecordsPerCell = 4;
constexpr uint32_t kMaxGridSide = 128;

// The half-extent around segment start `a` that holds the measure's
// projection onto the segment along one axis, `step` the segment's extent
// on it: the scaled step (at most ceil(|step| f / 1024), below
// (|step| f + 1024) / 1024) stretched back by the start's own factor c, as
// the projection does (times t / 4096 <= 1), and a unit for the rounding.
int64_t ProjectionReach(int64_t step, int64_t middle_factor, int64_t start_factor) {
  if (middle_factor == start_factor) return std::abs(step) + (1024 + start_factor - 1) / start_factor + 1;
  return (std::abs(step) * middle_factor + 1024 + start_factor - 1) / start_factor + 1;
}

// A node's key in the walk's table: its leaf id and index (a leaf id
// beyond the node ids' 22 bits names no record's end).
uint64_t NodeKey(uint32_t leaf_id, uint32_t node_index) { return uint64_t{leaf_id} << 32 | node_index; }

// The smallest shift that divides `span` + 1 units into at most `side`
// cells.
uint32_t CellShift(int64_t span, uint32_t side) {
  uint32_t shift = 0;
  while ((span >> shift) + 1 > side) ++shift;
  return shift;
}

}  // namespace

bool ReachBox(const geometry::edges::Edge& edge, EdgeBox* box) {
  *box = EdgeBox{};
  const uint32_t count = edge.GetPointCount();
  box->everywhere = count == 0;
  int64_t min_x = INT64_MAX, min_y = INT64_MAX, max_x = INT64_MIN, max_y = INT64_MIN;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& point = edge.GetPoint(i);
    if (point.z != 0) return false;
    min_x = std::min<int64_t>(min_x, point.x);
    min_y = std::min<int64_t>(min_y, point.y);
    max_x = std::max<int64_t>(max_x, point.x);
    max_y = std::max<int64_t>(max_y, point.y);
    if (i + 1 == count) break;
    const auto& next = edge.GetPoint(i + 1);
    const int64_t dx = int64_t{next.x} - point.x;
    const int64_t dy = int64_t{next.y} - point.y;
    if (std::abs(dx) >= kFarStep || std::abs(dy) >= kFarStep) {
      box->everywhere = true;
      continue;
    }
    const int64_t middle = units::GetLatitudeScaleFactor(static_cast<int32_t>((int64_t{point.y} + next.y) / 2));
    const int64_t start = units::GetLatitudeScaleFactor(point.y);
    const int64_t reach_x = ProjectionReach(dx, middle, start);
    const int64_t reach_y = ProjectionReach(dy, middle, start);
    min_x = std::min(min_x, point.x - reach_x);
    max_x = std::max(max_x, point.x + reach_x);
    min_y = std::min(min_y, point.y - reach_y);
    max_y = std::max(max_y, point.y + reach_y);
  }
  if (!box->everywhere && (min_x < INT32_MIN || min_y < INT32_MIN || max_x > INT32_MAX || max_y > INT32_MAX)) {
    box->everywhere = true;
  }
  if (!box->everywhere) {
    box->minX = static_cast<int32_t>(min_x);
    box->minY = static_cast<int32_t>(min_y);
    box->maxX = static_cast<int32_t>(max_x);
    box->maxY = static_cast<int32_t>(max_y);
  }
  return true;
}

KeptEdgeLeaf::Builder::Builder() = default;
KeptEdgeLeaf::Builder::~Builder() = default;

void KeptEdgeLeaf::Builder::Add(const geometry::edges::Edge& edge) {
  if (refused_) return;
  if (leaf_ == nullptr) leaf_.reset(new KeptEdgeLeaf());
  KeptEdgeLeaf& leaf = *leaf_;
  EdgeBox box;
  if (!ReachBox(edge, &box)) {
    refused_ = true;
    return;
  }
  Record record{};
  record.id = edge.id;
  record.source = edge.source;
  record.target = edge.target;
  record.fullPointCount = edge.fullPointCount;
  record.forwardValue = edge.forwardValue;
  record.backwardValue = edge.backwardValue;
  record.attributeMask = edge.attributeMask;
  record.type = edge.type;
  record.extraType = edge.extraType;
  record.sourceNodeFlag = edge.sourceNodeFlag;
  record.targetNodeFlag = edge.targetNodeFlag;
  record.firstPoint = static_cast<uint32_t>(leaf.points_.size());
  record.pointCount = edge.GetPointCount();
  record.firstStreet = static_cast<uint32_t>(leaf.streets_.size());
  record.everywhere = box.everywhere;
  record.minX = box.minX;
  record.minY = box.minY;
  record.maxX = box.maxX;
  record.maxY = box.maxY;
  for (uint32_t i = 0; i < record.pointCount; ++i) {
    const auto& point = edge.GetPoint(i);
    leaf.points_.push_back(geometry::edges::Edge::MapPoint{point.x, point.y});
  }
  if (edge.streetIds.Zero() != nullptr) {
    for (uint32_t id : edge.streetIds) leaf.streets_.push_back(id);
  }
  record.streetCount = static_cast<uint32_t>(leaf.streets_.size()) - record.firstStreet;
  leaf.records_.push_back(record);
}

KeptEdgeGroups::Builder::Builder() = default;
KeptEdgeGroups::Builder::~Builder() = default;

void KeptEdgeGroups::Builder::Start(const geometry::edges::EdgePosition& at) {
  groups_.reset(new KeptEdgeGroups());
  groups_->groups_.push_back(Group{at, EdgeBox{}, false, 0});
  inGroup_ = 0;
  delivered_ = 0;
}

void KeptEdgeGroups::Builder::Boundary(const geometry::edges::EdgePosition& at) {
  if (groups_ == nullptr) return;
  groups_->groups_.push_back(Group{at, EdgeBox{}, false, delivered_});
  inGroup_ = 0;
}

bool KeptEdgeGroups::Builder::Add(const geometry::edges::Edge& edge, EdgeBox* edge_box) {
  if (refused_ || groups_ == nullptr) return false;
  EdgeBox& box = *edge_box;
  if (!ReachBox(edge, &box)) {
    refused_ = true;
    return false;
  }
  Group& group = groups_->groups_.back();
  ++inGroup_;
  ++delivered_;
  if (box.everywhere) {
    group.box.everywhere = true;
  } else if (!group.any) {
    const bool everywhere = group.box.everywhere;
    group.box = box;
    group.box.everywhere = everywhere;
  } else {
    group.box.minX = std::min(group.box.minX, box.minX);
    group.box.minY = std::min(group.box.minY, box.minY);
    group.box.maxX = std::max(group.box.maxX, box.maxX);
    group.box.maxY = std::max(group.box.maxY, box.maxY);
  }
  if (!box.everywhere) group.any = true;
  return true;
}

std::shared_ptr<const KeptEdgeGroups> KeptEdgeGroups::Builder::Finish() {
  if (refused_ || groups_ == nullptr) return nullptr;
  groups_->groups_.shrink_to_fit();
  return std::shared_ptr<const KeptEdgeGroups>(groups_.release());
}

uint64_t KeptEdgeGroups::Bound(uint32_t group, const units::Point2D& point) const {
  const Group& g = groups_[group];
  if (g.box.everywhere) return 0;
  if (!g.any) return UINT64_MAX;
  return units::ScaledSquaredDistanceBound(point, g.box.minX, g.box.minY, g.box.maxX, g.box.maxY);
}

std::shared_ptr<const KeptEdgeLeaf> KeptEdgeLeaf::Builder::Finish(size_t max_bytes, uint32_t decoded) {
  if (refused_) return nullptr;
  if (leaf_ == nullptr) leaf_.reset(new KeptEdgeLeaf());
  leaf_->walks_ = decoded == leaf_->records_.size();
  if (leaf_->walks_) leaf_->BuildWalks();
  leaf_->BuildGrid();
  if (leaf_->bytes_ > max_bytes) return nullptr;
  return std::shared_ptr<const KeptEdgeLeaf>(leaf_.release());
}

void KeptEdgeLeaf::BuildGrid() {
  bool any = false;
  for (uint32_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (r.everywhere) {
      everywhere_.push_back(i);
      continue;
    }
    if (!any) {
      gridX_ = r.minX;
      gridY_ = r.minY;
      gridMaxX_ = r.maxX;
      gridMaxY_ = r.maxY;
      any = true;
    }
    gridX_ = std::min<int64_t>(gridX_, r.minX);
    gridY_ = std::min<int64_t>(gridY_, r.minY);
    gridMaxX_ = std::max<int64_t>(gridMaxX_, r.maxX);
    gridMaxY_ = std::max<int64_t>(gridMaxY_, r.maxY);
  }
  if (any) {
    const uint32_t placed = static_cast<uint32_t>(records_.size() - everywhere_.size());
    const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(placed / kRecordsPerCell)));
    const uint32_t cells = std::max(1u, std::min(kMaxGridSide, side));
    shiftX_ = CellShift(gridMaxX_ - gridX_, cells);
    shiftY_ = CellShift(gridMaxY_ - gridY_, cells);
    columns_ = static_cast<uint32_t>((gridMaxX_ - gridX_) >> shiftX_) + 1;
    rows_ = static_cast<uint32_t>((gridMaxY_ - gridY_) >> shiftY_) + 1;
    cellStart_.assign(size_t{columns_} * rows_ + 1, 0);
    // Two passes: the cell sizes, then each cell's records in order.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<uint32_t> fill;
      if (pass == 1) {
        for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
        cellRecords_.resize(cellStart_.back());
        fill.assign(cellStart_.begin(), cellStart_.end() - 1);
      }
      for (uint32_t i = 0; i < records_.size(); ++i) {
        const Record& r = records_[i];
        if (r.everywhere) continue;
        const uint32_t x0 = static_cast<uint32_t>((r.minX - gridX_) >> shiftX_);
        const uint32_t x1 = static_cast<uint32_t>((r.maxX - gridX_) >> shiftX_);
        const uint32_t y0 = static_cast<uint32_t>((r.minY - gridY_) >> shiftY_);
        const uint32_t y1 = static_cast<uint32_t>((r.maxY - gridY_) >> shiftY_);
        for (uint32_t y = y0; y <= y1; ++y) {
          for (uint32_t x = x0; x <= x1; ++x) {
            const size_t cell = size_t{y} * columns_ + x;
            if (pass == 0) {
              ++cellStart_[cell + 1];
            } else {
              cellRecords_[fill[cell]++] = i;
            }
          }
        }
      }
    }
  }
  bytes_ = sizeof(KeptEdgeLeaf) + records_.capacity() * sizeof(Record) +
           points_.capacity() * sizeof(geometry::edges::Edge::MapPoint) +
           (streets_.capacity() + everywhere_.capacity() + cellStart_.capacity() + cellRecords_.capacity() +
            nodeRecords_.capacity() + lookedUp_.capacity()) *
               sizeof(uint32_t) +
           nodeKeys_.capacity() * sizeof(uint64_t) + lookups_.capacity() * sizeof(Lookup);
}

void KeptEdgeLeaf::BuildWalks() {
  std::vector<std::pair<uint64_t, uint32_t>> ends;
  ends.reserve(records_.size());
  for (uint32_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    const uint64_t source = NodeKey(r.source.GetLeafId(), r.source.GetNodeIndex());
    const uint64_t target = NodeKey(r.target.GetLeafId(), r.target.GetNodeIndex());
    if (target != source) ends.emplace_back(target, i);
    maxFullPoints_ = std::max(maxFullPoints_, r.fullPointCount);
    // The decoder looks the far end of an edge to another leaf up in that
    // leaf's node table; a lookup of the table it looked up last changes
    // nothing.
    if (r.extraType.IsExternalTarget() && (lookups_.empty() || lookups_.back().leafId != r.target.GetLeafId())) {
      lookups_.push_back(Lookup{i, r.target.GetLeafId()});
      lookedUp_.push_back(r.target.GetLeafId());
    }
  }
  std::sort(ends.begin(), ends.end());
  nodeKeys_.reserve(ends.size());
  nodeRecords_.reserve(ends.size());
  for (const auto& end : ends) {
    nodeKeys_.push_back(end.first);
    nodeRecords_.push_back(end.second);
  }
  std::sort(lookedUp_.begin(), lookedUp_.end());
  lookedUp_.erase(std::unique(lookedUp_.begin(), lookedUp_.end()), lookedUp_.end());
  lookups_.shrink_to_fit();
  lookedUp_.shrink_to_fit();
}

void KeptEdgeLeaf::AtNode(uint32_t leaf_id, uint32_t node_index, NodeRecords* out) const {
  out->firstSource = out->endSource = 0;
  // Every record starts in the leaf the decoder read.
  if (!records_.empty() && records_.front().source.GetLeafId() == leaf_id) {
    const auto starts_before = [](const Record& r, uint32_t index) { return r.source.GetNodeIndex() < index; };
    const auto starts_after = [](uint32_t index, const Record& r) { return index < r.source.GetNodeIndex(); };
    out->firstSource = static_cast<uint32_t>(
        std::lower_bound(records_.begin(), records_.end(), node_index, starts_before) - records_.begin());
    out->endSource = static_cast<uint32_t>(
        std::upper_bound(records_.begin(), records_.end(), node_index, starts_after) - records_.begin());
  }
  const auto range = std::equal_range(nodeKeys_.begin(), nodeKeys_.end(), NodeKey(leaf_id, node_index));
  out->firstEnd = nodeRecords_.data() + (range.first - nodeKeys_.begin());
  out->endEnd = nodeRecords_.data() + (range.second - nodeKeys_.begin());
}

void KeptEdgeLeaf::Near(const units::Point2D& point, uint32_t radius, std::vector<uint32_t>* scratch,
                        std::vector<uint32_t>* out) const {
  out->clear();
  const int64_t px = point.x;
  const int64_t py = point.y;
  const bool far = columns_ != 0 && (std::abs(px - gridX_) >= kFarStep || std::abs(px - gridMaxX_) >= kFarStep ||
                                     std::abs(py - gridY_) >= kFarStep || std::abs(py - gridMaxY_) >= kFarStep);
  if (far) {
    // Scaled steps may be cut: every edge is measured.
    for (uint32_t i = 0; i < records_.size(); ++i) out->push_back(i);
    return;
  }
  // Only the records of the cells near the point are looked at: a big
  // leaf holds thousands, of which a search radius meets a few dozen.
  scratch->clear();
  if (columns_ != 0) {
    // A point whose step from `point` on one axis exceeds `reach` is more
    // than the radius away: the smallest factor over the grid's rows turns
    // a step of reach + 1 into at least radius + 1 scaled units. The same
    // holds for a reach box whose gap to `point` on one axis exceeds it.
    const int64_t factor = std::min(units::GetLatitudeScaleFactor(static_cast<int32_t>((py + gridY_) / 2)),
                                    units::GetLatitudeScaleFactor(static_cast<int32_t>((py + gridMaxY_) / 2)));
    const int64_t reach = ((int64_t{radius} + 1) * 1024 + factor - 1) / factor;
    const int64_t min_x = std::max(px - reach, gridX_);
    const int64_t max_x = std::min(px + reach, gridMaxX_);
    const int64_t min_y = std::max(py - reach, gridY_);
    const int64_t max_y = std::min(py + reach, gridMaxY_);
    if (min_x <= max_x && min_y <= max_y) {
      const uint32_t x0 = static_cast<uint32_t>((min_x - gridX_) >> shiftX_);
      const uint32_t x1 = static_cast<uint32_t>((max_x - gridX_) >> shiftX_);
      const uint32_t y0 = static_cast<uint32_t>((min_y - gridY_) >> shiftY_);
      const uint32_t y1 = static_cast<uint32_t>((max_y - gridY_) >> shiftY_);
      for (uint32_t y = y0; y <= y1; ++y) {
        for (uint32_t x = x0; x <= x1; ++x) {
          const size_t cell = size_t{y} * columns_ + x;
          for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
            const uint32_t i = cellRecords_[k];
            const Record& r = records_[i];
            if (r.minX > px + reach || r.maxX < px - reach || r.minY > py + reach || r.maxY < py - reach) continue;
            scratch->push_back(i);
          }
        }
      }
    }
    // A record spanning several cells is met once in each. Many records
    // met (a wide radius) are put in order by marking them in `out`, which
    // costs one pass over the leaf's records; a few by sorting them.
    if (scratch->size() * kMarkedShare >= records_.size()) {
      out->assign(records_.size(), 0);
      for (const uint32_t i : *scratch) (*out)[i] = 1;
      scratch->clear();
      for (uint32_t i = 0; i < records_.size(); ++i) {
        if ((*out)[i] != 0) scratch->push_back(i);
      }
      out->clear();
    } else {
      std::sort(scratch->begin(), scratch->end());
      scratch->erase(std::unique(scratch->begin(), scratch->end()), scratch->end());
    }
    const uint64_t r2 = uint64_t{radius} * radius;
    size_t kept = 0;
    for (const uint32_t i : *scratch) {
      const Record& r = records_[i];
      if (units::ScaledSquaredDistanceBound(point, r.minX, r.minY, r.maxX, r.maxY) <= r2) (*scratch)[kept++] = i;
    }
    scratch->resize(kept);
  }
  if (everywhere_.empty()) {
    out->swap(*scratch);
  } else {
    std::merge(everywhere_.begin(), everywhere_.end(), scratch->begin(), scratch->end(), std::back_inserter(*out));
  }
}

ErrorType KeptEdgeLeaf::Fill(uint32_t index, bool streets, geometry::edges::Edge* edge) const {
  const Record& r = records_[index];
  edge->SetPointCount(0);
  for (uint32_t i = 0; i < r.pointCount; ++i) {
    const geometry::edges::Edge::MapPoint& point = points_[r.firstPoint + i];
    const ErrorType error_ck = edge->AddPoint(libqeld::geometry::Point3D<int32_t>{point.x, point.y, 0});
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  edge->id = r.id;
  edge->source = r.source;
  edge->target = r.target;
  edge->fullPointCount = r.fullPointCount;
  edge->forwardValue = r.forwardValue;
  edge->backwardValue = r.backwardValue;
  edge->attributeMask = r.attributeMask;
  edge->type = r.type;
  // The decoder leaves the bits beside e8 as the edge held them.
  const uint8_t other_bits = edge->extraType.other_bits;
  edge->extraType = r.extraType;
  edge->extraType.other_bits = other_bits;
  edge->sourceNodeFlag = r.sourceNodeFlag;
  edge->targetNodeFlag = r.targetNodeFlag;
  return streets ? FillStreets(index, edge) : kErrNone;
}

ErrorType KeptEdgeLeaf::FillStreets(uint32_t index, geometry::edges::Edge* edge) const {
  const Record& r = records_[index];
  ErrorType error_ck = edge->streetIds.Zero() == nullptr ? edge->streetIds.Construct() : kErrNone;
  if (error_ck == kErrNone) edge->streetIds.Clear();
  for (uint32_t i = 0; error_ck == kErrNone && i < r.streetCount; ++i) {
    error_ck = edge->streetIds.PushBack(streets_[r.firstStreet + i]);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType KeptEdges::Construct(size_t budget) {
  const ErrorType error_ck = lock_.Create();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  budget_ = budget;
  return kErrNone;
}

std::shared_ptr<const KeptEdgeLeaf> KeptEdges::Find(const Key& key) {
  lock_.Lock();
  std::shared_ptr<const KeptEdgeLeaf> leaf;
  const auto found = leaves_.find(key);
  if (found != leaves_.end()) {
    recency_.splice(recency_.begin(), recency_, found->second.recency);
    leaf = found->second.leaf;
  }
  lock_.Unlock();
  return leaf;
}

std::shared_ptr<const KeptEdgeLeaf> KeptEdges::FindDecoded(const QuadTreeLeaf& leaf, bool streets) {
  lock_.Lock();
  std::shared_ptr<const KeptEdgeLeaf> found;
  // A few leaves are kept: they are looked through.
  for (auto at = recency_.begin(); at != recency_.end(); ++at) {
    if (at->leafId == leaf.leafId && at->offset == leaf.offset && ((at->tagMask ^ leaf.tagMask) & kDecodedTags) == 0 &&
        at->streets == streets) {
      found = leaves_.find(*at)->second.leaf;
      recency_.splice(recency_.begin(), recency_, at);
      break;
    }
  }
  lock_.Unlock();
  return found;
}

bool KeptEdges::MetAgain(const Key& key, const units::Point2D& point, uint32_t radius) {
  lock_.Lock();
  bool again = false;
  bool noted = false;
  const int64_t near = radius / 2;
  for (uint32_t i = 0; i < recentCount_ && !again && !noted; ++i) {
    if (!(recent_[i].key == key)) continue;
    const units::Point2D& last = recent_[i].point;
    if (std::abs(int64_t{last.x} - point.x) <= near && std::abs(int64_t{last.y} - point.y) <= near) {
      // Taken out: the next time it is met it is kept or noted anew.
      recent_[i] = recent_[--recentCount_];
      recentNext_ = recentCount_;
      again = true;
    } else {
      recent_[i].point = point;
      noted = true;
    }
  }
  if (!again && !noted) {
    recent_[recentNext_] = Met{key, point};
    if (recentCount_ < kRecentLeaves) ++recentCount_;
    recentNext_ = (recentNext_ + 1) % kRecentLeaves;
  }
  lock_.Unlock();
  return again;
}

void KeptEdges::Keep(const Key& key, std::shared_ptr<const KeptEdgeLeaf> leaf) {
  if (leaf == nullptr || leaf->Bytes() > budget_) return;
  lock_.Lock();
  if (leaves_.find(key) == leaves_.end()) {
    while (bytes_ + leaf->Bytes() > budget_ && !recency_.empty()) {
      const auto oldest = leaves_.find(recency_.back());
      bytes_ -= oldest->second.leaf->Bytes();
      leaves_.erase(oldest);
      recency_.pop_back();
    }
    recency_.push_front(key);
    bytes_ += leaf->Bytes();
    leaves_[key] = Entry{std::move(leaf), recency_.begin()};
  }
  lock_.Unlock();
}

KeptEdges::Key KeptEdges::DecodingKey(const Key& key) {
  Key decoding{};
  decoding.leafId = key.leafId;
  decoding.offset = key.offset;
  decoding.tagMask = static_cast<uint16_t>(key.tagMask & kDecodedTags);
  decoding.streets = key.streets;
  return decoding;
}

std::shared_ptr<const KeptEdgeGroups> KeptEdges::FindGroups(const Key& key) {
  lock_.Lock();
  std::shared_ptr<const KeptEdgeGroups> groups;
  const auto found = groups_.find(DecodingKey(key));
  if (found != groups_.end()) groups = found->second;
  lock_.Unlock();
  return groups;
}

void KeptEdges::KeepGroups(const Key& key, std::shared_ptr<const KeptEdgeGroups> groups) {
  if (groups == nullptr || groups->Bytes() > kGroupBytes) return;
  const Key decoding = DecodingKey(key);
  lock_.Lock();
  if (groups_.find(decoding) == groups_.end() && groupBytes_ + groups->Bytes() <= kGroupBytes) {
    groupBytes_ += groups->Bytes();
    groups_[decoding] = std::move(groups);
  }
  lock_.Unlock();
}

}  // namespace map
}  // namespace libqeld
