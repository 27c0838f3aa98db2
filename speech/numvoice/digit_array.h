// DigitArray<T>: an owned array whose allocation is refused as a result,
// never thrown, so that the library can answer a caller that runs out of
// memory with its error code (-16) instead of ending the process. Holds the
// adaptation's slots and accumulators, which are made and grown while a
// speaker records.
#ifndef SPEECH_NUMVOICE_DIGIT_ARRAY_H_
#define SPEECH_NUMVOICE_DIGIT_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace numvoice {

template <class T>
class DigitArray {
 public:
  DigitArray() = default;
  DigitArray(DigitArray&& other) noexcept : items_(std::move(other.items_)), size_(std::exchange(other.size_, 0)) {}
  DigitArray& operator=(DigitArray&& other) noexcept {
    items_ = std::move(other.items_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // `count` elements: those that fit are kept, new ones are value-initialised
  // (zero for numbers). False, with the array unchanged, when no memory can
  // be had.
  bool Resize(size_t count) {
    if (count == size_) return true;
    std::unique_ptr<T[]> items;
    if (count != 0) {
      if (count > SIZE_MAX / sizeof(T)) return false;
      items.reset(new (std::nothrow) T[count]());
      if (items == nullptr) return false;
    }
    for (size_t i = 0; i < size_ && i < count; ++i) items[i] = std::move(items_[i]);
    items_ = std::move(items);
    size_ = count;
    return true;
  }
  // Releases the elements.
  void Clear() {
    items_.reset();
    size_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* begin() { return items_.get(); }
  T* end() { return items_.get() + size_; }
  const T* begin() const { return items_.get(); }
  const T* end() const { return items_.get() + size_; }

 private:
  std::unique_ptr<T[]> items_;
  size_t size_ = 0;
};

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_ARRAY_H_
