/*
 * Reads a geometry header from a stream and writes it back in the same order: seven numbers, five
 * codebooks, four multi-bit group descriptors, then a counted table of numbers. Deserialize passes
 * each codebook through LoadCodebook, which fills both the decoding tree and the data that
 * Serialize saves later. The first error ends either direction, and what was read or written by
 * then stays. The table is owned by the header, and its pointer and count change together.
 */
#include "libqeld/map/geometry/header.h"

#include "libqeld/container/bit_array32.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace geometry {

namespace {

// Loads one codebook for tree decoding, then reads its entries once more
// into the coder's histogram and code table, so that the header can write
// the codebook back as it was read.
template <class Coder, class SymbolCoder>
ErrorType LoadCodebook(Coder* coder, io::IStreamInterface* in) {
  // GetSymbol's type may be a const reference; both are stripped to get a type that a local can
  // have and Decode can write to.
  typedef typename std::remove_reference<decltype(coder->GetSymbol(0))>::type ConstSymbol;
  typedef typename std::remove_const<ConstSymbol>::type Symbol;
  // The codebook is read twice from this position, so the stream must be able to seek back.
  uint32_t start = 0;
  ErrorType error_ck = in->Tell(&start);
  // Constructed only once, so a header that is read again reuses its histogram.
  if (error_ck == kErrNone && !coder->GetHistogram().IsConstructed()) error_ck = coder->GetHistogram().Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(in, Coder::kDecodeByTree);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Where the tree load stopped, which is where the next part of the header begins.
  uint32_t end = 0;
  error_ck = in->Tell(&end);
  if (error_ck == kErrNone) error_ck = in->Seek(start);
  if (error_ck == kErrNone) error_ck = coder->CreateCodeTable();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Drops whatever the histogram holds by now, so that the weights added below are exactly those
  // of the stream and none counts twice.
  coder->GetHistogram().MakeEmpty();
  // Second pass over the layout: an entry count, then for each entry its symbol followed by its
  // weight. Only the symbol's coder differs between codebooks, which is why it is a template
  // parameter.
  io::StandardCoder counts(in);
  SymbolCoder symbols(in);
  uint32_t count = 0;
  error_ck = counts.Decode(&count);
  for (uint32_t i = 0; error_ck == kErrNone && i < count; ++i) {
    Symbol symbol = coder->GetSymbol(i);
    uint32_t weight = 0;
    error_ck = symbols.Decode(&symbol);
    if (error_ck == kErrNone) error_ck = counts.Decode(&weight);
    if (error_ck == kErrNone) error_ck = coder->GetHistogram().Add(symbol, weight);
    // Each symbol is entered with an empty bit array: the table gets its keys here, not their
    // codes.
    if (error_ck == kErrNone) error_ck = coder->GetCodeTable()->Insert(symbol, container::BitArray32());
  }
  // Puts the stream at the end the tree load found, so the next codebook starts there whatever the
  // second pass consumed.
  if (error_ck == kErrNone) error_ck = in->Seek(end);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace

Header::Header()
    : firstLeafId(0),
      maxNodeEdgeCount(0),
      maxLinePointCount(0),
      maxEdgePointCount(0),
      reservedLimit(0),
      leafBufferUnit(0),
      registryLimitB(0),
      indexTableCount(0),
      indexTable(nullptr) {}

Header::~Header() { FreeTables(); }

// Resets pointer and count, so it can run again without freeing twice: AllocateTables calls it
// first, the destructor last.
void Header::FreeTables() {
  if (indexTable != nullptr) memory::MemoryManager::GetInstance()->Free(indexTable);
  indexTable = nullptr;
  indexTableCount = 0;
}

ErrorType Header::AllocateTables(uint32_t count) {
  FreeTables();
  // An empty table is no error: the pointer stays null and the count 0.
  if (count == 0) return kErrNone;
  // Computed in 64 bits, since 0x40000000 entries of 4 bytes would wrap to 0 in 32. The limit
  // below admits up to 536870911 entries (2147483644 bytes); a larger count is reported as
  // kErrNoMemory.
  const uint64_t bytes = uint64_t{count} * sizeof(uint32_t);
  void* block = bytes > 0x7FFFFFFFull ? nullptr
                                      : memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(bytes));
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  indexTable = static_cast<uint32_t*>(block);
  // Zeroed so that entries not reached when Deserialize fails midway still have a defined value.
  for (uint32_t i = 0; i < count; ++i) indexTable[i] = 0;
  indexTableCount = count;
  return kErrNone;
}

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  if (in == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  io::MbCoder mb(in);
  // Stream order, not the constructor's: maxEdgePointCount comes before maxLinePointCount. The
  // list in Serialize must match it.
  uint32_t* const maxima[] = {&firstLeafId,       &maxNodeEdgeCount, &maxEdgePointCount, &maxLinePointCount,
                              &reservedLimit,     &leafBufferUnit,   &registryLimitB};
  for (uint32_t* field : maxima) {
    ErrorType error_ck = mb.Decode(field);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // The two type codebooks store their symbols through MapCoder, the other three through
  // StandardCoder. The codebooks follow one another without a gap, so their order is fixed as
  // well.
  ErrorType error_ck = LoadCodebook<ValueCoder, io::StandardCoder>(&valueCoder, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook<TypeCoder, io::MapCoder>(&typeCoder, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook<ExtraTypeCoder, io::MapCoder>(&extraTypeCoder, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook<ByteCoder, io::StandardCoder>(&byteCoder, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook<ShortCoder, io::StandardCoder>(&shortCoder, in);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  io::MultiBitGroupCoder groups(in);
  io::MultiBitGroup* const descriptors[] = {&shapePointGroup, &nodeDeltaGroup, &leafNodeGroup, &linePointGroup};
  for (io::MultiBitGroup* group : descriptors) {
    error_ck = groups.Decode(group);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  uint32_t count = 0;
  error_ck = mb.Decode(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Every entry takes at least one byte: a count beyond the bytes left is a
  // damaged entry (kErrBadStream), refused before the table is allocated.
  uint32_t position = 0;
  uint32_t size = 0;
  error_ck = in->Tell(&position);
  if (error_ck == kErrNone) error_ck = in->Size(&size);
  // The position is compared first because size - position would wrap if it were larger. With size
  // 100 and position 90, 10 entries pass and 11 are refused.
  if (error_ck == kErrNone && (position > size || count > size - position)) error_ck = kErrBadStream;
  if (error_ck == kErrNone) error_ck = AllocateTables(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < count; ++i) {
    error_ck = mb.Decode(&indexTable[i]);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Needs codebooks that LoadCodebook has filled, as SaveCodebook writes from the coders' own data.
// Any change of order here has to be made in Deserialize too.
ErrorType Header::Serialize(io::OStreamInterface* out) {
  if (out == nullptr) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  io::MbCoder mb(out);
  const uint32_t maxima[] = {firstLeafId,   maxNodeEdgeCount, maxEdgePointCount, maxLinePointCount,
                             reservedLimit, leafBufferUnit,   registryLimitB};
  for (uint32_t value : maxima) {
    ErrorType error_ck = mb.Encode(value);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  ErrorType error_ck = valueCoder.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = typeCoder.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = extraTypeCoder.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = byteCoder.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = shortCoder.SaveCodebook(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  io::MultiBitGroupCoder groups(out);
  const io::MultiBitGroup* const descriptors[] = {&shapePointGroup, &nodeDeltaGroup, &leafNodeGroup,
                                                  &linePointGroup};
  for (const io::MultiBitGroup* group : descriptors) {
    error_ck = groups.Encode(*group);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  // Without a table the count is written as 0 and the loop never touches the null pointer.
  error_ck = mb.Encode(indexTableCount);
  for (uint32_t i = 0; error_ck == kErrNone && i < indexTableCount; ++i) error_ck = mb.Encode(indexTable[i]);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace geometry
}  // namespace map
}  // namespace libqeld
