// Street data of a road map, written from the stored layouts:
//
//   SymbolBook      a Huffman codebook of the unsigned 32-bit symbols
//                   0 .. count - 1 (weights vary so codes differ in length),
//                   and the code of a symbol value;
//   StrandsWriter   the strands edge and strands data sections of a set of
//                   leaves with their leaf-offset arrays (32-bit entries,
//                   all ones for a leaf without data) and the three strand
//                   codebooks, placed on a RoadMapBuilder;
//   WordDictionaryWriter  the word dictionary (words as byte symbols ended by
//                   0, in the order given, with the character codebook and
//                   the 32-bit offset array) and the word references
//                   (flags, then the full form's and the abbreviation's
//                   ids as multi-byte values after flags 8 and 0x10);
//   StreetNamesWriter  street name records (flags, language, words, and
//                   after flag 1 the reference type and the abbreviation
//                   words unless flag 8 or 0x10) with their offset array
//                   and codebooks.
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_STREET_DATA_WRITER_H_
#define TOOLS_FORMATS_STREET_DATA_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/road_map_builder.h"

namespace formats {

// The leaf-offset array: one 32-bit entry per leaf id from 0 to the largest
// one given, all ones for the others.
std::vector<uint8_t> LoiArray(const std::map<uint32_t, uint32_t>& offsets);

// The most symbols a codebook may hold: the engine's Huffman coders refuse
// more (HuffmanCoder::kMaxSymbolCount).
constexpr uint32_t kMaxCodebookSymbols = 1024;

class SymbolBook {
 public:
  // Symbols 0 .. count - 1, then `extra` (values at or above count).
  explicit SymbolBook(uint32_t count, const std::vector<uint32_t>& extra = {});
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

// Words ordered by the code points of their folded form (`fold` maps a
// UTF-8 word to its folded UTF-8 form).
void SortByFoldedCodePoints(std::vector<std::string>* words, std::string (*fold)(const std::string&));

// The street part entry of a word: an area and the street name ids in it.
struct StreetReferenceModel {
  uint32_t area;
  std::vector<uint32_t> streets;  // ascending
};

// The settlement part entry: an area with the settlements in it (`inner`),
// or, without, a settlement that is also an area.
struct SettlementReferenceModel {
  uint32_t area;
  bool has_inner = false;
  std::vector<uint32_t> inner;  // ascending
};

struct WordReferenceModel {
  uint32_t flags = 0;         // 8, 0x10, 0x80000000 as given; 1, 2, 4 added per present part
  uint32_t full_form = 0;     // written after flag 8
  uint32_t abbreviation = 0;  // written after flag 0x10
  // The three parts, entries in ascending area order. With flag 0x80000000
  // every street entry must hold one street.
  std::vector<StreetReferenceModel> streets;
  std::vector<SettlementReferenceModel> settlements;
  std::vector<uint32_t> areas;  // ascending
};

class WordDictionaryWriter {
 public:
  // Writes "search/worddicionary", its array, "search/worddicionary_ref",
  // its array and the codebooks "worddicionary.chcb" and ".fgcb".
  void Apply(RoadMapBuilder* builder) const;
  // The id of `word` in `words`, or -1.
  int32_t Id(const std::string& word) const;

  std::vector<std::string> words;
  std::map<uint32_t, WordReferenceModel> references;  // by word id; others flags 0
  uint32_t text_size = 0;  // the header's text buffer size
  // The reference section's groups g0 .. g6 (stored in the order g2, g0,
  // g1, g3, g6, g4, g5) and the size of the count codebook (counts at or
  // above it are written as symbol 0 and a g3 value).
  // Each holds any 32-bit value.
  MultiBitLayout groups[7] = {{5, 9, 18}, {6, 12, 14}, {7, 13, 12}, {4, 20, 8}, {3, 10, 19}, {8, 14, 10}, {2, 11, 19}};
  uint32_t count_book_size = 8;
};

struct StreetNameModel {
  uint32_t flags = 0;
  uint16_t language = 0;
  std::vector<uint32_t> words;
  uint32_t reference_type = 0;            // after flag 1
  std::vector<uint32_t> abbreviation;     // after flag 1 without 8 or 0x10
};

class StreetNamesWriter {
 public:
  // Writes "search/streetnames" and its array (ids 0 .. count, id 0 at
  // offset 0) and the codebooks "names.fgcb", "names.lccb", "names.rtcb"
  // and "streetnames.tccb".
  void Apply(RoadMapBuilder* builder) const;

  std::vector<StreetNameModel> names;  // ids 1, 2, ...
  MultiBitLayout word_groups{6, 10, 16};
  std::vector<uint16_t> languages{0, 1, 2, 3, 27};  // the language codebook's symbols
};

struct AreaNameEntryModel {
  uint32_t flags = 0;
  uint16_t language = 0;
  std::vector<uint32_t> tokens;
};

class AreaSettlementNamesWriter {
 public:
  // Writes "search/settlementnames" and its array (ids 0 .. the larger
  // count; offset 0 for an id without names) and the codebooks
  // "names.fgcb", "names.lccb" (as StreetNamesWriter with the same
  // languages) and "areasettlementnames.tccb".
  void Apply(RoadMapBuilder* builder) const;

  uint32_t area_count = 0;
  uint32_t settlement_count = 0;
  std::map<uint32_t, std::vector<AreaNameEntryModel>> names;
  MultiBitLayout token_groups{6, 10, 16};
  MultiBitLayout entry_count_groups{3, 8};
  std::vector<uint16_t> languages{0, 1, 2, 3, 27};
};

}  // namespace formats

#endif  // TOOLS_FORMATS_STREET_DATA_WRITER_H_
