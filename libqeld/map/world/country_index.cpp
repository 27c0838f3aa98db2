/*
 * Finds a country's entry in the index by its decimal id and expands the delta-coded leaf list
 * that follows.
 */
#include "libqeld/map/world/country_index.h"

#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/patricia_reader.h"

namespace libqeld {
namespace map {
namespace world {

ErrorType ReadCountryLeaves(io::IStreamInterface* ccli, uint32_t country_id, LeafIdList* out) {
  ErrorType error_ck = out->Zero() == nullptr ? out->Construct() : kErrNone;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Cleared before the stream is checked, so a null stream also leaves the list empty.
  out->Clear();
  if (ccli == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // A 32-bit id has at most 10 digits, so 16 bytes hold it with its terminator.
  char key[16];
  std::snprintf(key, sizeof(key), "%u", country_id);
  io::PatriciaReader index(ccli);
  error_ck = ccli->Seek(0);
  if (error_ck == kErrNone) error_ck = index.Seek(key);
  // Shares the stream with the index and reads on from where the key search left it.
  io::MbCoder coder(ccli);
  uint32_t count = 0;
  if (error_ck == kErrNone) error_ck = coder.Decode(&count);
  uint32_t leaf = 0;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    // Deltas 5, 3, 10 give leaves 5, 8, 18.
    uint32_t delta = 0;
    error_ck = coder.Decode(&delta);
    leaf += delta;
    if (error_ck == kErrNone) error_ck = out->PushBack(leaf);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace world
}  // namespace map
}  // namespace libqeld
