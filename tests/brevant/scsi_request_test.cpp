/*
 * Compares whole request buffers with tables of their nonzero bytes, so a stray byte anywhere
 * fails as surely as a wrong field. The last test covers the names given to media type codes.
 */
#include "brevant/portable/scsi_request.h"

#include <gtest/gtest.h>

#include <map>

namespace brevant {
namespace {

// The expected request, written from the field table: offset -> byte; every
// byte not listed is zero.
std::vector<uint8_t> FromTable(size_t size, const std::map<size_t, uint8_t>& bytes) {
  // Offsets in the table must be below size, as the indexing below is unchecked.
  std::vector<uint8_t> request(size, 0);
  for (const auto& entry : bytes) request[entry.first] = entry.second;
  return request;
}

TEST(ScsiRequestTest, DoNotUnmountMatchesTable) {
  // Numbers are stored low byte first: 0x88, 0x13 is 0x1388, or 5000. The size is 80 plus the 512
  // data bytes.
  std::vector<uint8_t> expected = FromTable(592, {
      {0, 44}, {4, 1}, {6, 6}, {7, 32}, {8, 1},
      {12, 0x00}, {13, 0x02},               // 512 data bytes
      {16, 0x88}, {17, 0x13},               // 5000 s
      {20, 80}, {24, 48},
      {28, 0x16}, {29, 0x71}, {30, 0x6A}, {31, 0x7A}, {32, 0x80}, {33, 0x04},
  });
  EXPECT_EQ(BuildDoNotUnmountRequest(), expected);
  EXPECT_EQ(kDoNotUnmountRequestSize, 592u);
}

TEST(ScsiRequestTest, DiagnosticProbes) {
  std::map<size_t, uint8_t> header = {{0, 44}, {4, 1}, {6, 6}, {7, 32}, {8, 1},
                                      {12, 192}, {16, 2}, {20, 80}, {24, 48}};
  // Both probes share the header and differ from offset 28 on; 80 plus 192 gives their 272 bytes.
  std::map<size_t, uint8_t> inquiry = header;
  inquiry[28] = 0x12;
  inquiry[32] = 192;
  std::map<size_t, uint8_t> mode_sense = header;
  mode_sense[28] = 0x1A;
  mode_sense[29] = 0x08;
  mode_sense[30] = 0x2A;
  mode_sense[32] = 192;
  EXPECT_EQ(BuildInquiryRequest(), FromTable(272, inquiry));
  EXPECT_EQ(BuildModeSenseRequest(), FromTable(272, mode_sense));
}

TEST(ScsiRequestTest, MediaTypeNames) {
  EXPECT_STREQ(MediaTypeName(2), "CD-ROM");
  EXPECT_STREQ(MediaTypeName(51), "DVD");
  // A code without a name gives "Unknown".
  EXPECT_STREQ(MediaTypeName(3), "Unknown");
}

}  // namespace
}  // namespace brevant
