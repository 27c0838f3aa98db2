/*
 * Decodes the address points of a leaf edge by edge, keeping the data stream in step with the
 * strand edge reader. Construct opens the sections and codebooks, Prepare finds a leaf's record,
 * Begin reads its group descriptors, and each Next then consumes one edge. Records have no length
 * field, so unwanted groups must still be decoded to reach the following one. The stream position,
 * the mask with its counter and the shared-group table carry over between edges; TellEdge,
 * SetShared and EdgeAt save and restore them to re-read a single edge.
 */
#include "libqeld/map/apt/iterator.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/map/section_codebook.h"
#include "libqeld/map/strand_edge_reader.h"

namespace libqeld {
namespace map {
namespace apt {

namespace {

// Widest field that fits the uint32_t values it is read into; it also keeps the shift that builds
// noRecordValue_ from going negative.
constexpr uint8_t kMaxWidth = 32;

}  // namespace

Iterator::Iterator() : points_(PointDecoder::PointRules::kStandard) {}

Iterator::~Iterator() {
  // The bit adapters go before the streams they were opened with. Pointers still null after an
  // incomplete Construct are harmless to delete; shared_ came from the memory manager and must go
  // back to it.
  delete dataBits_;
  delete loiBits_;
  delete streetBits_;
  delete dataStream_;
  delete loiStream_;
  delete streetStream_;
  if (shared_ != nullptr) memory::MemoryManager::GetInstance()->Free(shared_);
}

ErrorType Iterator::Construct(File* file, StrandEdgeReader* strands) {
  if (file == nullptr || strands == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // dataBits_ doubles as the "already constructed" mark. It is set by the first section opened, so
  // a Construct that fails later cannot be repeated on the same object.
  if (dataBits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  ErrorType error_ck = OpenSectionBits(file, File::kStandardSection, &dataStream_, &dataBits_);
  if (error_ck == kErrNone) error_ck = OpenSectionBits(file, File::kStandardLoiSection, &loiStream_, &loiBits_);
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(file, File::kStreetIdArraySection, &streetStream_, &streetBits_);
  }
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, File::kMaskCodebook, &maskCoder_);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, File::kSharedIndexCodebook, &sharedCoder_);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, File::kCountCodebook, &countCoder_);
  if (error_ck == kErrNone) {
    error_ck = points_.LoadCodebooks(file, File::kFlagsCodebook, File::kTypeCodebook, File::kTextCodebook);
  }
  io::MbCoder mb(dataBits_);
  // The header fields are read one after another from the stream, so the order of these five reads
  // is part of the format.
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&sharedSize_);
  if (error_ck == kErrNone) error_ck = dataBits_->ReadByte(&leafOffsetWidth_);
  if (error_ck == kErrNone) error_ck = dataBits_->ReadByte(&streetIdWidth_);
  // A section of 100 bytes has 800 bits and so allows at most 800 table entries. The check comes
  // before the allocation, which keeps a corrupt size from requesting a huge block.
  dataBits64_ = 8 * static_cast<uint64_t>(file->GetSectionSize(File::kStandardSection));
  // Every table entry is the position of a group in the section, so a
  // table larger than its bits cannot be filled.
  if (error_ck == kErrNone &&
      (leafOffsetWidth_ > kMaxWidth || streetIdWidth_ > kMaxWidth || sharedSize_ > dataBits64_)) {
    error_ck = kErrBadStream;
  }
  if (error_ck == kErrNone && sharedSize_ > 0) {
    const size_t bytes = static_cast<size_t>(sharedSize_) * sizeof(uint64_t);
    shared_ = static_cast<uint64_t*>(memory::MemoryManager::GetInstance()->Alloc(bytes));
    if (shared_ == nullptr) {
      error_ck = kErrNoMemory;
    } else {
      for (uint32_t i = 0; i < sharedSize_; ++i) shared_[i] = 0;
    }
  }
  if (error_ck == kErrNone) error_ck = ownHolder_.Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  points_.SetStream(dataBits_);
  // All ones in the field's width: width 8 gives 0xFF, width 20 gives 0xFFFFF. Width 0 is handled
  // apart because shifting a 32-bit value by 32 is undefined.
  noRecordValue_ = leafOffsetWidth_ == 0 ? 0 : (0xFFFFFFFFu >> (32 - leafOffsetWidth_));
  file_ = file;
  strands_ = strands;
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  if (leaf_id == kNoLeaf) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint32_t value = 0;
  // Fields are packed without padding: with width 20, leaf 5 starts at bit 100. The cast keeps the
  // product from wrapping at 32 bits.
  ErrorType error_ck = loiBits_->SeekBits(static_cast<uint64_t>(leaf_id) * leafOffsetWidth_);
  if (error_ck == kErrNone) error_ck = ReadBitField(loiBits_, leafOffsetWidth_, &value);
  recordPosition_ = kNoRecord;
  if (error_ck == kErrNone && value != noRecordValue_) {
    error_ck = dataBits_->SeekBits(value);
    if (error_ck == kErrNone) error_ck = dataBits_->TellBits(&recordPosition_);
  }
  maskCounter_ = 0;
  mask_ = 0;
  if (error_ck == kErrNone) error_ck = strands_->Prepare(leaf_id);
  if (error_ck != kErrNone) {
    // Forgets a position that may already have been set, so LeafHasRecord() does not report a leaf
    // whose preparation failed.
    recordPosition_ = kNoRecord;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Begin() {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // A zero counter makes the first edge with street ids decode a fresh mask byte.
  maskCounter_ = 0;
  mask_ = 0;
  ErrorType error_ck = strands_->Begin();
  if (error_ck == kErrNone && LeafHasRecord()) {
    error_ck = dataBits_->SeekBits(recordPosition_);
    // Besides loading the descriptors the points are decoded with, this leaves the stream at the
    // first edge's record, where Next expects it.
    if (error_ck == kErrNone) error_ck = points_.ReadGroups(dataBits_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::ReadCount(uint32_t* count) {
  uint64_t total = 0;
  uint64_t position = 0;
  ErrorType error_ck = dataBits_->TellBits(&position);
  const uint64_t left = position < dataBits64_ ? dataBits64_ - position : 0;
  // A count no group could hold ends the loop (a count codebook of the
  // one symbol 127 would otherwise never stop).
  const uint64_t limit = left > kSharedCount ? left : kSharedCount;
  uint8_t symbol = kCountContinues;
  // Symbols are summed while they equal 127: 127, 3 gives 130; a plain 127 needs a closing 0; and
  // 127, 127, 1 gives 255, the shared marker.
  while (error_ck == kErrNone && symbol == kCountContinues) {
    error_ck = countCoder_.Decode(&symbol, dataBits_);
    total += symbol;
    if (error_ck == kErrNone && (total > 0xFFFFFFFFu || total > limit)) error_ck = kErrBadStream;
  }
  if (error_ck == kErrNone && total != kSharedCount && total > left) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *count = static_cast<uint32_t>(total);
  return kErrNone;
}

ErrorType Iterator::ReadNameIdAPTs(bool discard, uint32_t count, APTHolder* holder, const units::Point2D& origin) {
  if (count == 0) return kErrNone;
  APTStruct record;
  ErrorType error_ck = record.Construct();
  // The run and the record live across the whole group because a point may rely on what the
  // previous one left in them.
  PointDecoder::Run run;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    error_ck = points_.ReadPoint(origin, discard, &run, &record);
    if (error_ck == kErrNone && !discard) {
      record.index = i;
      error_ck = holder->PushBack(record);
      // PushBack has copied the record, so only its points are emptied; the other fields must stay
      // for the next point.
      record.points.Clear();
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Next(uint32_t street_name_id, const units::Point2D& origin, APTHolder* holder) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = strands_->Next();
  if (error_ck != kErrNone) {
    // kErrNotFound is the normal end of the leaf, so it is passed on without an error line.
    if (error_ck != kErrNotFound) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return Next(strands_->GetCurrentStrand(), street_name_id, origin, holder);
}

ErrorType Iterator::Next(uint32_t strand, uint32_t street_name_id, const units::Point2D& origin, APTHolder* holder) {
  // Here, and for an edge without street ids or with a clear mask bit, the holder keeps its old
  // contents; a caller that reuses it must empty it first.
  if (!LeafHasRecord()) return kErrNone;
  const StrandEdgeReader::IdList* ids = nullptr;
  ErrorType error_ck = strands_->GetEdgeStreetIds(strand, &ids);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Such an edge takes no mask bit, so this return must come before the mask is decoded or
  // shifted.
  if (ids == nullptr || ids->Zero() == nullptr || ids->Count() == 0) return kErrNone;
  if (maskCounter_ == 0) error_ck = maskCoder_.Decode(&mask_, dataBits_);
  if (error_ck == kErrNone && (mask_ & 1) != 0) {
    holder->ReleaseAll();
    uint32_t ordinal = 0;
    for (auto* node = ids->First(); node != ids->Zero() && error_ck == kErrNone; node = node->next) {
      const uint32_t id = node->element;
      // Id 0 has no entry in the stream and takes no ordinal.
      if (id == 0) continue;
      uint64_t position = 0;
      uint32_t count = 0;
      // Taken before the count, so that a later shared reference can seek here and read the count
      // again.
      error_ck = dataBits_->TellBits(&position);
      if (error_ck == kErrNone) error_ck = ReadCount(&count);
      if (error_ck != kErrNone) break;
      QELD_TRACE("APTStandard", "street_name_id=%d   apt_cnt=%u", static_cast<int>(id), count);
      if (count == 0) {
        // An empty group still uses up a slot number, while a shared one does not: counts 3, 0,
        // shared, 2 put the first group in slot 0 and the last in slot 2.
        ++ordinal;
      } else if (count == kSharedCount) {
        uint8_t k = 0;
        uint64_t back = 0;
        uint32_t shared_count = 0;
        error_ck = sharedCoder_.Decode(&k, dataBits_);
        if (error_ck == kErrNone && k >= sharedSize_) error_ck = kErrBadStream;
        if (error_ck == kErrNone && uses_ != nullptr) uses_->Read(k);
        // Saved after the index symbol: once the shared group has been read elsewhere, decoding
        // resumes at the next entry of this edge.
        if (error_ck == kErrNone) error_ck = dataBits_->TellBits(&back);
        if (error_ck == kErrNone) error_ck = dataBits_->SeekBits(shared_[k]);
        if (error_ck == kErrNone) error_ck = ReadCount(&shared_count);
        QELD_TRACE("APTStandard", "shared_index=%u", static_cast<unsigned>(k));
        if (error_ck == kErrNone) error_ck = ReadNameIdAPTs(id != street_name_id, shared_count, holder, origin);
        if (error_ck == kErrNone) error_ck = dataBits_->SeekBits(back);
      } else {
        if (ordinal >= sharedSize_) {
          error_ck = kErrBadStream;
          break;
        }
        // Ordinals restart at 0 on every edge, so this overwrites the slot an earlier edge filled.
        shared_[ordinal] = position;
        if (uses_ != nullptr) uses_->Wrote(ordinal, position);
        error_ck = ReadNameIdAPTs(id != street_name_id, count, holder, origin);
        ++ordinal;
      }
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // One mask byte serves eight edges with street ids. After the eighth the counter returns to 0
  // and the next such edge decodes a new byte; otherwise the next edge's bit moves to bit 0.
  if (maskCounter_ == 7) {
    maskCounter_ = 0;
  } else {
    ++maskCounter_;
    mask_ = static_cast<uint8_t>(mask_ >> 1);
  }
  return kErrNone;
}

// Call it before Next for the edge in question, since Next moves all three values on.
ErrorType Iterator::TellEdge(EdgeState* state) {
  state->mask = mask_;
  state->maskCounter = maskCounter_;
  return dataBits_->TellBits(&state->position);
}

void Iterator::ResetShared() {
  // Prepare and Begin leave the table alone, so entries last from leaf to leaf until cleared here.
  for (uint32_t i = 0; i < sharedSize_; ++i) shared_[i] = 0;
  uses_ = nullptr;
}

void Iterator::SetShared(uint32_t slot, uint64_t position) {
  if (slot < sharedSize_) shared_[slot] = position;
}

ErrorType Iterator::EdgeAt(const EdgeState& state, uint32_t strand, uint32_t street_name_id,
                           const units::Point2D& origin, APTHolder* holder) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  const ErrorType error_ck = dataBits_->SeekBits(state.position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // With a saved counter of 3 the edge is read under the saved mask; with 0 a new mask is decoded
  // at the position. Group descriptors and shared slots are not restored here and must already be
  // in place.
  mask_ = state.mask;
  maskCounter_ = state.maskCounter;
  return Next(strand, street_name_id, origin, holder);
}

ErrorType Iterator::NextHolder() {
  // Emptied here because Next leaves the holder as it is on edges without points.
  ownHolder_.ReleaseAll();
  // Street id 0 matches no entry, as zero ids are skipped, so every group is decoded and
  // discarded.
  ErrorType error_ck = Next(0, units::Point2D{0, 0}, &ownHolder_);
  if (error_ck != kErrNone) {
    if (error_ck != kErrNotFound) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::StreetIdHaveApts(uint32_t street_name_id, bool* have) {
  if (file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint32_t value = 0;
  // Uses its own stream, so it can be called between edges without moving the leaf's read
  // position.
  ErrorType error_ck = streetBits_->SeekBits(static_cast<uint64_t>(street_name_id) * streetIdWidth_);
  if (error_ck == kErrNone) error_ck = ReadBitField(streetBits_, streetIdWidth_, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *have = (value & 1u) != 0;
  return kErrNone;
}

}  // namespace apt
}  // namespace map
}  // namespace libqeld
