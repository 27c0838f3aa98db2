// BitOStream: an output stream into memory that can also be written bit by
// bit, most significant bit of each byte first (the order in which the
// engine's bit input adapter reads). It is the byte sink of the
// format writers as well: byte writes at a bit offset write their 8 bits
// across the byte boundary, whole-byte Seeks overwrite earlier bytes, and a
// Seek or Skip beyond the end fills with zero bytes.
//
// SetWriteLimit makes every write that would reach beyond the given size
// fail with kErrBadStream, so tests can drive the writers' failure paths.
//
// Class: plain heap, no locks, one thread at a time.
#ifndef TOOLS_FORMATS_BIT_OSTREAM_H_
#define TOOLS_FORMATS_BIT_OSTREAM_H_

#include <cstdint>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_ostream_interface.h"

namespace formats {

class BitOStream : public libqeld::io::BitOStreamInterface {
 public:
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  BitOStream() = default;
  ~BitOStream() override = default;
  BitOStream(const BitOStream&) = delete;
  BitOStream& operator=(const BitOStream&) = delete;

  libqeld::ErrorType Reserved() override { return libqeld::kErrNotSupported; }
  libqeld::ErrorType WriteByte(uint8_t byte) override;
  libqeld::ErrorType Skip(const uint32_t& count) override;
  libqeld::ErrorType WriteBytes(const uint8_t* bytes, const uint32_t& count, uint32_t* written) override;
  // Positions on a whole byte (a partly written byte is left as it is).
  libqeld::ErrorType Seek(const uint32_t& position) override;
  libqeld::ErrorType Tell(uint32_t* position) override;
  libqeld::ErrorType Size(uint32_t* size) override;

  libqeld::ErrorType WriteBit(uint8_t bit) override;
  libqeld::ErrorType WriteBits(uint32_t value, const uint32_t& count) override;

  // Pads the partly written byte, if any, with zero bits.
  void AlignToByte();
  uint64_t TellBits() const { return static_cast<uint64_t>(position_) * 8 + bit_offset_; }
  void SetWriteLimit(uint32_t size) { limit_ = size; }

  // Everything written so far; a partly written last byte has zero low bits.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  bool CanWriteBits(uint64_t count) const;

  std::vector<uint8_t> bytes_;
  uint32_t position_ = 0;    // byte holding the next bit
  uint8_t bit_offset_ = 0;   // bits of that byte already written
  uint32_t limit_ = kNoLimit;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_BIT_OSTREAM_H_
