/*
 * Tells which strand each edge of a leaf belongs to, and which street ids and area ids that strand
 * has. Two bit streams work together: the data stream fills the leaf's tables of area lists and
 * strands in Begin, and the edge stream then yields one strand index per Next. Prepare must come
 * before Begin, since it looks up the leaf's offset in both streams. The lookups after that use
 * only the tables and the current strand, so they do not move a stream.
 */
#include "libqeld/map/strand_edge_reader.h"

#include <new>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/content_file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_arrays.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

// A table of `count` constructed lists from the memory manager; null when
// the size does not fit or a list cannot be made.
template <class L> L *MakeLists(uint32_t count) {
  // The memory is raw, so the lists are placed by hand here and destroyed by hand in FreeLists.
  L *lists = static_cast<L *>(AllocateArray(count, sizeof(L)));
  if (lists == nullptr)
    return nullptr;
  // All lists are placed before the first Construct runs. A failure at any index can then destroy
  // the whole table, without calling a destructor on a slot that holds no list.
  for (uint32_t i = 0; i < count; ++i)
    new (&lists[i]) L();
  for (uint32_t i = 0; i < count; ++i) {
    if (lists[i].Construct() != kErrNone) {
      for (uint32_t j = 0; j < count; ++j)
        lists[j].~L();
      FreeArray(&lists);
      return nullptr;
    }
  }
  return lists;
}

// `count` must be the capacity the table was made with, not the number of lists in use, because
// the spare slots hold live lists too. A null table is accepted, so releasing twice is harmless.
template <class L> void FreeLists(L **lists, uint32_t count) {
  if (*lists == nullptr)
    return;
  for (uint32_t i = 0; i < count; ++i)
    (*lists)[i].~L();
  FreeArray(lists);
}

} // namespace

StrandEdgeReader::StrandEdgeReader()
    : edgeLeafOffset_(-1), edgeHeaderValue1_(0), edgeHeaderValue2_(0),
      dataLeafOffset_(-1), dataHeaderValue1_(0), dataHeaderValue2_(0),
      edgeStream_(nullptr), edgeBits_(nullptr), dataStream_(nullptr),
      dataBits_(nullptr), loiFiles_(nullptr), ownedLoiFiles_(nullptr),
      strands_(nullptr), areaLists_(nullptr), areaListCapacity_(0),
      strandCapacity_(0), strandCount_(0), areaListCount_(0),
      strandAreaList_(nullptr), currentStrand_(0), strandIndexCoder_(nullptr),
      streetIdCountCoder_(nullptr), areaCoder_(nullptr), edgeCounter_(0) {}

StrandEdgeReader::~StrandEdgeReader() {
  // Each bit reader goes before the stream it reads from.
  delete edgeBits_;
  delete edgeStream_;
  delete dataBits_;
  delete dataStream_;
  ReleaseStrands();
  ReleaseAreaLists();
  delete ownedLoiFiles_;
}

void StrandEdgeReader::ReleaseAreaLists() {
  FreeLists(&areaLists_, areaListCapacity_);
  areaListCapacity_ = 0;
  areaListCount_ = 0;
}

// strandAreaList_ runs parallel to strands_ with the same capacity, so the two are always released
// together.
void StrandEdgeReader::ReleaseStrands() {
  FreeLists(&strands_, strandCapacity_);
  FreeArray(&strandAreaList_);
  strandCapacity_ = 0;
  strandCount_ = 0;
}

// Makes the leaf offset tables itself and deletes them in the destructor, whereas Construct only
// borrows the ones it is given.
ErrorType StrandEdgeReader::ConstructOwningOffsets(MapFile *map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (ownedLoiFiles_ == nullptr) {
    ownedLoiFiles_ = new SearchLoiFiles();
    if (ownedLoiFiles_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = ownedLoiFiles_->Construct(map_file);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return Construct(map_file, ownedLoiFiles_);
}

ErrorType StrandEdgeReader::Construct(MapFile *map_file,
                                      SearchLoiFiles *loi_files) {
  if (map_file == nullptr || loi_files == nullptr ||
      map_file->GetSearchFile() == nullptr) {
    {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
  }
  // A second call would replace open streams and leak them, so it is refused.
  if (edgeBits_ != nullptr || dataBits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  loiFiles_ = loi_files;
  uint8_t width = 0;
  ErrorType error_ck =
      OpenSectionBits(map_file, kStrandsEdgeSection, &edgeStream_, &edgeBits_);
  if (error_ck == kErrNone) {
    // The section starts with two multi-byte values and a byte. Begin later seeks to a leaf, so
    // nothing depends on where this read ends.
    io::MbCoder mb(edgeBits_);
    error_ck = mb.Decode(&edgeHeaderValue1_);
    if (error_ck == kErrNone)
      error_ck = mb.Decode(&edgeHeaderValue2_);
    if (error_ck == kErrNone)
      error_ck = edgeBits_->ReadByte(&width);
  }
  if (error_ck == kErrNone)
    error_ck =
        OpenSectionBits(map_file, kStrandsDataSection, &dataStream_, &dataBits_);
  if (error_ck == kErrNone) {
    io::MbCoder mb(dataBits_);
    error_ck = mb.Decode(&dataHeaderValue1_);
    if (error_ck == kErrNone)
      error_ck = mb.Decode(&dataHeaderValue2_);
    // The byte's value is not used, but it must be read to reach the group descriptors behind it.
    if (error_ck == kErrNone)
      error_ck = dataBits_->ReadByte(&width);
    // The descriptors give the bit widths of the area id differences, the strand count and the
    // street id differences, in this order.
    io::MultiBitGroupCoder groups(dataBits_);
    if (error_ck == kErrNone)
      error_ck = groups.Decode(&areaIdGroups_);
    if (error_ck == kErrNone)
      error_ck = groups.Decode(&strandCountGroups_);
    if (error_ck == kErrNone)
      error_ck = groups.Decode(&streetIdGroups_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const SearchFile *search = map_file->GetSearchFile();
  // The three coders belong to the search file and are only pointed to, so that file must outlive
  // this reader.
  strandIndexCoder_ = &search->strandIndexCoder;
  streetIdCountCoder_ = &search->strandNameIndexCountCoder;
  areaCoder_ = &search->strandAreaIndexCoder;
  return kErrNone;
}

// Only looks up the two offsets. The tables still hold the previous leaf until Begin runs.
ErrorType StrandEdgeReader::Prepare(uint32_t leaf_id) {
  if (loiFiles_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck =
      loiFiles_->GetStrandEdgeLeafOffset(leaf_id, &edgeLeafOffset_);
  if (error_ck == kErrNone)
    error_ck =
        loiFiles_->GetStrandEdgeDataLeafOffset(leaf_id, &dataLeafOffset_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType StrandEdgeReader::Begin() {
  if (edgeBits_ == nullptr || dataBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  edgeCounter_ = 0;
  currentStrand_ = 0;
  // An offset of -1 marks a leaf without strand data. That is no error: the counts become 0 and
  // the first Next answers kErrNotFound.
  if (edgeLeafOffset_ == -1 || dataLeafOffset_ == -1) {
    strandCount_ = 0;
    areaListCount_ = 0;
    // Without this, going back to the leaf loaded before would match its offset, skip the load and
    // keep the counts of 0.
    loadedDataOffset_ = -1;
    return kErrNone;
  }
  // Done even when the tables are kept, because Next has moved the edge stream.
  ErrorType error_ck =
      edgeBits_->SeekBits(static_cast<uint32_t>(edgeLeafOffset_));
  // The tables read last, cleanly, are those of the same data again.
  const bool loaded = dataLeafOffset_ == loadedDataOffset_;
  if (error_ck == kErrNone && !loaded)
    error_ck = dataBits_->SeekBits(static_cast<uint32_t>(dataLeafOffset_));
  // The area lists must be loaded first: they come first in the stream, and the strands' list
  // indices are checked against areaListCount_.
  if (error_ck == kErrNone && !loaded)
    error_ck = LoadStrandAreasIds();
  if (error_ck == kErrNone && !loaded)
    error_ck = LoadStrandStreetIds();
  if (error_ck != kErrNone) {
    strandCount_ = 0;
    areaListCount_ = 0;
    // The tables may be half filled or gone, so the next Begin must load them again.
    loadedDataOffset_ = -1;
    {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  loadedDataOffset_ = dataLeafOffset_;
  return kErrNone;
}

// Fills areaLists_ from the data stream: the number of lists, then for each list its number of
// entries and the entries as signed differences.
ErrorType StrandEdgeReader::LoadStrandAreasIds() {
  uint32_t symbol = 0;
  ErrorType error_ck = areaCoder_->Decode(&symbol, dataBits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The table keeps 5 spare lists; a count whose table would not fit 32
  // bits is no leaf this engine can hold.
  if (symbol > UINT32_MAX - 6) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  // The stream holds one less than the count, so symbol 0 means one list. For the largest symbol
  // let through, UINT32_MAX - 6, count + 5 is exactly UINT32_MAX.
  const uint32_t count = symbol + 1;
  // The table is kept between leaves and only grows: 12 lists make 17 slots, and a later leaf with
  // up to 17 lists reuses them.
  if (areaLists_ == nullptr || count > areaListCapacity_) {
    ReleaseAreaLists();
    areaLists_ = MakeLists<AreaList>(count + 5);
    if (areaLists_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    areaListCapacity_ = count + 5;
  }
  areaListCount_ = count;
  io::MultiBitCoder deltas(dataBits_, &areaIdGroups_);
  // The sum runs on from one list to the next. Differences 5 and 3 in the first list and -2 in the
  // second give the ids 5 and 8, then 6. A negative difference works through unsigned wrap-around.
  uint32_t running = 0;
  for (uint32_t i = 0; i < count; ++i) {
    AreaList &list = areaLists_[i];
    list.Clear();
    uint32_t more = 0;
    error_ck = areaCoder_->Decode(&more, dataBits_);
    // Counted in 64 bits, because the largest symbol plus 1 would wrap to 0 in 32 bits and skip
    // the list's entries.
    const uint64_t entries = uint64_t{more} + 1;
    for (uint64_t e = 0; error_ck == kErrNone && e < entries; ++e) {
      int32_t delta = 0;
      error_ck = deltas.Decode(&delta);
      if (error_ck != kErrNone)
        break;
      running += static_cast<uint32_t>(delta);
      AreaIdSide entry;
      entry.areaId = running;
      entry.side = 3;
      // The side bits are stored only when the section's first header value is not 0 and the list
      // has more than one entry; otherwise the side stays 3. A 0 bit also means 3, the bits 1, 0
      // mean 1, and 1, 1 mean 2.
      if (dataHeaderValue1_ != 0 && more != 0) {
        uint8_t bit = 0;
        error_ck = dataBits_->ReadBit(&bit);
        if (error_ck == kErrNone && bit != 0) {
          error_ck = dataBits_->ReadBit(&bit);
          entry.side = bit != 0 ? 2 : 1;
        }
      }
      if (error_ck == kErrNone)
        error_ck = list.PushBack(entry);
    }
    if (error_ck != kErrNone) {
      ReleaseAreaLists();
      {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

// Fills the strand tables: for each strand its street ids as unsigned differences, then the index
// of its area list. Strands with the same areas can share one list that way.
ErrorType StrandEdgeReader::LoadStrandStreetIds() {
  io::MultiBitCoder counts(dataBits_, &strandCountGroups_);
  uint32_t count = 0;
  ErrorType error_ck = counts.Decode(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count > UINT32_MAX - 10) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  // Every strand needs a slot in both tables, so if either is missing both are made anew.
  if (strands_ == nullptr || strandAreaList_ == nullptr ||
      count > strandCapacity_) {
    ReleaseStrands();
    strands_ = MakeLists<IdList>(count + 10);
    strandAreaList_ =
        static_cast<int32_t *>(AllocateArray(count + 10, sizeof(int32_t)));
    if (strands_ == nullptr || strandAreaList_ == nullptr) {
      // strandCapacity_ is still 0 here, so ReleaseStrands would destroy none of the new lists;
      // the size just asked for is given instead.
      FreeLists(&strands_, count + 10);
      FreeArray(&strandAreaList_);
      {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
    }
    strandCapacity_ = count + 10;
  }
  strandCount_ = count;
  io::MultiBitCoder deltas(dataBits_, &streetIdGroups_);
  for (uint32_t j = 0; j < count && error_ck == kErrNone; ++j) {
    IdList &list = strands_[j];
    list.Clear();
    uint32_t ids = 0;
    error_ck = streetIdCountCoder_->Decode(&ids, dataBits_);
    // Unlike the area ids, the sum starts again at 0 for each strand.
    uint32_t sum = 0;
    for (uint32_t k = 0; error_ck == kErrNone && k < ids; ++k) {
      uint32_t delta = 0;
      error_ck = deltas.Decode(&delta);
      sum += delta;
      // A sum of 0 is not kept as an id: the differences 0, 7, 2 give the ids 7 and 9.
      if (error_ck == kErrNone && sum != 0)
        error_ck = list.PushBack(sum);
    }
    uint32_t area_list = 0;
    if (error_ck == kErrNone)
      error_ck = areaCoder_->Decode(&area_list, dataBits_);
    // An index past the leaf's area lists would send every later lookup
    // past the table.
    if (error_ck == kErrNone && area_list >= areaListCount_)
      error_ck = kErrBadStream;
    if (error_ck == kErrNone)
      strandAreaList_[j] = static_cast<int32_t>(area_list);
  }
  if (error_ck != kErrNone) {
    ReleaseStrands();
    {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Moves on by one edge and makes its strand the current one. The other forms of Next call this
// first and then look into the tables.
ErrorType StrandEdgeReader::Next() {
  if (edgeBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Answered without reading a bit, unlike the case of an index past the table below.
  if (strandCount_ == 0) {
    currentStrand_ = 0;
    return kErrNotFound;
  }
  uint32_t strand = 0;
  ErrorType error_ck = strandIndexCoder_->Decode(&strand, edgeBits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // An index past the table marks an edge without a strand. Its bits are consumed, but
  // edgeCounter_ does not count it.
  if (strand >= strandCount_) {
    currentStrand_ = 0;
    return kErrNotFound;
  }
  currentStrand_ = strand;
  ++edgeCounter_;
  return kErrNone;
}

ErrorType StrandEdgeReader::Tell(Position *out) {
  if (edgeBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = edgeBits_->TellBits(&out->bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The strand and the counter cannot be derived from the bit position, so they are saved along
  // with it.
  out->strand = currentStrand_;
  out->counter = edgeCounter_;
  return kErrNone;
}

// Restores what Tell saved. The position holds a strand index but not its leaf, so it is valid
// only while the tables of that same leaf are loaded.
ErrorType StrandEdgeReader::Seek(const Position &at) {
  if (edgeBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  ErrorType error_ck = edgeBits_->SeekBits(at.bits);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  currentStrand_ = at.strand;
  edgeCounter_ = at.counter;
  return kErrNone;
}

ErrorType StrandEdgeReader::Next(uint32_t *index) {
  ErrorType error_ck = Next();
  if (error_ck != kErrNone)
    return error_ck;
  *index = currentStrand_;
  return kErrNone;
}

// Reads edges until `count` of them are counted: with the counter at 3 and a count of 5 it reads
// two. It never goes back, so a counter already at or past `count` changes nothing. The first edge
// without a strand ends it with kErrNotFound.
ErrorType StrandEdgeReader::NextAligned(uint32_t count) {
  while (edgeCounter_ < count) {
    ErrorType error_ck = Next();
    if (error_ck != kErrNone)
      return error_ck;
  }
  return kErrNone;
}

// A strand without the street is no error: the result is kErrNone with `found` false.
ErrorType StrandEdgeReader::Next(uint32_t street_id, bool *found) {
  *found = false;
  ErrorType error_ck = Next();
  if (error_ck != kErrNone)
    return error_ck;
  *found = strands_[currentStrand_].Find(street_id) != nullptr;
  return kErrNone;
}

// Both must hold for the edge's strand: it has the street, and one of its area ids lies in the
// range, both ends included. `side` is written only on a match.
ErrorType StrandEdgeReader::Next(uint32_t street_id, uint32_t lowest_area_id,
                                 uint32_t highest_area_id, bool *found,
                                 uint32_t *side) {
  *found = false;
  ErrorType error_ck = Next();
  if (error_ck != kErrNone)
    return error_ck;
  if (strands_[currentStrand_].Find(street_id) == nullptr)
    return kErrNone;
  // The first entry in the range, in stored order, decides the side. Loading checked the list
  // index, so this access stays within the table.
  for (const AreaIdSide &entry : areaLists_[strandAreaList_[currentStrand_]]) {
    if (entry.areaId >= lowest_area_id && entry.areaId <= highest_area_id) {
      *found = true;
      *side = entry.side;
      break;
    }
  }
  return kErrNone;
}

ErrorType StrandEdgeReader::Next(IdList *street_ids) {
  // Cleared first, so an edge past the leaf's entries carries no ids of the
  // edge before it.
  street_ids->Clear();
  ErrorType error_ck = Next();
  if (error_ck != kErrNone)
    return error_ck;
  return Current(street_ids);
}

// Gives the ids of the current strand again without moving the stream, replacing what the list
// held.
ErrorType StrandEdgeReader::Current(IdList *street_ids) {
  street_ids->Clear();
  if (currentStrand_ >= strandCount_)
    return kErrNotFound;
  ErrorType error_ck = street_ids->Append(strands_[currentStrand_]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType StrandEdgeReader::Next(IdList *street_ids, IdList *area_ids) {
  ErrorType error_ck = Next();
  if (error_ck != kErrNone)
    return error_ck;
  return GetCurrentStreetIdsAndAreaIds(street_ids, area_ids);
}

ErrorType StrandEdgeReader::GetCurrentStreetIdsAndAreaIds(IdList *street_ids,
                                                          IdList *area_ids) {
  // Checked before the lists are cleared, so with kErrNotFound they keep their old contents.
  if (currentStrand_ >= strandCount_)
    return kErrNotFound;
  street_ids->Clear();
  area_ids->Clear();
  ErrorType error_ck = street_ids->Append(strands_[currentStrand_]);
  for (const AreaIdSide &entry : areaLists_[strandAreaList_[currentStrand_]]) {
    // Tested at the top of the loop, so a failed Append of the street ids also keeps the area ids
    // from being added.
    if (error_ck != kErrNone)
      break;
    error_ck = area_ids->PushBack(entry.areaId);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Walks the area lists directly rather than strand by strand, so a list shared by many strands is
// tested once. Stops at the first id that passes.
template <class Test> bool StrandEdgeReader::AnyArea(Test test) const {
  for (uint32_t i = 0; i < areaListCount_; ++i) {
    for (const AreaIdSide &entry : areaLists_[i]) {
      if (test(entry.areaId))
        return true;
    }
  }
  return false;
}

ErrorType StrandEdgeReader::LeafHasStreetId(uint32_t street_id, bool *found) {
  // The counter goes back to 0 but the edge stream does not move, here and in the other LeafHas
  // methods. They belong between Begin and the first Next; later on, NextAligned would count from
  // the wrong edge.
  edgeCounter_ = 0;
  *found = false;
  for (uint32_t i = 0; i < strandCount_ && !*found; ++i)
    *found = strands_[i].Find(street_id) != nullptr;
  return kErrNone;
}

ErrorType StrandEdgeReader::LeafHasAreaId(uint32_t area_id, bool *found) {
  edgeCounter_ = 0;
  *found = AnyArea([area_id](uint32_t id) { return id == area_id; });
  return kErrNone;
}

ErrorType StrandEdgeReader::LeafHasAreaIdInRange(uint32_t lowest,
                                                 uint32_t highest,
                                                 bool *found) {
  edgeCounter_ = 0;
  *found = AnyArea(
      [lowest, highest](uint32_t id) { return id >= lowest && id <= highest; });
  return kErrNone;
}

// Each area id of the leaf is looked up in the given list; an empty list finds nothing.
ErrorType StrandEdgeReader::LeafHasAnyAreaId(const IdList &area_ids,
                                             bool *found) {
  edgeCounter_ = 0;
  *found = AnyArea(
      [&area_ids](uint32_t id) { return area_ids.Find(id) != nullptr; });
  return kErrNone;
}

ErrorType StrandEdgeReader::LeafHasAreaIdInRanges(
    const container::List<AreaIdRange> &ranges, bool *found) {
  edgeCounter_ = 0;
  *found = AnyArea([&ranges](uint32_t id) {
    // Both ends of a range belong to it, and the ranges may overlap or come in any order.
    for (const AreaIdRange &range : ranges) {
      if (id >= range.lowest && id <= range.highest)
        return true;
    }
    return false;
  });
  return kErrNone;
}

// Adds to the set without emptying it, so ids can be gathered over several leaves. After a failed
// insert the ids added so far remain.
ErrorType StrandEdgeReader::GetAllAreaIds(IdSet *out) {
  for (uint32_t i = 0; i < areaListCount_; ++i) {
    for (const AreaIdSide &entry : areaLists_[i]) {
      ErrorType error_ck = out->Insert(entry.areaId);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
  }
  return kErrNone;
}

// `strand` is an index as Next hands it out; the current strand plays no part. The pointers lead
// into the reader's own tables and hold only until a Begin loads other data or the reader is
// destroyed.
ErrorType StrandEdgeReader::GetEdgeStreetAndAreaIds(
    uint32_t strand, const IdList **street_ids, const AreaList **areas) const {
  if (strand >= strandCount_)
    return kErrNotFound;
  *street_ids = &strands_[strand];
  *areas = &areaLists_[strandAreaList_[strand]];
  return kErrNone;
}

ErrorType StrandEdgeReader::GetEdgeStreetIds(uint32_t strand,
                                             const IdList **street_ids) const {
  if (strand >= strandCount_)
    return kErrNotFound;
  *street_ids = &strands_[strand];
  return kErrNone;
}

// Takes the index of an area list, not of a strand, and is checked against areaListCount_ for that
// reason.
ErrorType StrandEdgeReader::GetStrandAreaIds(uint32_t area_list,
                                             const AreaList **areas) const {
  if (area_list >= areaListCount_)
    return kErrNotFound;
  *areas = &areaLists_[area_list];
  return kErrNone;
}

} // namespace map
} // namespace libqeld
