// Fuzz target: the coders and the bit input adapter over arbitrary bytes.
// The first byte picks what reads the rest: a multi-bit group descriptor and
// values coded with it, bit fields of widths taken from the input, multi-byte
// integers, strings, a stored element tree, codebook symbols, fixed-width
// values, or a walk of adapter operations. Every read must end in a result
// code, never a crash, an out-of-bounds access or an endless loop. Two
// differential modes run the adapter walk, and the multi-bit values, over
// the buffered adapter and the byte-at-a-time reference reader side by side:
// any difference in a result, a value or a position traps. The seeds are
// written by the test kit's code writer.
#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/collection_coder.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/io/vornstring_coder.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "support/libcollection/tree.h"
#include "support/libutils/vorn_string.h"
#include "tools/testkit/map/byte_at_a_time_bit_reader.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using namespace libqeld::io;

// Values read per input at the most; every read consumes input or fails, so
// this only bounds the time spent on one long input.
constexpr int kMaxReads = 4096;

enum Mode : uint8_t {
  kModeMultiBit = 0,
  kModeBitFields,
  kModeMultiByte,
  kModeStrings,
  kModeCollection,
  kModeMapSymbols,
  kModeStandard,
  kModeAdapterWalk,
  kModeAdapterDifferential,
  kModeMultiBitDifferential,
  kModeCount
};

// The memory manager starts its notice thread, which needs the platform
// layer's thread registry.
bool StartEngineMemory() {
  OsalThreadRegistryCreate();  // 0 when one exists already: fine
  return libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024) == kErrNone;
}

void ReadMultiBit(BitIStreamAdapter* bits) {
  MultiBitGroup group;
  MultiBitGroupCoder group_coder(bits);
  if (group_coder.Decode(&group) != kErrNone) return;
  MultiBitCoder coder(bits, &group);
  for (int i = 0; i < kMaxReads; ++i) {
    uint32_t u = 0;
    int32_t s = 0;
    if (coder.Decode(&u) != kErrNone || coder.Decode(&s) != kErrNone) return;
    // A group without bits reads nothing: stop rather than spin.
    if (group.GetGroupCount() == 0) return;
  }
}

void ReadBitFields(BitIStreamAdapter* bits) {
  BitCoder coder(bits);
  for (int i = 0; i < kMaxReads; ++i) {
    // Each field's width (up to 63, so over-wide widths are tried) comes
    // from the input too.
    uint32_t width = 0;
    if (bits->ReadBits(&width, 6) != kErrNone) return;
    coder.SetWidth(static_cast<uint8_t>(width));
    uint32_t u = 0;
    int32_t s = 0;
    uint16_t narrow = 0;
    ErrorType error = (i % 3 == 0) ? coder.Decode(&u) : (i % 3 == 1) ? coder.Decode(&s) : coder.Decode(&narrow);
    if (error != kErrNone && error != libqeld::kErrOverflow) return;
  }
}

void ReadMultiByte(BitIStreamAdapter* bits) {
  MbCoder coder(bits);
  for (int i = 0; i < kMaxReads; ++i) {
    uint32_t u32 = 0;
    int32_t s32 = 0;
    uint16_t u16 = 0;
    int16_t s16 = 0;
    uint8_t u8 = 0;
    ErrorType error = kErrNone;
    switch (i % 5) {
      case 0: error = coder.Decode(&u32); break;
      case 1: error = coder.Decode(&s32); break;
      case 2: error = coder.Decode(&u16); break;
      case 3: error = coder.Decode(&s16); break;
      default: error = coder.Decode(&u8); break;
    }
    if (error != kErrNone && error != libqeld::kErrBadStream) return;
    // A too-long integer has been consumed: carry on with the next one.
  }
}

void ReadStrings(IStreamInterface* stream) {
  VornStringCoder coder(stream);
  libutils::VornString<> text;
  for (int i = 0; i < kMaxReads; ++i) {
    if (coder.Decode(&text) != kErrNone) return;
  }
}

// Elements are single bytes; a failed read gives 0.
class ByteElementCoder : public SpecializedCoderInterface<uint8_t> {
 public:
  ErrorType Encode(OStreamInterface* stream, uint8_t element) override { return stream->WriteByte(element); }
  uint8_t Decode(IStreamInterface* stream) override {
    uint8_t byte = 0;
    stream->ReadByte(&byte);
    return byte;
  }
};

void ReadCollection(IStreamInterface* stream) {
  ByteElementCoder element_coder;
  CollectionCoder coder(stream);
  libcollection::TreeNode<uint8_t>* tree = nullptr;
  coder.Decode(&tree, &element_coder);
  // Walk what was built, then free it (the partial tree on failure too).
  libcollection::TreeIterator<uint8_t> walk(libcollection::TreeIterator<uint8_t>::kBreadthFirst);
  if (walk.Begin(tree) == kErrNone) {
    while (walk.Next() != nullptr) {
    }
  }
  libcollection::DeleteTree(tree);
}

void ReadMapSymbols(IStreamInterface* stream) {
  MapCoder coder(stream);
  for (int i = 0; i < kMaxReads; ++i) {
    libqeld::map::geometry::edges::Edge::Type type;
    libqeld::map::geometry::edges::Edge::ExtraType extra;
    libqeld::container::Pair<unsigned int, unsigned int> pair;
    libqeld::map::navigation::NavigationBaseContent content;
    libqeld::map::navigation::BaseLane lane;
    ErrorType error = kErrNone;
    switch (i % 5) {
      case 0: error = coder.Decode(&type); break;
      case 1: error = coder.Decode(&extra); break;
      case 2: error = coder.Decode(&pair); break;
      case 3: error = coder.Decode(&content); break;
      default: error = coder.Decode(&lane); break;
    }
    if (error != kErrNone) return;
  }
}

void ReadStandard(IStreamInterface* stream) {
  StandardCoder coder(stream);
  for (int i = 0; i < kMaxReads; ++i) {
    uint8_t u8 = 0;
    int16_t s16 = 0;
    uint32_t u32 = 0;
    float f = 0;
    uint64_t u64 = 0;
    ErrorType error = kErrNone;
    switch (i % 5) {
      case 0: error = coder.Decode(&u8); break;
      case 1: error = coder.Decode(&s16); break;
      case 2: error = coder.Decode(&u32); break;
      case 3: error = coder.Decode(&f); break;
      default: error = coder.Decode(&u64); break;
    }
    if (error != kErrNone) return;
  }
}

// Mixes `value` into the digest `d`.
uint64_t Mix(uint64_t d, uint64_t value) { return (d ^ value) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; }

// The adapter call picked by one operation byte, with its argument; answers
// a digest of the result code, the values read and the bit position after.
template <class Reader>
uint64_t ApplyOperation(Reader* bits, uint8_t op) {
  const uint32_t argument = op >> 3;
  uint32_t value = 0;
  uint8_t byte = 0;
  uint8_t buffer[32] = {};
  uint32_t read = 0;
  uint64_t position = 0;
  ErrorType error = kErrNone;
  switch (op & 7) {
    case 0: error = bits->ReadBits(&value, argument + 1); break;
    case 1: error = bits->ReadBit(&byte); break;
    case 2: error = bits->SkipBits(argument); break;
    case 3: error = bits->SeekBits(static_cast<uint64_t>(argument) * 5); break;
    case 4: error = bits->AlignToByte(); break;
    case 5: error = bits->ReadByte(&byte); break;
    case 6:
      error = bits->ReadBytes(buffer, argument, &read);
      for (uint32_t i = 0; i < read && i < 32; ++i) value = value * 31 + buffer[i];
      break;
    default:
      error = bits->SizeBits(&position);
      value = static_cast<uint32_t>(position);
      if (bits->GetByte(&byte) != kErrNone) byte = 0xEE;
      break;
  }
  uint64_t d = Mix(0, static_cast<uint64_t>(error));
  if (error == kErrNone) d = Mix(Mix(d, value), byte);
  d = Mix(d, read);
  d = Mix(d, static_cast<uint64_t>(bits->TellBits(&position)));
  return Mix(d, position);
}

// Each operation byte picks an adapter call and its argument.
void WalkAdapter(BitIStreamAdapter* bits, const uint8_t* ops, size_t op_count) {
  for (size_t i = 0; i < op_count && i < static_cast<size_t>(kMaxReads); ++i) ApplyOperation(bits, ops[i]);
}

// The same walk over the buffered adapter and the reference reader, each on
// its own stream over `bytes`.
void CompareAdapterWalks(const uint8_t* ops, size_t op_count, const uint8_t* bytes, uint32_t size) {
  MemoryIStream plain_stream;
  MemoryIStream fast_stream;
  if (plain_stream.Construct(bytes, size) != kErrNone || fast_stream.Construct(bytes, size) != kErrNone) return;
  {
    testkit::ByteAtATimeBitReader plain(&plain_stream);
    BitIStreamAdapter fast(&fast_stream);
    for (size_t i = 0; i < op_count && i < static_cast<size_t>(kMaxReads); ++i) {
      if (ApplyOperation(&plain, ops[i]) != ApplyOperation(&fast, ops[i])) __builtin_trap();
    }
  }
  // Both gone: the streams stand at the same byte.
  uint32_t plain_at = 0;
  uint32_t fast_at = 0;
  plain_stream.Tell(&plain_at);
  fast_stream.Tell(&fast_at);
  if (plain_at != fast_at) __builtin_trap();
}

// A group descriptor and multi-bit values decoded over both readers.
void CompareMultiBit(const uint8_t* bytes, uint32_t size) {
  MemoryIStream plain_stream;
  MemoryIStream fast_stream;
  if (plain_stream.Construct(bytes, size) != kErrNone || fast_stream.Construct(bytes, size) != kErrNone) return;
  testkit::ByteAtATimeBitReader plain(&plain_stream);
  BitIStreamAdapter fast(&fast_stream);
  MultiBitGroup group;
  MultiBitGroupCoder group_coder(&plain);
  if (group_coder.Decode(&group) != kErrNone) return;
  uint64_t skip = 0;
  if (plain.TellBits(&skip) != kErrNone || fast.SkipBits(skip) != kErrNone) __builtin_trap();
  MultiBitCoder plain_coder(&plain, &group);
  MultiBitCoder fast_coder(&fast, &group);
  for (int i = 0; i < kMaxReads; ++i) {
    ErrorType plain_error = kErrNone;
    ErrorType fast_error = kErrNone;
    int64_t plain_value = 0;
    int64_t fast_value = 0;
    if (i % 2 == 0) {
      uint32_t a = 0, b = 0;
      plain_error = plain_coder.Decode(&a);
      fast_error = fast_coder.Decode(&b);
      plain_value = a;
      fast_value = b;
    } else {
      int32_t a = 0, b = 0;
      plain_error = plain_coder.Decode(&a);
      fast_error = fast_coder.Decode(&b);
      plain_value = a;
      fast_value = b;
    }
    uint64_t plain_at = 0;
    uint64_t fast_at = 1;
    plain.TellBits(&plain_at);
    fast.TellBits(&fast_at);
    if (plain_error != fast_error || plain_at != fast_at) __builtin_trap();
    if (plain_error != kErrNone) return;
    if (plain_value != fast_value) __builtin_trap();
    if (group.GetGroupCount() == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngineMemory();
  if (!started || size < 2 || size > 0xFFFFFFFFu) return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);

  const uint8_t mode = data[0] % kModeCount;
  if (mode == kModeAdapterDifferential) {
    const size_t ops = (size - 1) / 2;
    if (size - 1 - ops == 0) return 0;
    CompareAdapterWalks(data + 1, ops, data + 1 + ops, static_cast<uint32_t>(size - 1 - ops));
    return 0;
  }
  if (mode == kModeMultiBitDifferential) {
    CompareMultiBit(data + 1, static_cast<uint32_t>(size - 1));
    return 0;
  }
  MemoryIStream stream;
  if (mode == kModeAdapterWalk) {
    // The first half of the rest drives the walk over the second half.
    const size_t ops = (size - 1) / 2;
    if (size - 1 - ops == 0 || stream.Construct(data + 1 + ops, static_cast<uint32_t>(size - 1 - ops)) != kErrNone) {
      return 0;
    }
    BitIStreamAdapter bits(&stream);
    WalkAdapter(&bits, data + 1, ops);
    return 0;
  }
  if (stream.Construct(data + 1, static_cast<uint32_t>(size - 1)) != kErrNone) return 0;
  BitIStreamAdapter bits(&stream);
  switch (mode) {
    case kModeMultiBit: ReadMultiBit(&bits); break;
    case kModeBitFields: ReadBitFields(&bits); break;
    case kModeMultiByte: ReadMultiByte(&bits); break;
    case kModeStrings: ReadStrings(&stream); break;
    case kModeCollection: ReadCollection(&stream); break;
    case kModeMapSymbols: ReadMapSymbols(&stream); break;
    default: ReadStandard(&stream); break;
  }
  return 0;
}
