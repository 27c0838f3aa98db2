// AutoReleasePointerMap<Key, T>: a map from keys to pointers that owns what
// they point to. DeleteAll, and destroying the map, delete every value
// before emptying the tree. A pointer handed to Insert belongs to the map
// only once the call succeeds; on failure the caller still owns it. A value
// may be taken out by setting its node's value to null.
//
// No lock: one thread at a time, like the map it derives from.
#ifndef LIBQELD_MAP_AUTO_RELEASE_POINTER_MAP_H_
#define LIBQELD_MAP_AUTO_RELEASE_POINTER_MAP_H_

#include "libqeld/container/map.h"

namespace libqeld {
namespace map {

template <class Key, class T>
class AutoReleasePointerMap : public container::Map<Key, T*> {
  using Base = container::Map<Key, T*>;

 public:
  AutoReleasePointerMap() = default;
  ~AutoReleasePointerMap() override { DeleteAll(); }
  // Deletes every value, then empties the tree.
  void DeleteAll() {
    if (!Base::IsConstructed()) return;
    typename Base::DepthFirstIterator walk;
    if (Base::CreateDepthFirstIterator(&walk) == kErrNone) {
      while (typename Base::Node* node = walk.Next()) {
        delete node->value;
        node->value = nullptr;
      }
    }
    Base::MakeEmpty();
  }
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_AUTO_RELEASE_POINTER_MAP_H_
