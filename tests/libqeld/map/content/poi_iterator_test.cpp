// POI leaf iterator: records, categories carried across groups, identifiers,
// preparing by node and by leaf id, against leaves written from the layout.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "libqeld/map/pois/iterator.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/map/content/content_fixture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/poi_product_builder.h"

namespace libqeld {
namespace map {
namespace {

class PoiIteratorTest : public testing::ContentFixture {};

struct Poi {
  int32_t dx, dy;
  bool same_category;
  uint32_t category;
};

// A leaf's bytes: base, the counts of the groups in `mask`, the POIs.
std::vector<uint8_t> LeafBytes(int32_t x, int32_t y, uint16_t mask, const std::vector<uint32_t>& counts,
                               const std::vector<Poi>& pois) {
  formats::BitOStream out;
  formats::CodeWriter writer(&out);
  writer.MbSigned(x).MbSigned(y);
  size_t next = 0;
  for (int g = 1; g <= 15; ++g) {
    if ((mask & (1u << g)) != 0) writer.MbUnsigned(counts[next++]);
  }
  for (const Poi& poi : pois) {
    writer.MbSigned(poi.dx).MbSigned(poi.dy).Bits(poi.same_category ? 1 : 0, 1);
    if (!poi.same_category) writer.MbUnsigned(poi.category);
  }
  writer.Align();
  return out.Bytes();
}

// Leaves 4 (mask: group 3 only) and 5 (groups 1, 2 and an empty group 4),
// "loi" records for leaves 4 and 5 (first leaf id 4), map id 7.
struct TwoLeaves {
  formats::PoiProductBuilder builder{1024, 1024, 0, 0, 2, 1};
  TwoLeaves() {
    const std::vector<uint8_t> four = LeafBytes(100, 200, 0x0008, {2}, {{1, 1, false, 9}, {2, -3, true, 0}});
    const std::vector<uint8_t> five =
        LeafBytes(-50, 60, 0x0016, {2, 1, 0}, {{0, 0, true, 0}, {5, 5, false, 33}, {-1, 2, true, 0}});
    builder.Header(4, 0).Leaf(0, 0, "", 4, 0x0008, four).Leaf(1, 0, "", 5, 0x0016, five);
    formats::BitOStream loi;
    formats::CodeWriter(&loi).U32(0).U16(0x0008).U32(static_cast<uint32_t>(four.size())).U16(0x0016);
    builder.Entry("loi", loi.Bytes());
  }
};

std::vector<pois::PoiRecord> ReadAll(pois::Iterator* iterator) {
  std::vector<pois::PoiRecord> records;
  EXPECT_EQ(kErrNone, iterator->Begin());
  pois::PoiRecord record;
  ErrorType error = kErrNone;
  while ((error = iterator->Next(&record)) == kErrNone) records.push_back(record);
  EXPECT_EQ(kErrIteratorEnd, error);
  return records;
}

TEST_F(PoiIteratorTest, IdentifierLayout) {
  EXPECT_EQ(7ull * (1ull << 48) + 5ull * (1ull << 20) + 2, MakePoiId(7, 5, 2));
  EXPECT_EQ(0xFFFFull << 48 | 0xFFFFFFFull << 20 | 0xFFFFF, MakePoiId(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
}

TEST_F(PoiIteratorTest, RecordsOfBothLeavesByIdAndByNode) {
  TwoLeaves two;
  products::File* created = CreateOk(Write(two.builder.Product("pois")), 7);
  pois::File* file = dynamic_cast<pois::File*>(created);
  ASSERT_NE(nullptr, file);
  const ReleaseAtExit release_file(file);
  pois::Iterator iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(file));
  const struct {
    uint32_t leaf;
    std::vector<std::vector<int64_t>> records;  // group, category, x, y, index
  } cases[] = {
      // Group 3 only; the first POI sets category 9, the second keeps it.
      {4, {{3, 9, 101, 201, 0}, {3, 9, 103, 198, 1}}},
      // The first POI keeps category 0; 33 carries into group 2; group 4
      // is set but empty.
      {5, {{1, 0, -50, 60, 0}, {1, 33, -45, 65, 1}, {2, 33, -46, 67, 2}}},
  };
  pois::File::LeafList leaves;
  ASSERT_EQ(kErrNone, leaves.Construct());
  ASSERT_EQ(kErrNone, file->GetLeafSet(math::Aabb2D<int>(-10, -10, 5000, 5000), &leaves, 0xFFFF));
  for (const auto& row : cases) {
    SCOPED_TRACE(row.leaf);
    std::vector<std::vector<int64_t>> expected = row.records;
    ASSERT_EQ(kErrNone, iterator.Prepare(row.leaf));
    std::vector<pois::PoiRecord> by_id = ReadAll(&iterator);
    ASSERT_EQ(expected.size(), by_id.size());
    for (size_t i = 0; i < by_id.size(); ++i) {
      EXPECT_EQ(expected[i][0], by_id[i].group);
      EXPECT_EQ(expected[i][1], by_id[i].category);
      EXPECT_EQ(expected[i][2], by_id[i].x);
      EXPECT_EQ(expected[i][3], by_id[i].y);
      EXPECT_EQ(MakePoiId(7, row.leaf, static_cast<uint32_t>(expected[i][4])), by_id[i].identifier);
    }
    // Begin again restarts the leaf.
    EXPECT_EQ(by_id.size(), ReadAll(&iterator).size());
    bool found = false;
    for (auto it = leaves.begin(); it != leaves.end(); ++it) {
      if ((*it).id != row.leaf) continue;
      found = true;
      ASSERT_EQ(kErrNone, iterator.Prepare(*it));
      std::vector<pois::PoiRecord> by_node = ReadAll(&iterator);
      ASSERT_EQ(by_id.size(), by_node.size());
      for (size_t i = 0; i < by_id.size(); ++i) {
        EXPECT_EQ(by_id[i].identifier, by_node[i].identifier);
        EXPECT_EQ(by_id[i].x, by_node[i].x);
        EXPECT_EQ(by_id[i].category, by_node[i].category);
      }
    }
    EXPECT_TRUE(found);
  }
  leaves.Clear();
  // Ids outside the "loi" records.
  for (uint32_t leaf : {0u, 3u, 6u, 0x3FFFFFu}) EXPECT_EQ(kErrInvalidLeafId, iterator.Prepare(leaf)) << leaf;
}

// POIs passed by SkipTaken in runs of 0 to 5 between Next calls, against
// Next alone the plain way (field by field), on random leaves of one to four
// groups (steps of one byte and longer, categories kept and new), whole,
// with bytes flipped and cut short: every POI Next gives after a run is the
// plain way's POI of that index, and both end with the same POI count, code
// and error lines.
TEST_F(PoiIteratorTest, PoisPassedInRunsLeaveTheIteratorWhereNextDoes) {
  std::mt19937 random(5);
  uint16_t map_id = 20;
  for (int round = 0; round < 60; ++round) {
    uint16_t mask = 0;
    std::vector<uint32_t> counts;
    std::vector<Poi> pois;
    for (int g = 1 + static_cast<int>(random() % 3); g <= 15 && counts.size() < 4;
         g += 1 + static_cast<int>(random() % 5)) {
      mask = static_cast<uint16_t>(mask | (1u << g));
      counts.push_back(static_cast<uint32_t>(random() % 40));
      for (uint32_t i = 0; i < counts.back(); ++i) {
        const bool small = random() % 4 != 0;
        const auto step = [&]() {
          return small ? static_cast<int32_t>(random() % 100) - 50 : static_cast<int32_t>(random() % 200000) - 100000;
        };
        pois.push_back({step(), step(), random() % 3 != 0, static_cast<uint32_t>(random() % 300)});
      }
    }
    std::vector<uint8_t> bytes = LeafBytes(1000, 2000, mask, counts, pois);
    if (round % 3 == 1) {
      for (int n = 0; n < 3; ++n) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    } else if (round % 3 == 2) {
      bytes.resize(1 + random() % bytes.size());
    }
    std::vector<pois::PoiRecord> plain;
    std::string ends[2];
    uint32_t counted[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      formats::PoiProductBuilder builder{1024, 1024, 0, 0, 1, 1};
      formats::BitOStream loi;
      formats::CodeWriter(&loi).U32(0).U16(mask);
      builder.Header(4, 0).Leaf(0, 0, "", 4, mask, bytes).Entry("loi", loi.Bytes());
      pois::File* file = dynamic_cast<pois::File*>(CreateOk(Write(builder.Product("pois")), map_id++));
      ASSERT_NE(nullptr, file);
      const ReleaseAtExit release_file(file);
      pois::Iterator::SetPlainDecoding(way == 0);
      platform::android::LogCapture capture;
      pois::Iterator iterator;
      ErrorType error = iterator.Construct(file);
      if (error == kErrNone) error = iterator.Prepare(4);
      if (error == kErrNone) error = iterator.Begin();
      while (error == kErrNone) {
        if (way == 1) counted[1] += iterator.SkipTaken(static_cast<uint32_t>(random() % 6));
        pois::PoiRecord record;
        error = iterator.Next(&record);
        if (error != kErrNone) break;
        const uint32_t index = static_cast<uint32_t>(record.identifier & 0xFFFFFu);
        if (way == 0) {
          plain.push_back(record);
        } else {
          ASSERT_LT(index, plain.size()) << "round " << round;
          EXPECT_EQ(plain[index].x, record.x) << "round " << round << " poi " << index;
          EXPECT_EQ(plain[index].y, record.y) << "round " << round << " poi " << index;
          EXPECT_EQ(plain[index].category, record.category) << "round " << round << " poi " << index;
          EXPECT_EQ(plain[index].group, record.group) << "round " << round << " poi " << index;
          // Leaf and index (each way has a product of its own).
          EXPECT_EQ(plain[index].identifier & 0xFFFFFFFFFFFFu, record.identifier & 0xFFFFFFFFFFFFu)
              << "round " << round << " poi " << index;
        }
        ++counted[way];
      }
      pois::Iterator::SetPlainDecoding(false);
      ends[way] = std::to_string(error) + " " + capture.Texts();
    }
    EXPECT_EQ(counted[0], counted[1]) << "round " << round;
    EXPECT_EQ(ends[0], ends[1]) << "round " << round;
  }
}

}  // namespace
}  // namespace map
}  // namespace libqeld
