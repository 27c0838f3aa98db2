// DynArray: a growable contiguous array (vertex and index buffers, the visit
// lists of the AVL trees, lists of positions and tokens). Elements are kept
// in one block that grows by a fixed step when full; Find locates an element
// with the comparator policy (see AbstractDynArrayComparator).
//
// The block is allocated as storage of the element type: a type with its own
// array allocation (the engine allocation base Base, which draws from the
// memory manager's general heap, or a vertex format drawing from the
// graphics share) gets it from there, other types (pointers, plain values)
// from the plain heap. A refused allocation is reported as a result (false,
// -1, or a capacity of 0), never thrown.
//
// The array takes no lock; the owner serialises its use. Elements are moved
// when the block grows, so addresses of elements do not survive an Add that
// grows the array.
#ifndef SUPPORT_LIBCOLLECTION_DYN_ARRAY_H_
#define SUPPORT_LIBCOLLECTION_DYN_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "libqeld/debug/assertion.h"
#include "support/libcollection/abstract_dyn_array_comparator.h"

namespace libcollection {

namespace detail {

// Whether T brings its own array allocation (T::operator new[]).
template <class T, class = void>
struct HasClassArrayNew : std::false_type {};
template <class T>
struct HasClassArrayNew<T, std::void_t<decltype(T::operator new[](std::size_t{}))>>
    : std::true_type {};

// Raw storage for `count` elements of T, from the type's own allocator when it
// has one, else from the plain heap; null when refused.
template <class T>
T* AllocateElements(uint32_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  const size_t bytes = sizeof(T) * count;
  if constexpr (HasClassArrayNew<T>::value) {
    return static_cast<T*>(T::operator new[](bytes));
  } else {
    return static_cast<T*>(::operator new[](bytes, std::nothrow));
  }
}

template <class T>
void FreeElements(T* block) {
  if (block == nullptr) return;
  if constexpr (HasClassArrayNew<T>::value) {
    T::operator delete[](block);
  } else {
    ::operator delete[](block);
  }
}

}  // namespace detail

template <class T, class Comparator = AbstractDynArrayComparator>
class DynArray {
 public:
  static constexpr uint32_t kDefaultGrowthStep = 10;
  // Indices are reported as int32_t (-1 for failure), so no more elements.
  static constexpr uint32_t kMaxCount = INT32_MAX;

  // A place in the array: an index and the array it belongs to. The end
  // position is the index that follows the last element.
  class Position {
   public:
    Position(const DynArray* array, int32_t index) : array_(array), index_(index) {}
    int32_t Index() const { return index_; }
    const DynArray* Array() const { return array_; }
    const T& operator*() const { return (*array_)[static_cast<uint32_t>(index_)]; }
    Position& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Position& other) const {
      return array_ == other.array_ && index_ == other.index_;
    }
    bool operator!=(const Position& other) const { return !(*this == other); }

   private:
    const DynArray* array_;
    int32_t index_;
  };

  // Allocates `initial_capacity` elements; when that fails the capacity stays
  // 0 (callers that need the storage check Capacity). A growth step of 0
  // means kDefaultGrowthStep.
  explicit DynArray(uint32_t initial_capacity = 0, uint32_t growth_step = 0)
      : growth_step_(growth_step != 0 ? growth_step : kDefaultGrowthStep),
        initial_capacity_(initial_capacity) {
    if (initial_capacity > 0) Reserve(initial_capacity);
  }
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;
  ~DynArray() {
    Clear();
    detail::FreeElements(storage_);
  }

  // Makes room for `capacity` elements: true when there already is room,
  // else moves the elements to a block of exactly that capacity. False when
  // the block cannot be had (the array is then unchanged).
  bool Reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > kMaxCount) return false;
    T* block = detail::AllocateElements<T>(capacity);
    if (block == nullptr) return false;
    for (uint32_t i = 0; i < count_; ++i) {
      ::new (static_cast<void*>(block + i)) T(std::move(storage_[i]));
      storage_[i].~T();
    }
    detail::FreeElements(storage_);
    storage_ = block;
    capacity_ = capacity;
    return true;
  }

  // Appends a copy of `element` and answers its index, or -1 when a full
  // array cannot grow by its step.
  int32_t Add(const T& element) {
    if (count_ == capacity_) {
      if (capacity_ >= kMaxCount) return -1;
      const uint32_t grown =
          growth_step_ > kMaxCount - capacity_ ? kMaxCount : capacity_ + growth_step_;
      // `element` may live in the block that is about to move.
      T copy(element);
      if (!Reserve(grown)) return -1;
      ::new (static_cast<void*>(storage_ + count_)) T(std::move(copy));
    } else {
      ::new (static_cast<void*>(storage_ + count_)) T(element);
    }
    return static_cast<int32_t>(count_++);
  }

  // Takes the element at `index` out: it is destroyed and the ones after it
  // move down by one, in order; the capacity stays. An index at or beyond
  // the count is fatal, as for element access.
  void RemoveAt(uint32_t index) {
    QELD_ASSERT_FATAL(index < count_, "Array out of bounds!");
    for (uint32_t i = index; i + 1 < count_; ++i) storage_[i] = std::move(storage_[i + 1]);
    storage_[--count_].~T();
  }

  // The first position from `start` whose element the comparator reports
  // equal to `element`, else End().
  Position Find(const T& element, uint32_t start = 0) const {
    for (uint32_t i = start; i < count_; ++i) {
      if (CompareElements(storage_[i], element) == 0) return Position(this, static_cast<int32_t>(i));
    }
    return End();
  }

  // Destroys every element; the storage stays.
  void Clear() {
    for (uint32_t i = 0; i < count_; ++i) storage_[i].~T();
    count_ = 0;
  }

  T& operator[](uint32_t index) {
    QELD_ASSERT_FATAL(index < count_, "Array out of bounds!");
    return storage_[index];
  }
  const T& operator[](uint32_t index) const {
    QELD_ASSERT_FATAL(index < count_, "Array out of bounds!");
    return storage_[index];
  }

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  uint32_t GrowthStep() const { return growth_step_; }
  uint32_t InitialCapacity() const { return initial_capacity_; }
  // The elements in use, contiguous (null while the capacity is 0).
  T* Data() { return storage_; }
  const T* Data() const { return storage_; }

  Position Begin() const { return Position(this, 0); }
  Position End() const { return Position(this, static_cast<int32_t>(count_)); }

 protected:
  // For arrays of plain values whose owner keeps the fill level itself (the
  // vertex and index arrays): sets the count without constructing or
  // destroying elements. The caller keeps `count` within the capacity.
  void SetCountUnchecked(uint32_t count) {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    count_ = count;
  }

 private:
  int32_t CompareElements(const T& first, const T& second) const {
    if constexpr (std::is_same<T, uint32_t>::value) {
      return comparator_.CompareUint32(&first, &second);
    } else if constexpr (std::is_same<T, int32_t>::value) {
      return comparator_.CompareInt32(&first, &second);
    } else if constexpr (std::is_same<T, int64_t>::value) {
      return comparator_.CompareInt64(&first, &second);
    } else {
      return comparator_.Compare(first, second);
    }
  }

  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements");

  // Null while the capacity is 0.
  T* storage_ = nullptr;
  uint32_t growth_step_;
  uint32_t capacity_ = 0;
  uint32_t initial_capacity_;
  uint32_t count_ = 0;
  Comparator comparator_;
};

}  // namespace libcollection

#endif  // SUPPORT_LIBCOLLECTION_DYN_ARRAY_H_
