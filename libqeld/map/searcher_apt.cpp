// The address searcher's house numbers: the address-point connection, the
// house-number searches over address points and ranges, their records and
// result objects, and the location of a standard address point.
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_base_searcher.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/house_numbers.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/searcher.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_log.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

// The distance of a candidate that does not exist. The final choice between point and ranges
// compares with <=, so a missing candidate must rank no closer than a real one.
constexpr uint32_t kFar = 0xFFFFFFFFu;

// An edge id packs the leaf into the upper 32 bits, the node index into bits 8 to 31 and the edge
// index into the low 8 bits. For example 0x500000203 traces as leaf 5, node 2, edge 3. Only the
// first letter of the channel is looked at: 'A' selects "APT", anything else "Geocoding".
void TraceEdge(const char* channel, uint64_t id) {
  if (channel[0] == 'A') {
    QELD_TRACE("APT", "leaf_id=%d node_index=%d, edge_index=%d\n", static_cast<int>(id >> 32),
               static_cast<int>((id >> 8) & 0xFFFFFF), static_cast<int>(id & 0xFF));
  } else {
    QELD_TRACE("Geocoding", "leaf_id=%d node_index=%d, edge_index=%d\n", static_cast<int>(id >> 32),
               static_cast<int>((id >> 8) & 0xFFFFFF), static_cast<int>(id & 0xFF));
  }
}

// The smaller value is taken from the larger, because a plain a - b on unsigned numbers would
// wrap: 8 and 12 give 4 in either order.
uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Per strand of the leaf the reader has begun on: whether it names the
// street.
void StrandsNaming(const StrandEdgeReader& strands, uint32_t street_id, std::vector<bool>* named) {
  // The flags of the leaf before are wiped and the size set to this leaf's strand count, so the
  // vector can be reused from leaf to leaf. The strand reader must already have begun on the leaf.
  named->assign(strands.GetStrandCount(), false);
  for (uint32_t strand = 0; strand < strands.GetStrandCount(); ++strand) {
    const StrandEdgeReader::IdList* ids = nullptr;
    // A strand whose ids cannot be read keeps its false flag, so it counts as not naming the
    // street instead of failing the look-up.
    if (strands.GetEdgeStreetIds(strand, &ids) != kErrNone || ids == nullptr || ids->Zero() == nullptr) continue;
    for (auto* node = ids->First(); node != ids->Zero(); node = node->next) {
      if (node->element == street_id) (*named)[strand] = true;
    }
  }
}

// What a walk of a leaf's address points does with the shared-group
// table: the entries an edge reads that an earlier edge of the leaf wrote
// (`stale` when one no edge of the leaf wrote is read), and what the leaf
// leaves behind.
class SharedRecorder : public apt::Iterator::SharedUses {
 public:
  // Must run before the edge is read: it stamps the step that later presets carry and forgets
  // which slots the previous edge wrote itself.
  void Start(uint32_t step) {
    step_ = step;
    edgeSlots_.clear();
  }
  // A later write to a slot replaces the earlier one, so the map holds what a reader of the slot
  // would meet at this point of the walk.
  void Wrote(uint32_t slot, uint64_t position) override {
    written_[slot] = position;
    edgeSlots_.push_back(slot);
  }
  // Three cases, in this order. A slot this edge wrote itself needs nothing, since a replay of the
  // edge writes it again. A slot from an earlier edge becomes a preset: written at step 3 with
  // position 500 and read at step 9, it gives {9, slot, 500}. A slot no edge of the leaf wrote
  // makes the walk stale, because its content came from outside the leaf.
  void Read(uint32_t slot) override {
    if (std::find(edgeSlots_.begin(), edgeSlots_.end(), slot) != edgeSlots_.end()) return;
    const auto found = written_.find(slot);
    if (found == written_.end()) {
      stale = true;
      return;
    }
    presets.push_back({step_, slot, found->second});
  }
  // Gives one entry per written slot, holding its last position. The step is set to the number of
  // edges, one past the last real step, as these entries belong to no edge.
  void Finish(uint32_t steps, std::vector<KeptNumberWalks::Entry>* finals) const {
    finals->clear();
    for (const auto& entry : written_) finals->push_back({steps, entry.first, entry.second});
  }

  // Ordered by step, because edges are walked in order; a replay depends on this to go through the
  // list with a single forward cursor.
  std::vector<KeptNumberWalks::Entry> presets;
  // Once set it stays set for the leaf; GetAPTStandard turns it into the recording's `complete`
  // flag.
  bool stale = false;

 private:
  uint32_t step_ = 0;
  // Slots written by the edge at hand, kept apart from `written_` so that Read can tell an edge's
  // own writes from those of earlier edges.
  std::vector<uint32_t> edgeSlots_;
  // Slot to the last position written there by the leaf so far; it grows over the whole leaf and
  // is not reset by Start.
  std::map<uint32_t, uint64_t> written_;
};

// Appends the edge's points to the walk's (the walk keeps no points once
// one lies off the plane).
void RecordShape(const geometry::edges::Edge& edge, KeptNumberWalks::Recording* recording) {
  // The caller pushes the edge id first and seeds `shapeFirst` with one 0, so the two sizes agree
  // here as long as every earlier edge was recorded. After a clear the sizes differ, and the
  // remaining edges of the leaf are skipped.
  if (recording->shapeFirst.size() != recording->edges.size()) return;
  for (uint32_t i = 0; i < edge.GetPointCount(); ++i) {
    const auto& point = edge.GetPoint(i);
    // Only x and y are stored, so a point with a height could not be restored. Clearing the index
    // gives up the shapes of the whole leaf; coordinates already appended stay in `shape` but
    // nothing refers to them.
    if (point.z != 0) {
      recording->shapeFirst.clear();
      return;
    }
    recording->shape.push_back(point.x);
    recording->shape.push_back(point.y);
  }
  // Stores where the next edge's points start, counted in points, hence the division by two. Edges
  // of 3 and 2 points give {0, 3, 5}, so edge i owns the points from entry i up to entry i + 1.
  recording->shapeFirst.push_back(static_cast<uint32_t>(recording->shape.size() / 2));
}

}  // namespace

// Replaces the address-point file and rebuilds what depends on it. Everything read from the old
// file is dropped before the pointer changes: the street's cached numbers, the kept point walks
// and the kept iterator. The searcher only borrows the file; it does not delete it.
ErrorType Searcher::SetAPTFile(apt::File* file) {
  if (file == aptFile_) return kErrNone;
  DropHouseNumberCache();
  keptWalks_.DropPoints();
  delete streetPoints_;
  streetPoints_ = nullptr;
  aptFile_ = file;
  delete aptSearcher_;
  aptSearcher_ = nullptr;
  delete aptNames_;
  aptNames_ = nullptr;
  // A file without a generic part still serves the standard searches, so `aptFile_` stays set
  // while the generic searcher and names stay null.
  if (file == nullptr || !file->HasGenericPart()) return kErrNone;
  aptSearcher_ = new AptGenericBaseSearcher();
  ErrorType error_ck = aptSearcher_ == nullptr ? kErrNoMemory : aptSearcher_->Construct(this);
  if (error_ck == kErrNone) {
    aptNames_ = new AptGenericNamesReader();
    error_ck = aptNames_ == nullptr ? kErrNoMemory : aptNames_->Construct(mapFile_, file);
  }
  // On failure the file is forgotten as well, so the searcher behaves as if it had none. It also
  // means that a second call with the same file is not cut short by the equality test at the top
  // and tries again.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete aptSearcher_;
    aptSearcher_ = nullptr;
    delete aptNames_;
    aptNames_ = nullptr;
    aptFile_ = nullptr;
    return error_ck;
  }
  return kErrNone;
}

// The reader belongs to `aptSearcher_`, so the pointer is void once SetAPTFile changes to another
// file. Null means there is no generic part.
AptGenericPointReader* Searcher::apt_generic_reader() const {
  return aptSearcher_ != nullptr ? aptSearcher_->point_reader() : nullptr;
}

// Asks up to two sources for the searcher's own text: ranges and standard points for `streetId_`,
// generic points for `aptStreetId_`. An id of 0 means that source is not asked. The searcher
// itself receives the hits.
ErrorType Searcher::StartHouseNumberSearch() {
  searchMode_ = kModeHouseNumber;
  ErrorType streets = kErrNone;
  ErrorType points = kErrNone;
  const char* text = searchText_.GetText() != nullptr ? searchText_.GetText() : "";
  if (streetId_ != 0) {
    streets = GetHouseNumberEdgeAndPositionPercentage(streetId_, text, this);
    // "Not available" is remembered and not returned, so that the generic points still get their
    // turn; any other error ends the search here.
    if (streets != kErrNone && streets != kErrSearchHouseNumbersNotAvaiable) QELD_RETURN_ERROR(streets);
  }
  if (aptStreetId_ != 0) {
    points = GetHouseNumberAPTGeneric(aptStreetId_, text, this);
    if (points != kErrNone && points != kErrSearchHouseNumbersNotAvaiable) QELD_RETURN_ERROR(points);
  }
  // A source that was not asked keeps kErrNone, so the "not available" code is returned only when
  // both were asked and both said so.
  if (streets == points && streets == kErrSearchHouseNumbersNotAvaiable) return kErrSearchHouseNumbersNotAvaiable;
  return kErrNone;
}

// This form takes the text and the receiver from the caller and asks only for `streetId_`; generic
// points are not searched, whatever `aptStreetId_` holds.
ErrorType Searcher::StartHouseNumberSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeHouseNumber;
  return GetHouseNumberEdgeAndPositionPercentage(streetId_, text.GetText() != nullptr ? text.GetText() : "",
                                                 receiver);
}

// Collects the street's standard address points, one entry per edge that has some. The street's
// name leads to its areas, their bounding box to the road leaves, and each leaf is walked with the
// edge ids, the strand reader and the point iterator in step. A file without standard points, or a
// street without any, gives an empty list and kErrNone.
ErrorType Searcher::GetAPTStandard(uint32_t street_id, apt::APTForStreetNameId* out) {
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  out->ReleaseAll();
  // These two members are shared with GetGeocodingRanges. Clearing them before the early returns
  // leaves no areas or leaves of an earlier street behind.
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  if (aptFile_ == nullptr || !aptFile_->HasStandardPart() || !edgesReady_) return kErrNone;
  // The iterator HaveStreetHouseNumbers keeps, when it does, read as a new
  // one: building one loads the codebooks, much of a look-up's work.
  apt::Iterator own;
  const bool kept = keepNumberWalks_ && streetPoints_ != nullptr;
  apt::Iterator& iterator = kept ? *streetPoints_ : own;
  bool have = false;
  if (kept) {
    // The kept iterator still has the shared-group table of the previous look-up; resetting it
    // makes this walk start like that of a fresh iterator.
    streetPoints_->ResetShared();
  } else if ((error_ck = own.Construct(aptFile_, &strands_)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  // A street without points is settled here, before the costlier search for areas and leaves.
  if ((error_ck = iterator.StreetIdHaveApts(street_id, &have)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (!have) return kErrNone;
  StreetName name;
  Box box;
  error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  if (error_ck == kErrNone) error_ck = RoadLeaves(box, &leafSet_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  apt::StreetAPTEdgeId working;
  if ((error_ck = working.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  const bool keeping = NumberWalksKept();
  KeptNumberWalks::Recording recording;
  std::vector<bool> named;  // per strand of a kept walk's leaf: whether it names the street
  std::vector<uint32_t> steps;  // a kept walk's steps of those strands
  for (const auto& leaf : leafSet_.GetLeaves()) {
    const uint32_t leaf_id = leaf.leafId;
    if (keeping && LeafWithoutStreet(KeptNumberWalks::kPoints, leaf_id, street_id)) continue;
    // The log count is the mark of a clean read. If it has moved by the end of the leaf, something
    // was reported, and the leaf is not kept: a replay would pass over the same data without
    // reporting it again.
    const unsigned long long logged = OsalLogRecordCount();
    if ((error_ck = iterator.Prepare(leaf_id)) != kErrNone || (error_ck = iterator.Begin()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (keeping && OsalLogRecordCount() == logged) {
      KeepBegun(KeptNumberWalks::kPoints, leaf_id, iterator.LeafHasRecord());
    }
    // Tested after KeepBegun, so that leaves without a record are remembered too and the next
    // look-up passes over them without preparing them.
    if (!iterator.LeafHasRecord()) continue;
    // A leaf none of whose strands names the street has no edge of it, so
    // none of its points: its edges are not decoded. The question only
    // rewinds the strand reader's edge count, which Begin has just done.
    bool carries = false;
    if ((error_ck = strands_.LeafHasStreetId(street_id, &carries)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!carries) continue;
    // A leaf walked before cleanly is read only at the edges whose strand
    // names the street, from where their records start (with the table
    // entries they read set as the earlier edges left them); a leaf whose
    // edges alone are known is walked without decoding the edges again.
    KeptNumberWalks::Walk walk;
    // A leaf is read in one of three ways: replay visits the named steps only, reuse takes the
    // known edge ids but reads every edge's points, and otherwise the edges are decoded as well.
    // Recording goes on in the last two, so a reused leaf can become replayable.
    const bool replay = keeping && keptWalks_.Find(KeptNumberWalks::kPoints, leaf_id, &walk);
    const bool reuse = keeping && !replay && keptWalks_.FindEdges(leaf_id, &walk);
    bool record = keeping && !replay;
    if (replay) {
      // Relies on the strand reader having begun on this leaf, which the iterator's Begin above
      // has done; the flags then pick the steps worth reading.
      StrandsNaming(strands_, street_id, &named);
      KeptNumberWalks::NamedSteps(walk, named, &steps);
    } else if (!reuse && ((error_ck = edges_.Prepare(leaf_id)) != kErrNone ||
                          (error_ck = edges_.Begin(kAllRoadLevels, 0)) != kErrNone)) {
      QELD_RETURN_ERROR(error_ck);
    }
    // The recording is reused from leaf to leaf. These four lists grow edge by edge and need
    // clearing, while presets and finals are replaced as a whole when the leaf is kept.
    recording.edges.clear();
    recording.strands.clear();
    recording.positions.clear();
    recording.masks.clear();
    SharedRecorder shared;
    // The recorder listens only while a walk is being recorded; during a replay the table is set
    // from kept entries, and noting that would be pointless.
    iterator.SetSharedUses(record ? &shared : nullptr);
    // The iterator may outlive the recorder (the searcher's own): it is
    // told no more once the leaf is left, however that happens.
    struct Untold {
      apt::Iterator* iterator;
      ~Untold() { iterator->SetSharedUses(nullptr); }
    } untold{&iterator};
    uint32_t at = 0;    // the next of `steps`
    uint32_t next = 0;  // the next step of a walk over every edge
    uint32_t step = 0;  // the step at hand
    uint32_t preset = 0;
    uint64_t edge_id = 0;
    // Hides the three ways of moving on: it leaves `step` and `edge_id` set for the edge at hand
    // and reports the end as kErrIteratorEnd in each. The body of the loop can then treat the
    // edges alike.
    const auto next_edge = [&]() -> ErrorType {
      if (replay) {
        if (at == steps.size()) return kErrIteratorEnd;
        step = steps[at++];
      } else if (reuse) {
        if (next == walk.count) return kErrIteratorEnd;
        step = next++;
      } else {
        const ErrorType next_ck = edges_.Next(&edge_);
        edge_id = edge_.id;
        step = next++;
        return next_ck;
      }
      // A walk keeps the low 32 bits of each id, as the leaf is the same for all: leaf 5 and kept
      // value 0x203 give 0x500000203.
      edge_id = uint64_t{leaf_id} << 32 | walk.edges[step];
      return kErrNone;
    };
    while ((error_ck = next_edge()) == kErrNone) {
      TraceEdge("APT", edge_id);
      if (replay) {
        // Presets of skipped steps are passed over and those of this step are set before the edge
        // is read. With presets at steps 2, 9 and 9 and named steps 4 and 9, step 4 passes the
        // first and step 9 sets the other two. This needs the steps to come in rising order.
        for (; preset < walk.presetCount && walk.presets[preset].step <= step; ++preset) {
          const KeptNumberWalks::Entry& entry = walk.presets[preset];
          if (entry.step == step) iterator.SetShared(entry.slot, entry.position);
        }
        apt::Iterator::EdgeState state;
        state.position = walk.positions[step];
        // The upper byte is the mask and the lower its counter, as packed when the edge was
        // recorded: mask 0xA0 with counter 3 is kept as 0xA003.
        state.mask = static_cast<uint8_t>(walk.masks[step] >> 8);
        state.maskCounter = static_cast<uint8_t>(walk.masks[step]);
        error_ck = iterator.EdgeAt(state, walk.strands[step], street_id, units::Point2D{0, 0}, &working);
      } else {
        apt::Iterator::EdgeState state;
        // Taken before the edge is read, because the comparison afterwards is the only sign of
        // whether the edge had a strand.
        const uint32_t counted = strands_.GetEdgeCounter();
        shared.Start(step);
        // The position must be told before Next moves past the edge. If telling fails, `record`
        // goes false and stays false for the rest of the leaf, but the look-up itself carries on.
        record = record && iterator.TellEdge(&state) == kErrNone;
        error_ck = iterator.Next(street_id, units::Point2D{0, 0}, &working);
        // An edge without a strand leaves the strand reader's count as it
        // was; one that ends otherwise is not kept.
        const bool stranded = strands_.GetEdgeCounter() != counted;
        record = record && (error_ck != kErrNotFound || !stranded);
        // The four lists grow together, so one step number indexes all of them. An edge without a
        // strand gets an entry too; leaving it out would shift every later step.
        if (record) {
          recording.edges.push_back(static_cast<uint32_t>(edge_id));
          recording.strands.push_back(stranded ? strands_.GetCurrentStrand() : KeptNumberWalks::kNoStrand);
          recording.positions.push_back(state.position);
          recording.masks.push_back(static_cast<uint16_t>(state.mask << 8 | state.maskCounter));
        }
      }
      if (error_ck == kErrNotFound) continue;  // an edge without a strand: no street, no points
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // The edge has a strand but no points of this street, so it gets no entry in the result.
      if (working.Count() == 0) continue;
      working.id = edge_id;
      if ((error_ck = out->PushBack(working)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      working.ReleaseAll();
    }
    // The error here comes from fetching the next edge, not from reading points: the errors of the
    // body are returned or skipped inside the loop. Both the plain end and kErrNotFound count as
    // the end of the leaf.
    if (error_ck != kErrNone && error_ck != kErrIteratorEnd && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    // The table as the whole leaf's walk leaves it, for the leaves after.
    for (uint32_t i = 0; replay && i < walk.finalCount; ++i) {
      iterator.SetShared(walk.finals[i].slot, walk.finals[i].position);
    }
    if (record && OsalLogRecordCount() == logged) {
      // A leaf that read an entry written outside it cannot be replayed on its own, since the
      // recording has no value for that entry. Its edge ids are still worth keeping.
      recording.complete = !shared.stale;
      recording.presets.swap(shared.presets);
      shared.Finish(static_cast<uint32_t>(recording.edges.size()), &recording.finals);
      keptWalks_.Keep(KeptNumberWalks::kPoints, leaf_id, recording);
    }
  }
  return kErrNone;
}

// The counterpart of GetAPTStandard for house-number ranges, with the same way from name to areas
// to leaves. It reads through `geocoding_`, which has no shared table to restore, so a kept leaf
// needs only block positions and strands.
ErrorType Searcher::GetGeocodingRanges(uint32_t street_id, GeocodingForStreetNameId* out) {
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  out->Clear();
  // Set before the early return, so even an empty result says which street it stands for.
  out->streetNameId = street_id;
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  if (!geocoding_.HasHouseNumbers() || !edgesReady_) return kErrNone;
  GeocodingEdgeId working;
  StreetName name;
  Box box;
  error_ck = working.Construct();
  if (error_ck == kErrNone) error_ck = names_.streetNames.GetStreetName(street_id, &name);
  if (error_ck == kErrNone) error_ck = lookupSearcher_.GetAreasForStreetNameId(street_id, name.text, &scratchAreas_);
  if (error_ck == kErrNone) error_ck = hierarchy_.GetAreasBoundingBox(scratchAreas_, &box);
  if (error_ck == kErrNone) error_ck = RoadLeaves(box, &leafSet_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const bool keeping = NumberWalksKept();
  KeptNumberWalks::Recording recording;
  std::vector<bool> named;  // per strand of a kept walk's leaf: whether it names the street
  std::vector<uint32_t> steps;  // a kept walk's steps of those strands
  for (const auto& leaf : leafSet_.GetLeaves()) {
    const uint32_t leaf_id = leaf.leafId;
    if (keeping && LeafWithoutStreet(KeptNumberWalks::kRanges, leaf_id, street_id)) continue;
    const unsigned long long logged = OsalLogRecordCount();
    // A leaf that began cleanly before, with ranges and with the street (or
    // it would have been passed over above), needs no first look.
    bool any = false;
    // `any` is not tested here: a leaf kept as having no ranges was already passed over by
    // LeafWithoutStreet. The strand tables are needed as well, since without them that check
    // cannot tell whether the street is there.
    const bool looked =
        keeping && keptWalks_.Begun(KeptNumberWalks::kRanges, leaf_id, &any) && StrandTablesKept(leaf_id);
    if (!looked) {
      if ((error_ck = geocoding_.Prepare(leaf_id)) != kErrNone || (error_ck = geocoding_.Begin()) != kErrNone) {
        QELD_RETURN_ERROR(error_ck);
      }
      // Keeps the outcome of the first look even when the count is 0, which lets later look-ups
      // skip the leaf before preparing it.
      if (keeping && OsalLogRecordCount() == logged) {
        KeepBegun(KeptNumberWalks::kRanges, leaf_id, geocoding_.GetBaseCount() != 0);
      }
      if (geocoding_.GetBaseCount() == 0) continue;
      bool carries = false;
      if ((error_ck = strands_.LeafHasStreetId(street_id, &carries)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (!carries) continue;
    }
    // The leaf question moved the strand reader: start the leaf again.
    if ((error_ck = geocoding_.Prepare(leaf_id)) != kErrNone || (error_ck = geocoding_.Begin()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    // A leaf walked before cleanly is read only at the edges whose strand
    // names the street, from where their blocks start: every other edge
    // gives the street nothing.
    KeptNumberWalks::Walk walk;
    // There is no way here to reuse the edge ids alone: a walk that is recorded also keeps the
    // edges' shapes, and for those the edges must be decoded.
    const bool replay = keeping && keptWalks_.Find(KeptNumberWalks::kRanges, leaf_id, &walk);
    bool record = keeping && !replay;
    if (replay) {
      StrandsNaming(strands_, street_id, &named);
      KeptNumberWalks::NamedSteps(walk, named, &steps);
    } else if ((error_ck = edges_.Prepare(leaf_id)) != kErrNone ||
               (error_ck = edges_.Begin(kAllRoadLevels, 0)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    recording.edges.clear();
    recording.strands.clear();
    recording.positions.clear();
    // Starts with a single 0, the first point of the first edge. A leaf of n edges ends with n + 1
    // entries, so the last edge has an end too.
    recording.shapeFirst.assign(1, 0);
    recording.shape.clear();
    uint32_t at = 0;    // the next of `steps`
    uint32_t step = 0;  // the kept walk's step at hand
    uint64_t edge_id = 0;
    const auto next_edge = [&]() -> ErrorType {
      if (!replay) {
        const ErrorType next_ck = edges_.Next(&edge_);
        edge_id = edge_.id;
        return next_ck;
      }
      // `steps` lists the kept steps whose strand names the street; running out of them is
      // reported like the end of the edges.
      if (at == steps.size()) return kErrIteratorEnd;
      step = steps[at++];
      edge_id = uint64_t{leaf_id} << 32 | walk.edges[step];
      return kErrNone;
    };
    while ((error_ck = next_edge()) == kErrNone) {
      TraceEdge("Geocoding", edge_id);
      // Emptied at the top and not at the end, because the loop has several ways to move on early
      // and the ranges of one edge must not be counted for the next.
      working.Clear();
      if (replay) {
        error_ck = geocoding_.EdgeAt(walk.positions[step], walk.strands[step], street_id, &working);
      } else {
        uint64_t position = 0;
        const uint32_t counted = strands_.GetEdgeCounter();
        // As with the points, the block's position has to be told before Next reads the block, and
        // one failure stops the recording for the rest of the leaf.
        record = record && geocoding_.TellEdge(&position) == kErrNone;
        error_ck = geocoding_.Next(street_id, &working);
        // An edge without a strand leaves the strand reader's count as it
        // was; one that ends otherwise is not kept.
        const bool stranded = strands_.GetEdgeCounter() != counted;
        record = record && (error_ck != kErrNotFound || !stranded);
        if (record) {
          recording.edges.push_back(static_cast<uint32_t>(edge_id));
          recording.strands.push_back(stranded ? strands_.GetCurrentStrand() : KeptNumberWalks::kNoStrand);
          recording.positions.push_back(position);
          // Must follow the push of the edge id, because RecordShape compares the two sizes. It
          // reads `edge_`, which holds the decoded edge whenever a walk is recorded.
          RecordShape(edge_, &recording);
        }
      }
      if (error_ck == kErrNotFound) continue;  // an edge without a strand has no ranges
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (working.Count() == 0) continue;
      working.edgeId = edge_id;
      if ((error_ck = out->Clone(working)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    if (error_ck != kErrNone && error_ck != kErrIteratorEnd && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    // The points serve a seek of an edge, which only the edges' plain end
    // ends without an error.
    if (error_ck != kErrIteratorEnd) recording.shapeFirst.clear();
    if (record && OsalLogRecordCount() == logged) keptWalks_.Keep(KeptNumberWalks::kRanges, leaf_id, recording);
  }
  return kErrNone;
}

// Kept walks pass over edges and leaves that a full walk would trace. With one of these channels
// on, the full walk is made, so that the trace shows every step.
bool Searcher::NumberWalksKept() const {
  if (!keepNumberWalks_) return false;
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  return !trace->IsEnabled("Geocoding") && !trace->IsEnabled("APT") && !trace->IsEnabled("APTStandard");
}

// Answers from a kept range walk what a seek of the edge would find, without decoding the leaf.
// False means it cannot tell and the caller must seek. True with `found` false means the edge has
// no strand or is not in the leaf. On a find, `edge_` holds the edge's id and points, and
// `strands_` has begun on the leaf.
bool Searcher::KeptNumberEdge(uint64_t edge_id, bool* found, bool* postal_ok, uint32_t* strand) {
  const uint32_t leaf_id = static_cast<uint32_t>(edge_id >> 32);
  KeptNumberWalks::Walk walk;
  if (!edgesReady_ || !NumberWalksKept() || !keptWalks_.Find(KeptNumberWalks::kRanges, leaf_id, &walk) ||
      walk.shapeFirst == nullptr) {
    return false;
  }
  *found = false;
  *postal_ok = false;
  // The strand reader began on the leaf cleanly when the walk was kept.
  if (strands_.Prepare(leaf_id) != kErrNone || strands_.Begin() != kErrNone) return false;
  // A leaf without postal data gives its edges no postal code.
  bool postal = postalStrands_.Prepare(leaf_id) == kErrNone && postalStrands_.Begin() == kErrNone;
  // The postal reader advances once per step so that it stands on the edge's strand when the edge
  // is met. Once it fails, `postal` stays false and it is not advanced again.
  for (uint32_t step = 0; step < walk.count; ++step) {
    if (postal) postal = postalStrands_.Next() == kErrNone;
    // Comparing the low 32 bits is enough, as the walk was found by the leaf in the upper half.
    if (walk.edges[step] != static_cast<uint32_t>(edge_id)) continue;
    // An edge past the strand data has no strand: no area, no postal code.
    *found = walk.strands[step] != KeptNumberWalks::kNoStrand;
    *postal_ok = postal;
    *strand = walk.strands[step];
    // The edge is rebuilt from kept points with height 0. That is right only because RecordShape
    // refuses leaves that have a point with another height.
    edge_.SetPointCount(0);
    for (uint32_t i = walk.shapeFirst[step]; i < walk.shapeFirst[step + 1]; ++i) {
      if (edge_.AddPoint(libqeld::geometry::Point3D<int32_t>{walk.shape[2 * i], walk.shape[2 * i + 1], 0}) !=
          kErrNone) {
        return false;
      }
    }
    edge_.id = edge_id;
    return true;
  }
  // The whole walk was passed without meeting the id, so the answer is known: no such edge.
  // `strand` is left as the caller had it.
  return true;
}

bool Searcher::StrandTablesKept(uint32_t leaf_id) const {
  return keepStreetLeaves_ && keptStreets_.StrandEdges().Holds(leaf_id);
}

// Remembers that the leaf began cleanly and whether it has records of this kind. Call it straight
// after Begin, before anything moves to another leaf, because the strand tables are taken from
// `strands_` as it stands.
void Searcher::KeepBegun(KeptNumberWalks::Kind kind, uint32_t leaf_id, bool any) {
  keptWalks_.KeepBegun(kind, leaf_id, any);
  // The strand reader has just begun on the leaf with the stream.
  if (keepStreetLeaves_) keptStreets_.StrandEdges().Keep(leaf_id, strands_);
}

// True is a firm answer: the leaf has no records of this kind, or its kept strand tables lack the
// street. False covers both a leaf with the street and a leaf not known yet, so the caller still
// has to look.
bool Searcher::LeafWithoutStreet(KeptNumberWalks::Kind kind, uint32_t leaf_id, uint32_t street_id) const {
  bool any = false;
  if (!keptWalks_.Begun(kind, leaf_id, &any)) return false;
  return !any || (StrandTablesKept(leaf_id) && !keptStreets_.StrandEdges().HasStreet(leaf_id, street_id));
}

// These go together because they refer to each other: the flat arrays point into the cached lists,
// and the two indexes hold positions in the flat arrays. The kept walks are not touched, as they
// belong to leaves and not to a street.
void Searcher::DropHouseNumberCache() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (keptPoints_ != nullptr) manager->Free(keptPoints_);
  keptPoints_ = nullptr;
  keptPointCount_ = 0;
  if (keptRanges_ != nullptr) manager->Free(keptRanges_);
  keptRanges_ = nullptr;
  keptRangeCount_ = 0;
  delete cachedPoints_;
  cachedPoints_ = nullptr;
  delete cachedRanges_;
  cachedRanges_ = nullptr;
  cachedStreetId_ = 0;
  pointIndex_.Drop();
  rangeIndex_.Drop();
}

// Loads the street's points once and lays them out as a flat array beside the list. `out` is
// borrowed and holds until the next drop, which a request for another street causes. Points and
// ranges share one street id, so changing the street for one drops both.
ErrorType Searcher::CachedAPTStandard(uint32_t street_id, const apt::APTForStreetNameId** out) {
  if (street_id != cachedStreetId_) DropHouseNumberCache();
  if (cachedPoints_ == nullptr) {
    apt::APTForStreetNameId* points = new apt::APTForStreetNameId();
    if (points == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    const ErrorType error_ck = GetAPTStandard(street_id, points);
    if (error_ck != kErrNone) {
      delete points;
      QELD_RETURN_ERROR(error_ck);
    }
    // Counted first so that the array is a single block of the exact size. A street without points
    // gets no block, yet its empty list is cached, so the leaves are not walked again for it.
    uint32_t count = 0;
    for (auto* edge = points->First(); edge != points->Zero(); edge = edge->next) count += edge->element->Count();
    KeptPoint* flat = nullptr;
    if (count != 0) {
      flat = static_cast<KeptPoint*>(memory::MemoryManager::GetInstance()->Alloc(count * sizeof(KeptPoint)));
      if (flat == nullptr) {
        delete points;
        QELD_RETURN_ERROR(kErrNoMemory);
      }
    }
    uint32_t i = 0;
    for (auto* edge = points->First(); edge != points->Zero(); edge = edge->next) {
      for (auto* node = edge->element->First(); node != edge->element->Zero(); node = node->next) {
        // Type and number are copied next to the pointer, so the searches can compare plain
        // numbers without following it to the point.
        flat[i++] = {node->element, edge->element->id, node->element->type, node->element->integer1};
      }
    }
    // The members are set only after every step has succeeded; a failure above leaves no
    // half-filled cache.
    cachedStreetId_ = street_id;
    cachedPoints_ = points;
    keptPoints_ = flat;
    keptPointCount_ = count;
  }
  *out = cachedPoints_;
  return kErrNone;
}

// Works as CachedAPTStandard does, for ranges: the list owns the ranges, and the flat array points
// into it.
ErrorType Searcher::CachedGeocodingRanges(uint32_t street_id, const GeocodingForStreetNameId** out) {
  if (street_id != cachedStreetId_) DropHouseNumberCache();
  if (cachedRanges_ == nullptr) {
    GeocodingForStreetNameId* ranges = new GeocodingForStreetNameId();
    if (ranges == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    const ErrorType error_ck = GetGeocodingRanges(street_id, ranges);
    if (error_ck != kErrNone) {
      delete ranges;
      QELD_RETURN_ERROR(error_ck);
    }
    uint32_t count = 0;
    for (auto* edge = ranges->First(); edge != ranges->Zero(); edge = edge->next) count += edge->element->Count();
    KeptRange* flat = nullptr;
    if (count != 0) {
      flat = static_cast<KeptRange*>(memory::MemoryManager::GetInstance()->Alloc(count * sizeof(KeptRange)));
      if (flat == nullptr) {
        delete ranges;
        QELD_RETURN_ERROR(kErrNoMemory);
      }
    }
    uint32_t i = 0;
    for (auto* edge = ranges->First(); edge != ranges->Zero(); edge = edge->next) {
      // Marks the first range of each edge. The scan asks whether the search was stopped only at
      // these, so once per edge and not once per range.
      bool start = true;
      for (auto* node = edge->element->First(); node != edge->element->Zero(); node = node->next) {
        const GeocodingRange& range = *node->element;
        flat[i++] = {edge->element, &range, range.first, range.last, range.flags, start};
        start = false;
      }
    }
    cachedStreetId_ = street_id;
    cachedRanges_ = ranges;
    keptRanges_ = flat;
    keptRangeCount_ = count;
  }
  *out = cachedRanges_;
  return kErrNone;
}

// Reports every matching address point first. A whole match ends the search; otherwise a numeric
// query goes on to the ranges. A range of the query's parity that encloses the number is reported
// at once, and failing that the nearest of point, same-parity range and other-parity range is
// reported.
ErrorType Searcher::GetHouseNumberEdgeAndPositionPercentage(uint32_t street_id, const char* text,
                                                            AbstractSearchInterface* receiver) {
  HouseNumberQuery query;
  ErrorType error_ck = query.Prepare(text);
  // Text that makes no query is handed back without an error line, unlike the other failures.
  if (error_ck == kErrArgument) return kErrArgument;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Counted apart from the kept data: the first look-up of a street drops
  // and refills that on its way.
  if (street_id != houseNumberStreet_) {
    houseNumberStreet_ = street_id;
    houseNumberLookups_ = 0;
  }
  // True from the second look-up of the same street. The indexes are built only then, so a street
  // asked for once is scanned and does not pay for building them.
  const bool again = houseNumberLookups_++ != 0;
  bool reported = false;
  bool exact = false;
  // The closest numeric address point.
  const apt::APTStruct* closest_point = nullptr;
  uint64_t closest_edge = 0;
  uint32_t distance_point = kFar;
  if (aptFile_ != nullptr && aptFile_->HasStandardPart()) {
    const apt::APTForStreetNameId* cached = nullptr;  // walked through keptPoints_
    if ((error_ck = CachedAPTStandard(street_id, &cached)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // A matched point is reported as the scan in street order meets it.
    const auto take = [&](const KeptPoint& kept, uint8_t score) {
      const bool whole = (score & 0x80) != 0;
      exact = exact || whole;
      reported = true;
      return PreProcessAPTStandardResult(*kept.point, kept.edgeId, street_id, whole ? 0 : 1,
                                         static_cast<uint8_t>(~score), receiver);
    };
    // The index refers to positions in `keptPoints_`, so it holds just as long as that array;
    // DropHouseNumberCache drops both.
    if (again && !pointIndex_.Built()) {
      pointIndex_.Build(keptPointCount_, [this](uint32_t i, uint32_t* type, uint32_t* number) {
        *type = keptPoints_[i].type;
        *number = keptPoints_[i].number;
      });
    }
    if (pointIndex_.Built() && IsPlainNumberQuery(query)) {
      // The plain-number points equal to the query, merged in street order
      // with the word matches of the other points.
      uint32_t equal_count = 0;
      const HouseNumberPointIndex::Key* equal = pointIndex_.Equal(query.number, &equal_count);
      const HouseNumberPointIndex::Key* equal_end = equal + equal_count;
      uint32_t other_count = 0;
      const uint32_t* others = pointIndex_.Others(&other_count);
      // Runs one round more than there are other points, and that last round hands out the
      // remaining equal numbers. With equals at 2, 5 and 9 and others at 4 and 7, the order is 2,
      // 4, 5, 7, 9. This needs kNone to lie above every position.
      for (uint32_t o = 0; o <= other_count; ++o) {
        const uint32_t next = o < other_count ? others[o] : HouseNumberPointIndex::kNone;
        for (; equal != equal_end && equal->position < next; ++equal) {
          const KeptPoint& kept = keptPoints_[equal->position];
          bool found = false;
          uint8_t score = 0;
          // False for a number past the plain ones: that point is among the others.
          if (!MatchPlainNumberPoint(query, kept.type, kept.number, &found, &score) || !found) continue;
          if ((error_ck = take(kept, score)) != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
        if (o == other_count) break;
        const KeptPoint& kept = keptPoints_[next];
        bool found = false;
        uint8_t score = 0;
        if ((error_ck = MatchAPTHouseNumberWords(query.words, *kept.point, &found, &score)) != kErrNone) {
          QELD_RETURN_ERROR(error_ck);
        }
        if (found && (error_ck = take(kept, score)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    } else {
      // Scans in street order when there is no index yet or the query is more than a plain number.
      // Points that the plain comparison cannot decide go on to the word comparison.
      for (const KeptPoint* kept = keptPoints_; kept != keptPoints_ + keptPointCount_; ++kept) {
        bool found = false;
        uint8_t score = 0;
        if (!MatchPlainNumberPoint(query, kept->type, kept->number, &found, &score)) {
          error_ck = MatchAPTHouseNumberWords(query.words, *kept->point, &found, &score);
          if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        }
        if (found && (error_ck = take(*kept, score)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }
    // Partial matches do not prevent the nearest search; only a whole match or a query without a
    // number does. The index must give the same point as the scan in the other branch.
    if (!exact && query.numeric && pointIndex_.Built()) {
      const uint32_t position = pointIndex_.Closest(query.number);
      if (position != HouseNumberPointIndex::kNone) {
        closest_point = keptPoints_[position].point;
        closest_edge = keptPoints_[position].edgeId;
        distance_point = Distance(keptPoints_[position].number, query.number);
      }
    } else if (!exact && query.numeric) {
      for (const KeptPoint* kept = keptPoints_; kept != keptPoints_ + keptPointCount_; ++kept) {
        // Only points of type 1 are compared by number; the others take no part in the nearest
        // search.
        if (kept->type != 1) continue;
        const uint32_t d = Distance(kept->number, query.number);
        // Strictly less, so the earlier point in street order wins a tie: for query 10 with points
        // 8 and 12, in that order, 8 stays.
        if (closest_point == nullptr || d < distance_point) {
          closest_point = kept->point;
          closest_edge = kept->edgeId;
          distance_point = d;
        }
      }
    }
  }
  // Same-parity (S) and other-parity (O) candidates on the ranges.
  struct Candidate {
    // Both pointers lead into the cached ranges and must not outlive them. `number` is the house
    // number to report, which need not be the one asked for.
    const GeocodingEdgeId* edge = nullptr;
    const GeocodingRange* range = nullptr;
    uint32_t number = 0;
    uint32_t distance = kFar;
  } same, other;
  // The ranges are not read after a whole match, nor for number 0.
  if (query.number != 0 && !exact && query.numeric) {
    const GeocodingForStreetNameId* cached = nullptr;  // walked through keptRanges_
    if ((error_ck = CachedGeocodingRanges(street_id, &cached)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    const bool even = (query.number & 1u) == 0;
    const uint32_t n = query.number;
    // The channel is asked once a query: asking it for each of thousands of
    // ranges cost more than comparing them.
    static debug::TraceChannelCache ranges_channel;
    const bool traced = debug::DebugTrace::GetInstance()->IsEnabled("Ranges", &ranges_channel);
    // A traced query scans, to trace every range it passes.
    if (again && !traced && !rangeIndex_.Built()) {
      rangeIndex_.Build(keptRangeCount_, [this](uint32_t i, uint32_t* first, uint32_t* last) {
        *first = keptRanges_[i].first;
        *last = keptRanges_[i].last;
      });
    }
    if (!traced && rangeIndex_.Built()) {
      // What the scan below finds, without its walk; a stop asked for
      // before the answer is taken ends the query as the scan's check of
      // the first edge would.
      if (keptRangeCount_ != 0 && IsStopped()) return kErrNone;
      HouseNumberRangeIndex::Answer answer;
      rangeIndex_.Find(n, &answer);
      // A range of the right parity around the number is as good as an exact hit: it is reported
      // with match type 0, and the nearest point found above is left out.
      if (answer.sameInside != HouseNumberRangeIndex::kNone) {
        const KeptRange& kept = keptRanges_[answer.sameInside];
        error_ck = PreProcessHouseNumberResult(*kept.edge, *kept.range, n, 0, 0, receiver);
        if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
        return kErrNone;
      }
      if (answer.same.position != HouseNumberRangeIndex::kNone) {
        const KeptRange& kept = keptRanges_[answer.same.position];
        same = {kept.edge, kept.range, answer.same.number, answer.same.distance};
      }
      if (answer.otherInside != HouseNumberRangeIndex::kNone) {
        const KeptRange& kept = keptRanges_[answer.otherInside];
        // A mixed-parity range contains n itself, at distance 0. Otherwise the neighbour below is
        // offered: 15 in the even range 10 to 20 gives 14 at distance 1. When both ends have the
        // other parity, n cannot be the lower end, so n - 1 is still inside.
        if ((kept.flags & GeocodingRange::kMixedParity) != 0) {
          other = {kept.edge, kept.range, n, 0};
        } else {
          other = {kept.edge, kept.range, n - 1, 1};
        }
      } else if (answer.other.position != HouseNumberRangeIndex::kNone) {
        // No range encloses the number, so the nearest end of an other-parity range is the
        // candidate.
        const KeptRange& kept = keptRanges_[answer.other.position];
        other = {kept.edge, kept.range, answer.other.number, answer.other.distance};
      }
    } else {
      for (const KeptRange* kept = keptRanges_; kept != keptRanges_ + keptRangeCount_; ++kept) {
        if (kept->edgeStart && IsStopped()) return kErrNone;
        if (traced) {
          QELD_TRACE("Ranges", " first=%u, second=%u, flags=0x%x", kept->first, kept->last,
                     static_cast<unsigned>(kept->flags));
        }
        // Even only when both ends are even: 2 to 10 is even, 1 to 9 is odd, and 2 to 9 counts as
        // odd.
        const bool range_even = ((kept->first | kept->last) & 1u) == 0;
        const bool inside = kept->first <= n && n <= kept->last;
        if (range_even == even) {
          if (inside) {
            error_ck = PreProcessHouseNumberResult(*kept->edge, *kept->range, n, 0, 0, receiver);
            if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
            return kErrNone;
          }
          // Here n is outside, so it lies below `first` or above `last`: for n = 30 and a range 2
          // to 20 the bound is 20, at distance 10. The strict comparison keeps the earlier range
          // on a tie.
          const uint32_t bound = n < kept->first ? kept->first : kept->last;
          if (Distance(bound, n) < same.distance) same = {kept->edge, kept->range, bound, Distance(bound, n)};
        } else if (!inside) {
          const uint32_t bound = n < kept->first ? kept->first : kept->last;
          if (Distance(bound, n) < other.distance) other = {kept->edge, kept->range, bound, Distance(bound, n)};
        } else if ((kept->flags & GeocodingRange::kMixedParity) != 0) {
          // An enclosing range replaces the candidate without comparing, so the last one met
          // stands. A range that does not enclose n is at least 1 away and cannot displace it
          // afterwards.
          other = {kept->edge, kept->range, n, 0};
        } else {
          other = {kept->edge, kept->range, n - 1, 1};
        }
      }
    }
  }
  // A point wins ties against ranges, and the other parity wins ties against the same parity. For
  // query 15 with a point 13, a same-parity end 17 and an other-parity 14, the distances are 2, 2
  // and 1, so 14 is reported.
  if (closest_point != nullptr && distance_point <= same.distance && distance_point <= other.distance) {
    error_ck = PreProcessAPTStandardResult(*closest_point, closest_edge, street_id, 2, 0, receiver);
    reported = true;
  } else if (same.range != nullptr && (other.range == nullptr || same.distance < other.distance)) {
    error_ck = PreProcessHouseNumberResult(*same.edge, *same.range, same.number, 1, 0, receiver);
    reported = true;
  } else if (other.range != nullptr) {
    // Distance 0 means that a mixed-parity range holds the very number, so the hit is not marked
    // as a nearest one.
    error_ck = PreProcessHouseNumberResult(*other.edge, *other.range, other.number, other.distance != 0 ? 1 : 0, 0,
                                           receiver);
    reported = true;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // A street on which nothing matched and nothing was near is reported as having no house numbers
  // available.
  return reported ? kErrNone : kErrSearchHouseNumbersNotAvaiable;
}

// Searches the generic points of one street, which are read anew on each call and compared by
// words only. Finding nothing is still kErrNone; "not available" is returned only when there is no
// generic searcher.
ErrorType Searcher::GetHouseNumberAPTGeneric(uint32_t apt_street_id, const char* text,
                                             AbstractSearchInterface* receiver) {
  if (aptSearcher_ == nullptr) return kErrSearchHouseNumbersNotAvaiable;
  HouseNumberQuery query;
  ErrorType error_ck = query.Prepare(text);
  if (error_ck == kErrArgument) return kErrArgument;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  apt::GenericAPTId points;
  if ((error_ck = points.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = aptSearcher_->point_reader()->GetAPTs(apt_street_id, &points);
  // kErrNotFound means a street without points: the list stays empty and both loops below do
  // nothing.
  if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  bool matched = false;
  for (auto* node = points.First(); node != points.Zero(); node = node->next) {
    bool found = false;
    uint8_t score = 0;
    if ((error_ck = MatchAPTHouseNumberWords(query.words, *node->element, &found, &score)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (!found) continue;
    matched = true;
    error_ck = PreProcessAPTGenericResult(*node->element, apt_street_id, (score & 0x80) != 0 ? 0 : 1,
                                          static_cast<uint8_t>(~score), receiver);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // Any match ends the search here, a partial one included. The standard points differ: there only
  // a whole match rules out the nearest number.
  if (matched || !query.numeric) return kErrNone;
  const apt::APTStruct* closest = nullptr;
  uint32_t distance = kFar;
  for (auto* node = points.First(); node != points.Zero(); node = node->next) {
    if (node->element->type != 1) continue;
    const uint32_t d = Distance(node->element->integer1, query.number);
    // As for the standard points, the first of several equally near points is taken.
    if (closest == nullptr || d < distance) {
      closest = node->element;
      distance = d;
    }
  }
  if (closest != nullptr && (error_ck = PreProcessAPTGenericResult(*closest, apt_street_id, 2, 0, receiver)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

// Fills a hit for a number on a range and hands it to the receiver. The street comes from the
// member `streetId_`, which both StartHouseNumberSearch forms also pass as the street to search.
// The hit lives on this stack frame, so a receiver that wants it later has to copy it.
ErrorType Searcher::PreProcessHouseNumberResult(const GeocodingEdgeId& edge, const GeocodingRange& range,
                                                uint32_t number, uint32_t closest, uint8_t score,
                                                AbstractSearchInterface* receiver) {
  HouseNumberBaseSearchResult hit;
  hit.id = streetId_;
  hit.type = kSearchResultHouseNumber;
  hit.areaId = static_cast<int32_t>(range.areaId);
  if (!hit.text.Format("%u", number)) QELD_RETURN_ERROR(kErrNoMemory);
  hit.edgeId = edge.edgeId;
  hit.rangeIndex = range.index;
  // The number is turned into a place along the edge here; GetAreaIdForHouseNumberId goes the
  // other way, from fraction to number.
  hit.fraction = HouseNumberFraction(range, number);
  hit.rangeFlags = range.flags;
  hit.matchType = closest != 0 ? 2 : 0;
  hit.matchScore = score;
  hit.houseNumberKind = kHouseNumberOnRange;
  ErrorType error_ck = receiver->ProcessResult(&hit);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// `rangeIndex` carries the point's own index on its edge, and GetStreetAPTStandardLocation uses it
// to find the point again. The fraction of -1 marks that there is no place along the edge.
ErrorType Searcher::PreProcessAPTStandardResult(const apt::APTStruct& point, uint64_t edge_id, uint32_t street_id,
                                                uint32_t match_type, uint8_t score,
                                                AbstractSearchInterface* receiver) {
  HouseNumberBaseSearchResult hit;
  hit.id = street_id;
  hit.type = kSearchResultHouseNumber;
  ErrorType error_ck = FormatAPTHouseNumber(point, &hit.text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  hit.edgeId = edge_id;
  hit.rangeIndex = point.index;
  hit.fraction = -1.0f;
  hit.rangeFlags = 0;
  hit.matchType = match_type;
  hit.matchScore = score;
  hit.houseNumberKind = kHouseNumberStandardPoint;
  if ((error_ck = receiver->ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Sets no edge, fraction or range flags: the street id and the point's index are what identify a
// generic point.
ErrorType Searcher::PreProcessAPTGenericResult(const apt::APTStruct& point, uint32_t apt_street_id,
                                               uint32_t match_type, uint8_t score,
                                               AbstractSearchInterface* receiver) {
  HouseNumberBaseSearchResult hit;
  hit.id = apt_street_id;
  hit.type = kSearchResultHouseNumber;
  ErrorType error_ck = FormatAPTHouseNumber(point, &hit.text);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  hit.rangeIndex = point.index;
  hit.matchType = match_type;
  hit.matchScore = score;
  hit.houseNumberKind = kHouseNumberGenericPoint;
  if ((error_ck = receiver->ProcessResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Builds the full result from a hit: ids, text, location, postal code, street name and area names.
// A stopped search drops the hit without an error, and kinds other than range and standard point
// are refused.
ErrorType Searcher::ProcessHouseNumberResult(const HouseNumberBaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  if (hit->houseNumberKind != kHouseNumberOnRange && hit->houseNumberKind != kHouseNumberStandardPoint) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  HouseNumberSearchResult* result = new HouseNumberSearchResult();
  ErrorType error_ck = result == nullptr ? kErrNoMemory : result->Construct();
  // The hit's area is the starting value, which the location look-up may replace; -1 stands for
  // none in both variables.
  int32_t area_id = hit->areaId;
  int32_t postalcode_id = -1;
  if (error_ck == kErrNone) {
    const uint16_t map_id = mapFile_->GetProductId();
    result->SetMapId(map_id);
    result->road.SetMapId(map_id);
    // The road takes the street's id while the result itself takes the edge's, so the two element
    // ids differ in meaning.
    result->road.SetElementId(hit->id);
    result->SetElementId(hit->edgeId);
    result->SetHouseNumber(hit->rangeIndex);
    result->SetFlags(hit->rangeFlags);
    result->SetPosition(hit->fraction);
    result->SetHouseNumberKind(hit->houseNumberKind);
    result->matchType = hit->matchType;
    result->displayClass = 15;
    error_ck = SetHouseNumberText(result, hit->text, hit->matchScore);
  }
  if (error_ck == kErrNone && hit->houseNumberKind == kHouseNumberOnRange) {
    // Turns the flags into a side mask: 0x02 gives 3 (both sides), else 0x10 gives 2, else 1. The
    // order matters: flags 0x12 give 3. ReverseGeocodingEdge uses the same rule.
    const uint32_t side = (hit->rangeFlags & 0x02) != 0 ? 3u : ((hit->rangeFlags & 0x10) != 0 ? 2u : 1u);
    error_ck = GetStreetHouseNumberLocation(hit->edgeId, hit->fraction, side, &result->location, &area_id,
                                            &postalcode_id);
    // A range has no access point of its own, so the entry point is the location itself.
    if (error_ck == kErrNone) result->entryPoint = result->location;
  } else if (error_ck == kErrNone) {
    error_ck = GetStreetAPTStandardLocation(hit->edgeId, hit->id, hit->rangeIndex, &result->location,
                                            &result->entryPoint, &area_id, &postalcode_id);
  }
  if (error_ck == kErrNone && postalcode_id != -1) {
    error_ck = postalcodes_.GetWord(static_cast<uint32_t>(postalcode_id), &result->postalcode);
  }
  StreetName street;
  // The name is read before the area names because its language takes part in choosing theirs.
  if (error_ck == kErrNone) error_ck = names_.streetNames.GetStreetName(hit->id, &street);
  if (error_ck == kErrNone) {
    result->areaId = area_id;
    if (!result->streetName.Assign(street.text.GetText() != nullptr ? street.text.GetText() : "")) {
      error_ck = kErrNoMemory;
    }
  }
  if (error_ck == kErrNone && area_id != -1) {
    error_ck = GetAreaHierarchyNames(static_cast<uint32_t>(area_id), AreaNamesLanguage(hit, street.language),
                                     &result->areaNames, true);
  }
  // Until Deliver the result is owned here, so every failure above arrives at this one delete.
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  return Deliver(result);
}

// Turns a kept hit (edge, range index, fraction) back into the house-number text, and gives the
// edge's first area if it has one; without areas `area_id` keeps the caller's value. It moves the
// searcher's shared readers to the hit's leaf.
ErrorType Searcher::GetAreaIdForHouseNumberId(const HouseNumberBaseSearchResult& hit, String* text,
                                              int32_t* area_id) {
  if (!geocoding_.HasHouseNumbers() || !edgesReady_) return kErrNotFound;
  const uint32_t leaf_id = static_cast<uint32_t>(hit.edgeId >> 32);
  ErrorType error_ck = geocoding_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = geocoding_.Begin();
  if (error_ck == kErrNone) error_ck = edges_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  for (;;) {
    // The edge is fetched first and tested before the range reader advances. On a match the range
    // reader therefore still stands before that edge, and the Next after the loop reads its
    // ranges.
    if (edges_.Next(&edge_) != kErrNone) return kErrNotFound;
    TraceEdge("Geocoding", edge_.id);
    if (edge_.id == hit.edgeId) break;
    // An edge without a strand (unnamed) is stepped over like any other.
    error_ck = geocoding_.Next();
    if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  }
  GeocodingEdgeId ranges;
  if ((error_ck = ranges.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  error_ck = geocoding_.Next(hit.id, &ranges);
  if (error_ck == kErrNotFound || (error_ck == kErrNone && ranges.Count() == 0)) return kErrNotFound;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const StrandEdgeReader::IdList* ids = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  // The current strand is that of the edge just read, so this has to come after Next.
  if (strands_.GetEdgeStreetAndAreaIds(strands_.GetCurrentStrand(), &ids, &areas) == kErrNone && areas != nullptr &&
      !areas->IsEmpty()) {
    *area_id = static_cast<int32_t>(areas->First()->element.areaId);
  }
  for (auto* node = ranges.First(); node != ranges.Zero(); node = node->next) {
    // The fraction alone is not enough, as an edge can have several ranges; the index says which
    // one the number was on.
    if (node->element->index != hit.rangeIndex) continue;
    if (!text->Format("%u", HouseNumberAtFraction(*node->element, hit.fraction))) QELD_RETURN_ERROR(kErrNoMemory);
    return kErrNone;
  }
  return kErrNotFound;
}

// Finds a point again by edge, street and index, and gives its position, access point, area and
// postal code. The leaf's edges are walked from the start, since the readers can only be moved in
// step. Area and postal code are left alone when the data has none.
ErrorType Searcher::GetStreetAPTStandardLocation(uint64_t edge_id, uint32_t street_id, uint32_t index,
                                                 units::Point2D* position, units::Point2D* access, int32_t* area_id,
                                                 int32_t* postalcode_id) {
  if (aptFile_ == nullptr || !aptFile_->HasStandardPart() || !edgesReady_) return kErrNotFound;
  // The strand reader and iterator are local, so the searcher's own `strands_` stays where it is;
  // `edges_`, `edge_` and `postalStrands_` are still shared and do move. The iterator holds a
  // pointer to `strands`, which is declared first and so outlives it.
  SearchLoiFiles offsets;
  StrandEdgeReader strands;
  apt::Iterator iterator;
  ErrorType error_ck = offsets.Construct(mapFile_);
  if (error_ck == kErrNone) error_ck = strands.Construct(mapFile_, &offsets);
  if (error_ck == kErrNone) error_ck = iterator.Construct(aptFile_, &strands);
  const uint32_t leaf_id = static_cast<uint32_t>(edge_id >> 32);
  if (error_ck == kErrNone) error_ck = iterator.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = iterator.Begin();
  if (error_ck == kErrNone) error_ck = edges_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const bool postal = postalStrands_.Prepare(leaf_id) == kErrNone && postalStrands_.Begin() == kErrNone;
  for (;;) {
    if (edges_.Next(&edge_) != kErrNone) return kErrNotFound;
    // Advanced before the edge is compared, so on a match the postal reader already stands on the
    // edge, while the point iterator has yet to read it.
    if (postal && (error_ck = postalStrands_.Next()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    TraceEdge("APT", edge_.id);
    if (edge_.id != edge_id) {
      // An edge without a strand (unnamed) is stepped over like any other.
      error_ck = iterator.NextHolder();
      if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
      continue;
    }
    geometry::edges::Edge::MapPoint first = {0, 0};
    // The start of the edge is handed to the iterator as the base for reading the points;
    // GetAPTStandard passes zero there, as its callers do not ask for a place.
    if ((error_ck = edge_.CalculatePositionOnEdge(0.0f, &first)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    apt::StreetAPTEdgeId holder;
    if ((error_ck = holder.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    error_ck = iterator.Next(street_id, units::Point2D{first.x, first.y}, &holder);
    if (error_ck == kErrNotFound) return kErrNotFound;
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    const apt::APTStruct* point = holder.At(index);
    if (point == nullptr) return kErrNotFound;
    *position = point->position;
    *access = point->points.Count() > 0 ? point->points.First()->element : point->position;
    const StrandEdgeReader::IdList* ids = nullptr;
    const StrandEdgeReader::AreaList* areas = nullptr;
    if (strands.GetEdgeStreetAndAreaIds(strands.GetCurrentStrand(), &ids, &areas) == kErrNone && areas != nullptr &&
        !areas->IsEmpty()) {
      *area_id = static_cast<int32_t>(areas->First()->element.areaId);
      // With several areas the one on the point's side is wanted: the last that matches is taken,
      // and the first entry stands if none does.
      if (areas->Count() > 1) {
        for (const AreaIdSide& entry : *areas) {
          if ((entry.side & point->side) != 0) *area_id = static_cast<int32_t>(entry.areaId);
        }
      }
    }
    const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
    if (postal && postalStrands_.GetCurrentStrandPostalcodeIds(&list) == kErrNone && list != nullptr) {
      for (const PostalcodeIdSide& entry : *list) {
        // Here the first postal code on the point's side is taken, unlike the area above.
        if ((entry.side & point->side) != 0) {
          *postalcode_id = static_cast<int32_t>(entry.id);
          break;
        }
      }
    }
    return kErrNone;
  }
}

// Finds the kept reader position from which a walk to the edge can start, or null. It needs the
// leaf's points in rising node order, which KeepWalkPoint ensures. The pointer leads into a vector
// that KeepWalkPoint may move, so use it before keeping more points.
const Searcher::WalkPoint* Searcher::WalkStart(uint64_t edge_id) const {
  const auto found = walkPoints_.find(static_cast<uint32_t>(edge_id >> 32));
  if (found == walkPoints_.end()) return nullptr;
  const uint32_t node = static_cast<uint32_t>(edge_id >> 8) & 0xFFFFFFu;
  const std::vector<WalkPoint>& points = found->second;
  // The last point at or before the edge's node.
  size_t low = 0, high = points.size();
  // Narrows to the first point beyond the node; the one before it is the answer. For points at
  // nodes 0, 40 and 90 and node 50 it ends with `low` = 2, and the point at 40 is returned.
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (points[middle].edges.node <= node) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == 0 ? nullptr : &points[low - 1];
}

// Saves where all readers stand, so that a later walk can resume there. With `edges` null the edge
// decoder's own position is told; otherwise the given one is stored, because the decoder has
// already moved ahead of the other readers.
void Searcher::KeepWalkPoint(uint32_t leaf_id, bool postal, const geometry::edges::EdgePosition* edges,
                             uint32_t delivered) {
  WalkPoint point{};
  std::vector<WalkPoint>* points = nullptr;
  const auto found = walkPoints_.find(leaf_id);
  const uint32_t node = edges != nullptr ? edges->node : edges_.GetNodeIndex();
  if (found != walkPoints_.end()) {
    points = &found->second;
    // A node not beyond the last kept one is refused. This keeps the order that the binary search
    // needs and stops repeated walks from storing the same point twice.
    if (!points->empty() && points->back().edges.node >= node) return;
  }
  if (edges != nullptr) point.edges = *edges;
  point.delivered = delivered;
  // Positions that cannot be told keep nothing (the walk goes on).
  const unsigned long long logged = OsalLogRecordCount();
  if ((edges == nullptr && edges_.Tell(&point.edges) != kErrNone) || strands_.Tell(&point.strands) != kErrNone ||
      geocoding_.Tell(&point.geocodingBits) != kErrNone ||
      (postal && postalStrands_.Tell(&point.postalBits, &point.postalStrand) != kErrNone) ||
      OsalLogRecordCount() != logged) {
    return;
  }
  point.postalKnown = postal;
  // The budget spans all leaves together. Once it is used up no new points are added, but those
  // already kept go on serving.
  if (walkBytes_ + sizeof(WalkPoint) > kWalkBytes) return;
  // The leaf's list is created only now, so a failed or refused point leaves no empty list behind.
  if (points == nullptr) points = &walkPoints_[leaf_id];
  points->push_back(point);
  walkBytes_ += sizeof(WalkPoint);
}

// The decoder must already stand on the leaf in question. The shared pointer keeps the groups
// alive for the length of the walk, even if the layer lets go of them meanwhile.
std::shared_ptr<const KeptEdgeGroups> Searcher::WalkGroups() const {
  RoadMapLayer* layer = mapFile_ != nullptr ? mapFile_->GetComplexLayer() : nullptr;
  if (layer == nullptr) return nullptr;
  std::shared_ptr<const KeptEdgeGroups> groups = layer->FindKeptGroups(edges_.GetLeaf(), false);
  if (groups == nullptr) groups = layer->FindKeptGroups(edges_.GetLeaf(), true);
  return groups;
}

// The byte count has to be reset along with the points, or the budget would stay used up.
void Searcher::DropWalkPoints() {
  walkPoints_.clear();
  walkBytes_ = 0;
}

// Reports what lies at a place on an edge: house numbers, streets, postal codes, areas, states and
// countries, as far as `kinds` asks for them. The readers are first walked together to the edge,
// then its strand data is copied, and only then are results delivered. kErrNotFound means the leaf
// does not have the edge.
ErrorType Searcher::ReverseGeocodingEdge(uint64_t edge_id, uint32_t kinds, uint32_t segment,
                                         const units::Point2D& projected, const units::Point2D& query,
                                         uint8_t report_unnamed) {
  // One bit per kind of result. 0x02 is not among them: ReverseGeocodingSettlement handles that
  // one.
  constexpr uint32_t kStreets = 0x01, kAreas = 0x04, kCountries = 0x08, kStates = 0x10, kNumbers = 0x20,
                     kPostalcodes = 0x40;
  searchMode_ = kModeReverseGeocoding;
  if (!edgesReady_) QELD_RETURN_ERROR(kErrNotInitialized);
  const uint32_t leaf_id = static_cast<uint32_t>(edge_id >> 32);
  GeocodingForEdgeId ranges;
  ErrorType error_ck = ranges.Construct();
  if (error_ck == kErrNone) error_ck = edges_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = edges_.Begin(kAllRoadLevels, 0);
  if (error_ck == kErrNone) error_ck = geocoding_.Prepare(leaf_id);
  if (error_ck == kErrNone) error_ck = geocoding_.Begin();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // A leaf without postal data is no error; postal codes are then left out.
  const bool postal = postalStrands_.Prepare(leaf_id) == kErrNone && postalStrands_.Begin() == kErrNone;
  // The walk starts at the last point kept before the edge (the edges
  // before it were walked cleanly before), and keeps points as it goes
  // while it stays clean.
  bool keeping = keepWalkPoints_ && keepStreetLeaves_ && !debug::DebugTrace::GetInstance()->IsEnabled("Geocoding");
  const unsigned long long logged = keeping ? OsalLogRecordCount() : 0;
  const WalkPoint* start = keeping ? WalkStart(edge_id) : nullptr;
  // A point kept without a postal position cannot place the postal reader, so the walk starts at
  // the beginning of the leaf instead.
  if (start != nullptr && postal && !start->postalKnown) start = nullptr;
  if (start != nullptr) {
    // All readers have to be moved to the same edge. If one stayed behind, every strand, range and
    // postal code after it would belong to the wrong edge.
    error_ck = edges_.Seek(start->edges);
    if (error_ck == kErrNone) error_ck = strands_.Seek(start->strands);
    if (error_ck == kErrNone) error_ck = geocoding_.Seek(start->geocodingBits);
    if (error_ck == kErrNone && postal) error_ck = postalStrands_.Seek(start->postalBits, start->postalStrand);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  // The edges delivered before the readers' position.
  uint32_t delivered = start != nullptr ? start->delivered : 0;
  // Where the map's edge searches keep the leaf's groups, its edges decoded
  // cleanly from each group start, delivering the same edges as this
  // decoder. The decoder then starts at the last group start at or before
  // the edge's node (the edge's first match cannot lie before it), and the
  // edges before it are only counted: the readers step over them as the
  // walk steps them, so they read, fail and report as they would. The
  // group starts passed become walk points.
  std::shared_ptr<const KeptEdgeGroups> groups = keeping ? WalkGroups() : nullptr;
  uint32_t counted_end = delivered;  // edges up to here are counted, not decoded
  uint32_t next_group = 0;           // the next group start to keep as a walk point
  uint32_t end_group = 0;            // past the last one
  if (groups != nullptr) {
    const uint32_t node = static_cast<uint32_t>(edge_id >> 8) & 0xFFFFFFu;
    // With group starts at nodes 0, 30, 60 and 90, an edge at node 70 and a walk from node 0,
    // `end_group` becomes 3 and `next_group` 1. The decoder then starts at node 60, and the starts
    // at 30 and 60 can become walk points.
    const uint32_t from = start != nullptr ? start->edges.node : 0;
    while (end_group < groups->Count() && groups->Start(end_group).node <= node) ++end_group;
    while (next_group < end_group && groups->Start(next_group).node <= from) ++next_group;
    // If no group start lies between the walk point and the edge, the walk point is already the
    // best start and the decoder is not moved.
    if (next_group < end_group) {
      if ((error_ck = edges_.Seek(groups->Start(end_group - 1))) != kErrNone) QELD_RETURN_ERROR(error_ck);
      counted_end = groups->DeliveredBefore(end_group - 1);
    }
  }
  // Keeps a group start once the readers have stepped over exactly the edges before it; one
  // already passed is skipped. Anything logged since the walk began ends the keeping for good.
  auto keep_group_points = [&]() {
    for (; next_group < end_group && groups->DeliveredBefore(next_group) <= delivered; ++next_group) {
      if (keeping && groups->DeliveredBefore(next_group) == delivered) {
        keeping = OsalLogRecordCount() == logged;
        if (keeping) KeepWalkPoint(leaf_id, postal, &groups->Start(next_group), delivered);
      }
    }
  };
  keep_group_points();
  uint32_t walked = 0;
  for (;;) {
    // During counted rounds the decoder is already further on, so only the other readers advance
    // to catch up with it.
    const bool counted = delivered < counted_end;
    if (!counted) {
      error_ck = edges_.Next(&edge_);
      if (error_ck == kErrIteratorEnd) return kErrNotFound;
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    if (postal && (error_ck = postalStrands_.Next()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    // `edge_` is stale in a counted round and must not be compared. On a match the postal reader
    // has stepped onto the edge and the range reader has not, so the read after the loop gets this
    // edge.
    if (!counted && edge_.id == edge_id) break;
    // Edges past the strand data have no strand (kErrNotFound).
    error_ck = geocoding_.Next();
    if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    ++delivered;
    if (counted) {
      keep_group_points();
    } else if (keeping && ++walked >= kWalkStep && edges_.AtNodeStart()) {
      // Without groups in the way, a point is kept after at least kWalkStep decoded edges, and
      // only at the start of a node, since WalkStart looks points up by node.
      keeping = OsalLogRecordCount() == logged;
      if (keeping) KeepWalkPoint(leaf_id, postal, nullptr, delivered);
      walked = 0;
    }
  }
  // Reads the edge's ranges for all its streets. kErrNotFound means the edge has no strand, and
  // then only the results that need none remain.
  error_ck = geocoding_.Next(&ranges);
  const bool has_strand = error_ck == kErrNone;
  if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  float fraction = 0.0f;
  uint8_t side = 3;
  error_ck = edge_.CalculatePercentageAndSideOnEdge(segment, {projected.x, projected.y}, {query.x, query.y},
                                                    &fraction, &side);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (side == 0) side = 3;  // on neither side: both
  const StrandEdgeReader::IdList* street_ids = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  IdList primary;
  if ((error_ck = primary.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  // `has_strand` is tested first, because without a strand the reader's current strand is that of
  // an earlier edge.
  if (has_strand && strands_.GetEdgeStreetAndAreaIds(strands_.GetCurrentStrand(), &street_ids, &areas) == kErrNone &&
      street_ids != nullptr) {
    if ((error_ck = names_.streetNames.GetPrimaryStreetNameIds(*street_ids, &primary)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
  }
  // The readers' lists are theirs: delivering a result can move the readers
  // to other leaves (the locations of streets and postal codes), which
  // frees them. Keep copies.
  const PostalcodeStrandEdgeReader::IdSideList* reader_postal = nullptr;
  if (postal) postalStrands_.GetCurrentStrandPostalcodeIds(&reader_postal);
  PostalcodeStrandEdgeReader::IdSideList postal_copy;
  StrandEdgeReader::AreaList area_copy;
  if ((error_ck = postal_copy.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if ((error_ck = area_copy.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
  if (reader_postal != nullptr && (error_ck = postal_copy.Append(*reader_postal)) != kErrNone) {
    QELD_RETURN_ERROR(error_ck);
  }
  if (areas != nullptr && (error_ck = area_copy.Append(*areas)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Null still has to mean "no postal data", so the copy is offered only when there was a list to
  // copy; the same goes for the areas.
  const PostalcodeStrandEdgeReader::IdSideList* postal_list = reader_postal != nullptr ? &postal_copy : nullptr;
  if (areas != nullptr) areas = &area_copy;
  // Side 3 has both bits set, so it matches entries of either side.
  auto matches = [side](uint32_t mask) { return (mask & side) != 0; };
  auto record = [](uint32_t id, SearchResultType type, int32_t area) {
    BaseSearchResult hit;
    hit.id = id;
    hit.type = type;
    hit.areaId = area;
    return hit;
  };

  if ((kinds & kNumbers) != 0) {
    bool reported = false;
    // The first pass takes ranges on the point's side. Only if there were none does the second
    // take the ranges of any side, so a place opposite the houses still gets a number.
    for (int pass = 0; pass < 2 && !reported; ++pass) {
      for (auto* street = ranges.First(); street != ranges.Zero(); street = street->next) {
        for (auto* edge = street->element->First(); edge != street->element->Zero(); edge = edge->next) {
          for (auto* node = edge->element->First(); node != edge->element->Zero(); node = node->next) {
            const GeocodingRange& range = *node->element;
            const uint32_t range_side = (range.flags & 0x02) != 0 ? 3u : ((range.flags & 0x10) != 0 ? 2u : 1u);
            if (pass == 0 && !matches(range_side)) continue;
            HouseNumberBaseSearchResult hit;
            hit.id = street->element->streetNameId;
            hit.type = kSearchResultHouseNumber;
            hit.areaId = static_cast<int32_t>(range.areaId);
            // The number is worked out from where the place lies along the edge, so each range
            // gives its own number for the same fraction.
            if (!hit.text.Format("%u", HouseNumberAtFraction(range, fraction))) QELD_RETURN_ERROR(kErrNoMemory);
            hit.edgeId = edge_id;
            hit.rangeIndex = range.index;
            hit.fraction = fraction;
            hit.rangeFlags = range.flags;
            hit.matchScore = 0;
            hit.houseNumberKind = kHouseNumberOnRange;
            // A refused house number does not end the reverse search.
            ProcessHouseNumberResult(&hit);
            reported = true;
          }
        }
      }
    }
  }
  // The area of the street results: the first entry, or with several the
  // first of the point's side.
  int32_t street_area = -1;
  if (areas != nullptr && !areas->IsEmpty()) {
    street_area = static_cast<int32_t>(areas->First()->element.areaId);
    // A single entry is used whatever its side. With several, the first one stays as the fallback
    // if none matches the side.
    if (areas->Count() > 1) {
      for (const AreaIdSide& entry : *areas) {
        if (matches(entry.side)) {
          street_area = static_cast<int32_t>(entry.areaId);
          break;
        }
      }
    }
  }
  if ((kinds & kStreets) != 0) {
    // An edge without a primary name is reported only on request, with id 0 and the projected
    // place, as there is no street to look a location up for.
    if (primary.IsEmpty()) {
      if (report_unnamed != 0) {
        const BaseSearchResult hit = record(0, kSearchResultStreet, street_area);
        if ((error_ck = ProcessStreetResult(&hit, &projected)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    } else {
      for (uint32_t id : primary) {
        if (id == 0) continue;
        const BaseSearchResult hit = record(id, kSearchResultStreet, street_area);
        if ((error_ck = ProcessStreetResult(&hit, nullptr)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      }
    }
  }
  if ((kinds & kPostalcodes) != 0 && postal_list != nullptr) {
    int32_t postal_area = -1;
    if (areas != nullptr) {
      for (const AreaIdSide& entry : *areas) {
        // There is no break, so the last area on the side is used, and -1 stays if none matches;
        // the street results take the first instead.
        if (matches(entry.side)) postal_area = static_cast<int32_t>(entry.areaId);
      }
    }
    for (const PostalcodeIdSide& entry : *postal_list) {
      if (!matches(entry.side)) continue;
      const BaseSearchResult hit = record(entry.id, kSearchResultPostalcode, postal_area);
      if ((error_ck = ProcessPostalcodeResult(&hit, nullptr)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  // What follows is derived from the areas alone, so without them the work is done.
  if (areas == nullptr) return kErrNone;
  if ((kinds & kAreas) != 0) {
    for (const AreaIdSide& entry : *areas) {
      if (!matches(entry.side)) continue;
      const BaseSearchResult hit = record(entry.areaId, kSearchResultArea, static_cast<int32_t>(entry.areaId));
      if ((error_ck = ProcessAreaResult(&hit)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  // States and countries, each once.
  for (int level = 0; level < 2; ++level) {
    const bool states = level == 0;
    // The first round is for states, the second for countries. A map without states skips the
    // first even when it was asked for.
    if ((kinds & (states ? kStates : kCountries)) == 0 || (states && !hierarchy_.HasStates())) continue;
    IdList seen;
    if ((error_ck = seen.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (const AreaIdSide& entry : *areas) {
      if (!matches(entry.side)) continue;
      uint32_t id = 0;
      error_ck = states ? hierarchy_.GetStateIdForAreaId(entry.areaId, &id)
                        : hierarchy_.GetCountryIdForAreaId(entry.areaId, &id);
      if (error_ck == kErrNotFound) continue;  // an entry that names no area
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      // An area under no state has no state to name; the rest stands.
      if (id == kNone) continue;
      bool again = false;
      // Several areas often share a state or country: two areas of one country give a single
      // result. The lists are short, so a linear look is enough.
      for (uint32_t known : seen) again = again || known == id;
      if (again) continue;
      if ((error_ck = seen.PushBack(id)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      const BaseSearchResult hit =
          record(id, states ? kSearchResultState : kSearchResultCountry, static_cast<int32_t>(id));
      error_ck = states ? ProcessStateResult(&hit) : ProcessCountryResult(&hit);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  return kErrNone;
}

// Reports one settlement if the 0x02 bit is set in `kinds`, and otherwise does nothing and
// succeeds. It walks no leaf, so it does not depend on ReverseGeocodingEdge having run.
ErrorType Searcher::ReverseGeocodingSettlement(uint32_t settlement_id, int32_t area_id, uint32_t kinds) {
  constexpr uint32_t kSettlements = 0x02;
  if ((kinds & kSettlements) == 0) return kErrNone;
  BaseSearchResult hit;
  hit.id = settlement_id;
  hit.type = kSearchResultSettlement;
  hit.areaId = area_id;
  ErrorType error_ck = ProcessSettlementResult(&hit);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
