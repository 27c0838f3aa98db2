// Writes the seed corpus of map_index_fuzz: codebooks with coded bits for
// each symbol kind, and quadtree indexes with query boxes, each a mode byte
// followed by what the test kit's writers make for that mode.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/quadtree_writer.h"

namespace {

bool Write(const std::string& dir, const std::string& name, uint8_t mode, const formats::BitOStream& out) {
  return fuzz::WriteSeed(dir + "/" + name, mode, out.Bytes());
}

// The codebook, then every symbol's code and a few more.
bool WriteCodebook(const std::string& dir, const std::string& name, uint8_t mode,
                   const formats::HuffmanCodebookWriter& book) {
  formats::BitOStream out;
  bool ok = book.WriteCodebook(&out) == libqeld::kErrNone;
  std::vector<size_t> message;
  for (size_t i = 0; i < book.Count(); ++i) message.push_back(i);
  for (size_t i = 0; i < book.Count(); i += 3) message.push_back(i);
  ok = book.WriteCodes(&out, message) == libqeld::kErrNone && ok;
  out.AlignToByte();
  return Write(dir, name, mode, out) && ok;
}

// The query box and mask, then the index.
bool WriteTree(const std::string& dir, const std::string& name, uint8_t mode, const formats::QuadtreeWriter& tree,
               int32_t min_x, int32_t min_y, int32_t max_x, int32_t max_y, uint16_t mask) {
  formats::BitOStream out;
  formats::CodeWriter(&out).I32(min_x).I32(min_y).I32(max_x).I32(max_y).U16(mask);
  const bool ok = tree.Write(&out) == libqeld::kErrNone;
  return Write(dir, name, mode, out) && ok;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  {  // mode 0: byte symbols, the worked examples and a larger book
    formats::HuffmanCodebookWriter equal;
    equal.AddU8('a', 1).AddU8('b', 1).AddU8('c', 1).AddU8('d', 1);
    ok = WriteCodebook(dir, "bytes_equal", 0, equal) && ok;
    formats::HuffmanCodebookWriter skewed;
    skewed.AddU8('a', 5).AddU8('b', 2).AddU8('c', 2).AddU8('d', 1);
    ok = WriteCodebook(dir, "bytes_skewed", 0, skewed) && ok;
    formats::HuffmanCodebookWriter wide;
    for (uint32_t i = 0; i < 256; ++i) wide.AddU8(static_cast<uint8_t>(i), i % 11 + 1);
    ok = WriteCodebook(dir, "bytes_wide", 0, wide) && ok;
    formats::HuffmanCodebookWriter single;
    single.AddU8('z', 3);
    ok = WriteCodebook(dir, "bytes_single", 0, single) && ok;
  }
  {  // mode 1: 16-bit symbols
    formats::HuffmanCodebookWriter words;
    for (uint32_t i = 0; i < 40; ++i) words.AddU16(static_cast<uint16_t>(i * 1000), (i * 7) % 5 + 1);
    ok = WriteCodebook(dir, "words", 1, words) && ok;
  }
  {  // mode 2: lane records
    formats::HuffmanCodebookWriter lanes;
    lanes.Add({0x34, 0x12, 5, 2, 'T'}, 4).Add({0, 0, 0, 0, 'F'}, 2).Add({1, 0, 3, 1, 'F'}, 1);
    ok = WriteCodebook(dir, "lanes", 2, lanes) && ok;
  }
  {  // modes 3 and 4: a grid with nested leaves, and class masks
    formats::QuadtreeWriter plain(256, 256, -512, 0, 4, 2);
    plain.Leaf(0, 0, "", 1, 0).Leaf(1, 1, "03", 2, 16).Leaf(1, 1, "2", 3, 32).Leaf(3, 0, "312", 4, 48);
    ok = WriteTree(dir, "tree_plain", 3, plain, -600, -10, 600, 600, 0) && ok;
    formats::QuadtreeWriter masked(100, 100, 0, 0, 2, 2);
    const std::vector<uint8_t> first = {0x01, 0x00};
    const std::vector<uint8_t> second = {0x06, 0x00};
    masked.Leaf(0, 0, "0", 1, 0, first).Leaf(0, 0, "3", 2, 8, second).Leaf(1, 1, "", 3, 16, second);
    ok = WriteTree(dir, "tree_masked", 4, masked, 0, 0, 150, 150, 0x0002) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(map_index_fuzz, WriteSeeds)
