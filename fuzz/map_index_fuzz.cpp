// Fuzz target: the map index readers over arbitrary bytes. The first byte
// picks what reads the rest:
//   0-2  a Huffman codebook (byte, 16-bit or lane-record symbols) followed by
//        coded bits: the codebook is loaded in tree mode and symbols are
//        decoded from the bytes after it until the bits run out, by the
//        table decoder over the buffered bit adapter and by the tree walk
//        over the byte-at-a-time reference reader side by side (any
//        difference in a result, a symbol or a position traps);
//   3-4  a quadtree index walked by a reader without node fields (3) or with
//        a 16-bit class mask (4): four int32 of query box and a uint16 mask
//        come first, the index section is the rest.
// Every read must end in a result code, never a crash, an out-of-bounds
// access or an endless walk. The seeds are written by the test kit's
// codebook and quadtree writers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "tools/testkit/map/byte_at_a_time_bit_reader.h"
#include "tools/harness/quadtree_probe.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

// Symbols decoded per input at the most (a one-symbol codebook decodes
// without consuming bits).
constexpr int kMaxSymbols = 1 << 16;
constexpr size_t kQueryBytes = 18;

enum Mode : uint8_t { kModeByteCodebook = 0, kModeWordCodebook, kModeLaneCodebook, kModePlainTree, kModeMaskTree, kModeCount };

bool StartEngineMemory() {
  OsalThreadRegistryCreate();  // 0 when one exists already: fine
  return libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024) == kErrNone;
}

template <class Symbol, class SymbolCoder>
void LoadAndDecode(libqeld::io::MemoryIStream* stream, const uint8_t* bytes, uint32_t size) {
  libqeld::compression::HuffmanCoder<Symbol, SymbolCoder> coder;
  if (coder.Construct() != kErrNone || coder.LoadCodebook(stream, 1) != kErrNone) return;
  uint32_t start = 0;
  if (stream->Tell(&start) != kErrNone) return;
  libqeld::io::BitIStreamAdapter bits(stream);
  // The reference reads its own stream over the same bytes.
  libqeld::io::MemoryIStream plain_stream;
  if (size <= start || plain_stream.Construct(bytes + start, size - start) != kErrNone) return;
  testkit::ByteAtATimeBitReader plain(&plain_stream);
  for (int i = 0; i < kMaxSymbols; ++i) {
    Symbol symbol;
    Symbol expected;
    std::memset(static_cast<void*>(&symbol), 0, sizeof(symbol));
    std::memset(static_cast<void*>(&expected), 0, sizeof(expected));
    const ErrorType fast = coder.Decode(&symbol, &bits);
    const ErrorType reference = coder.DecodeSymbolByTree(&expected, &plain);
    uint64_t fast_at = 0;
    uint64_t reference_at = 1;
    bits.TellBits(&fast_at);
    plain.TellBits(&reference_at);
    if (fast != reference || fast_at != reference_at + uint64_t{start} * 8) __builtin_trap();
    if (fast != kErrNone) return;
    if (std::memcmp(&symbol, &expected, sizeof(symbol)) != 0) __builtin_trap();
  }
}

int32_t ReadInt(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes[i];
  int32_t out;
  std::memcpy(&out, &value, sizeof(out));
  return out;
}

template <class Reader>
void WalkTree(const uint8_t* query_bytes, libqeld::io::MemoryIStream* stream) {
  Reader reader;
  if (reader.Construct(stream) != kErrNone) return;
  const libqeld::math::Aabb2D<int> query(ReadInt(query_bytes), ReadInt(query_bytes + 4), ReadInt(query_bytes + 8),
                                        ReadInt(query_bytes + 12));
  const uint16_t mask = static_cast<uint16_t>(query_bytes[16] | query_bytes[17] << 8);
  typename Reader::LeafList leaves;
  if (leaves.Construct() != kErrNone) return;
  reader.GetLeafSet(query, &mask, &leaves);
  // A second query over the same reader starts afresh.
  reader.GetLeafSet(reader.GetBounds(), &mask, &leaves);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngineMemory();
  if (!started || size < 2 || size > 0xFFFFFFFFu) return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);

  const uint8_t mode = data[0] % kModeCount;
  libqeld::io::MemoryIStream stream;
  if (mode == kModePlainTree || mode == kModeMaskTree) {
    if (size < 2 + kQueryBytes) return 0;
    if (stream.Construct(data + 1 + kQueryBytes, static_cast<uint32_t>(size - 1 - kQueryBytes)) != kErrNone) return 0;
    if (mode == kModePlainTree) {
      WalkTree<harness::PlainProbeReader>(data + 1, &stream);
    } else {
      WalkTree<harness::MaskProbeReader>(data + 1, &stream);
    }
    return 0;
  }
  const uint8_t* book = data + 1;
  const uint32_t book_size = static_cast<uint32_t>(size - 1);
  if (stream.Construct(book, book_size) != kErrNone) return 0;
  switch (mode) {
    case kModeByteCodebook: LoadAndDecode<uint8_t, libqeld::io::StandardCoder>(&stream, book, book_size); break;
    case kModeWordCodebook: LoadAndDecode<uint16_t, libqeld::io::StandardCoder>(&stream, book, book_size); break;
    default: LoadAndDecode<libqeld::map::navigation::BaseLane, libqeld::io::MapCoder>(&stream, book, book_size); break;
  }
  return 0;
}
