/*
 * Moves an archive entry between memory and its stored form as two u32 values, stopping at the
 * first failure; both directions must keep the same field order.
 */
#include "libqeld/epa/epa_entry_coder.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace epa {

ErrorType EpaEntryCoder::Decode(EpaFileEntry* entry) {
  ErrorType error_ck = StandardCoder::Decode(&entry->offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The offset is already replaced when this read fails, so use the entry only after kErrNone.
  error_ck = StandardCoder::Decode(&entry->size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType EpaEntryCoder::Encode(const EpaFileEntry& entry) {
  ErrorType error_ck = StandardCoder::Encode(entry.offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = StandardCoder::Encode(entry.size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace epa
}  // namespace libqeld
