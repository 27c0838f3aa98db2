// Sorted indexes over one street's decoded house-number ranges and address
// points, so that a query on a street asked again finds in a few binary
// searches what a scan of the ranges and points in street order finds:
//
// HouseNumberRangeIndex, for a number n, in each parity class (a range is
// even when both its bounds are, else odd; the class of n's parity is
// "same", the other "other"):
//   - same:  the first range in street order that holds n;
//   - other: the last range in street order that holds n;
//   - both:  among the ranges that do not hold n, the closest bound (the
//            first bound when n lies before it, else the last) and its
//            distance, the first in street order among equally close ones.
// A range whose first bound is beyond its last holds nothing; it is kept
// apart and scanned (a file may store one, the scan treats it so).
//
// HouseNumberPointIndex: the plain-number points (type 1, a number that
// prints as itself) by number, the positions of every other point in
// street order (the word match decides for those), and the type-1 point
// closest to a number (the first in street order among equally close
// ones).
//
// Positions are indexes into the street order the caller built from.
// The arrays come from the engine's memory manager, so they count against
// its budget; Build is false (nothing kept) when they cannot be had.
// Owned by one searcher; one thread at a time.
#ifndef LIBQELD_MAP_HOUSE_NUMBER_INDEX_H_
#define LIBQELD_MAP_HOUSE_NUMBER_INDEX_H_

#include <cstdint>

#include "libqeld/map/house_numbers.h"

namespace libqeld {
namespace map {
namespace search {

class HouseNumberRangeIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The closest range not holding the number: position kNone for none.
  struct Near {
    uint32_t position = kNone;
    uint32_t number = 0;  // the range's bound closest to the number
    uint32_t distance = 0xFFFFFFFFu;
  };
  struct Answer {
    uint32_t sameInside = kNone;   // first holding range of the number's parity
    uint32_t otherInside = kNone;  // last holding range of the other parity
    Near same;
    Near other;
  };

  HouseNumberRangeIndex() = default;
  ~HouseNumberRangeIndex() { Drop(); }
  HouseNumberRangeIndex(const HouseNumberRangeIndex&) = delete;
  HouseNumberRangeIndex& operator=(const HouseNumberRangeIndex&) = delete;

  // Indexes `count` ranges; bounds(i, &first, &last) gives range i's.
  template <class Bounds>
  bool Build(uint32_t count, const Bounds& bounds);
  void Drop();
  bool Built() const { return built_; }

  void Find(uint32_t number, Answer* answer) const;

 private:
  struct Key {
    uint32_t value;
    uint32_t position;
  };
  struct Ranged {
    uint32_t first;
    uint32_t last;
    uint32_t position;
  };
  // The well-formed ranges of one parity class: by (first, position), by
  // (last, position), and a max-tree of the last bounds over byFirst
  // (leaves at leaves + i).
  struct Class {
    Ranged* byFirst = nullptr;
    Key* byLast = nullptr;
    uint32_t* maxLast = nullptr;
    uint32_t count = 0;
    uint32_t leaves = 0;
  };
  static uint32_t ClassOf(uint32_t first, uint32_t last) { return ((first | last) & 1u) == 0 ? 0 : 1; }
  bool Allocate(const uint32_t counts[2], uint32_t apart);
  void Add(uint32_t position, uint32_t first, uint32_t last);
  void Finish();
  // The first (or last) position of a range of `c` holding n; kNone for none.
  static uint32_t Holding(const Class& c, uint32_t n, bool last);
  static void Closest(const Class& c, uint32_t n, Near* near);

  bool built_ = false;
  Class classes_[2];
  Ranged* apart_ = nullptr;  // the ranges whose first bound is beyond the last
  uint32_t apartCount_ = 0;
  uint32_t filled_[2] = {0, 0};
};

class HouseNumberPointIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Key {
    uint32_t number;
    uint32_t position;
  };

  HouseNumberPointIndex() = default;
  ~HouseNumberPointIndex() { Drop(); }
  HouseNumberPointIndex(const HouseNumberPointIndex&) = delete;
  HouseNumberPointIndex& operator=(const HouseNumberPointIndex&) = delete;

  // Indexes `count` points; point(i, &type, &number) gives point i's type
  // and first number.
  template <class Points>
  bool Build(uint32_t count, const Points& point);
  void Drop();
  bool Built() const { return built_; }

  // The plain-number points whose number is `number`, in street order.
  const Key* Equal(uint32_t number, uint32_t* count) const;
  // The points that are not plain numbers, in street order.
  const uint32_t* Others(uint32_t* count) const {
    *count = otherCount_;
    return others_;
  }
  // The type-1 point closest to `number` (kNone without one).
  uint32_t Closest(uint32_t number) const;

 private:
  bool Allocate(uint32_t typed, uint32_t others);
  void Finish();

  bool built_ = false;
  Key* typed_ = nullptr;  // every type-1 point by (number, position)
  uint32_t typedCount_ = 0;
  uint32_t* others_ = nullptr;
  uint32_t otherCount_ = 0;
};

template <class Bounds>
bool HouseNumberRangeIndex::Build(uint32_t count, const Bounds& bounds) {
  Drop();
  uint32_t counts[2] = {0, 0};
  uint32_t apart = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t first = 0;
    uint32_t last = 0;
    bounds(i, &first, &last);
    if (first > last) {
      ++apart;
    } else {
      ++counts[ClassOf(first, last)];
    }
  }
  if (!Allocate(counts, apart)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t first = 0;
    uint32_t last = 0;
    bounds(i, &first, &last);
    Add(i, first, last);
  }
  Finish();
  return true;
}

template <class Points>
bool HouseNumberPointIndex::Build(uint32_t count, const Points& point) {
  Drop();
  uint32_t typed = 0;
  uint32_t others = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint32_t number = 0;
    point(i, &type, &number);
    if (type == 1) ++typed;
    if (!IsPlainNumberPoint(type, number)) ++others;
  }
  if (!Allocate(typed, others)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint32_t number = 0;
    point(i, &type, &number);
    if (type == 1) typed_[typedCount_++] = {number, i};
    if (!IsPlainNumberPoint(type, number)) others_[otherCount_++] = i;
  }
  Finish();
  return true;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_HOUSE_NUMBER_INDEX_H_
