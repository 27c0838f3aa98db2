// Line features: sections written by the test kit's leaf writer, read with
// the line iterator: groups, thinning, box sides, absent sections, hostile
// offsets and counts.
#include "libqeld/map/geometry/lines/iterator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/libqeld/map/geometry/geometry_test_support.h"

namespace libqeld {
namespace map {
namespace geometry {
namespace {

using formats::LeafModel;
using formats::LineGroupModel;
using formats::LineModel;

// Reads line sections back through lines::Iterator and compares them, as text, with what the leaf
// writer was given. ReadSection drives the required order: Construct on a layer, Prepare a leaf,
// Begin a section with a tolerance, then Next until it stops returning kErrNone. ScenarioLeaf
// supplies the common data, and the tests on hostile input damage its offsets or rewrite a written
// count byte to see the iterator refuse them.
std::string LinePoints(const lines::Line& line) {
  std::string out;
  for (uint32_t i = 0; i < line.GetPointCount(); ++i) {
    if (i != 0) out += ' ';
    out += "(" + std::to_string(line.GetPoint(i).x) + "," + std::to_string(line.GetPoint(i).y) + ")";
  }
  return out;
}

// Holds copies, since ReadSection reuses one Line for the whole section and Next refills it.
struct ReadLine {
  uint32_t section;
  uint8_t line_class;
  std::string points;
};

class LinesTest : public testing::GeometryTest {
 protected:
  // Leaf 0, box [0, 1024]: a group of three lines in section 0, one line in
  // section 2.
  LeafModel ScenarioLeaf() {
    // The lines are picked for thinning: the first has a zero step and a step of 3, the second is
    // just 2 long, and the third passes x = 1023, next to the box side at 2^10 = 1024.
    LineGroupModel three;
    three.line_class = 5;
    three.lines = {LineModel{{{100, 100}, {100, 100}, {103, 100}, {110, 100}}},
                   LineModel{{{200, 300}, {202, 300}}},
                   LineModel{{{1020, 500}, {1023, 500}, {1021, 500}}}};
    LineGroupModel one;
    one.line_class = 9;
    one.lines = {LineModel{{{10, 10}, {20, 20}}}};
    LeafModel leaf(0);
    leaf.Box(0, 0, 10, 10).Node(1, 1).LineGroup(0, three).LineGroup(2, one);
    return leaf;
  }

  // Returns the code that stopped the walk, so kErrIteratorEnd means success, and lines read
  // before a failure stay in `out`. With Resize the line needs no room set up beforehand and
  // `capacity` is ignored; without it the line must be constructed with enough room, or a longer
  // one fails.
  template <bool Resize>
  ErrorType ReadSection(RoadMapLayerInterface* layer, uint32_t section, uint32_t tolerance,
                        std::vector<ReadLine>* out, uint32_t capacity = 16) {
    lines::Iterator<Resize> iterator;
    ErrorType error = iterator.Construct(layer);
    if (error == kErrNone) error = iterator.Prepare(0u);
    if (error == kErrNone) error = iterator.Begin(section, tolerance);
    lines::Line line;
    if (!Resize && error == kErrNone) error = line.Construct(capacity);
    while (error == kErrNone) {
      error = iterator.Next(&line);
      if (error == kErrNone) out->push_back({line.section, line.lineClass, LinePoints(line)});
    }
    return error;
  }

  formats::GeometryHeaderWriter header_;
};

TEST_F(LinesTest, GroupsAndThinning) {
  struct Case {
    uint32_t section;
    uint32_t tolerance;
    std::vector<ReadLine> lines;
  };
  // At tolerance 5 the point (103,100) goes, being 3 away from the kept (100,100), while (110,100)
  // stays.
  const Case cases[] = {
      {0, 0,
       {{0, 5, "(100,100) (103,100) (110,100)"},  // the zero step merged
        {0, 5, "(200,300) (202,300)"},
        {0, 5, "(1020,500) (1023,500) (1021,500)"}}},
      {0, 5,
       {{0, 5, "(100,100) (110,100)"},
        {0, 5, "(200,300) (202,300)"},               // the last point always
        {0, 5, "(1020,500) (1023,500) (1021,500)"}}},  // 1023 lies within 1 of the box side
      {2, 0, {{2, 9, "(10,10) (20,20)"}}},
  };
  testkit::MemoryRoadLayer* layer = Layer(header_, {ScenarioLeaf()});
  for (const Case& c : cases) {
    for (bool resize : {false, true}) {
      std::vector<ReadLine> read;
      const ErrorType result = resize ? ReadSection<true>(layer, c.section, c.tolerance, &read)
                                      : ReadSection<false>(layer, c.section, c.tolerance, &read);
      EXPECT_EQ(kErrIteratorEnd, result);
      ASSERT_EQ(c.lines.size(), read.size()) << c.section << " " << c.tolerance;
      for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(c.lines[i].section, read[i].section);
        EXPECT_EQ(c.lines[i].line_class, read[i].line_class);
        EXPECT_EQ(c.lines[i].points, read[i].points) << c.section << " " << c.tolerance << " line " << i;
      }
    }
  }
}

TEST_F(LinesTest, AbsentSectionsAndNextBeforeBegin) {
  testkit::MemoryRoadLayer* layer = Layer(header_, {ScenarioLeaf()});
  lines::Iterator<false> iterator;
  ASSERT_EQ(kErrNone, iterator.Construct(layer));
  ASSERT_EQ(kErrNone, iterator.Prepare(0u));
  lines::Line line;
  ASSERT_EQ(kErrNone, line.Construct(8));
  EXPECT_EQ(kErrIteratorEnd, iterator.Next(&line));
  // Cleared so that the check below sees what Begin(1, 0) logs and nothing earlier. An absent
  // section is a normal end, not an error.
  log_.Clear();
  EXPECT_EQ(kErrIteratorEnd, iterator.Begin(1, 0));
  EXPECT_EQ("", log_.Texts());  // no error line
  // Sections run from 0 to 2; entry 3 of the header's line offsets is the end of the lines.
  EXPECT_EQ(kErrArgument, iterator.Begin(3, 0));
}

TEST_F(LinesTest, HostileSections) {
  struct Case {
    const char* name;
    std::function<void(LeafModel*)> build;
    uint32_t section;
    uint32_t capacity;
    ErrorType result;
  };
  // 0xFFFFFFF0 is -16 as a signed offset, so it must not pass for the -1 that marks an absent
  // section. In the last row the first line still has 3 points after its zero step is merged, one
  // more than the room of 2.
  const Case cases[] = {
      {"section beyond the data", [](LeafModel* l) { l->RawLineOffset(2, 0x7FFFFFF0); }, 2, 16, kErrBadStream},
      {"negative offset", [](LeafModel* l) { l->RawLineOffset(0, 0xFFFFFFF0); }, 0, 16, kErrBadStream},
      {"end before start", [](LeafModel* l) { l->RawLinesEnd(1); }, 2, 16, kErrBadStream},
      {"more points than room", [](LeafModel*) {}, 0, 2, kErrArrayIndexOutOfBounds},
  };
  for (const Case& c : cases) {
    LeafModel leaf = ScenarioLeaf();
    c.build(&leaf);
    testkit::MemoryRoadLayer* layer = Layer(header_, {leaf});
    std::vector<ReadLine> read;
    EXPECT_EQ(c.result, ReadSection<false>(layer, c.section, 0, &read, c.capacity)) << c.name;
  }
  EXPECT_NE(std::string::npos, log_.Texts().find("AddPoint out-of-bounds!"));
}

TEST_F(LinesTest, PointCountsTheSectionCannotHoldAreRefused) {
  // A section 0 of one short line whose point count byte is then rewritten.
  LineGroupModel group;
  group.lines = {LineModel{{{5, 5}}}};
  LeafModel leaf(0);
  leaf.Node(1, 1).LineGroup(0, group);
  formats::RoadLayerWriter writer(header_);
  writer.AddLeaf(leaf);
  std::vector<uint8_t> written;
  std::vector<uint8_t> loi;
  ASSERT_EQ(kErrNone, writer.Write(&written, &loi));
  // The count byte follows the class byte and the group count byte.
  const uint64_t first = leaf.FieldOffsets(header_).at("lines") + 16;
  for (uint8_t count : {0x00, 0x7F}) {
    std::vector<uint8_t> data = written;
    // The count need not start on a byte boundary, so it is patched bit by bit, most significant
    // first: bit 13 would be byte 1, mask 0x80 >> 5 = 0x04. Bits are cleared as well as set,
    // because the old count is still there.
    for (uint64_t b = 0; b < 8; ++b) {
      const uint64_t bit = first + b;
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
      data[bit / 8] = ((count >> (7 - b)) & 1u) != 0 ? (data[bit / 8] | mask) : (data[bit / 8] & ~mask);
    }
    testkit::MemoryRoadLayer layer;
    ASSERT_EQ(kErrNone, layer.Construct(header_.Bytes(), data, loi, 0, 0, 1));
    std::vector<ReadLine> read;
    EXPECT_EQ(kErrBadStream, ReadSection<true>(&layer, 0, 0, &read)) << int{count};
    read.clear();
    // Room for 200 points is more than the 127 claimed, so the refusal comes from the count itself
    // and not from a full line.
    EXPECT_EQ(kErrBadStream, ReadSection<false>(&layer, 0, 0, &read, 200)) << int{count};
  }
}

}  // namespace
}  // namespace geometry
}  // namespace map
}  // namespace libqeld
