/*
 * Decodes a leaf's postal codes from a bit stream in two stages: a strand table loaded whole into
 * memory, then one record per road edge, read in stream order. Construct reads the section header,
 * Prepare looks up where a leaf's block starts, Begin loads the table and leaves the stream at the
 * first edge, and Next steps over one edge through ReadEdge. The calls must come in that order,
 * because they share the stream position, the loaded table and currentStrand_. Counts from the
 * stream are checked against the bits left before they bound a loop or size the table.
 */
#include "libqeld/map/postalcode_strand_edge_reader.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

// With leafOffset_ at kNoData, a Begin before any successful Prepare yields an empty leaf. The id
// bounds start inverted (lowest above highest), so no id falls within them until something is
// loaded.
PostalcodeStrandEdgeReader::PostalcodeStrandEdgeReader()
    : leafOffset_(kNoData),
      valueA_(0),
      valueB_(0),
      strandCount_(0),
      perEdgeGroups_(0),
      perEdge_(0),
      maxBaseValues_(0),
      stream_(nullptr),
      bits_(nullptr),
      strands_(nullptr),
      capacity_(0),
      loadedCount_(0),
      markers_(nullptr),
      lowestId_(0xFFFFFFFF),
      highestId_(0),
      lowestEdgeId_(0xFFFFFFFF),
      highestEdgeId_(0),
      strandCoder_(nullptr),
      countCoder_(nullptr),
      dx_(0),
      dy_(0),
      currentStrand_(kNoStrand),
      loiFiles_(nullptr),
      sectionBits_(0) {}

PostalcodeStrandEdgeReader::~PostalcodeStrandEdgeReader() {
  FreeStrands();
  delete bits_;
  delete stream_;
}

// The lists were built with placement new in raw memory, so they are destroyed by hand before the
// block is freed. The loop runs to capacity_, not loadedCount_, because the spare slots hold
// constructed lists too.
void PostalcodeStrandEdgeReader::FreeStrands() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  for (uint32_t i = 0; strands_ != nullptr && i < capacity_; ++i) strands_[i].~IdSideList();
  if (strands_ != nullptr) manager->Free(strands_);
  if (markers_ != nullptr) manager->Free(markers_);
  strands_ = nullptr;
  markers_ = nullptr;
  capacity_ = 0;
  loadedCount_ = 0;
}

ErrorType PostalcodeStrandEdgeReader::Construct(MapFile* map_file, SearchLoiFiles* loi_files) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  loiFiles_ = loi_files;
  // Kept in bits, the unit of TellBits, so that CheckCount can compare the two directly.
  sectionBits_ = 8 * static_cast<uint64_t>(map_file->GetSectionSize(kSection));
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  io::MbCoder mb(bits_);
  uint8_t dropped = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&dropped);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(bits_, &maxBaseValues_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&perEdgeGroups_);
  io::MultiBitGroupCoder groups(bits_);
  // G3 to G7 are stored only when the per-edge value is not 0; reading eight groups regardless
  // would run into the data that follows.
  const uint32_t group_count = perEdgeGroups_ != 0 ? 8 : 3;
  for (uint32_t i = 0; i < group_count && error_ck == kErrNone; ++i) error_ck = groups.Decode(&groups_[i]);
  if (error_ck == kErrNone && map_file->GetSearchFile() == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    // Both point into the map file's search file, which must therefore outlive this reader's use
    // of them.
    strandCoder_ = &map_file->GetSearchFile()->postalStrandIndexCoder;
    countCoder_ = &map_file->GetSearchFile()->postalCountStrandIndexCoder;
  }
  perEdge_ = 0;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Only records the leaf's position; the table still holds the former leaf until Begin. A negative
// offset means the leaf has no postal data and is kept as kNoData, while a failed lookup leaves
// the former offset in place.
ErrorType PostalcodeStrandEdgeReader::Prepare(uint32_t leaf_id) {
  if (loiFiles_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  int32_t offset = -1;
  ErrorType error_ck = loiFiles_->GetPostalcodeLeafOffset(leaf_id, &offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  leafOffset_ = offset < 0 ? kNoData : static_cast<uint32_t>(offset);
  return kErrNone;
}

// Rejects a count that exceeds the bits left in the section. With 100 bits left, 100 passes and
// 101 is kErrBadStream. The position is compared first, so the subtraction cannot wrap below zero.
ErrorType PostalcodeStrandEdgeReader::CheckCount(uint64_t count) {
  uint64_t position = 0;
  ErrorType error_ck = bits_->TellBits(&position);
  if (error_ck == kErrNone && (position > sectionBits_ || count > sectionBits_ - position)) error_ck = kErrBadStream;
  return error_ck;
}

// Grows by replacing, not copying: the old lists are dropped, which is fine because the caller
// refills every strand it loads. A leaf of 20 strands gets 25 slots, so a later leaf of 23 reuses
// them.
ErrorType PostalcodeStrandEdgeReader::EnsureStrands(uint32_t count) {
  if (count <= capacity_) return kErrNone;
  FreeStrands();
  // Room for a few more, counted in 64 bits.
  const uint64_t wanted = static_cast<uint64_t>(count) + 5;
  if (wanted * sizeof(IdSideList) > 0x7FFFFFFF) return kErrBadStream;
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  void* lists = manager->Alloc(static_cast<size_t>(wanted * sizeof(IdSideList)));
  void* markers = lists == nullptr ? nullptr : manager->Alloc(static_cast<size_t>(wanted));
  if (markers == nullptr) {
    if (lists != nullptr) manager->Free(lists);
    return kErrNoMemory;
  }
  strands_ = static_cast<IdSideList*>(lists);
  markers_ = static_cast<uint8_t*>(markers);
  // Every slot is constructed before capacity_ is set, since FreeStrands destroys that many lists.
  for (uint32_t i = 0; i < wanted; ++i) new (&strands_[i]) IdSideList();
  capacity_ = static_cast<uint32_t>(wanted);
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < capacity_ && error_ck == kErrNone; ++i) {
    markers_[i] = 0;
    error_ck = strands_[i].Construct();
  }
  return error_ck;
}

// Reads one or two bits: 0 gives 3, 1 then 0 gives 1, 1 then 1 gives 2.
ErrorType PostalcodeStrandEdgeReader::ReadSide(uint32_t* side) {
  uint32_t bit = 0;
  ErrorType error_ck = bits_->ReadBits(&bit, 1);
  *side = 3;
  if (error_ck == kErrNone && bit != 0) {
    error_ck = bits_->ReadBits(&bit, 1);
    *side = bit != 0 ? 2 : 1;
  }
  return error_ck;
}

// Reads the leaf's table from the current position and must consume it to its last bit, because
// the first edge record follows directly with no offset of its own.
ErrorType PostalcodeStrandEdgeReader::LoadStrandPostalcodeIds() {
  perEdge_ = 0;
  lowestId_ = 0xFFFFFFFF;
  highestId_ = 0;
  uint32_t count_minus_1 = 0;
  ErrorType error_ck = strandCoder_->Decode(&count_minus_1, bits_);
  // Every strand takes at least one bit of the section.
  if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(count_minus_1) + 1);
  if (error_ck == kErrNone) error_ck = EnsureStrands(count_minus_1 + 1);
  if (error_ck != kErrNone) {
    loadedCount_ = 0;
    return error_ck;
  }
  strandCount_ = count_minus_1 + 1;
  loadedCount_ = strandCount_;
  uint32_t with_counts = 0;
  uint32_t with_bases = 0;
  error_ck = bits_->ReadBits(&with_counts, 1);
  if (error_ck == kErrNone) error_ck = bits_->ReadBits(&with_bases, 1);
  uint32_t base_count = 1;
  container::List<uint32_t> bases;
  if (error_ck == kErrNone) error_ck = bases.Construct();
  if (error_ck == kErrNone && with_bases != 0) {
    io::MbCoder mb(bits_);
    error_ck = io::MultiBitCoder(bits_, &groups_[2]).Decode(&base_count);
    if (error_ck == kErrNone) {
      // The count is stored less one, so a decoded 2 means three base values; the sum is made in
      // 64 bits so the largest stored value does not wrap to 0. Each multi-byte value takes at
      // least 8 bits, hence the check below.
      const uint64_t values = static_cast<uint64_t>(base_count) + 1;
      if (values > maxBaseValues_) error_ck = kErrBadStream;
      if (error_ck == kErrNone) error_ck = CheckCount(values * 8);
      base_count = static_cast<uint32_t>(values);
    }
    for (uint32_t i = 0; i < base_count && error_ck == kErrNone; ++i) {
      uint32_t value = 0;
      error_ck = mb.Decode(&value);
      if (error_ck == kErrNone) error_ck = bases.PushBack(value);
    }
  } else if (error_ck == kErrNone) {
    // A single base of 0 lets the first entry use the same sum as below, so its delta is the id
    // itself.
    error_ck = bases.PushBack(0);
  }
  io::MultiBitCoder g0(bits_, &groups_[0]);
  io::MultiBitCoder g1(bits_, &groups_[1]);
  io::MultiBitCoder g2(bits_, &groups_[2]);
  for (uint32_t s = 0; s < strandCount_ && error_ck == kErrNone; ++s) {
    strands_[s].Clear();
    markers_[s] = 0;
    uint32_t entries = 1;
    if (with_counts != 0) error_ck = countCoder_->Decode(&entries, bits_);
    if (error_ck == kErrNone) error_ck = CheckCount(entries);
    uint32_t running = 0;
    uint32_t side = 3;
    for (uint32_t e = 0; e < entries && error_ck == kErrNone; ++e) {
      uint32_t delta = 0;
      bool marker = false;
      if (e == 0) {
        uint32_t base_index = 0;
        // The index is in the stream only when there is a choice between bases; with one base it
        // stays 0 and no bits are read.
        if (bases.Count() >= 2) error_ck = g2.Decode(&base_index);
        if (error_ck == kErrNone && base_index >= maxBaseValues_) error_ck = kErrNotFound;
        if (error_ck == kErrNone && base_index >= bases.Count()) error_ck = kErrBadStream;
        if (error_ck == kErrNone) error_ck = g0.Decode(&delta);
        if (error_ck != kErrNone) break;
        auto* base = bases.First();
        for (uint32_t i = 0; i < base_index; ++i) base = base->next;
        // With bases 1000 and 5000, index 1 and delta 12 give id 5012; a following G1 delta of 3
        // gives 5015.
        running = base->element + delta;
        // An id of 0 is the per-edge marker and has no side bits after it, so reading a side here
        // would shift the rest of the stream.
        marker = running == 0;
        // The first id carries the strand's side.
        if (!marker) error_ck = ReadSide(&side);
      } else {
        error_ck = g1.Decode(&delta);
        marker = delta == 0;
        running += delta;
      }
      if (error_ck != kErrNone) break;
      if (marker) {
        // A marker is not stored as an id. The strand may still have further entries, so the loop
        // goes on and a marked strand can hold shared ids as well.
        markers_[s] = 1;
        perEdge_ = 1;
        continue;
      }
      error_ck = strands_[s].PushBack(PostalcodeIdSide{running, side});
      if (running < lowestId_) lowestId_ = running;
      if (running > highestId_) highestId_ = running;
    }
  }
  // These bounds are present only if some strand had a marker, and must be read to bring the
  // stream to the first edge.
  if (error_ck == kErrNone && perEdge_ != 0) {
    io::MbCoder mb(bits_);
    uint32_t low = 0;
    uint32_t high = 0;
    error_ck = mb.Decode(&low);
    if (error_ck == kErrNone) error_ck = mb.Decode(&high);
    lowestEdgeId_ = low;
    highestEdgeId_ = high;
  }
  return error_ck;
}

// Can be called again to restart the same leaf: it seeks back and reloads the table. Until the
// first Next there is no current strand, so GetCurrentStrandPostalcodeIds gives kErrNotFound.
ErrorType PostalcodeStrandEdgeReader::Begin() {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  currentStrand_ = kNoStrand;
  if (leafOffset_ == kNoData) {
    loadedCount_ = 0;
    strandCount_ = 0;
    perEdge_ = 0;
    return kErrNone;
  }
  // The leaf offset counts bits, not bytes.
  ErrorType error_ck = bits_->SeekBits(leafOffset_);
  if (error_ck == kErrNone) error_ck = LoadStrandPostalcodeIds();
  if (error_ck != kErrNone) {
    loadedCount_ = 0;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Reads one whole edge record whatever the caller wants from it, so that the stream ends at the
// next edge. `entry` is called once per own entry in stream order, and an error it returns ends
// the read.
template <class Entry>
ErrorType PostalcodeStrandEdgeReader::ReadEdge(bool* has_strand, Entry entry) {
  *has_strand = false;
  uint32_t strand = 0;
  ErrorType error_ck = strandCoder_->Decode(&strand, bits_);
  if (error_ck != kErrNone) return error_ck;
  currentStrand_ = strand;
  if (strand == kNoStrand) return kErrNone;
  if (strand >= strandCount_) return kErrBadStream;
  *has_strand = true;
  // For an unmarked strand the record is the index alone.
  if (perEdge_ == 0 || markers_[strand] == 0) return kErrNone;
  uint32_t count_minus_1 = 0;
  error_ck = io::MultiBitCoder(bits_, &groups_[5]).Decode(&count_minus_1);
  if (error_ck == kErrNone) error_ck = CheckCount(static_cast<uint64_t>(count_minus_1) + 1);
  io::MultiBitCoder g3(bits_, &groups_[3]);
  io::MultiBitCoder g4(bits_, &groups_[4]);
  io::MultiBitCoder g6(bits_, &groups_[6]);
  io::MultiBitCoder g7(bits_, &groups_[7]);
  uint32_t running = 0;
  // The 64-bit counter lets the loop end even when count_minus_1 is 0xFFFFFFFF.
  for (uint64_t i = 0; i <= count_minus_1 && error_ck == kErrNone; ++i) {
    EdgeEntry item = {0, 3, 0, 0};
    uint32_t delta = 0;
    error_ck = (i == 0 ? g3 : g4).Decode(&delta);
    running += delta;
    item.id = running;
    if (error_ck == kErrNone) error_ck = ReadSide(&item.side);
    if (error_ck == kErrNone) error_ck = g6.Decode(&item.dx);
    if (error_ck == kErrNone) error_ck = g7.Decode(&item.dy);
    if (error_ck == kErrNone) error_ck = entry(item);
  }
  return error_ck;
}

// The strand is handed out along with the position because the stream stands after the last edge's
// record and can no longer tell which strand that edge had.
ErrorType PostalcodeStrandEdgeReader::Tell(uint64_t* bits, uint32_t* strand) {
  ErrorType error_ck = bits_ == nullptr ? kErrNotInitialized : bits_->TellBits(bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *strand = currentStrand_;
  return kErrNone;
}

ErrorType PostalcodeStrandEdgeReader::Seek(uint64_t bits, uint32_t strand) {
  ErrorType error_ck = bits_ == nullptr ? kErrNotInitialized : bits_->SeekBits(bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  currentStrand_ = strand;
  return kErrNone;
}

// On a leaf without data this succeeds without reading, so callers can step through the edges of
// any leaf alike.
ErrorType PostalcodeStrandEdgeReader::Next() {
  if (leafOffset_ == kNoData) return kErrNone;
  bool has_strand = false;
  ErrorType error_ck = ReadEdge(&has_strand, [](const EdgeEntry&) { return kErrNone; });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (has_strand && currentStrand_ >= loadedCount_) return kErrNotFound;
  return kErrNone;
}

// Looks for the id among the edge's own entries first, then in the strand's list. `on_edge` is set
// only for an own entry, and only then are GetDx and GetDy updated; otherwise they keep values
// from an earlier match.
ErrorType PostalcodeStrandEdgeReader::Next(uint32_t postalcode_id, uint8_t* found, uint8_t* on_edge) {
  *found = 0;
  *on_edge = 0;
  if (leafOffset_ == kNoData) return kErrNone;
  bool has_strand = false;
  ErrorType error_ck = ReadEdge(&has_strand, [&](const EdgeEntry& item) {
    // The first match supplies the offsets; later entries are still read, to keep the stream in
    // step.
    if (item.id == postalcode_id && *on_edge == 0) {
      *found = 1;
      *on_edge = 1;
      dx_ = item.dx;
      dy_ = item.dy;
    }
    return kErrNone;
  });
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!has_strand || *on_edge != 0) return kErrNone;
  if (currentStrand_ >= loadedCount_) return kErrNotFound;
  for (const PostalcodeIdSide& entry : strands_[currentStrand_]) {
    if (entry.id == postalcode_id) *found = 1;
  }
  return kErrNone;
}

// Replaces the list with the edge's own ids followed by its strand's. Duplicates are kept, so an
// id in both appears twice. A leaf without data leaves the list untouched.
ErrorType PostalcodeStrandEdgeReader::Next(IdList* ids) {
  if (leafOffset_ == kNoData) return kErrNone;
  bool has_strand = false;
  bool emptied = false;
  ErrorType error_ck = ReadEdge(&has_strand, [&](const EdgeEntry& item) {
    if (!emptied) {
      ids->Clear();
      emptied = true;
    }
    return ids->PushBack(item.id);
  });
  // Covers an edge without own entries, whose list would otherwise keep the previous edge's ids.
  if (!emptied && error_ck == kErrNone) ids->Clear();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (!has_strand) return kErrNone;
  if (currentStrand_ >= loadedCount_) return kErrNotFound;
  for (const PostalcodeIdSide& entry : strands_[currentStrand_]) {
    error_ck = ids->PushBack(entry.id);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// The list stays owned by the reader and is valid only until the next Begin, which may clear or
// free it.
ErrorType PostalcodeStrandEdgeReader::GetStrandPostalcodeIds(uint32_t index, const IdSideList** list) const {
  if (index >= loadedCount_) return kErrNotFound;
  *list = &strands_[index];
  return kErrNone;
}

ErrorType PostalcodeStrandEdgeReader::GetCurrentStrandPostalcodeIds(const IdSideList** list) const {
  return GetStrandPostalcodeIds(currentStrand_, list);
}

// Strand ids are searched exactly, with the bounds from the load as a quick way out.
ErrorType PostalcodeStrandEdgeReader::HasPostalcodeId(uint32_t id, uint8_t* has) const {
  *has = 0;
  if (lowestId_ <= id && id <= highestId_) {
    for (uint32_t s = 0; s < loadedCount_ && *has == 0; ++s) {
      for (const PostalcodeIdSide& entry : strands_[s]) {
        if (entry.id == id) *has = 1;
      }
    }
  }
  // Own entries of edges are not in memory, so this is a range test: with bounds 100 and 200, id
  // 150 gives 1 even if no edge carries it.
  if (*has == 0 && perEdge_ != 0 && lowestEdgeId_ <= id && id <= highestEdgeId_) *has = 1;
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
