/*
 * Decodes the house-number ranges of a leaf from a bit stream, in step with the strand edge reader
 * that supplies each edge's street name ids and areas. Construct reads the section header, Prepare
 * picks a leaf, Begin loads its base numbers, and the Next forms then advance edge by edge. They
 * share one edge loop, which decodes even unwanted blocks, since a block's length is known only by
 * reading it. EdgeAt enters that loop at a noted position. Collected ranges are owned copies.
 */
#include "libqeld/map/geocoding_reader.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/map/strand_edge_reader.h"

namespace libqeld {
namespace map {

// The index is the count before the append, so the first range gets 0. Until the list's own
// PushBack succeeds the copy belongs to this method, which deletes it on failure.
ErrorType GeocodingEdgeId::PushBack(const GeocodingRange& range) {
  GeocodingRange* copy = new GeocodingRange(range);
  if (copy == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  copy->index = static_cast<uint8_t>(Count());
  ErrorType error_ck = AutoReleasePointerList<GeocodingRange>::PushBack(copy);
  if (error_ck != kErrNone) {
    delete copy;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// Indexes are assigned anew: three ranges appended to a list of two become 2, 3 and 4. A failure
// keeps those already copied.
ErrorType GeocodingEdgeId::Append(const GeocodingEdgeId& other) {
  for (auto* node = other.First(); node != other.Zero(); node = node->next) {
    ErrorType error_ck = PushBack(*node->element);
    if (error_ck != kErrNone) return error_ck;
  }
  return kErrNone;
}

// Copies deeply because the edge loop clears and refills one scratch list for each street name.
// The copy is attached last, so a failure never leaves a half-filled entry here.
ErrorType GeocodingForStreetNameId::Clone(const GeocodingEdgeId& ranges) {
  GeocodingEdgeId* copy = new GeocodingEdgeId();
  ErrorType error_ck = copy == nullptr ? kErrNoMemory : copy->Construct();
  if (error_ck == kErrNone) {
    copy->valueA = ranges.valueA;
    copy->valueB = ranges.valueB;
    copy->edgeId = ranges.edgeId;
    error_ck = copy->Append(ranges);
  }
  if (error_ck == kErrNone) error_ck = PushBack(copy);
  if (error_ck != kErrNone) {
    delete copy;
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

// A leaf offset of -1 stands for no geocoding data. A null strands_ marks a reader not yet
// constructed, which Begin and the Next forms refuse.
GeocodingReader::GeocodingReader()
    : leafOffset_(-1),
      valueA_(0),
      valueB_(0),
      hasHouseNumbers_(false),
      stream_(nullptr),
      bits_(nullptr),
      flagsCoder_(nullptr),
      countCoder_(nullptr),
      numberCoder_(nullptr),
      sharedCoder_(nullptr),
      baseCoder_(nullptr),
      strands_(nullptr),
      loiFiles_(nullptr),
      base_(nullptr),
      baseCapacity_(0),
      baseCount_(0),
      sectionBits_(0) {}

// The adapter goes before the stream it was opened with. The codebooks lie inside the map file's
// search file and the strand reader is the caller's, so neither is freed.
GeocodingReader::~GeocodingReader() {
  delete bits_;
  delete stream_;
  if (base_ != nullptr) memory::MemoryManager::GetInstance()->Free(base_);
}

// The header fields follow one another in the stream, so the reads must keep this order; each runs
// only if those before it succeeded.
ErrorType GeocodingReader::Construct(MapFile* map_file, StrandEdgeReader* strands, SearchLoiFiles* loi_files) {
  if (map_file == nullptr || strands == nullptr || loi_files == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  strands_ = strands;
  loiFiles_ = loi_files;
  sectionBits_ = 8 * static_cast<uint64_t>(map_file->GetSectionSize(kSection));
  ErrorType error_ck = OpenSectionBits(map_file, kSection, &stream_, &bits_);
  io::MbCoder mb(bits_);
  uint8_t flag = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = bits_->ReadByte(&flag);
  io::MultiBitGroupCoder groups(bits_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&escapeGroup_);
  if (error_ck == kErrNone) error_ck = groups.Decode(&baseGroup_);
  SearchFile* search = map_file->GetSearchFile();
  if (error_ck == kErrNone && search == nullptr) error_ck = kErrNoMemory;
  if (error_ck == kErrNone) {
    hasHouseNumbers_ = flag != 0;
    flagsCoder_ = &search->houseNumberCoder;
    countCoder_ = &search->rangeCountCoder;
    numberCoder_ = &search->houseNumberNumberCoder;
    sharedCoder_ = &search->streetRangeIndexCoder;
    baseCoder_ = &search->baseHouseNumberIndexCoder;
    // A leaf's base count is decoded with this codebook, so its symbol count sizes one table for
    // every leaf. The floor of 1 avoids an empty allocation.
    baseCapacity_ = baseCoder_->GetSymbolCount() > 0 ? baseCoder_->GetSymbolCount() : 1;
    base_ = static_cast<uint32_t*>(memory::MemoryManager::GetInstance()->Alloc(baseCapacity_ * sizeof(uint32_t)));
    if (base_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck == kErrNone) error_ck = collected_.Construct();
  if (error_ck == kErrNone) error_ck = blockPositions_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Only notes the offset; the stream stays put until Begin. A failed lookup leaves both readers on
// the leaf they had.
ErrorType GeocodingReader::Prepare(uint32_t leaf_id) {
  if (loiFiles_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  int32_t offset = -1;
  ErrorType error_ck = loiFiles_->GetGeocodingLeafOffset(leaf_id, &offset);
  if (error_ck == kErrNone) {
    leafOffset_ = offset;
    error_ck = strands_->Prepare(leaf_id);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Testing the position first keeps the subtraction from wrapping. At bit 790 of an 800-bit section
// a count of 10 passes and 11 gives kErrBadStream.
ErrorType GeocodingReader::CheckCount(uint32_t count) {
  uint64_t position = 0;
  ErrorType error_ck = bits_->TellBits(&position);
  if (error_ck == kErrNone && (position > sectionBits_ || count > sectionBits_ - position)) error_ck = kErrBadStream;
  return error_ck;
}

ErrorType GeocodingReader::Begin() {
  if (strands_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // Zeroed first and set only after the whole table is read, so a failed Begin cannot leave an
  // earlier leaf's base numbers in use.
  baseCount_ = 0;
  ErrorType error_ck = strands_->Begin();
  if (error_ck == kErrNone && leafOffset_ >= 0) {
    uint32_t n_minus_1 = 0;
    error_ck = bits_->SeekBits(static_cast<uint64_t>(leafOffset_));
    if (error_ck == kErrNone) error_ck = baseCoder_->Decode(&n_minus_1, bits_);
    // N must fit the table sized by the base codebook.
    if (error_ck == kErrNone && n_minus_1 >= baseCapacity_) error_ck = kErrBadStream;
    io::MultiBitCoder values(bits_, &baseGroup_);
    // The stored value is one less than the count, hence the inclusive bound: 2 fills base_[0] to
    // base_[2] and gives a baseCount_ of 3.
    for (uint32_t i = 0; error_ck == kErrNone && i <= n_minus_1; ++i) error_ck = values.Decode(&base_[i]);
    if (error_ck == kErrNone) baseCount_ = n_minus_1 + 1;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Expects the stream just past the block's range count. With `skip` the same fields are decoded,
// which moves the stream to the next block, but `ranges` is not touched.
ErrorType GeocodingReader::ReadNameIdRanges(bool skip, uint32_t count, GeocodingEdgeId* ranges) {
  uint32_t base_index = 0;
  ErrorType error_ck = kErrNone;
  // With a single base number no index is stored; reading one would shift every later field.
  if (baseCount_ >= 2) {
    error_ck = baseCoder_->Decode(&base_index, bits_);
    if (error_ck == kErrNone && base_index >= baseCount_) return kErrGeneral;
  }
  if (error_ck == kErrNone && baseCount_ == 0) error_ck = kErrBadStream;
  if (error_ck == kErrNone) error_ck = CheckCount(count);
  const StrandEdgeReader::AreaList* areas = nullptr;
  if (error_ck == kErrNone && !skip) {
    const StrandEdgeReader::IdList* street_ids = nullptr;
    error_ck = strands_->GetEdgeStreetAndAreaIds(edgeStrand_, &street_ids, &areas);
  }
  uint32_t running = error_ck == kErrNone ? base_[base_index] : 0;
  io::MultiBitCoder escaped(bits_, &escapeGroup_);
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    uint32_t h = 0;
    uint32_t side = 0;
    uint32_t delta = 0;
    uint32_t length = 0;
    error_ck = flagsCoder_->Decode(&h, bits_);
    // A range on both sides has no side bit in the stream, so the flags must be tested before the
    // read.
    if (error_ck == kErrNone && (h & GeocodingRange::kBothSides) == 0) error_ck = bits_->ReadBits(&side, 1);
    if (error_ck == kErrNone) error_ck = (h & 0x10) != 0 ? escaped.Decode(&delta) : numberCoder_->Decode(&delta, bits_);
    if (error_ck == kErrNone) error_ck = (h & 0x20) != 0 ? escaped.Decode(&length) : numberCoder_->Decode(&length, bits_);
    if (error_ck != kErrNone || skip) continue;
    GeocodingRange range;
    // The running number moves to the range's start, not its end. From base 10, delta 2 and length
    // 8 give 12 to 20; a next delta of 4 starts at 16.
    range.first = running + delta;
    running = range.first;
    range.last = range.first + length;
    // Bits 4 and 5 of the symbol are masked off because the stored flags use those positions for
    // kSideTwo and kEven.
    range.flags = static_cast<uint8_t>((h & 0x0F) | (side != 0 ? GeocodingRange::kSideTwo : 0));
    // One odd end is enough for kOdd: 12 to 20 becomes kEven, 11 to 15 and 12 to 15 become kOdd.
    if ((h & GeocodingRange::kMixedParity) == 0) {
      range.flags |= ((range.first | range.last) & 1) != 0 ? GeocodingRange::kOdd : GeocodingRange::kEven;
    }
    // The area on the range's side: the only one, or the first whose side
    // mask meets the range's.
    if (areas != nullptr && !areas->IsEmpty()) {
      // Stays the answer when no side mask matches. With area 7 on mask 1 and area 9 on mask 2, a
      // kSideTwo range gets 9 and a both-sides range 7.
      range.areaId = areas->First()->element.areaId;
      if (areas->Count() > 1) {
        const uint32_t mask = (range.flags & GeocodingRange::kBothSides) != 0 ? 3
                              : (range.flags & GeocodingRange::kSideTwo) != 0 ? 2
                                                                               : 1;
        for (auto* node = areas->First(); node != areas->Zero(); node = node->next) {
          if ((node->element.side & mask) != 0) {
            range.areaId = node->element.areaId;
            break;
          }
        }
      }
    }
    error_ck = ranges->PushBack(range);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// `position` is that of the block's range count, so the count is decoded again first. The stream
// must then return, because the caller's next block follows the reference, not the block it names.
ErrorType GeocodingReader::ReadSharedBlock(uint64_t position, GeocodingEdgeId* ranges) {
  uint64_t back = 0;
  uint32_t count = 0;
  ErrorType error_ck = bits_->TellBits(&back);
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(position);
  if (error_ck == kErrNone) error_ck = countCoder_->Decode(&count, bits_);
  // The block referred to is one stored in place, never another reference.
  if (error_ck == kErrNone && count != kSharedBlock) error_ck = ReadNameIdRanges(false, count, ranges);
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(back);
  return error_ck;
}

ErrorType GeocodingReader::NextEdge(uint32_t key, GeocodingEdgeId* ranges, GeocodingForEdgeId* streets) {
  if (strands_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  // Without geocoding data the edges are still stepped, so the caller meets the same sequence and
  // end code.
  if (leafOffset_ < 0) return strands_->Next();
  ErrorType error_ck = strands_->Next();
  if (error_ck != kErrNone) return error_ck;
  return NextEdge(strands_->GetCurrentStrand(), key, ranges, streets);
}

// Expects the stream at the edge's first block. Blocks carry no id of their own: the order of the
// strand reader's street name ids alone tells whose block comes next.
ErrorType GeocodingReader::NextEdge(uint32_t strand, uint32_t key, GeocodingEdgeId* ranges,
                                    GeocodingForEdgeId* streets) {
  // The list's nodes are kept from edge to edge (most edges have a block
  // or two): only the first blockCount_ are this edge's.
  blockCount_ = 0;
  edgeStrand_ = strand;
  const StrandEdgeReader::IdList* street_ids = nullptr;
  const StrandEdgeReader::AreaList* areas = nullptr;
  ErrorType error_ck = strands_->GetEdgeStreetAndAreaIds(strand, &street_ids, &areas);
  GeocodingEdgeId scratch;
  if (error_ck == kErrNone && streets != nullptr) error_ck = scratch.Construct();
  for (auto* node = street_ids == nullptr ? nullptr : street_ids->First();
       error_ck == kErrNone && node != street_ids->Zero(); node = node->next) {
    const uint32_t id = node->element;
    QELD_TRACE("Geocoding", "street_name_id=%d", static_cast<int32_t>(id));
    // Id 0 has no block, so no bits may be read for it; a key of 0 therefore collects nothing.
    if (id == 0) continue;
    const bool wanted = streets != nullptr || id == key;
    GeocodingEdgeId* into = streets != nullptr ? &scratch : ranges;
    if (streets != nullptr) scratch.Clear();
    uint64_t position = 0;
    uint32_t count = 0;
    error_ck = bits_->TellBits(&position);
    if (error_ck == kErrNone) error_ck = countCoder_->Decode(&count, bits_);
    // An empty block is not recorded and takes no number: after counts 0 and 3, a shared reference
    // with k = 0 means the block of 3.
    if (error_ck != kErrNone || count == 0) continue;
    if (count == kSharedBlock) {
      uint32_t k = 0;
      error_ck = sharedCoder_->Decode(&k, bits_);
      if (error_ck != kErrNone || !wanted || k >= blockCount_) continue;
      auto* block = blockPositions_.First();
      for (uint32_t i = 0; i < k; ++i) block = block->next;
      error_ck = ReadSharedBlock(block->element, into);
    } else {
      // Positions of unwanted blocks are kept too, since a later wanted id may refer to one. A
      // node left by an earlier edge is overwritten before a new one is appended.
      auto* block = blockPositions_.First();
      for (uint32_t i = 0; i < blockCount_ && block != blockPositions_.Zero(); ++i) block = block->next;
      if (block != blockPositions_.Zero()) {
        block->element = position;
      } else {
        error_ck = blockPositions_.PushBack(position);
      }
      if (error_ck == kErrNone) ++blockCount_;
      if (error_ck == kErrNone) error_ck = ReadNameIdRanges(!wanted, count, into);
    }
    // The new street belongs to this loop until `streets` accepts it, so any failure before that
    // deletes it.
    if (error_ck == kErrNone && streets != nullptr && !scratch.IsEmpty()) {
      GeocodingForStreetNameId* street = new GeocodingForStreetNameId();
      error_ck = street == nullptr ? kErrNoMemory : street->Construct();
      if (error_ck == kErrNone) {
        street->streetNameId = id;
        error_ck = street->Clone(scratch);
      }
      if (error_ck == kErrNone) error_ck = streets->PushBack(street);
      if (error_ck != kErrNone) delete street;
    }
  }
  // A bad base index is reported as it is, without a line of its own.
  if (error_ck != kErrNone && error_ck != kErrGeneral) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GeocodingReader::Tell(uint64_t* bits) {
  ErrorType error_ck = bits_ == nullptr ? kErrNotInitialized : bits_->TellBits(bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeocodingReader::Seek(uint64_t bits) {
  ErrorType error_ck = bits_ == nullptr ? kErrNotInitialized : bits_->SeekBits(bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType GeocodingReader::Next(uint32_t street_name_id, GeocodingEdgeId* ranges) {
  ranges->Clear();
  return NextEdge(street_name_id, ranges, nullptr);
}

ErrorType GeocodingReader::TellEdge(uint64_t* position) { return bits_->TellBits(position); }

// The strand reader is not moved. The stream ends behind this edge's blocks, so to resume stepping
// elsewhere the caller must Seek back first.
ErrorType GeocodingReader::EdgeAt(uint64_t position, uint32_t strand, uint32_t street_name_id,
                                  GeocodingEdgeId* ranges) {
  ranges->Clear();
  if (strands_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  if (leafOffset_ < 0) return kErrNone;
  ErrorType error_ck = bits_->SeekBits(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return NextEdge(strand, street_name_id, ranges, nullptr);
}

// Key 0 matches no block, yet decoding them all is what brings the stream to the next edge.
ErrorType GeocodingReader::Next() {
  collected_.Clear();
  return NextEdge(0, &collected_, nullptr);
}

ErrorType GeocodingReader::Next(GeocodingForEdgeId* streets) {
  streets->Clear();
  return NextEdge(0, nullptr, streets);
}

}  // namespace map
}  // namespace libqeld
