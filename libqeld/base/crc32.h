// CRC-32 of IEEE 802.3 (the checksum of zlib, PNG and the EPA archives):
// reflected polynomial 0xEDB88320, register inverted before and after, so a
// running value can be continued over any split of the data and starting from
// 0 gives the usual CRC-32. A free function with no state of its own; any
// thread may call it.
#ifndef LIBQELD_BASE_CRC32_H_
#define LIBQELD_BASE_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace libqeld {
namespace base {

// Continues `crc` (0 to start) over `length` bytes at `data` and returns the
// new value. A null `data` returns 0 whatever the other arguments are.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t length);

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_CRC32_H_
