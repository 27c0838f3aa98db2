// Street data of a road map for tests, written from the stored layouts:
//
//   SymbolBook      a Huffman codebook of the unsigned 32-bit symbols
//                   0 .. count - 1 (weights vary so codes differ in length),
//                   and the code of a symbol value;
//   StrandsWriter   the strands edge and strands data sections of a set of
//                   leaves with their leaf-offset arrays (32-bit entries,
//                   all ones for a leaf without data) and the three strand
//                   codebooks, placed on a RoadMapBuilder.
//
// Test-kit classes: plain heap, one thread at a time.
#ifndef TOOLS_TESTKIT_STREET_DATA_WRITER_H_
#define TOOLS_TESTKIT_STREET_DATA_WRITER_H_

#include <cstdint>
#include <map>
#include <vector>

#include "tools/testkit/bit_ostream.h"
#include "tools/testkit/code_writer.h"
#include "tools/testkit/huffman_codebook_writer.h"
#include "tools/testkit/road_map_builder.h"

namespace testkit {

class SymbolBook {
 public:
  explicit SymbolBook(uint32_t count);
  // The codebook bytes.
  std::vector<uint8_t> Bytes() const;
  // The code of `value`; kErrNotFound, nothing written, when the book
  // lacks it.
  libqeld::ErrorType Write(BitOStream* out, uint32_t value) const;
  uint32_t Count() const { return count_; }

 private:
  uint32_t count_;
  HuffmanCodebookWriter book_;
};

// One area list entry: the delta to the running area id and the side
// (1, 2 or 3; written as side bits only where the layout has them).
struct StrandAreaModel {
  int32_t delta;
  uint32_t side = 3;
};

struct StrandModel {
  std::vector<uint32_t> street_deltas;  // summed from 0
  uint32_t area_list = 0;
};

struct StrandLeafModel {
  std::vector<std::vector<StrandAreaModel>> area_lists;
  std::vector<StrandModel> strands;
  std::vector<uint32_t> edges;  // strand index symbols of the edge block, as written
};

class StrandsWriter {
 public:
  // Writes "search/strandsedge", "search/strandsedge.loi",
  // "search/strandsdata", "search/strandsdata.loi" and the three codebooks.
  void Apply(RoadMapBuilder* builder) const;
  // The sections alone.
  std::vector<uint8_t> EdgeSection(std::vector<uint8_t>* loi) const;
  std::vector<uint8_t> DataSection(std::vector<uint8_t>* loi) const;

  uint32_t side_bits = 1;  // the data header's first value
  MultiBitLayout area_groups{4, 8, 20};
  MultiBitLayout count_groups{3, 10};
  MultiBitLayout street_groups{5, 10, 17};
  std::map<uint32_t, StrandLeafModel> leaves;  // by leaf id
  // Size of the three codebooks (symbols 0 .. size - 1).
  uint32_t book_size = 16;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_STREET_DATA_WRITER_H_
