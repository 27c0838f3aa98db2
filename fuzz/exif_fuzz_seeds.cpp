// Writes the seed corpus of exif_fuzz: small JPEGs laid out by the EXIF block
// writer of the tests (comments in directory 0, in a linked directory and in
// an interoperability directory, both byte orders, a date-time) and bare EXIF
// segments.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tests/platform/jpeg_exif/exif_block.h"

namespace {

using jpeg_fixture::Bytes;
using jpeg_fixture::ExifBlock;

bool WriteSeeds(const std::string& dir) {
  const std::string comment = std::string("ASCII\0\0\0", 8) + "a comment";
  bool ok = true;
  for (int motorola = 0; motorola < 2; ++motorola) {
    for (int where = 0; where < 3; ++where) {
      ExifBlock block(motorola != 0);
      int d0 = block.AddDirectory();
      block.Ascii(d0, 0x0132, "2020:01:02 03:04:05").Ascii(d0, 0x0131, "software");
      if (where == 0) {
        block.Undefined(d0, 0x9286, comment);
      } else {
        int d1 = block.AddDirectory();
        block.Undefined(d1, 0x9286, comment);
        if (where == 1) block.Link(d0, d1);
        if (where == 2) block.Pointer(d0, 0xA005, d1);
      }
      const std::string name = dir + "/" + (motorola ? "mm" : "ii") + std::to_string(where);
      Bytes segment = block.Segment();
      ok = fuzz::WriteSeed(name + ".jpg", jpeg_fixture::MinimalJpeg({{0xE1, segment}})) && ok;
      ok = fuzz::WriteSeed(name + ".exif", segment) && ok;
    }
  }
  ok = fuzz::WriteSeed(dir + "/bare.jpg", jpeg_fixture::MinimalJpeg()) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(exif_fuzz, WriteSeeds)
