// Cache and RcBaseCache: fixed-capacity caches with least-recently-used
// eviction, built from a Map (key to value and list position) and a recency
// List of the keys, most recently used first. A texture cache is a Cache
// keyed by name; the road-graph cache is an RcBaseCache of leaf graphs keyed
// by a 32-bit leaf key.
//
// RcBaseCache<Key, Object*> holds one reference on each cached object
// (Object derives from RcBase): it takes one on Insert, drops it when the
// entry is evicted or emptied (and when the cache is destroyed), and Get
// takes one more for the caller, who releases it when done.
//
// Threads: a Cache with MutexLock holds its mutex for the whole of each
// public operation; RcBaseCache (and a NoLock Cache) is locked by its owner
// (the road-graph cache by its manager's mutex).
#ifndef LIBQELD_CONTAINER_CACHE_H_
#define LIBQELD_CONTAINER_CACHE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

namespace detail {

// Reference policy of a cache: plain values need none.
template <class Value>
struct NoReferences {
  static void Take(const Value&) {}
  static void Drop(const Value&) {}
};

// Reference-counted objects: one reference per holder.
template <class Object>
struct ObjectReferences {
  static void Take(Object* object) { object->AddRef(); }
  static void Drop(Object* object) { object->Release(); }
};

template <class Key, class Value, class Compare, class Allocator, class Lock, class References>
class LeastRecentlyUsedCache {
 public:
  LeastRecentlyUsedCache() = default;
  LeastRecentlyUsedCache(const LeastRecentlyUsedCache&) = delete;
  LeastRecentlyUsedCache& operator=(const LeastRecentlyUsedCache&) = delete;
  ~LeastRecentlyUsedCache() { DropAll(); }

  // The maximum entry count, at least 1 (kErrArgument for 0).
  ErrorType Construct(uint32_t capacity) {
    if (capacity == 0) return kErrArgument;
    ErrorType error_ck = lock_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = entries_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = recency_.Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    capacity_ = capacity;
    return kErrNone;
  }

  // Adds an entry as the most recently used, evicting the least recently
  // used one when the cache is full. kErrAlreadyExists (error line) when the
  // key is cached; kErrNoMemory.
  ErrorType Insert(const Key& key, const Value& value) {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    if (entries_.Find(key) != nullptr) {
      QELD_ERROR_LINE(kErrAlreadyExists);
      return kErrAlreadyExists;
    }
    if (entries_.Count() >= capacity_) Evict(recency_.Last());
    ErrorType error_ck = recency_.PushFront(key);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = entries_.Insert(key, Entry{value, recency_.First()});
    if (error_ck != kErrNone) {
      recency_.Unlink(recency_.First());
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    References::Take(value);
    return kErrNone;
  }

  // The key's value, which becomes the most recently used (and, for
  // reference-counted values, one reference for the caller); kErrNotFound
  // (no line) when absent.
  ErrorType Get(const Key& key, Value* value) {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    typename Entries::Node* node = entries_.Find(key);
    if (node == nullptr) return kErrNotFound;
    MoveToFront(node->value.position);
    References::Take(node->value.value);
    *value = node->value.value;
    return kErrNone;
  }

  // The key's value with no reference taken and the order left as it is;
  // null when absent. A look that must not count as a use: the value stays
  // valid only while the owner's lock keeps the cache unchanged.
  const Value* Peek(const Key& key) {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    const typename Entries::Node* node = entries_.Find(key);
    return node == nullptr ? nullptr : &node->value.value;
  }

  // Removes the key's entry and drops the cache's reference on its value;
  // kErrNotFound (no line) when absent.
  ErrorType Remove(const Key& key) {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    typename Entries::Node* node = entries_.Find(key);
    if (node == nullptr) return kErrNotFound;
    Evict(node->value.position);
    return kErrNone;
  }

  // Removes every entry whose value `drop` holds for; the others keep their
  // order.
  template <class Drop>
  void RemoveWhere(const Drop& drop) {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    for (typename Recency::Node* position = recency_.First(); position != recency_.Zero();) {
      typename Recency::Node* next = position->next;
      if (drop(entries_.Find(position->element)->value.value)) Evict(position);
      position = next;
    }
  }

  // Removes every entry.
  ErrorType MakeEmpty() {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    DropAll();
    return kErrNone;
  }

  uint32_t Count() const {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    return entries_.Count();
  }
  uint32_t Capacity() const { return capacity_; }
  // Whether the key's entry is the most recently used one (a Get of it
  // leaves the order as it is).
  bool IsMostRecent(const Key& key) const {
    typename threading::Lockable<Lock>::Guard hold(lock_);
    return !recency_.IsEmpty() && !Compare::IsLess(recency_.First()->element, key) &&
           !Compare::IsLess(key, recency_.First()->element);
  }

 private:
  using Recency = List<Key, Compare>;
  struct Entry {
    Value value;
    typename Recency::Node* position;
  };
  using Entries = Map<Key, Entry, Compare, Allocator>;

  void Evict(typename Recency::Node* position) {
    typename Entries::Node* node = entries_.Find(position->element);
    References::Drop(node->value.value);
    entries_.Remove(position->element);
    recency_.Unlink(position);
  }

  // Relinks a recency node behind the zero node; the count is unchanged.
  void MoveToFront(typename Recency::Node* position) {
    typename Recency::Node* zero = recency_.Zero();
    if (zero->next == position) return;
    position->prev->next = position->next;
    position->next->prev = position->prev;
    position->next = zero->next;
    position->prev = zero;
    zero->next->prev = position;
    zero->next = position;
  }

  void DropAll() {
    if (recency_.Zero() == nullptr) return;
    for (const Key& key : recency_) References::Drop(entries_.Find(key)->value.value);
    entries_.MakeEmpty();
    recency_.Clear();
  }

  threading::Lockable<Lock> lock_;
  Entries entries_;
  Recency recency_;
  uint32_t capacity_ = 0;
};

}  // namespace detail

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator, class Lock = threading::NoLock>
class Cache : public detail::LeastRecentlyUsedCache<Key, Value, Compare, Allocator, Lock,
                                                    detail::NoReferences<Value>> {};

template <class Key, class Value, class Compare = compare::Less,
          class Allocator = memory::DefaultAllocator>
class RcBaseCache;

template <class Key, class Object, class Compare, class Allocator>
class RcBaseCache<Key, Object*, Compare, Allocator>
    : public detail::LeastRecentlyUsedCache<Key, Object*, Compare, Allocator, threading::NoLock,
                                            detail::ObjectReferences<Object>> {};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_CACHE_H_
