// AutoReleasePointerList<T>: a list of pointers that owns what they point
// to. Clearing it, and destroying it, deletes every element (through T's
// virtual destructor) before emptying the list; DeleteNode deletes one
// element and unlinks its node. A pointer handed to PushBack belongs to the
// list only once the call succeeds; on failure the caller still owns it.
//
// No lock: one thread at a time, like the list it derives from.
#ifndef LIBQELD_MAP_AUTO_RELEASE_POINTER_LIST_H_
#define LIBQELD_MAP_AUTO_RELEASE_POINTER_LIST_H_

#include "libqeld/container/list.h"

namespace libqeld {
namespace map {

template <class T>
class AutoReleasePointerList : public container::List<T*> {
  using Base = container::List<T*>;

 public:
  AutoReleasePointerList() = default;
  ~AutoReleasePointerList() override { Clear(); }

  // Deletes every element, then empties the list.
  void Clear() {
    if (Base::Zero() == nullptr) return;
    for (auto* node = Base::First(); node != Base::Zero(); node = node->next) {
      delete node->element;
      node->element = nullptr;
    }
    Base::Clear();
  }

  // Deletes the element of `node` (a node of this list) and unlinks it.
  void DeleteNode(typename Base::Node* node) {
    delete node->element;
    node->element = nullptr;
    Base::Unlink(node);
  }
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_AUTO_RELEASE_POINTER_LIST_H_
