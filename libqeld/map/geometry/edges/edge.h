// Edge: a road edge of the road geometry. For now this holds the two small
// records that the road geometry header codes as Huffman symbols (see
// io::MapCoder); the edge itself, with its points and attributes, joins them
// with the road geometry reader.
#ifndef LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_
#define LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_

#include <cstdint>

namespace libqeld {
namespace map {
namespace geometry {
namespace edges {

class Edge {
 public:
  // The edge type record: four one-byte fields, in this order.
  struct Type {
    uint8_t level;      // road level 0-8
    uint8_t code1;      // form of way
    uint8_t code2;      // carried to the consumers
    uint8_t direction;  // 'B', 'F', 'T' or 'N'
  };

  // The edge extra-type record, three bytes: e0 to e7 are the first byte (e0
  // its lowest bit); e8 is the lowest bit of the second byte, whose other bits
  // are not part of the symbol and keep their value when a symbol is decoded
  // into the record; e9 is the third byte.
  struct ExtraType {
    uint8_t e0 : 1;
    uint8_t e1 : 1;
    uint8_t e2 : 1;
    uint8_t e3 : 1;
    uint8_t e4 : 1;
    uint8_t e5 : 1;
    uint8_t e6 : 1;
    uint8_t e7 : 1;
    uint8_t e8 : 1;
    uint8_t other_bits : 7;
    uint8_t e9;
  };
};

}  // namespace edges
}  // namespace geometry
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_GEOMETRY_EDGES_EDGE_H_
