// One RC4 cipher state of the music application's stream natives: the
// published key schedule and keystream generator over a 256-byte permutation,
// plus one saved copy so a stream can seek back to a marked position.
//
// The Java side owns each state through a handle (the state's address) from
// the setKey that allocated it to _release. A state has no lock: one thread at
// a time.
#ifndef PLIMSAUTIL_RC4_STATE_H_
#define PLIMSAUTIL_RC4_STATE_H_

#include <cstddef>
#include <cstdint>

namespace plimsautil {

// Layout (528 bytes, one heap block per handle):
//   s[256]  the permutation
//   i, j    the generator indices, 0-255, as 32-bit words
//   saved   a copy of s, i and j taken by Mark and put back by Restore
class Rc4State {
 public:
  // The longest key the schedule reads; longer keys are cut to this.
  static constexpr size_t kMaxKeyLength = 256;

  // Zeroes everything, the saved copy included.
  Rc4State();

  // Runs the key schedule over the first min(length, 256) bytes of `key` and
  // restarts the keystream. `length` must be at least 1. The saved copy is
  // left as it was.
  void SetKey(const uint8_t* key, size_t length);

  // The next keystream byte.
  uint8_t NextOutput();

  // Advances the keystream by `count` bytes.
  void Skip(uint32_t count);

  // XORs `length` bytes of `in` with the keystream into `out`; `in` and `out`
  // may be the same buffer.
  void Crypt(const uint8_t* in, uint8_t* out, size_t length);

  void Mark();
  void Restore();

 private:
  struct Generator {
    uint8_t s[256];
    uint32_t i;
    uint32_t j;
  };

  Generator live_;
  Generator saved_;
};

static_assert(sizeof(Rc4State) == 528, "one state is 528 bytes");

}  // namespace plimsautil

#endif  // PLIMSAUTIL_RC4_STATE_H_
