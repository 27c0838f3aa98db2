// Writes the seed corpus of texture_resources_fuzz: textures products made
// by the test kit's textures product builder - resources over images of
// several formats and mip chains, a product without the defaults entry, a
// description naming an image the archive lacks, one of zero size and
// defaults with a line break.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/pvr_writer.h"

namespace {

using formats::PvrImage;

bool Write(const std::string &dir, const std::string &name,
           const formats::ProductBuilder &product) {
  const std::string path = dir + "/" + name + ".epa";
  return fuzz::SeedWritten(product.WriteFile(path), path);
}

bool WriteSeeds(const std::string &dir) {
  bool ok = true;
  ok = Write(dir, "arrow",
             formats::TexturesProduct(
                 "textures",
                 "1,Map.SetTextureResources "
                 "{arrow:[\"arrow.pvr\",[0,0,48,40,0,0]],"
                 "small:[\"small.pvr\",[1,2,16,8,5,6]]}",
                 {{"arrow.pvr", formats::SolidRgbaImage(64, 64, 9)},
                  {"small.pvr", formats::SolidRgbaImage(16, 8, 3)}})) &&
       ok;
  ok = Write(dir, "chains",
             formats::TexturesProduct(
                 "chains",
                 "1,Map.SetTextureResources { a : [ \"a.pvr\" , [ 0 , 0 , 8 , "
                 "8 , 0 , 0 ] ] , "
                 "b:[\"b.pvr\",[0,0,70000,4,0,0]], }",
                 {{"a.pvr",
                   formats::SquareChain(PvrImage::Channels("rgba", 4, 4, 4, 4),
                                        4, 16, 8, 4, 1)},
                  {"b.pvr", formats::SquareChain(PvrImage::Channels("a", 8), 0,
                                                 8, 16, 5, 7)}})) &&
       ok;
  ok = Write(dir, "missing_and_empty",
             formats::TexturesProduct(
                 "odd",
                 "1,Map.SetTextureResources {a:[\"gone.pvr\",[0,0,1,1,0,0]],"
                 "empty:[\"e.pvr\",[0,0,0,0,0,0]]}",
                 {{"e.pvr", formats::SolidRgbaImage(0, 0, 0)}})) &&
       ok;
  ok = Write(dir, "line_break",
             formats::TexturesProduct(
                 "broken",
                 "2,Map.SetTextureResources {a:[\"a.pvr\",[1,2,3,4,5,6]],\n"
                 "b:[\"a.pvr\",[1,2,3,4,5,6]]}",
                 {{"a.pvr", formats::SolidRgbaImage(4, 4, 1)}})) &&
       ok;
  ok = Write(dir, "bare",
             formats::TexturesProduct(
                 "bare", nullptr,
                 {{"a.pvr", formats::SolidRgbaImage(2, 2, 5)}})) &&
       ok;
  return ok;
}

} // namespace

FUZZ_SEED_WRITER(texture_resources_fuzz, WriteSeeds)
