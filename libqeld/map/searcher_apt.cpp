// The address searcher's house numbers: the address-point connection, the
// house-number searches over address points and ranges, their records and
// result objects, and the location of a standard address point.
#include <cstdio>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/apt/iterator.h"
#include "libqeld/map/apt_generic_base_searcher.h"
#include "libqeld/map/apt_generic_names_reader.h"
#include "libqeld/map/apt_generic_point_reader.h"
#include "libqeld/map/house_numbers.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_log.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

constexpr uint32_t kFar = 0xFFFFFFFFu;

void TraceEdge(const char* channel, uint64_t id) {
  if (channel[0] == 'A') {
    QELD_TRACE("APT", "leaf_id=%d node_index=%d, edge_index=%d\n", static_cast<int>(id >> 32),
               static_cast<int>((id >> 8) & 0xFFFFFF), static_cast<int>(id & 0xFF));
  } else {
    QELD_TRACE("Geocoding", "leaf_id=%d node_index=%d, edge_index=%d\n", static_cast<int>(id >> 32),
               static_cast<int>((id >> 8) & 0xFFFFFF), static_cast<int>(id & 0xFF));
  }
}

uint32_t Distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

ErrorType Searcher::SetAPTFile(apt::File* file) {
  if (file == aptFile_) return kErrNone;
  DropHouseNumberCache();
  delete streetPoints_;
  streetPoints_ = nullptr;
  aptFile_ = file;
  delete aptSearcher_;
  aptSearcher_ = nullptr;
  delete aptNames_;
  aptNames_ = nullptr;
  if (file == nullptr || !file->HasGenericPart()) return kErrNone;
  aptSearcher_ = new AptGenericBaseSearcher();
  ErrorType error_ck = aptSearcher_ == nullptr ? kErrNoMemory : aptSearcher_->Construct(this);
  if (error_ck == kErrNone) {
    aptNames_ = new AptGenericNamesReader();
    error_ck = aptNames_ == nullptr ? kErrNoMemory : aptNames_->Construct(mapFile_, file);
  }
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

AptGenericPointReader* Searcher::apt_generic_reader() const {
  return aptSearcher_ != nullptr ? aptSearcher_->point_reader() : nullptr;
}

ErrorType Searcher::StartHouseNumberSearch() {
  searchMode_ = kModeHouseNumber;
  ErrorType streets = kErrNone;
  ErrorType points = kErrNone;
  const char* text = searchText_.GetText() != nullptr ? searchText_.GetText() : "";
  if (streetId_ != 0) {
    streets = GetHouseNumberEdgeAndPositionPercentage(streetId_, text, this);
    if (streets != kErrNone && streets != kErrSearchHouseNumbersNotAvaiable) QELD_RETURN_ERROR(streets);
  }
  if (aptStreetId_ != 0) {
    points = GetHouseNumberAPTGeneric(aptStreetId_, text, this);
    if (points != kErrNone && points != kErrSearchHouseNumbersNotAvaiable) QELD_RETURN_ERROR(points);
  }
  if (streets == points && streets == kErrSearchHouseNumbersNotAvaiable) return kErrSearchHouseNumbersNotAvaiable;
  return kErrNone;
}

ErrorType Searcher::StartHouseNumberSearch(const String& text, AbstractSearchInterface* receiver) {
  searchMode_ = kModeHouseNumber;
  return GetHouseNumberEdgeAndPositionPercentage(streetId_, text.GetText() != nullptr ? text.GetText() : "",
                                                 receiver);
}

ErrorType Searcher::GetAPTStandard(uint32_t street_id, apt::APTForStreetNameId* out) {
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  out->ReleaseAll();
  scratchAreas_.Clear();
  leafSet_.GetLeaves().Clear();
  if (aptFile_ == nullptr || !aptFile_->HasStandardPart() || !edgesReady_) return kErrNone;
  apt::Iterator iterator;
  bool have = false;
  if ((error_ck = iterator.Construct(aptFile_, &strands_)) != kErrNone) QELD_RETURN_ERROR(error_ck);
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
  for (const auto& leaf : leafSet_.GetLeaves()) {
    const uint32_t leaf_id = leaf.leafId;
    if ((error_ck = iterator.Prepare(leaf_id)) != kErrNone || (error_ck = iterator.Begin()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (!iterator.LeafHasRecord()) continue;
    // A leaf none of whose strands names the street has no edge of it, so
    // none of its points: its edges are not decoded. The question only
    // rewinds the strand reader's edge count, which Begin has just done.
    bool carries = false;
    if ((error_ck = strands_.LeafHasStreetId(street_id, &carries)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!carries) continue;
    if ((error_ck = edges_.Prepare(leaf_id)) != kErrNone || (error_ck = edges_.Begin(kAllRoadLevels, 0)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    while ((error_ck = edges_.Next(&edge_)) == kErrNone) {
      TraceEdge("APT", edge_.id);
      error_ck = iterator.Next(street_id, units::Point2D{0, 0}, &working);
      if (error_ck == kErrNotFound) continue;  // an edge without a strand: no street, no points
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (working.Count() == 0) continue;
      working.id = edge_.id;
      if ((error_ck = out->PushBack(working)) != kErrNone) QELD_RETURN_ERROR(error_ck);
      working.ReleaseAll();
    }
    if (error_ck != kErrNone && error_ck != kErrIteratorEnd && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

ErrorType Searcher::GetGeocodingRanges(uint32_t street_id, GeocodingForStreetNameId* out) {
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  out->Clear();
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
  for (const auto& leaf : leafSet_.GetLeaves()) {
    const uint32_t leaf_id = leaf.leafId;
    if ((error_ck = geocoding_.Prepare(leaf_id)) != kErrNone || (error_ck = geocoding_.Begin()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if (geocoding_.GetBaseCount() == 0) continue;
    bool carries = false;
    if ((error_ck = strands_.LeafHasStreetId(street_id, &carries)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (!carries) continue;
    // The leaf question moved the strand reader: start the leaf again.
    if ((error_ck = geocoding_.Prepare(leaf_id)) != kErrNone || (error_ck = geocoding_.Begin()) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    if ((error_ck = edges_.Prepare(leaf_id)) != kErrNone || (error_ck = edges_.Begin(kAllRoadLevels, 0)) != kErrNone) {
      QELD_RETURN_ERROR(error_ck);
    }
    while ((error_ck = edges_.Next(&edge_)) == kErrNone) {
      TraceEdge("Geocoding", edge_.id);
      working.Clear();
      error_ck = geocoding_.Next(street_id, &working);
      if (error_ck == kErrNotFound) continue;  // an edge without a strand has no ranges
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      if (working.Count() == 0) continue;
      working.edgeId = edge_.id;
      if ((error_ck = out->Clone(working)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
    if (error_ck != kErrNone && error_ck != kErrIteratorEnd && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  }
  return kErrNone;
}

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
        flat[i++] = {node->element, edge->element->id, node->element->type, node->element->integer1};
      }
    }
    cachedStreetId_ = street_id;
    cachedPoints_ = points;
    keptPoints_ = flat;
    keptPointCount_ = count;
  }
  *out = cachedPoints_;
  return kErrNone;
}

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

ErrorType Searcher::GetHouseNumberEdgeAndPositionPercentage(uint32_t street_id, const char* text,
                                                            AbstractSearchInterface* receiver) {
  HouseNumberQuery query;
  ErrorType error_ck = query.Prepare(text);
  if (error_ck == kErrArgument) return kErrArgument;
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Counted apart from the kept data: the first look-up of a street drops
  // and refills that on its way.
  if (street_id != houseNumberStreet_) {
    houseNumberStreet_ = street_id;
    houseNumberLookups_ = 0;
  }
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
    if (!exact && query.numeric && pointIndex_.Built()) {
      const uint32_t position = pointIndex_.Closest(query.number);
      if (position != HouseNumberPointIndex::kNone) {
        closest_point = keptPoints_[position].point;
        closest_edge = keptPoints_[position].edgeId;
        distance_point = Distance(keptPoints_[position].number, query.number);
      }
    } else if (!exact && query.numeric) {
      for (const KeptPoint* kept = keptPoints_; kept != keptPoints_ + keptPointCount_; ++kept) {
        if (kept->type != 1) continue;
        const uint32_t d = Distance(kept->number, query.number);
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
    const GeocodingEdgeId* edge = nullptr;
    const GeocodingRange* range = nullptr;
    uint32_t number = 0;
    uint32_t distance = kFar;
  } same, other;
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
        if ((kept.flags & GeocodingRange::kMixedParity) != 0) {
          other = {kept.edge, kept.range, n, 0};
        } else {
          other = {kept.edge, kept.range, n - 1, 1};
        }
      } else if (answer.other.position != HouseNumberRangeIndex::kNone) {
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
        const bool range_even = ((kept->first | kept->last) & 1u) == 0;
        const bool inside = kept->first <= n && n <= kept->last;
        if (range_even == even) {
          if (inside) {
            error_ck = PreProcessHouseNumberResult(*kept->edge, *kept->range, n, 0, 0, receiver);
            if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
            return kErrNone;
          }
          const uint32_t bound = n < kept->first ? kept->first : kept->last;
          if (Distance(bound, n) < same.distance) same = {kept->edge, kept->range, bound, Distance(bound, n)};
        } else if (!inside) {
          const uint32_t bound = n < kept->first ? kept->first : kept->last;
          if (Distance(bound, n) < other.distance) other = {kept->edge, kept->range, bound, Distance(bound, n)};
        } else if ((kept->flags & GeocodingRange::kMixedParity) != 0) {
          other = {kept->edge, kept->range, n, 0};
        } else {
          other = {kept->edge, kept->range, n - 1, 1};
        }
      }
    }
  }
  if (closest_point != nullptr && distance_point <= same.distance && distance_point <= other.distance) {
    error_ck = PreProcessAPTStandardResult(*closest_point, closest_edge, street_id, 2, 0, receiver);
    reported = true;
  } else if (same.range != nullptr && (other.range == nullptr || same.distance < other.distance)) {
    error_ck = PreProcessHouseNumberResult(*same.edge, *same.range, same.number, 1, 0, receiver);
    reported = true;
  } else if (other.range != nullptr) {
    error_ck = PreProcessHouseNumberResult(*other.edge, *other.range, other.number, other.distance != 0 ? 1 : 0, 0,
                                           receiver);
    reported = true;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return reported ? kErrNone : kErrSearchHouseNumbersNotAvaiable;
}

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
  if (matched || !query.numeric) return kErrNone;
  const apt::APTStruct* closest = nullptr;
  uint32_t distance = kFar;
  for (auto* node = points.First(); node != points.Zero(); node = node->next) {
    if (node->element->type != 1) continue;
    const uint32_t d = Distance(node->element->integer1, query.number);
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
  hit.fraction = HouseNumberFraction(range, number);
  hit.rangeFlags = range.flags;
  hit.matchType = closest != 0 ? 2 : 0;
  hit.matchScore = score;
  hit.houseNumberKind = kHouseNumberOnRange;
  ErrorType error_ck = receiver->ProcessResult(&hit);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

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

ErrorType Searcher::ProcessHouseNumberResult(const HouseNumberBaseSearchResult* hit) {
  if (IsStopped()) return kErrNone;
  if (hit->houseNumberKind != kHouseNumberOnRange && hit->houseNumberKind != kHouseNumberStandardPoint) {
    QELD_RETURN_ERROR(kErrArgument);
  }
  HouseNumberSearchResult* result = new HouseNumberSearchResult();
  ErrorType error_ck = result == nullptr ? kErrNoMemory : result->Construct();
  int32_t area_id = hit->areaId;
  int32_t postalcode_id = -1;
  if (error_ck == kErrNone) {
    const uint16_t map_id = mapFile_->GetProductId();
    result->SetMapId(map_id);
    result->road.SetMapId(map_id);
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
    const uint32_t side = (hit->rangeFlags & 0x02) != 0 ? 3u : ((hit->rangeFlags & 0x10) != 0 ? 2u : 1u);
    error_ck = GetStreetHouseNumberLocation(hit->edgeId, hit->fraction, side, &result->location, &area_id,
                                            &postalcode_id);
    if (error_ck == kErrNone) result->entryPoint = result->location;
  } else if (error_ck == kErrNone) {
    error_ck = GetStreetAPTStandardLocation(hit->edgeId, hit->id, hit->rangeIndex, &result->location,
                                            &result->entryPoint, &area_id, &postalcode_id);
  }
  if (error_ck == kErrNone && postalcode_id != -1) {
    error_ck = postalcodes_.GetWord(static_cast<uint32_t>(postalcode_id), &result->postalcode);
  }
  StreetName street;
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
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  return Deliver(result);
}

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
  if (strands_.GetEdgeStreetAndAreaIds(strands_.GetCurrentStrand(), &ids, &areas) == kErrNone && areas != nullptr &&
      !areas->IsEmpty()) {
    *area_id = static_cast<int32_t>(areas->First()->element.areaId);
  }
  for (auto* node = ranges.First(); node != ranges.Zero(); node = node->next) {
    if (node->element->index != hit.rangeIndex) continue;
    if (!text->Format("%u", HouseNumberAtFraction(*node->element, hit.fraction))) QELD_RETURN_ERROR(kErrNoMemory);
    return kErrNone;
  }
  return kErrNotFound;
}

ErrorType Searcher::GetStreetAPTStandardLocation(uint64_t edge_id, uint32_t street_id, uint32_t index,
                                                 units::Point2D* position, units::Point2D* access, int32_t* area_id,
                                                 int32_t* postalcode_id) {
  if (aptFile_ == nullptr || !aptFile_->HasStandardPart() || !edgesReady_) return kErrNotFound;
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
    if (postal && (error_ck = postalStrands_.Next()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    TraceEdge("APT", edge_.id);
    if (edge_.id != edge_id) {
      // An edge without a strand (unnamed) is stepped over like any other.
      error_ck = iterator.NextHolder();
      if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
      continue;
    }
    geometry::edges::Edge::MapPoint first = {0, 0};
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
      if (areas->Count() > 1) {
        for (const AreaIdSide& entry : *areas) {
          if ((entry.side & point->side) != 0) *area_id = static_cast<int32_t>(entry.areaId);
        }
      }
    }
    const PostalcodeStrandEdgeReader::IdSideList* list = nullptr;
    if (postal && postalStrands_.GetCurrentStrandPostalcodeIds(&list) == kErrNone && list != nullptr) {
      for (const PostalcodeIdSide& entry : *list) {
        if ((entry.side & point->side) != 0) {
          *postalcode_id = static_cast<int32_t>(entry.id);
          break;
        }
      }
    }
    return kErrNone;
  }
}

const Searcher::WalkPoint* Searcher::WalkStart(uint64_t edge_id) const {
  const auto found = walkPoints_.find(static_cast<uint32_t>(edge_id >> 32));
  if (found == walkPoints_.end()) return nullptr;
  const uint32_t node = static_cast<uint32_t>(edge_id >> 8) & 0xFFFFFFu;
  const std::vector<WalkPoint>& points = found->second;
  // The last point at or before the edge's node.
  size_t low = 0, high = points.size();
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

void Searcher::KeepWalkPoint(uint32_t leaf_id, bool postal) {
  WalkPoint point{};
  std::vector<WalkPoint>* points = nullptr;
  const auto found = walkPoints_.find(leaf_id);
  if (found != walkPoints_.end()) {
    points = &found->second;
    if (!points->empty() && points->back().edges.node >= edges_.GetNodeIndex()) return;
  }
  // Positions that cannot be told keep nothing (the walk goes on).
  const unsigned long long logged = OsalLogRecordCount();
  if (edges_.Tell(&point.edges) != kErrNone || strands_.Tell(&point.strands) != kErrNone ||
      geocoding_.Tell(&point.geocodingBits) != kErrNone ||
      (postal && postalStrands_.Tell(&point.postalBits, &point.postalStrand) != kErrNone) ||
      OsalLogRecordCount() != logged) {
    return;
  }
  point.postalKnown = postal;
  if (walkBytes_ + sizeof(WalkPoint) > kWalkBytes) return;
  if (points == nullptr) points = &walkPoints_[leaf_id];
  points->push_back(point);
  walkBytes_ += sizeof(WalkPoint);
}

void Searcher::DropWalkPoints() {
  walkPoints_.clear();
  walkBytes_ = 0;
}

ErrorType Searcher::ReverseGeocodingEdge(uint64_t edge_id, uint32_t kinds, uint32_t segment,
                                         const units::Point2D& projected, const units::Point2D& query,
                                         uint8_t report_unnamed) {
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
  const bool postal = postalStrands_.Prepare(leaf_id) == kErrNone && postalStrands_.Begin() == kErrNone;
  // The walk starts at the last point kept before the edge (the edges
  // before it were walked cleanly before), and keeps points as it goes
  // while it stays clean.
  bool keeping = keepWalkPoints_ && keepStreetLeaves_ && !debug::DebugTrace::GetInstance()->IsEnabled("Geocoding");
  const unsigned long long logged = keeping ? OsalLogRecordCount() : 0;
  const WalkPoint* start = keeping ? WalkStart(edge_id) : nullptr;
  if (start != nullptr && postal && !start->postalKnown) start = nullptr;
  if (start != nullptr) {
    error_ck = edges_.Seek(start->edges);
    if (error_ck == kErrNone) error_ck = strands_.Seek(start->strands);
    if (error_ck == kErrNone) error_ck = geocoding_.Seek(start->geocodingBits);
    if (error_ck == kErrNone && postal) error_ck = postalStrands_.Seek(start->postalBits, start->postalStrand);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  uint32_t walked = 0;
  for (;;) {
    error_ck = edges_.Next(&edge_);
    if (error_ck == kErrIteratorEnd) return kErrNotFound;
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (postal && (error_ck = postalStrands_.Next()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if (edge_.id == edge_id) break;
    // Edges past the strand data have no strand (kErrNotFound).
    error_ck = geocoding_.Next();
    if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
    if (keeping && ++walked >= kWalkStep && edges_.AtNodeStart()) {
      keeping = OsalLogRecordCount() == logged;
      if (keeping) KeepWalkPoint(leaf_id, postal);
      walked = 0;
    }
  }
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
  const PostalcodeStrandEdgeReader::IdSideList* postal_list = reader_postal != nullptr ? &postal_copy : nullptr;
  if (areas != nullptr) areas = &area_copy;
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
        if (matches(entry.side)) postal_area = static_cast<int32_t>(entry.areaId);
      }
    }
    for (const PostalcodeIdSide& entry : *postal_list) {
      if (!matches(entry.side)) continue;
      const BaseSearchResult hit = record(entry.id, kSearchResultPostalcode, postal_area);
      if ((error_ck = ProcessPostalcodeResult(&hit, nullptr)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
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
    if ((kinds & (states ? kStates : kCountries)) == 0 || (states && !hierarchy_.HasStates())) continue;
    IdList seen;
    if ((error_ck = seen.Construct()) != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (const AreaIdSide& entry : *areas) {
      if (!matches(entry.side)) continue;
      uint32_t id = 0;
      error_ck = states ? hierarchy_.GetStateIdForAreaId(entry.areaId, &id)
                        : hierarchy_.GetCountryIdForAreaId(entry.areaId, &id);
      if (error_ck == kErrNotFound) continue;  // an area outside any state
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      bool again = false;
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
