/*
 * Reads and writes the headers of the two hierarchy entries and loads the codebooks and bit groups
 * stored behind them. Both Construct methods take the stream's position as the entry's start and
 * add the header's offsets to it, so the stream must stand on the entry's first byte. Each step
 * runs only while the code is still kErrNone; the first failure is returned and whatever was read
 * before it stays in the object. The combined level and flags table comes last, since it is
 * computed from two loaded codebooks.
 */
#include "libqeld/map/hnr/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_group_coder.h"

namespace libqeld {
namespace map {
namespace hnr {

namespace {

// Takes pointers to the fields, so the caller's array fixes the stored order whatever the order of
// declaration. After a failure the fields before it hold new values and those after it their old
// ones.
ErrorType ReadWords(io::IStreamInterface* in, uint32_t* const* words, uint32_t count) {
  io::StandardCoder coder(in);
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = coder.Decode(words[i]);
  return error_ck;
}

ErrorType WriteWords(io::OStreamInterface* out, const uint32_t* words, uint32_t count) {
  io::StandardCoder coder(out);
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = coder.Encode(words[i]);
  return error_ck;
}

// File::Construct reads on without a seek after each call, so it relies on the stream standing
// right behind the codebook.
template <class Coder>
ErrorType LoadCodebook(Coder* coder, io::IStreamInterface* in) {
  ErrorType error_ck = coder->Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(in, Coder::kDecodeByTree);
  return error_ck;
}

ErrorType Finish(ErrorType error_ck) {
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace

ErrorType FileBaseHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = in->ReadByte(&headerByteA);
  if (error_ck == kErrNone) error_ck = in->ReadByte(&headerByteB);
  uint32_t* const words[] = {&profile, &firstLeafId, &baseReserved, &leafIndexOffset};
  if (error_ck == kErrNone) error_ck = ReadWords(in, words, 4);
  return Finish(error_ck);
}

// Offsets are written as they stand, not recomputed; the caller sets them to match the layout
// first.
ErrorType FileBaseHeader::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = out->WriteByte(headerByteA);
  if (error_ck == kErrNone) error_ck = out->WriteByte(headerByteB);
  const uint32_t words[] = {profile, firstLeafId, baseReserved, leafIndexOffset};
  if (error_ck == kErrNone) error_ck = WriteWords(out, words, 4);
  return Finish(error_ck);
}

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = FileBaseHeader::Deserialize(in);
  // tablesOffset is stored between reserved0 and reserved1.
  uint32_t* const words[] = {&reserved0, &tablesOffset, &reserved1, &reserved2,
                             &reserved3, &reserved4,    &reserved5, &reserved6};
  if (error_ck == kErrNone) error_ck = ReadWords(in, words, 8);
  return Finish(error_ck);
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = FileBaseHeader::Serialize(out);
  // Must list the fields in the order Deserialize reads them, or a written header reads back with
  // values swapped.
  const uint32_t words[] = {reserved0, tablesOffset, reserved1, reserved2, reserved3, reserved4, reserved5, reserved6};
  if (error_ck == kErrNone) error_ck = WriteWords(out, words, 8);
  return Finish(error_ck);
}

ErrorType ShortcutFileHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = FileBaseHeader::Deserialize(in);
  uint32_t* const words[] = {&hopCodebookOffset, &hopCountCodebookOffset};
  if (error_ck == kErrNone) error_ck = ReadWords(in, words, 2);
  return Finish(error_ck);
}

ErrorType ShortcutFileHeader::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = FileBaseHeader::Serialize(out);
  const uint32_t words[] = {hopCodebookOffset, hopCountCodebookOffset};
  if (error_ck == kErrNone) error_ck = WriteWords(out, words, 2);
  return Finish(error_ck);
}

namespace {

// The entry's start, with an offset from it, as a stream position.
ErrorType SeekFromStart(io::IStreamInterface* in, uint32_t start, uint32_t offset) {
  // Added in 64 bits: start 0xFFFFFFF0 with offset 0x20 would wrap to 0x10 in 32 bits and seek to
  // a wrong place.
  const uint64_t position = uint64_t{start} + offset;
  if (position > 0xFFFFFFFFull) return kErrInvalidSize;
  return in->Seek(static_cast<uint32_t>(position));
}

}  // namespace

ErrorType File::Construct(MapFile* map_file, io::IStreamInterface* in) {
  map_file_ = map_file;
  uint32_t start = 0;
  ErrorType error_ck = in->Tell(&start);
  if (error_ck == kErrNone) error_ck = header.Deserialize(in);
  if (error_ck == kErrNone) error_ck = SeekFromStart(in, start, header.tablesOffset);
  io::MultiBitGroupCoder groups(in);
  if (error_ck == kErrNone) error_ck = groups.Decode(&recordGroups[0]);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&levelCoder, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&edgeFlagsCoder, in);
  // Index 0 is absent because that group lies before the two codebooks and is already read.
  static constexpr uint32_t kStoredOrder[] = {1, 3, 2, 4, 5};
  for (uint32_t index : kStoredOrder) {
    if (error_ck == kErrNone) error_ck = groups.Decode(&recordGroups[index]);
  }
  // Coarse and fine groups alternate in the stream, so two separate loops would misread them.
  for (uint32_t i = 0; i < kWeightGroupCount && error_ck == kErrNone; ++i) {
    error_ck = groups.Decode(&coarseWeightGroups[i]);
    if (error_ck == kErrNone) error_ck = groups.Decode(&fineWeightGroups[i]);
  }
  if (error_ck == kErrNone) MakeLevelAndFlagsTable();
  return Finish(error_ck);
}

void File::MakeLevelAndFlagsTable() {
  // Through the codebooks' decode tables: a value they leave undecided (a
  // code longer than the table, or no table) keeps its entry empty.
  const ByteCoder::TableView level_view = levelCoder.GetTableView();
  const ByteCoder::TableView flags_view = edgeFlagsCoder.GetTableView();
  for (uint32_t value = 0; value < (1u << kPairBits); ++value) {
    LevelAndFlags& entry = levelAndFlags_[value];
    entry = LevelAndFlags{0, 0, 0};
    // Left-aligned, because the first bit of a code is the top bit of the word.
    const uint64_t bits = uint64_t{value} << (64 - kPairBits);
    uint8_t level = 0;
    uint8_t flags = 0;
    uint32_t level_bits = 0;
    uint32_t flag_bits = 0;
    // A 10-bit level code leaves no bits for the flags, so it counts as undecided. With a 6-bit
    // level code, a 5-bit flags code does not fit the 4 bits left either.
    if (!level_view.Decode(bits, kPairBits, &level, &level_bits) || level_bits >= kPairBits ||
        !flags_view.Decode(bits << level_bits, kPairBits - level_bits, &flags, &flag_bits)) {
      continue;
    }
    // Codes of 3 and 4 bits give 7, and the 8 values that differ only in their last 3 bits get
    // this same entry.
    entry = LevelAndFlags{level, flags, static_cast<uint8_t>(level_bits + flag_bits)};
  }
}

ErrorType ShortcutFile::Construct(MapFile* map_file, io::IStreamInterface* in) {
  map_file_ = map_file;
  uint32_t start = 0;
  ErrorType error_ck = in->Tell(&start);
  if (error_ck == kErrNone) error_ck = header.Deserialize(in);
  if (error_ck == kErrNone) error_ck = SeekFromStart(in, start, header.hopCountCodebookOffset);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&hopCountCoder, in);
  // Sought from the start again, since the hop codebook need not follow the one just read.
  if (error_ck == kErrNone) error_ck = SeekFromStart(in, start, header.hopCodebookOffset);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&hopCoder, in);
  return Finish(error_ck);
}

}  // namespace hnr
}  // namespace map
}  // namespace libqeld
