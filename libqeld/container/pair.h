// Pair: two values kept together (the maneuver-count symbols of the road
// maps, among others). A plain value type.
#ifndef LIBQELD_CONTAINER_PAIR_H_
#define LIBQELD_CONTAINER_PAIR_H_

namespace libqeld {
namespace container {

template <class First, class Second>
struct Pair {
  First first;
  Second second;

  bool operator==(const Pair& other) const { return first == other.first && second == other.second; }
  bool operator!=(const Pair& other) const { return !(*this == other); }
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PAIR_H_
