// Fuzz target: the resource container reader over arbitrary bytes: Construct,
// then Decode of every index the header claims. Every call must end in an
// error code or a text, never a crash or an out-of-bounds access. The seeds
// are containers written by the test kit.
#include <cstddef>
#include <cstdint>

#include "fuzz/engine_memory.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/resource_reader.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size == 0 || size > 0xFFFFFFFFu) return 0;
  platform::android::LogCapture quiet(false);

  libqeld::io::MemoryIStream stream;
  if (stream.Construct(data, static_cast<uint32_t>(size)) != libqeld::kErrNone) return 0;
  libqeld::io::ResourceReader reader(&stream);
  if (reader.Construct() != libqeld::kErrNone) return 0;
  // A table that fits the stream has at most size / 4 words; one past the
  // last index checks the bound as well.
  const uint32_t words = static_cast<uint32_t>(data[12] | data[13] << 8 | data[14] << 16 |
                                               static_cast<uint32_t>(data[15]) << 24);
  libutils::VornString<> text;
  for (uint32_t index = 0; index <= words; ++index) {
    reader.Decode(index, &text);
    if (index == 0xFFFFFFFFu) break;
  }
  reader.Decode(0xFFFFFFFFu, &text);
  return 0;
}
