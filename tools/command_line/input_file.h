// The files a host tool reads, checked before it opens them: a regular file
// no larger than a stated limit. A directory, a device, a FIFO or a socket
// would otherwise fail deep in a reader (an exception from a stream) or be
// read without end (/dev/zero).
#ifndef TOOLS_COMMAND_LINE_INPUT_FILE_H_
#define TOOLS_COMMAND_LINE_INPUT_FILE_H_

#include <cstdint>
#include <string>

namespace command_line {

// A product's archive states its size in 32 bits.
constexpr uint64_t kMaxProductBytes = 0xFFFFFFFFull;
// A recorded drive: a day of fixes each second is about 10 MB of probe text.
constexpr uint64_t kMaxTraceBytes = 256ull << 20;
// An OpenStreetMap extract the map generator turns into a product.
constexpr uint64_t kMaxExtractBytes = 4ull << 30;

// Empty when `path` names a regular file of at most `limit` bytes; else what
// is wrong, in words, e.g. "is a directory, not a file".
std::string CheckInputFile(const std::string& path, uint64_t limit);

// `bytes` in words: "812 bytes", "3.4 MB".
std::string Bytes(uint64_t bytes);

}  // namespace command_line

#endif  // TOOLS_COMMAND_LINE_INPUT_FILE_H_
