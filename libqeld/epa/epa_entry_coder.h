// EpaFileEntry and EpaEntryCoder: one entry of an EPA archive directory, and
// the coder of its stored form (the payload of the directory's patricia
// index): offset (u32, relative to the archive's data base when stored;
// absolute in the stream once the reader hands it out), then size (u32),
// each little-endian. Value types; one thread at a time per coder.
#ifndef LIBQELD_EPA_EPA_ENTRY_CODER_H_
#define LIBQELD_EPA_EPA_ENTRY_CODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace epa {

struct EpaFileEntry {
  EpaFileEntry() : offset(0), size(0) {}
  EpaFileEntry(uint32_t entry_offset, uint32_t entry_size) : offset(entry_offset), size(entry_size) {}
  uint32_t offset;
  uint32_t size;
};

class EpaEntryCoder : public io::StandardCoder {
 public:
  explicit EpaEntryCoder(io::OStreamInterface* output) : io::StandardCoder(output) {}
  explicit EpaEntryCoder(io::IStreamInterface* input) : io::StandardCoder(input) {}
  ~EpaEntryCoder() override = default;

  using io::StandardCoder::Decode;
  using io::StandardCoder::Encode;

  // Offset, then size.
  ErrorType Decode(EpaFileEntry* entry);
  ErrorType Encode(const EpaFileEntry& entry);
};

}  // namespace epa
}  // namespace libqeld

#endif  // LIBQELD_EPA_EPA_ENTRY_CODER_H_
