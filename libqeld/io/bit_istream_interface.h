// BitIStreamInterface: an input stream that can also be read bit by bit.
// Bits are taken from the most significant (bit 7) to the least significant
// (bit 0) of each byte, and a value of n bits is assembled most significant
// bit first: the bytes B4 00 read as 3 bits then 5 bits give 5 (101) and
// 20 (10100). Bit positions are unsigned 64-bit counts from the stream's
// start.
//
// Look-ahead: a stream may hold bits ahead of its position, already taken
// from its source. Decoders that resolve several bits at once (a code table,
// a run of bit groups) read them without a call per field: HeldBits gives
// them left-aligned (the next bit is bit 63, bits past HeldBitCount are 0),
// DropHeldBits consumes them exactly as reading them would. TopUpHeldBits
// asks for more; it never reads past the end of the source and never reports
// anything, so a decoder that finds too few bits held goes on with the plain
// reads, which fail where they always did. A stream that holds nothing
// answers 0 and every decoder takes the plain reads.
//
// Windows. A decoder that reads a whole record at once takes the look-ahead
// and the bytes taken from the source behind it as a BitWindow (after
// HoldAhead has asked for enough of them), reads from its own copy, and
// either gives the window back with PutWindow (the record's bits are then
// consumed exactly as reading them would) or drops it (nothing consumed) and
// reads the record the plain way. No other operation of the stream may come
// between TakeWindow and PutWindow.
//
// Threads: one thread at a time, like every stream.
#ifndef LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_
#define LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_

#include <cstdint>
#include <cstring>

#include "libqeld/base/always_inline.h"
#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"

namespace libqeld {
namespace io {

class BitIStreamInterface : public IStreamInterface {
 public:
  ~BitIStreamInterface() override = default;

  // The next bit, as a byte holding 0 or 1.
  virtual ErrorType ReadBit(uint8_t* bit) = 0;
  virtual ErrorType SkipBits(const uint64_t& count) = 0;
  // The next `count` bits (0 to 32), most significant first.
  virtual ErrorType ReadBits(uint32_t* value, const uint32_t& count) = 0;
  virtual ErrorType SeekBits(const uint64_t& position) = 0;
  virtual ErrorType TellBits(uint64_t* position) = 0;
  virtual ErrorType SizeBits(uint64_t* size) = 0;

  uint64_t HeldBits() const { return held_bits_; }
  uint32_t HeldBitCount() const { return held_count_; }
  // `count` is at most HeldBitCount().
  void DropHeldBits(uint32_t count) {
    held_bits_ = count < 64 ? held_bits_ << count : 0;
    held_count_ -= count;
  }
  // Tops the held bits up: from the bytes already taken from the source
  // when eight of them are there, else through FillHeldBits. The number of
  // bits held afterwards.
  uint32_t TopUpHeldBits() {
    if (held_count_ <= 56 && pending_end_ - pending_next_ >= 8) {
      MovePendingBytes();
      return held_count_;
    }
    return FillHeldBits();
  }
  // The implementation's refill. The number of bits held afterwards.
  virtual uint32_t FillHeldBits() { return held_count_; }
  // The eight bytes at `bytes` as a big-endian number.
  static uint64_t LoadBigEndian64(const uint8_t* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return __builtin_bswap64(value);
#else
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
#endif
  }

  // Asks for at least `bytes` bytes (at most 32) taken from the source ahead
  // of the held bits, as far as the source has them; a stream may hold
  // fewer (one without look-ahead holds nothing). Never reports anything.
  void HoldAhead(uint32_t bytes) {
    if (static_cast<uint32_t>(pending_end_ - pending_next_) < bytes) LoadAhead(bytes);
  }
  virtual void LoadAhead(uint32_t /*bytes*/) {}
  // Takes the source's next bytes behind the bytes taken already (at least
  // one load's worth), without consuming the held bits: a window drained by a
  // record that runs past the bytes taken can then be taken again with the
  // record whole. Only for a record whose plain reads would read on there
  // too. False when nothing came (the end of the source, a failing load,
  // which the plain reads meet again, or no room); never reports anything.
  // A stream without look-ahead takes nothing.
  virtual bool LoadNextBytes() { return false; }

  // A copy of the look-ahead that a decoder reads on its own.
  class BitWindow {
   public:
    // Bits up to the window's end, left-aligned: at least 56 are valid
    // after a Refill unless the window ends first; the bits past Count()
    // are not to be used.
    uint64_t Bits() const { return bits_; }
    uint32_t Count() const { return count_; }
    // `count` is at most Count().
    QELD_ALWAYS_INLINE void Drop(uint32_t count) {
      bits_ = count < 64 ? bits_ << count : 0;
      count_ -= count;
    }
    // Drop for a `count` below 64, as the reads of at most 32 bits and the
    // first groups of multi-bit values have: a plain shift.
    QELD_ALWAYS_INLINE void DropShort(uint32_t count) {
      bits_ <<= (count & 63u);
      count_ -= count;
    }
    // Reads `count` (1 to 32) bits into `value`; false, with nothing
    // consumed, when the window does not hold them.
    QELD_ALWAYS_INLINE bool Read(uint32_t count, uint32_t* value) {
      if (count_ < count) Refill();
      if (count_ < count) return false;
      *value = static_cast<uint32_t>(bits_ >> (64 - count));
      DropShort(count);
      return true;
    }
    QELD_ALWAYS_INLINE bool ReadBit(uint32_t* bit) { return Read(1, bit); }
    // No bytes are left behind the window's bits: a read that the bits do
    // not hold needs bytes the stream has not taken from its source yet.
    bool Drained() const { return next_ == end_; }
    // The bits the window can still give: those held and its bytes left.
    uint64_t BitsLeft() const { return count_ + 8 * static_cast<uint64_t>(end_ - next_); }
    // The bits read since the window was `start` (an earlier copy of it).
    uint64_t BitsReadSince(const BitWindow& start) const {
      return start.count_ + 8 * static_cast<uint64_t>(next_ - start.next_) - count_;
    }
    // Moves bytes of the window into the bits until at least 56 are held or
    // the bytes run out. True when bits were added.
    QELD_ALWAYS_INLINE bool Refill() {
      if (count_ > 56) return false;
      if (end_ - next_ >= 8) {
        bits_ |= LoadBigEndian64(next_) >> count_;
        next_ += (63 - count_) >> 3;
        count_ |= 56;
        return true;
      }
      // The window's last bytes, one at a time: rare, and kept out of the
      // decoders' loops (the window's state goes in and out by value, so
      // it stays in registers there).
      const Tail tail = RefillTail(bits_, count_, next_, end_);
      if (tail.count == count_) return false;
      bits_ = tail.bits;
      count_ = tail.count;
      next_ = tail.next;
      return true;
    }

   private:
    friend class BitIStreamInterface;
    struct Tail {
      uint64_t bits;
      const uint8_t* next;
      uint32_t count;
    };
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((noinline))
#endif
    static Tail RefillTail(uint64_t bits, uint32_t count, const uint8_t* next, const uint8_t* end) {
      while (count <= 56 && next != end) {
        bits |= static_cast<uint64_t>(*next++) << (56 - count);
        count += 8;
      }
      return Tail{bits, next, count};
    }
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
  };

  BitWindow TakeWindow() const {
    BitWindow window;
    window.bits_ = held_bits_;
    window.count_ = held_count_;
    window.next_ = pending_next_;
    window.end_ = pending_end_;
    return window;
  }
  // The window's bits left over become the look-ahead again.
  void PutWindow(const BitWindow& window) {
    held_count_ = window.count_;
    // All 64 bits held (a window that consumed nothing, such as a code of a
    // single-symbol codebook, gives back what it took): no shift by 64.
    held_bits_ = window.count_ >= 64 ? window.bits_ : window.bits_ & ~(~uint64_t{0} >> window.count_);
    pending_next_ = window.next_;
  }
  // LoadNextBytes for a decoder holding `window`: the window's bits become
  // the look-ahead, the next bytes are taken behind them, and `window` is
  // taken again, also when nothing came (a load may move the bytes held).
  bool LoadNextBytesBehind(BitWindow* window) {
    PutWindow(*window);
    const bool loaded = LoadNextBytes();
    *window = TakeWindow();
    return loaded;
  }

 protected:
  BitIStreamInterface() = default;

  // Moves as many whole pending bytes as fit into the held bits; at least
  // eight bytes are pending and at most 56 bits held.
  void MovePendingBytes() {
    uint64_t incoming = LoadBigEndian64(pending_next_);
    const uint32_t taken = (64 - held_count_) / 8;
    const uint32_t total = held_count_ + 8 * taken;
    incoming >>= held_count_;
    if (total < 64) incoming &= ~(~uint64_t{0} >> total);
    held_bits_ |= incoming;
    held_count_ = total;
    pending_next_ += taken;
  }

  // The look-ahead, kept by the implementation: held_count_ bits (0 to 64),
  // left-aligned in held_bits_, the rest of held_bits_ 0.
  uint64_t held_bits_ = 0;
  uint32_t held_count_ = 0;
  // Bytes the implementation has taken from its source and not yet moved
  // into the held bits; they follow the held bits (null when none).
  const uint8_t* pending_next_ = nullptr;
  const uint8_t* pending_end_ = nullptr;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BIT_ISTREAM_INTERFACE_H_
