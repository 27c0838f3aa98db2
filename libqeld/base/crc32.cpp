#include "libqeld/base/crc32.h"

namespace libqeld {
namespace base {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
constexpr int kSlices = 16;

// Long inputs are cut into blocks of kLanes lanes of kLaneBytes each. The lanes
// run as independent CRC chains in one loop, so the processor overlaps their
// table lookups instead of waiting on one chain, and are joined at the end of
// each block through the `shift` table below.
constexpr int kLanes = 4;
constexpr size_t kLaneBytes = 1024;
constexpr size_t kBlockBytes = kLanes * kLaneBytes;

struct Crc32Tables {
  // Slicing tables: row 0 is the standard byte-at-a-time table; row k gives
  // the contribution of a byte that still has k further bytes to pass through
  // the register, so 8 or 16 bytes fold in with independent lookups.
  uint32_t row[kSlices][256];
  // The register after kLaneBytes zero bytes, split by byte of the register:
  // advancing is linear over GF(2), so shift(r) is the XOR of
  // shift[i][byte i of r] for i = 0..3. A lane's CRC (started from a zero
  // register) joins the running one as shift(running) ^ lane.
  uint32_t shift[4][256];
};

constexpr uint32_t ZeroByte(const uint32_t (&table)[256], uint32_t reg) {
  return table[reg & 0xFFu] ^ (reg >> 8);
}

constexpr Crc32Tables MakeTables() {
  Crc32Tables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) {
      c = (c & 1u) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
    }
    tables.row[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = tables.row[0][n];
    for (int k = 1; k < kSlices; ++k) {
      c = ZeroByte(tables.row[0], c);
      tables.row[k][n] = c;
    }
  }
  // Images of the 32 single-bit registers, then every byte value as the XOR
  // of the images of its bits.
  uint32_t bit_image[32] = {};
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t reg = 1u << bit;
    for (size_t i = 0; i < kLaneBytes; ++i) {
      reg = ZeroByte(tables.row[0], reg);
    }
    bit_image[bit] = reg;
  }
  for (int i = 0; i < 4; ++i) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t image = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((n >> bit) & 1u) {
          image ^= bit_image[8 * i + bit];
        }
      }
      tables.shift[i][n] = image;
    }
  }
  return tables;
}

constexpr Crc32Tables kTables = MakeTables();

// Little-endian word from four bytes; independent of the host's byte order and
// of alignment (compilers turn it into one load on little-endian machines).
inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Eight bytes into register `c` (not inverted).
inline uint32_t Fold8(uint32_t c, const uint8_t* p) {
  const auto& t = kTables.row;
  const uint32_t a = LoadLe32(p) ^ c;
  const uint32_t b = LoadLe32(p + 4);
  return t[7][a & 0xFFu] ^ t[6][(a >> 8) & 0xFFu] ^ t[5][(a >> 16) & 0xFFu] ^ t[4][a >> 24] ^
         t[3][b & 0xFFu] ^ t[2][(b >> 8) & 0xFFu] ^ t[1][(b >> 16) & 0xFFu] ^ t[0][b >> 24];
}

// Sixteen bytes into register `c` (not inverted).
inline uint32_t Fold16(uint32_t c, const uint8_t* p) {
  const auto& t = kTables.row;
  const uint32_t a = LoadLe32(p) ^ c;
  const uint32_t b = LoadLe32(p + 4);
  const uint32_t d = LoadLe32(p + 8);
  const uint32_t e = LoadLe32(p + 12);
  return t[15][a & 0xFFu] ^ t[14][(a >> 8) & 0xFFu] ^ t[13][(a >> 16) & 0xFFu] ^ t[12][a >> 24] ^
         t[11][b & 0xFFu] ^ t[10][(b >> 8) & 0xFFu] ^ t[9][(b >> 16) & 0xFFu] ^ t[8][b >> 24] ^
         t[7][d & 0xFFu] ^ t[6][(d >> 8) & 0xFFu] ^ t[5][(d >> 16) & 0xFFu] ^ t[4][d >> 24] ^
         t[3][e & 0xFFu] ^ t[2][(e >> 8) & 0xFFu] ^ t[1][(e >> 16) & 0xFFu] ^ t[0][e >> 24];
}

// The register after kLaneBytes zero bytes.
inline uint32_t ShiftLane(uint32_t c) {
  const auto& s = kTables.shift;
  return s[0][c & 0xFFu] ^ s[1][(c >> 8) & 0xFFu] ^ s[2][(c >> 16) & 0xFFu] ^ s[3][c >> 24];
}

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length) {
  if (data == nullptr) {
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (length >= kBlockBytes) {
    uint32_t lane1 = 0;
    uint32_t lane2 = 0;
    uint32_t lane3 = 0;
    const uint8_t* p1 = p + kLaneBytes;
    const uint8_t* p2 = p + 2 * kLaneBytes;
    const uint8_t* p3 = p + 3 * kLaneBytes;
    for (size_t i = 0; i < kLaneBytes; i += 8) {
      c = Fold8(c, p + i);
      lane1 = Fold8(lane1, p1 + i);
      lane2 = Fold8(lane2, p2 + i);
      lane3 = Fold8(lane3, p3 + i);
    }
    c = ShiftLane(ShiftLane(ShiftLane(c) ^ lane1) ^ lane2) ^ lane3;
    p += kBlockBytes;
    length -= kBlockBytes;
  }
  while (length >= 16) {
    c = Fold16(c, p);
    p += 16;
    length -= 16;
  }
  while (length >= 8) {
    c = Fold8(c, p);
    p += 8;
    length -= 8;
  }
  while (length > 0) {
    c = kTables.row[0][(c ^ *p) & 0xFFu] ^ (c >> 8);
    ++p;
    --length;
  }
  return ~c;
}

}  // namespace base
}  // namespace libqeld
