#include "libqeld/map/house_number_index.h"

#include <algorithm>

#include "libqeld/map/content_file.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

// Keeps the earlier of equally close candidates: the scan in street order
// replaces a candidate only by a strictly closer one, and starts from the
// largest distance (a range that far is never taken).
void Prefer(uint32_t position, uint32_t number, uint32_t distance, HouseNumberRangeIndex::Near* near) {
  if (distance < near->distance ||
      (distance == near->distance && near->position != HouseNumberRangeIndex::kNone && position < near->position)) {
    *near = {position, number, distance};
  }
}

}  // namespace

void HouseNumberRangeIndex::Drop() {
  for (Class& c : classes_) {
    FreeArray(&c.byFirst);
    FreeArray(&c.byLast);
    FreeArray(&c.maxLast);
    c = Class();
  }
  FreeArray(&apart_);
  apartCount_ = 0;
  filled_[0] = filled_[1] = 0;
  built_ = false;
}

bool HouseNumberRangeIndex::Allocate(const uint32_t counts[2], uint32_t apart) {
  bool ok = true;
  for (uint32_t k = 0; k < 2; ++k) {
    Class& c = classes_[k];
    c.count = counts[k];
    uint64_t leaves = 1;
    while (leaves < c.count) leaves *= 2;
    c.leaves = static_cast<uint32_t>(leaves);
    c.byFirst = static_cast<Ranged*>(AllocateArray(c.count, sizeof(Ranged)));
    c.byLast = static_cast<Key*>(AllocateArray(c.count, sizeof(Key)));
    // A tree past 32-bit sizes is not had (nor are its ranges held).
    c.maxLast = leaves < (1u << 30) ? static_cast<uint32_t*>(AllocateArray(2 * c.leaves, sizeof(uint32_t))) : nullptr;
    ok = ok && c.byFirst != nullptr && c.byLast != nullptr && c.maxLast != nullptr;
  }
  apart_ = static_cast<Ranged*>(AllocateArray(apart, sizeof(Ranged)));
  if (!ok || apart_ == nullptr) {
    Drop();
    return false;
  }
  built_ = true;
  return true;
}

void HouseNumberRangeIndex::Add(uint32_t position, uint32_t first, uint32_t last) {
  if (first > last) {
    apart_[apartCount_++] = {first, last, position};
    return;
  }
  const uint32_t k = ClassOf(first, last);
  Class& c = classes_[k];
  c.byFirst[filled_[k]] = {first, last, position};
  c.byLast[filled_[k]] = {last, position};
  ++filled_[k];
}

void HouseNumberRangeIndex::Finish() {
  for (Class& c : classes_) {
    std::sort(c.byFirst, c.byFirst + c.count, [](const Ranged& a, const Ranged& b) {
      return a.first != b.first ? a.first < b.first : a.position < b.position;
    });
    std::sort(c.byLast, c.byLast + c.count, [](const Key& a, const Key& b) {
      return a.value != b.value ? a.value < b.value : a.position < b.position;
    });
    // Leaf i is the last bound of byFirst[i]; a leaf past the ranges holds
    // 0 and is never reached (a query stops before the first range whose
    // first bound is beyond the number).
    std::fill(c.maxLast, c.maxLast + 2 * c.leaves, 0u);
    for (uint32_t i = 0; i < c.count; ++i) c.maxLast[c.leaves + i] = c.byFirst[i].last;
    for (uint32_t node = c.leaves - 1; node >= 1; --node) {
      c.maxLast[node] = std::max(c.maxLast[2 * node], c.maxLast[2 * node + 1]);
    }
  }
}

uint32_t HouseNumberRangeIndex::Holding(const Class& c, uint32_t n, bool last) {
  // The ranges whose first bound is n or before: byFirst[0 .. prefix).
  const Ranged* end = std::upper_bound(c.byFirst, c.byFirst + c.count, n,
                                       [](uint32_t value, const Ranged& range) { return value < range.first; });
  const uint32_t prefix = static_cast<uint32_t>(end - c.byFirst);
  uint32_t found = kNone;
  if (prefix == 0) return found;
  // Depth-first over the subtrees of the prefix whose largest last bound
  // reaches n: every leaf reached holds n.
  struct Span {
    uint32_t node, lo, size;
  };
  Span stack[64];
  uint32_t depth = 0;
  stack[depth++] = {1, 0, c.leaves};
  while (depth != 0) {
    const Span span = stack[--depth];
    if (span.lo >= prefix || c.maxLast[span.node] < n) continue;
    if (span.size == 1) {
      const uint32_t position = c.byFirst[span.lo].position;
      if (found == kNone || (last ? position > found : position < found)) found = position;
      continue;
    }
    const uint32_t half = span.size / 2;
    stack[depth++] = {2 * span.node + 1, span.lo + half, half};
    stack[depth++] = {2 * span.node, span.lo, half};
  }
  return found;
}

void HouseNumberRangeIndex::Closest(const Class& c, uint32_t n, Near* near) {
  // Beyond n: the smallest first bound, its first position.
  const Ranged* above = std::upper_bound(c.byFirst, c.byFirst + c.count, n,
                                         [](uint32_t value, const Ranged& range) { return value < range.first; });
  if (above != c.byFirst + c.count) Prefer(above->position, above->first, above->first - n, near);
  // Before n: the largest last bound, its first position.
  const Key* by_last = c.byLast;
  const Key* below = std::lower_bound(by_last, by_last + c.count, n,
                                      [](const Key& key, uint32_t value) { return key.value < value; });
  if (below != by_last) {
    const uint32_t value = (below - 1)->value;
    const Key* first = std::lower_bound(by_last, below, value,
                                        [](const Key& key, uint32_t v) { return key.value < v; });
    Prefer(first->position, value, n - value, near);
  }
}

void HouseNumberRangeIndex::Find(uint32_t n, Answer* answer) const {
  *answer = Answer();
  const uint32_t same = n & 1u;  // class 0 holds the even ranges
  answer->sameInside = Holding(classes_[same], n, false);
  if (answer->sameInside != kNone) return;
  answer->otherInside = Holding(classes_[same ^ 1u], n, true);
  Closest(classes_[same], n, &answer->same);
  if (answer->otherInside == kNone) Closest(classes_[same ^ 1u], n, &answer->other);
  // A range whose first bound is beyond its last holds nothing; its bound
  // is the first one when n is before it, else the last.
  for (const Ranged* range = apart_; range != apart_ + apartCount_; ++range) {
    const uint32_t bound = n < range->first ? range->first : range->last;
    const uint32_t distance = bound > n ? bound - n : n - bound;
    Prefer(range->position, bound, distance, ClassOf(range->first, range->last) == same ? &answer->same : &answer->other);
  }
}

void HouseNumberPointIndex::Drop() {
  FreeArray(&typed_);
  typedCount_ = 0;
  FreeArray(&others_);
  otherCount_ = 0;
  built_ = false;
}

bool HouseNumberPointIndex::Allocate(uint32_t typed, uint32_t others) {
  typed_ = static_cast<Key*>(AllocateArray(typed, sizeof(Key)));
  others_ = static_cast<uint32_t*>(AllocateArray(others, sizeof(uint32_t)));
  if (typed_ == nullptr || others_ == nullptr) {
    Drop();
    return false;
  }
  built_ = true;
  return true;
}

void HouseNumberPointIndex::Finish() {
  std::sort(typed_, typed_ + typedCount_, [](const Key& a, const Key& b) {
    return a.number != b.number ? a.number < b.number : a.position < b.position;
  });
}

const HouseNumberPointIndex::Key* HouseNumberPointIndex::Equal(uint32_t number, uint32_t* count) const {
  const Key* begin = typed_;
  const Key* end = begin + typedCount_;
  const Key* first =
      std::lower_bound(begin, end, number, [](const Key& key, uint32_t value) { return key.number < value; });
  const Key* last = first;
  while (last != end && last->number == number) ++last;
  *count = static_cast<uint32_t>(last - first);
  return first;
}

uint32_t HouseNumberPointIndex::Closest(uint32_t number) const {
  const Key* begin = typed_;
  const Key* end = begin + typedCount_;
  const Key* above =
      std::lower_bound(begin, end, number, [](const Key& key, uint32_t value) { return key.number < value; });
  uint32_t position = kNone;
  uint32_t distance = 0;
  if (above != end) {
    position = above->position;
    distance = above->number - number;
  }
  if (above != begin) {
    const uint32_t value = (above - 1)->number;
    const Key* first =
        std::lower_bound(begin, above, value, [](const Key& key, uint32_t v) { return key.number < v; });
    const uint32_t d = number - value;
    if (position == kNone || d < distance || (d == distance && first->position < position)) position = first->position;
  }
  return position;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
