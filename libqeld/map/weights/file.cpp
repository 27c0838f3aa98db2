/*
 * Loads, builds and saves the weights header: a first leaf id, two codebooks and the two value
 * tables their symbols index. Reading takes the counts into locals, checks them against the bytes
 * left, allocates both tables and then fills them; writing emits the same fields in the same
 * order. The table pointers and their counts change together through the allocate and free steps,
 * so a count describes the block beside it. In both directions error_ck carries the first failure
 * past the remaining steps to one error line at the end.
 */
#include "libqeld/map/weights/file.h"

#include "libqeld/compression/kept_codebook.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {
namespace weights {

namespace {

// The table must already have room for count words. Reading stops at the first failure, and the
// entries after it keep the zeros AllocateTables put there.
ErrorType ReadTable(io::IStreamInterface* in, uint32_t* table, uint32_t count) {
  io::StandardCoder words(in);
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = words.Decode(&table[i]);
  return error_ck;
}

ErrorType WriteTable(io::OStreamInterface* out, const uint32_t* table, uint32_t count) {
  io::StandardCoder words(out);
  ErrorType error_ck = kErrNone;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) error_ck = words.Encode(table[i]);
  return error_ck;
}

}  // namespace

// Clearing the pointers and counts makes a repeated call harmless: AllocateTables calls this
// before each allocation and the destructor calls it again.
void Header::FreeTables() {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (baseValues != nullptr) manager->Free(baseValues);
  if (factors != nullptr) manager->Free(factors);
  baseValues = nullptr;
  factors = nullptr;
  baseValueCount = 0;
  factorCount = 0;
}

ErrorType Header::AllocateTables(uint32_t base_value_count, uint32_t factor_count) {
  FreeTables();
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  // One byte at least, so that an empty table is still a block.
  baseValues = static_cast<uint32_t*>(manager->Alloc(base_value_count * 4u + 1u));
  if (baseValues == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // If this second allocation fails, the base table's block stays in baseValues while both counts
  // are still 0; the next FreeTables releases it.
  factors = static_cast<uint32_t*>(manager->Alloc(factor_count * 4u + 1u));
  if (factors == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  for (uint32_t i = 0; i < base_value_count; ++i) baseValues[i] = 0;
  for (uint32_t i = 0; i < factor_count; ++i) factors[i] = 0;
  // The counts are set last, so they are nonzero only when both blocks exist and are zero-filled.
  baseValueCount = base_value_count;
  factorCount = factor_count;
  return kErrNone;
}

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder words(in);
  ErrorType error_ck = words.Decode(&firstLeafId);
  // Slot 0 keeps the base value codebook and slot 1 the factor codebook. Serialize must use the
  // same slots, or the two codebooks would change places when written back.
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&baseValueCoder, in, &keptCodebooks_[0]);
  if (error_ck == kErrNone) error_ck = compression::LoadKeptCodebook(&factorCoder, in, &keptCodebooks_[1]);
  // Locals, because AllocateTables resets the member counts through FreeTables. The old tables and
  // their counts also survive a failure up to that call.
  uint32_t base_count = 0;
  uint32_t factor_count = 0;
  if (error_ck == kErrNone) error_ck = words.Decode(&base_count);
  if (error_ck == kErrNone) error_ck = words.Decode(&factor_count);
  // The sum below is taken in 64 bits, since counts of 0x80000000 each would add up to 0 in 32.
  // With 100 bytes left, counts 10 and 15 need exactly 100 and pass; 10 and 16 need 104 and fail.
  // A position past the size counts as nothing left, so only two empty tables pass.
  uint32_t position = 0;
  uint32_t size = 0;
  if (error_ck == kErrNone) error_ck = in->Tell(&position);
  if (error_ck == kErrNone) error_ck = in->Size(&size);
  // Both tables must fit in the entry's remaining bytes before they are
  // allocated: a hostile count would otherwise ask for gigabytes.
  if (error_ck == kErrNone &&
      (uint64_t{base_count} + factor_count) * 4u > static_cast<uint64_t>(size) - (position < size ? position : size)) {
    error_ck = kErrInvalidSize;
  }
  if (error_ck == kErrNone) error_ck = AllocateTables(base_count, factor_count);
  if (error_ck == kErrNone) error_ck = ReadTable(in, baseValues, baseValueCount);
  if (error_ck == kErrNone) error_ck = ReadTable(in, factors, factorCount);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Must mirror Deserialize field by field. An empty table writes a count of 0 and no words; a
// failure midway leaves the fields already written in the output.
ErrorType Header::Serialize(io::OStreamInterface* out) {
  io::StandardCoder words(out);
  ErrorType error_ck = words.Encode(firstLeafId);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&baseValueCoder, keptCodebooks_[0], out);
  if (error_ck == kErrNone) error_ck = compression::SaveKeptCodebook(&factorCoder, keptCodebooks_[1], out);
  if (error_ck == kErrNone) error_ck = words.Encode(baseValueCount);
  if (error_ck == kErrNone) error_ck = words.Encode(factorCount);
  if (error_ck == kErrNone) error_ck = WriteTable(out, baseValues, baseValueCount);
  if (error_ck == kErrNone) error_ck = WriteTable(out, factors, factorCount);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace weights
}  // namespace map
}  // namespace libqeld
