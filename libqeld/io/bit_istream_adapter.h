// BitIStreamAdapter: reads any input stream bit by bit (most significant bit
// of each byte first) and byte by byte at any bit position. Every map reader
// wraps its section stream in one. The wrapped stream is not owned and must
// outlive the adapter.
//
// Buffering. Bit reads are served from up to 64 bits held ahead (see the
// look-ahead of BitIStreamInterface), refilled from a buffer that one
// ReadBytes of the wrapped stream loads: kByteBufferSize bytes when it ran
// dry, up to kAheadBufferSize when a decoder asks to hold bytes ahead (it
// reads on from there, so a long load spares it the call per few records). A
// load never reads past the stream's size, so the adapter never reports a
// byte it was not asked for: a read that the held bits cannot satisfy drops
// the look-ahead (the wrapped stream is moved back to the byte that holds the
// next bit) and goes on byte by byte, failing with the same code, at the same
// read and position, as an adapter without look-ahead. Tell, TellBits, seeks, AlignToByte and the byte reads
// answer as if nothing were held.
//
// The wrapped stream's position. While bits are held the adapter owns it:
// the wrapped stream stands past the held bytes. A reader that moves or reads
// the wrapped stream itself must first seek through the adapter (which drops
// what it holds) or destroy it: the destructor, and every operation that is
// not a bit read, put the wrapped stream back where an unbuffered adapter
// would leave it (the byte that holds the next bit, or the byte after the
// last bit read when a byte was finished).
//
// Threads: one thread at a time, with the wrapped stream.
#ifndef LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_
#define LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_interface.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class BitIStreamAdapter final : public BitIStreamInterface, public libcommon::base::Base<> {
 public:
  explicit BitIStreamAdapter(IStreamInterface* stream) : stream_(stream) {}
  // Puts the wrapped stream back at the byte of the next bit.
  ~BitIStreamAdapter() override;
  BitIStreamAdapter(const BitIStreamAdapter&) = delete;
  BitIStreamAdapter& operator=(const BitIStreamAdapter&) = delete;

  // The whole byte that holds the next bit, whatever the bit offset.
  ErrorType GetByte(uint8_t* byte) override;
  // 8 bits from the current bit position; the bit offset is unchanged.
  ErrorType ReadByte(uint8_t* byte) override {
    if (held_count_ >= 8) {
      *byte = static_cast<uint8_t>(held_bits_ >> 56);
      DropHeldBits(8);
      return kErrNone;
    }
    return ReadByteUnbuffered(byte);
  }
  // Skips `count` whole bytes, keeping the bit offset.
  ErrorType Skip(const uint32_t& count) override;
  // At bit offset 0 the wrapped stream's ReadBytes, otherwise `count` bytes
  // one by one; `read` receives the bytes delivered.
  ErrorType ReadBytes(uint8_t* buffer, const uint32_t& count, uint32_t* read) override;
  // Positions on a whole byte (bit offset 0).
  ErrorType Seek(const uint32_t& position) override;
  ErrorType Tell(uint32_t* position) override;
  // What TellBits answers while bits are held (HeldBitCount() not 0),
  // without a call.
  uint64_t HeldBitPosition() const { return BufferedBitPosition(); }
  ErrorType Size(uint32_t* size) override;

  ErrorType ReadBit(uint8_t* bit) override {
    if (held_count_ != 0) {
      *bit = static_cast<uint8_t>(held_bits_ >> 63);
      DropHeldBits(1);
      return kErrNone;
    }
    return ReadBitUnbuffered(bit);
  }
  // kErrOverflow (with an error line) for a count above 32.
  ErrorType ReadBits(uint32_t* value, const uint32_t& count) override {
    if (count <= held_count_ && count != 0 && count <= 32) {
      *value = static_cast<uint32_t>(held_bits_ >> (64 - count));
      DropHeldBits(count);
      return kErrNone;
    }
    return ReadBitsUnbuffered(value, count);
  }
  // Skips `count` bits. Only the bytes actually entered are peeked, so
  // skipping up to the very end of the stream succeeds.
  ErrorType SkipBits(const uint64_t& count) override;
  ErrorType SeekBits(const uint64_t& position) override;
  ErrorType TellBits(uint64_t* position) override;
  ErrorType SizeBits(uint64_t* size) override;

  // Moves past the partly read byte, if any.
  ErrorType AlignToByte();

  uint32_t FillHeldBits() override;
  // Moves the pending bytes to the front of the buffer and loads behind
  // them (a failing load is met again by the plain reads).
  void LoadAhead(uint32_t bytes) override;
  // One load behind the pending bytes, while they leave room in the buffer
  // for one of LoadBytes's size: as many bytes as the buffer has room for.
  bool LoadNextBytes() override;

  // The most bytes one load takes from the wrapped stream.
  static constexpr uint32_t kByteBufferSize = 64;
  // The most bytes a LoadAhead holds (the pending bytes and its load).
  static constexpr uint32_t kAheadBufferSize = 512;

 private:
  // The reads when the held bits do not suffice: a refill, then the held
  // bits, or else the unbuffered reads below.
  ErrorType ReadByteUnbuffered(uint8_t* byte);
  ErrorType ReadBitUnbuffered(uint8_t* bit);
  ErrorType ReadBitsUnbuffered(uint32_t* value, const uint32_t& count);

  // Loads the byte buffer (empty before) from the wrapped stream: from the
  // byte of the next bit when nothing is held. False when nothing came.
  bool LoadBytes();
  // The size of the next load: up to kByteBufferSize bytes, as far as the
  // wrapped stream goes (its size asked once); 0 when nothing is left or
  // the size cannot be had.
  uint32_t NextLoadSize();
  // Forgets the held bits and the buffered bytes.
  void DropBuffer() {
    held_bits_ = 0;
    held_count_ = 0;
    pending_next_ = nullptr;
    pending_end_ = nullptr;
  }
  // The number of bytes loaded and not yet held.
  uint32_t Pending() const { return static_cast<uint32_t>(pending_end_ - pending_next_); }
  // Bits are held or bytes loaded: the wrapped stream stands past them.
  bool Buffered() const { return held_count_ != 0 || pending_next_ != pending_end_; }
  // The bit position while Buffered().
  uint64_t BufferedBitPosition() const {
    return static_cast<uint64_t>(source_position_ - Pending()) * 8 - held_count_;
  }
  // Drops the held bits and buffered bytes and puts the wrapped stream, bit offset and current
  // byte where an unbuffered adapter would have them; the wrapped stream's
  // Seek code when it cannot be moved back.
  ErrorType Unbuffer();

  // The unbuffered state, valid while nothing is held:
  //   bit offset   - 0 to 7, the bits of the current byte already consumed;
  //   current byte - the byte at the wrapped stream's position (only its
  //                  bits not yet consumed matter), valid whenever the bit
  //                  offset is not 0.
  // The wrapped stream's position is the byte that holds the next bit when
  // the bit offset is not 0, and the byte after the last consumed bit when
  // it is 0. The byte-by-byte operations (tagged Plain, so their error
  // lines name the operation the caller asked for) work on this state alone.
  struct Plain {};
  ErrorType ReadByte(uint8_t* byte, Plain);
  ErrorType ReadBit(uint8_t* bit, Plain);
  ErrorType ReadBits(uint32_t* value, const uint32_t& count, Plain);
  ErrorType Skip(const uint32_t& count, Plain);

  uint8_t bit_offset_ = 0;
  uint8_t current_byte_ = 0;
  IStreamInterface* stream_;
  // The bytes of the last load; the pending ones (see BitIStreamInterface)
  // lie in it.
  uint8_t bytes_[kAheadBufferSize];
  // While bits are held or bytes buffered: the wrapped stream's position
  // (just past the buffered bytes) and the stream size seen at the first
  // load.
  uint32_t source_position_ = 0;
  uint32_t source_size_ = 0;
  // source_size_ has been read since the last refill that met it.
  bool source_size_known_ = false;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_ISTREAM_ADAPTER_H_
