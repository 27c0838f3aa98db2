// Writes the seed corpus of coders_fuzz: one input per mode of the target,
// each a mode byte followed by data the test kit's code writer makes for that
// mode.
#include <cstdint>
#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace {

bool Write(const std::string& dir, const std::string& name, uint8_t mode, const formats::BitOStream& out) {
  return fuzz::WriteSeed(dir + "/" + name, mode, out.Bytes());
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;

  {  // mode 0: a group descriptor and values coded with it
    const formats::MultiBitLayout layout = {3, 5, 8, 16};
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.GroupDescriptor(layout);
    const uint32_t values[] = {0, 5, 37, 255, 70000, 0xFFFFFF};
    for (uint32_t v : values) writer.MultiBit(layout, v).MultiBitSigned(layout, -static_cast<int32_t>(v));
    writer.Align();
    ok = Write(dir, "multi_bit", 0, out) && ok;
  }
  {  // mode 1: widths (6 bits) and fields of those widths
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.Bits(4, 6).Bits(11, 4).Bits(12, 6).SignMagnitude(-300, 12).Bits(16, 6).Bits(0xBEEF, 16);
    writer.Bits(32, 6).Bits(0xFFFFFFFFu, 32).Bits(1, 6).Bits(1, 1).Align();
    ok = Write(dir, "bit_fields", 1, out) && ok;
  }
  {  // mode 2: multi-byte integers in the order the target reads them
    formats::BitOStream out;
    formats::CodeWriter(&out).MbUnsigned(300).MbSigned(-100).MbUnsigned(16384).MbSigned(-1).U8(0x7F).MbUnsigned(
        0xFFFFFFFFu);
    ok = Write(dir, "multi_byte", 2, out) && ok;
  }
  {  // mode 3: strings
    formats::BitOStream out;
    formats::CodeWriter(&out).String("").String("name").String("\xC3\xA9t\xC3\xA9").String(std::string(40, 'x'));
    ok = Write(dir, "strings", 3, out) && ok;
  }
  {  // mode 4: a stored element tree of one-byte elements
    formats::CollectionWriter tree;
    tree.Add(0, {'r'});
    tree.Add(1, {'a'});
    tree.Add(2, {'b'});
    tree.Add(1, {'c'});
    tree.Add(2, {'d'});
    tree.Add(3, {'e'});
    tree.Add(1, {'f'});
    formats::BitOStream out;
    ok = tree.Write(&out) == libqeld::kErrNone && Write(dir, "collection", 4, out) && ok;
  }
  {  // mode 5: one symbol of each record type
    formats::BitOStream out;
    formats::CodeWriter(&out)
        .Raw({3, 1, 0x22, 'F'})
        .U32(0x1FF)
        .U32(2)
        .U32(3)
        .Raw({1, 4, 1, 2, 3})
        .Raw({0x34, 0x12, 9, 2, 'T'});
    ok = Write(dir, "map_symbols", 5, out) && ok;
  }
  {  // mode 6: fixed-width values
    formats::BitOStream out;
    formats::CodeWriter(&out).U8(1).U16(0x8001).U32(258).F32(1.5f).U64(0x0123456789ABCDEFull);
    ok = Write(dir, "standard", 6, out) && ok;
  }
  {  // mode 7: adapter operations over a few bytes
    formats::BitOStream out;
    formats::CodeWriter(&out)
        .Raw({0x10, 0x01, 0x1A, 0x23, 0x04, 0x05, 0x16, 0x07, 0xF8, 0x33})
        .Raw({0xB4, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE});
    ok = Write(dir, "adapter_walk", 7, out) && ok;
    // mode 8: the same walk over both bit readers
    ok = Write(dir, "adapter_differential", 8, out) && ok;
  }
  {  // mode 9: a group descriptor and values, decoded over both bit readers
    const formats::MultiBitLayout layout = {4, 4, 8, 16};
    formats::BitOStream out;
    formats::CodeWriter writer(&out);
    writer.GroupDescriptor(layout);
    const uint32_t values[] = {0, 9, 300, 65535, 0x123456, 0xFFFFFFF};
    for (uint32_t v : values) writer.MultiBit(layout, v).MultiBitSigned(layout, -static_cast<int32_t>(v));
    writer.Align();
    ok = Write(dir, "multi_bit_differential", 9, out) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(coders_fuzz, WriteSeeds)
