// ShortcutHopIterator: the hops of the shortcuts of one leaf, from the
// ".hsc" entry of the shortcut file's variant (its header's `profile`: 0
// shortest, 1 fastest, 2 pedestrian; any other value kErrInvalidProfile).
// A leaf's data is hopTotal (multi-byte), then per shortcut a hop count
// symbol and that many hop symbols, bit-packed.
//
// Leaf ids below the leaf index's first id, and 0x3FFFFF, are
// kErrInvalidLeafId.
//
// Owns its stream and adapter; one thread at a time.
#ifndef LIBQELD_MAP_HNR_SHORTCUT_HOP_ITERATOR_H_
#define LIBQELD_MAP_HNR_SHORTCUT_HOP_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/map/hnr/file.h"

namespace libqeld {
namespace map {
namespace hnr {

class ShortcutHopIterator {
 public:
  ShortcutHopIterator() = default;
  ~ShortcutHopIterator();
  ShortcutHopIterator(const ShortcutHopIterator&) = delete;
  ShortcutHopIterator& operator=(const ShortcutHopIterator&) = delete;

  ErrorType Construct(ShortcutFile* file);
  // Positions on the leaf's data and reads its hopTotal.
  ErrorType Prepare(uint32_t leaf_id);
  ErrorType Begin() { return kErrNone; }
  ErrorType NextHopCount(uint32_t* count);
  ErrorType NextHop(uint16_t* hop);
  // A shortcut's hop count and its hops, read from a window of the
  // look-ahead at once into `hops` (room for `room`): false, with nothing
  // read, when the window does not hold them all, the count passes `room`
  // or a code is one the window reads do not take; NextHopCount and NextHop
  // then read them (and report what is wrong).
  bool NextShortcutFast(uint32_t* count, uint16_t* hops, uint32_t room);

  uint32_t GetHopTotal() const { return hopTotal_; }

 private:
  ShortcutFile* file_ = nullptr;
  io::IStreamInterface* stream_ = nullptr;
  io::BitIStreamAdapter* bits_ = nullptr;
  uint32_t hopTotal_ = 0;
  ShortcutFile::HopCountCoder::TableView countView_;
  ShortcutFile::HopCoder::TableView hopView_;
};

}  // namespace hnr
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_HNR_SHORTCUT_HOP_ITERATOR_H_
