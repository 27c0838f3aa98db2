/*
 * Opens a POI product, picks its index leaves for an area and collects the POIs nearest a point.
 * Open has to succeed first, as it creates both locks and loads the search codebooks.
 * FindPoiCandidates then gets its leaves from GetLeafSet, takes their records from memory or
 * decodes them, and passes them through distance, category and name tests into the caller's
 * arrays. One lock guards the quadtree reader; the other guards the kept records and the text
 * search's kept words.
 */
#include "libqeld/map/pois/file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/area_hierarchy_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/names_reader.h"
#include "libqeld/map/poi_info_reader.h"
#include "libqeld/map/poi_names_reader.h"
#include "libqeld/map/poi_search_arrays.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/postalcode_dictionary_reader.h"
#include "libqeld/map/search_arrays.h"

namespace libqeld {
namespace map {
namespace pois {

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  io::MbCoder coder(in);
  ErrorType error_ck = coder.Decode(&firstLeafId);
  if (error_ck == kErrNone) error_ck = coder.Decode(&secondValue);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Writes the two values in the order Deserialize reads them, which is the reverse of their
// declaration in the class.
ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  io::MbCoder coder(out);
  ErrorType error_ck = coder.Encode(firstLeafId);
  if (error_ck == kErrNone) error_ck = coder.Encode(secondValue);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeNode::DecodeMask(io::IStreamInterface* stream) {
  io::StandardCoder coder(stream);
  ErrorType error_ck = coder.Decode(&groupMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// The four base sections and the 22 from 68 to 89 make 26. An id left out here would still
// compile, as the array's last entry would silently become 0.
const int32_t File::kSections[File::kRequiredCount] = {0,  1,  2,  3,  68, 69, 70, 71, 72, 73, 74, 75, 76,
                                                      77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89};

File::File(const uint16_t& product_id)
    : IndexedContentFile(product_id, kSections, kRequiredCount, kHeaderSection, kIdxSection) {}

File::~File() { delete search_file_; }

// Copies under the lock because another thread's Keep may drop the found leaf once it is released;
// after that the pointer is only compared with null. A leaf kept with no words returns true and
// empties the caller's list.
bool File::CopyKeptSearchWords(uint32_t leaf_id, SearchWords* words) {
  kept_lock_.Lock();
  const KeptSearchWords::Leaf* kept = kept_words_.Find(leaf_id);
  if (kept != nullptr) words->assign(kept->items.begin(), kept->items.end());
  kept_lock_.Unlock();
  return kept != nullptr;
}

void File::KeepSearchWords(uint32_t leaf_id, SearchWords* words) {
  kept_lock_.Lock();
  // Words have no position, so both coordinate functions give 0.
  kept_words_.Keep(leaf_id, words, [](uint32_t) { return 0; }, [](uint32_t) { return 0; });
  kept_lock_.Unlock();
}

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = IndexedContentFile::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = lock_.Create();
  if (error_ck == kErrNone) error_ck = kept_lock_.Create();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Frees the search file of an earlier Open, so opening again does not leak it.
  delete search_file_;
  search_file_ = new PoiSearchFile();
  if (search_file_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = search_file_->Construct(this);
  if (error_ck == kErrNone) error_ck = ReadHeaderSearchTimestamp(&search_timestamp_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves, const uint16_t& mask) {
  if (GetReader() == nullptr || search_file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  lock_.Lock();
  // The reader gets a pointer to the mask even when it is 0, so 0 matches no node; a null pointer
  // would match every node.
  const uint16_t requested = mask;
  ErrorType error_ck = GetReader()->GetLeafSet(query, &requested, leaves);
  lock_.Unlock();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

namespace {

// The readers the name filter needs, on the road map.
struct NameFilter {
  SearchArrayFiles arrays;
  NamesReader names;
  AreaHierarchyReader hierarchy;
  PostalcodeDictionaryReader postalcodes;
  PoiNamesReader poiNames;
  PoiNamesReader::NameList list;
  libutils::VornString<> query;
};

}  // namespace

ErrorType File::FindPoiCandidates(MapFile* map_file, const units::Point2D& center, const uint32_t& radius,
                                  const uint16_t& mask, PoiRecord* records, const uint32_t& capacity,
                                  uint32_t* count, const char* name, int32_t category, uint64_t* squared_distances) {
  // With no room, or a count the arrays cannot hold, nothing may be kept.
  if (radius == 0 || records == nullptr || squared_distances == nullptr || map_file == nullptr || count == nullptr ||
      capacity == 0 || *count > capacity) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  PoiRecord record;
  LeafList leaves;
  PoiSearchArrayLoiFiles arrays;
  Iterator iterator;
  PoiInfoReader info;
  NameFilter* filter = nullptr;
  ErrorType error_ck = record.Construct();
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = arrays.Construct(this);
  if (error_ck == kErrNone) error_ck = iterator.Construct(this);
  if (error_ck == kErrNone && category > 0) error_ck = info.Construct(this, &arrays);
  if (error_ck == kErrNone && name != nullptr) {
    filter = new NameFilter();
    if (filter == nullptr) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = filter->arrays.Construct(map_file);
    if (error_ck == kErrNone) error_ck = filter->names.Construct(map_file, &filter->arrays);
    if (error_ck == kErrNone) error_ck = filter->hierarchy.Construct(map_file);
    if (error_ck == kErrNone) error_ck = filter->postalcodes.Construct(map_file, &filter->arrays);
    if (error_ck == kErrNone) {
      error_ck = filter->poiNames.Construct(this, &arrays, map_file, &filter->names, &filter->hierarchy,
                                            &filter->postalcodes);
    }
    if (error_ck == kErrNone) error_ck = filter->list.Construct();
    if (error_ck == kErrNone) filter->query.ToCaseFolded(libutils::VornString<>(name));
  }
  // The box is computed in 64 bits and then clamped, so a centre near the edge of the range does
  // not wrap: x 2000000000 with radius 500000000 gives 2500000000, cut to 2147483647.
  const int64_t low_x = static_cast<int64_t>(center.x) - radius;
  const int64_t low_y = static_cast<int64_t>(center.y) - radius;
  const int64_t high_x = static_cast<int64_t>(center.x) + radius;
  const int64_t high_y = static_cast<int64_t>(center.y) + radius;
  auto clamp = [](int64_t value) {
    return static_cast<int>(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
  };
  const math::Aabb2D<int> box(clamp(low_x), clamp(low_y), clamp(high_x), clamp(high_y));
  // Widened before multiplying: a radius of 70000 squares to 4900000000, more than 32 bits hold.
  const uint64_t radius_squared = static_cast<uint64_t>(radius) * radius;
  auto squared_distance = [&center](const PoiRecord& at) {
    units::Point2D delta;
    const bool scaled = true;
    units::GetDeltaVector(&delta, center, units::Point2D{at.x, at.y}, &scaled);
    // The squares are added as unsigned values, since two of 2^62 make 2^63, one more than a
    // signed 64-bit integer holds.
    return static_cast<uint64_t>(static_cast<int64_t>(delta.x) * delta.x) +
           static_cast<uint64_t>(static_cast<int64_t>(delta.y) * delta.y);
  };
  // Without a name to test, a POI not nearer than the farthest of a full
  // array has no place: neither it nor a leaf of such is looked at. With
  // one, every POI inside the radius has its names read.
  auto limit_of = [&]() {
    if (filter != nullptr || *count < capacity) return UINT64_MAX;
    uint64_t farthest = 0;
    for (uint32_t i = 0; i < *count; ++i) farthest = std::max(farthest, squared_distances[i]);
    return farthest;
  };
  uint64_t limit = limit_of();
  // A POI inside the radius (and of the category): the name test, then a
  // place while there is room or in place of the farthest when nearer.
  auto offer = [&](const PoiRecord& poi, uint32_t leaf_id, uint64_t squared) {
    if (filter != nullptr) {
      filter->list.Clear();
      // The low 20 bits of the identifier give the POI's place in its leaf. A failure to read its
      // names ends the whole search, not just this POI.
      ErrorType named = filter->poiNames.GotoPoi(leaf_id, static_cast<uint32_t>(poi.identifier & 0xFFFFFu));
      if (named == kErrNone) named = filter->poiNames.GetPoiNames(&filter->list);
      if (named != kErrNone) return named;
      bool same = false;
      for (const PoiName& poi_name : filter->list) {
        libutils::VornString<> folded;
        folded.ToCaseFolded(poi_name.text);
        // One equal name is enough, but it must match in full; a prefix does not count.
        same = same || folded.Compare(filter->query) == 0;
      }
      if (!same) return kErrNone;
    }
    if (*count < capacity) {
      squared_distances[*count] = squared;
      records[*count] = poi;
      ++*count;
      // Once this POI fills the array, the limit drops from its maximum to the farthest distance
      // held.
      limit = limit_of();
      return kErrNone;
    }
    uint32_t farthest = 0;
    for (uint32_t i = 1; i < *count; ++i) {
      if (squared_distances[i] > squared_distances[farthest]) farthest = i;
    }
    // Tested again here because the limit does not filter searches by name, and the decoding path
    // below checks only the radius. With 400, 900, 900 held, a POI at 500 replaces the first 900
    // and the limit stays 900.
    if (squared < squared_distances[farthest]) {
      squared_distances[farthest] = squared;
      records[farthest] = poi;
      limit = limit_of();
    }
    return kErrNone;
  };
  if (error_ck == kErrNone) error_ck = GetLeafSet(box, &leaves, mask);
  // The kept records serve searches without a category: a category search
  // reads the leaf's POI information record by record beside them.
  const bool keeping = category <= 0;
  std::vector<PoiRecord> seen;
  // Held for the whole loop, because the kept pointer refers into the shared store, which another
  // thread could change. The loop must therefore leave by break or by its condition, never by
  // return, to reach the unlock.
  if (keeping) kept_lock_.Lock();
  for (auto leaf = leaves.begin(); error_ck == kErrNone && leaf != leaves.end(); ++leaf) {
    const KeptRecords::Leaf* kept = keeping ? kept_.Find(KeyOf(*leaf)) : nullptr;
    if (kept != nullptr) {
      // A leaf known to hold no POIs has no meaningful box to measure.
      if (kept->items.empty()) continue;
      const math::Aabb2D<int>& at = kept->box;
      const uint64_t bound = units::ScaledSquaredDistanceBound(center, at.minX, at.minY, at.maxX, at.maxY);
      // With radius 100 and a full array whose farthest is 2500, a box at bound 3600 is skipped
      // although it lies inside the radius.
      if (bound >= radius_squared || bound >= limit) continue;
      for (const PoiRecord& poi : kept->items) {
        const uint64_t squared = squared_distance(poi);
        // The limit is read afresh for each POI, since offer may have lowered it.
        if (squared >= radius_squared || squared >= limit) continue;
        error_ck = offer(poi, (*leaf).id, squared);
        if (error_ck != kErrNone) break;
      }
      continue;
    }
    seen.clear();
    error_ck = iterator.Prepare(*leaf);
    if (error_ck == kErrNone) error_ck = iterator.Begin();
    if (error_ck == kErrNone && category > 0) {
      error_ck = info.Prepare((*leaf).id);
      if (error_ck == kErrNone) error_ck = info.Begin();
    }
    bool whole = false;
    while (error_ck == kErrNone) {
      // The end of the leaf, or a record that does not decode, ends it.
      const ErrorType next = iterator.Next(&record);
      if (next != kErrNone) {
        // A record that fails to decode does not set the search's error: POIs already offered stay
        // and the next leaf follows, but this leaf is not kept and will be decoded again.
        whole = next == kErrIteratorEnd;
        break;
      }
      // Stored before the distance test, so the kept leaf can serve any later centre and radius.
      if (keeping) seen.push_back(record);
      if (category > 0) {
        // Steps once per record, before any record is skipped, to stay aligned with the iterator.
        error_ck = info.Next();
        if (error_ck != kErrNone) break;
      }
      const uint64_t squared = squared_distance(record);
      if (squared >= radius_squared) continue;
      if (category > 0) {
        bool has = false;
        for (uint32_t id : info.GetCategories()) has = has || id == static_cast<uint32_t>(category);
        if (!has) continue;
      }
      error_ck = offer(record, (*leaf).id, squared);
    }
    // Kept only when every record decoded and nothing else failed.
    if (keeping && whole && error_ck == kErrNone) {
      kept_.Keep(KeyOf(*leaf), &seen, [](const PoiRecord& r) { return r.x; }, [](const PoiRecord& r) { return r.y; });
    }
  }
  if (keeping) kept_lock_.Unlock();
  // Deleted while the local arrays its name reader points to still exist.
  delete filter;
  leaves.Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace pois
}  // namespace map
}  // namespace libqeld
