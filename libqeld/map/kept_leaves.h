// KeptLeaves: the items decoded from quadtree leaves, kept by a key of the
// leaf with the box of the items' positions, so that a later search can
// pass over a leaf whose items all lie beyond its reach without decoding
// it. At most `kMaxItems` items are held in all: keeping a leaf that would
// pass the bound empties the keeper first, and a leaf larger than the bound
// is not kept. The items' vectors take `Allocator`. No lock of its own: the
// owner serialises its use.
#ifndef LIBQELD_MAP_KEPT_LEAVES_H_
#define LIBQELD_MAP_KEPT_LEAVES_H_

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {

template <class Key, class KeyHash, class Item, size_t kMaxItems, class Allocator = std::allocator<Item>>
class KeptLeaves {
 public:
  using Items = std::vector<Item, Allocator>;
  struct Leaf {
    Items items;  // in stored order
    math::Aabb2D<int> box;    // of the items' positions; meaningless when empty
  };

  // The kept leaf of `key`, null when none is kept. The pointer holds until
  // the next Keep.
  const Leaf* Find(const Key& key) const {
    const auto found = leaves_.find(key);
    return found == leaves_.end() ? nullptr : &found->second;
  }

  // Keeps `items` (taken from the caller) under `key`; `x` and `y` give an
  // item's position.
  template <class X, class Y>
  void Keep(const Key& key, Items* items, X x, Y y) {
    if (items->size() > kMaxItems) return;
    if (item_count_ + items->size() > kMaxItems) {
      leaves_.clear();
      item_count_ = 0;
    }
    Leaf kept;
    for (size_t i = 0; i < items->size(); ++i) {
      const Item& item = (*items)[i];
      if (i == 0) kept.box = math::Aabb2D<int>(x(item), y(item), x(item), y(item));
      kept.box.AddPoint(x(item), y(item));
    }
    kept.items.swap(*items);
    item_count_ += kept.items.size();
    leaves_[key] = std::move(kept);
  }

 private:
  size_t item_count_ = 0;
  std::unordered_map<Key, Leaf, KeyHash> leaves_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_KEPT_LEAVES_H_
