/*
 * Checks the vector graphic tree end to end: the test kit's writer or the tree's own calls supply
 * a graphic, Read turns bytes into an Svg, and Write turns the tree back into bytes to compare.
 * The offsets used here rest on one layout: a 10-byte header, a 4-byte element count, then one
 * record per element in depth-first order, followed by a signed step that places the element
 * relative to the one before it. Several tests index into Walk's list, so their numbers depend on
 * the element order of EveryKind. Input that is refused has to leave no root behind.
 */
#include "libqeld/geometry/svg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tests/libqeld/io/vector_ostream.h"
#include "tools/testkit/gl/vector_graphic_writer.h"

namespace libqeld {
namespace geometry {
namespace {

class SvgTest : public memory::testing::MemoryManagerFixture {};

using testkit::VectorGraphic;
using testkit::VectorGraphicElement;
using testkit::VectorGraphicStyle;

// Deserializes into the given svg, which may already hold a tree. The stream reads from the
// caller's vector and exists only during this call, so bytes must stay unchanged until it returns.
ErrorType Read(Svg* svg, const std::vector<uint8_t>& bytes) {
  io::MemoryIStream in;
  // An empty vector skips Construct, so Deserialize meets a stream that was never set up; the
  // truncation test gets here with size 0 and expects an error.
  if (!bytes.empty()) {
    ErrorType error = in.Construct(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (error != kErrNone) return error;
  }
  return svg->Deserialize(&in);
}

// Hands back whatever reached the stream even when Serialize fails, so a caller has to look at
// error before relying on the bytes.
std::vector<uint8_t> Write(Svg* svg, ErrorType* error) {
  io::testing::SeekableVectorOStream out;
  *error = svg->Serialize(&out);
  return out.bytes;
}

// Lists the nodes depth-first, a parent before its children, which makes position 0 the root. The
// pointers still belong to svg and are good only while its tree lives. A walk that cannot begin
// gives an empty list.
std::vector<SvgNode*> Walk(const Svg& svg) {
  std::vector<SvgNode*> nodes;
  libcollection::TreeIterator<SvgElement*> walk(libcollection::TreeIterator<SvgElement*>::kDepthFirst);
  // A graphic without a root has nothing to start from, and the iterator's error is turned into
  // the empty list here.
  if (walk.Begin(svg.GetRoot()) != kErrNone) return nodes;
  for (SvgNode* node = walk.Next(); node != nullptr; node = walk.Next()) nodes.push_back(node);
  return nodes;
}

// The test kit's graphic with every element kind and style type.
VectorGraphic EveryKind() { return testkit::VectorGraphicWithEveryKind(); }

TEST_F(SvgTest, WrittenBytesReadAndWrittenBackAreIdentical) {
  const std::vector<uint8_t> bytes = testkit::WriteVectorGraphic(EveryKind());
  Svg svg;
  ASSERT_EQ(kErrNone, Read(&svg, bytes));
  EXPECT_EQ(40.0f, svg.GetHeader().width);
  EXPECT_EQ(7, svg.GetHeader().reserved);
  std::vector<SvgNode*> nodes = Walk(svg);
  ASSERT_EQ(9u, nodes.size());
  // The expected kinds in walk order. Other tests reuse these positions: 2 is the path, 3 the
  // rectangle, 5 the ellipse, 6 the line and 7 the text, so a change to the test kit's graphic
  // shifts them as well.
  const int8_t kinds[] = {0, 0, 1, 2, 6, 3, 4, 5, 7};
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(kinds[i], nodes[i]->value->GetType()) << i;
  EXPECT_EQ(17u, nodes[0]->value->GetStyles().Count());
  const SvgStyle& family = nodes[0]->value->GetStyles()[11];
  EXPECT_STREQ("DejaVu Sans", family.text);
  const SvgStyle& dash = nodes[0]->value->GetStyles()[13];
  // For a dash style, value is the number of dashes and FloatValue3 reads the offset, stored as
  // float bits in value3.
  ASSERT_EQ(3u, dash.value);
  EXPECT_EQ(1.5f, dash.dashes[1]);
  EXPECT_EQ(0.25f, dash.FloatValue3());
  EXPECT_EQ(3.0f, nodes[1]->value->GetTransform()[6]);
  auto* path = static_cast<SvgElementPath*>(nodes[2]->value);
  EXPECT_EQ(6u, path->GetPoints().Count());
  EXPECT_EQ(kSvgPathPointConic, path->GetPoints()[4].command);
  EXPECT_EQ(3, path->GetFlags());
  EXPECT_STREQ("A1", static_cast<SvgElementText*>(nodes[7]->value)->GetText().GetText());

  ErrorType error = kErrGeneral;
  EXPECT_EQ(bytes, Write(&svg, &error));
  EXPECT_EQ(kErrNone, error);
}

// Builds the tree by hand, so the steps come from Serialize and not from the test kit's writer,
// then reads the bytes back to see that the same shape results.
TEST_F(SvgTest, ChildGrandchildAndSecondChildCarrySteps) {
  Svg svg;
  ASSERT_EQ(kErrNone, svg.SetRoot(Svg::CreateElement(kSvgElementGroup)));
  SvgNode* child = svg.AddChild(svg.GetRoot(), Svg::CreateElement(kSvgElementGroup));
  ASSERT_NE(nullptr, svg.AddChild(child, Svg::CreateElement(kSvgElementGroup)));
  ASSERT_NE(nullptr, svg.AddChild(svg.GetRoot(), Svg::CreateElement(kSvgElementOther)));
  svg.GetHeader().width = svg.GetHeader().height = 1;
  // Complete starts at 0 so that the 1 found in the first byte can only come from writing.
  svg.GetHeader().reserved = svg.GetHeader().complete = 0;
  ErrorType error = kErrGeneral;
  const std::vector<uint8_t> bytes = Write(&svg, &error);
  ASSERT_EQ(kErrNone, error);
  EXPECT_EQ(1, bytes[0]) << "complete is set by writing";
  // Each record of a group without id and styles: kind, id (5), style count,
  // transform (36) = 43 bytes, then the step.
  constexpr size_t kRecord = 43;
  // A step is the depth of an element minus the depth of the one written before it. The depths
  // here are 0, 1, 2, 1, which gives 0 for the root, then 1, 1 and -1 for the climb back to the
  // root's second child.
  const int32_t expected[] = {0, 1, 1, -1};
  ASSERT_EQ(14u + 4 * (kRecord + 4), bytes.size());
  for (size_t i = 0; i < 4; ++i) {
    int32_t step = 0;
    // Step i follows its own record: for i = 1 that is 14 + 47 + 43 = byte 104. The bytes are
    // copied out because that offset need not be aligned for an int32_t.
    std::memcpy(&step, &bytes[14 + i * (kRecord + 4) + kRecord], 4);
    EXPECT_EQ(expected[i], step) << i;
  }
  Svg back;
  ASSERT_EQ(kErrNone, Read(&back, bytes));
  ASSERT_EQ(2u, back.GetRoot()->ChildCount());
  SvgNode* first = back.GetRoot()->children->Head()->value;
  EXPECT_EQ(1u, first->ChildCount());
  EXPECT_EQ(kSvgElementOther, back.GetRoot()->children->Tail()->value->value->GetType());
  EXPECT_EQ(1, back.GetHeader().complete);
}

// The style count is stored in one byte and 254 is the largest accepted. Both sides of the limit
// are tried, since 255 would still fit the byte and yet is refused.
TEST_F(SvgTest, StyleCountLimitIsCheckedBeforeAnyStyle) {
  for (uint32_t count : {254u, 255u}) {
    SvgElement element(kSvgElementGroup);
    for (uint32_t i = 0; i < count; ++i) {
      SvgStyle style = {};
      style.type = kSvgStyleLineCap;
      ASSERT_EQ(kErrNone, element.AddStyle(style));
    }
    io::testing::SeekableVectorOStream out;
    platform::android::LogCapture capture;
    const ErrorType error = element.Serialize(&out);
    if (count == 254) {
      EXPECT_EQ(kErrNone, error);
      // The element alone writes no kind byte, so the count follows directly on the 5 bytes of an
      // empty id.
      EXPECT_EQ(254, out.bytes[5]);
    } else {
      EXPECT_EQ(kErrOverflow, error);
      // Not even the id is out, which shows that the count is checked ahead of the first write and
      // no half record remains in the stream.
      EXPECT_TRUE(out.bytes.empty());
    }
  }
}

// With no dashes the value stays 0 and dashes stays null, and the offset must still be written, or
// a reader would take the transform's first bytes for it.
TEST_F(SvgTest, EmptyDashIsTheCountAndTheOffset) {
  SvgElement element(kSvgElementGroup);
  SvgStyle style = {};
  style.type = kSvgStyleStrokeDash;
  const float offset = 2.5f;
  // The field keeps the bits of the float, not a converted number; assigning 2.5 to an integer
  // field would lose the fraction.
  std::memcpy(&style.value3, &offset, 4);
  ASSERT_EQ(kErrNone, element.AddStyle(style));
  io::testing::SeekableVectorOStream out;
  ASSERT_EQ(kErrNone, element.Serialize(&out));
  // id (5 bytes), count 1, type 13, uint32 0, float 2.5, transform.
  const std::vector<uint8_t> expected_style = {13, 0, 0, 0, 0, 0x00, 0x00, 0x20, 0x40};
  ASSERT_EQ(5u + 1 + expected_style.size() + 36, out.bytes.size());
  EXPECT_EQ(expected_style, std::vector<uint8_t>(out.bytes.begin() + 6, out.bytes.begin() + 15));
}

// The id alone is not enough: a plain rectangle named TEXTBOX gives null and a log line, the right
// kind gives the element, and an unknown id gives null.
TEST_F(SvgTest, FindTextBoxTakesOnlyTheTextBoxKind) {
  VectorGraphic g;
  g.width = g.height = 10;
  VectorGraphicElement plain = VectorGraphicElement::Rect(0, 0, 5, 5);
  plain.id = "TEXTBOX";
  g.root.children.push_back(plain);
  Svg svg;
  ASSERT_EQ(kErrNone, Read(&svg, testkit::WriteVectorGraphic(g)));
  platform::android::LogCapture capture;
  EXPECT_EQ(nullptr, svg.FindTextBox("TEXTBOX"));
  EXPECT_NE(std::string::npos, capture.Texts().find("[Invalid TEXTBOX element] at \"libqeld/geometry/svg\""));

  Svg every;
  ASSERT_EQ(kErrNone, Read(&every, testkit::WriteVectorGraphic(EveryKind())));
  SvgElementRectForText* box = every.FindTextBox("TEXTBOX");
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(20.0f, box->Width());
  EXPECT_EQ(nullptr, every.FindTextBox("missing"));
}

// Scale multiplies positions only: the rectangle goes from (2, 3) to (4, 6) and keeps its size of
// 30 by 12. Translate then adds (1, -1) to the scaled position and gives (5, 5).
TEST_F(SvgTest, ScaleAndTranslateMovePositionsNotSizes) {
  Svg svg;
  ASSERT_EQ(kErrNone, Read(&svg, testkit::WriteVectorGraphic(EveryKind())));
  svg.Scale(math::Vector2D<float>(2, 2));
  std::vector<SvgNode*> nodes = Walk(svg);
  auto* rect = static_cast<SvgElementRect*>(nodes[3]->value);
  EXPECT_EQ(4.0f, rect->X());
  EXPECT_EQ(6.0f, rect->Y());
  EXPECT_EQ(30.0f, rect->Width());
  EXPECT_EQ(12.0f, rect->Height());
  // Both ends of a line are positions, so all four values are scaled, unlike the last values of a
  // rectangle or an ellipse.
  auto* line = static_cast<SvgElementLine*>(nodes[6]->value);
  EXPECT_EQ(2.0f, line->GetValue(0));
  EXPECT_EQ(4.0f, line->GetValue(1));
  EXPECT_EQ(6.0f, line->GetValue(2));
  EXPECT_EQ(8.0f, line->GetValue(3));
  auto* ellipse = static_cast<SvgElementEllipse*>(nodes[5]->value);
  EXPECT_EQ(40.0f, ellipse->GetValue(0));
  // The first value is a centre coordinate and scales; this one is a radius and keeps its size.
  EXPECT_EQ(5.0f, ellipse->GetValue(2));
  // Text is moved through the translation in its transform, while the group's transform below
  // keeps its 3.
  EXPECT_EQ(12.0f, nodes[7]->value->GetTransform()[6]);
  EXPECT_EQ(3.0f, nodes[1]->value->GetTransform()[6]) << "groups do not move";

  svg.Translate(math::Vector2D<float>(1, -1));
  EXPECT_EQ(5.0f, rect->X());
  EXPECT_EQ(5.0f, rect->Y());
  EXPECT_EQ(30.0f, rect->Width());
  auto* path = static_cast<SvgElementPath*>(nodes[2]->value);
  EXPECT_EQ(3.0f, path->GetPoints()[0].x);
  EXPECT_EQ(1.0f, path->GetPoints()[0].y);
}

TEST_F(SvgTest, BoundingBoxTakesInEveryElement) {
  VectorGraphic g;
  g.width = g.height = 50;
  g.root.children.push_back(VectorGraphicElement::Rect(10, 12, 20, 8));
  // Once the kind is changed, the four numbers mean centre (40, 5) and radii 5 and 10. The ellipse
  // spans x 35 to 45 and y -5 to 15, the rectangle x 10 to 30 and y 12 to 20.
  VectorGraphicElement ellipse = VectorGraphicElement::Rect(40, 5, 5, 10);
  ellipse.kind = kSvgElementEllipse;
  g.root.children.push_back(ellipse);
  Svg svg;
  ASSERT_EQ(kErrNone, Read(&svg, testkit::WriteVectorGraphic(g)));
  math::Aabb3D<float> box = svg.GetBoundingBox();
  // The group's all-zero box counts as well.
  EXPECT_EQ(math::Vector3D<float>(0, -5, 0), box.Min());
  EXPECT_EQ(math::Vector3D<float>(45, 20, 0), box.Max());

  Svg empty;
  box = empty.GetBoundingBox();
  // Without elements the box stays inverted, its minimum at 2^31 and its maximum at -2^31, so
  // callers cannot take it for a box of size zero.
  EXPECT_EQ(2147483648.0f, box.Min().x);
  EXPECT_EQ(-2147483648.0f, box.Max().y);
}

// An unknown kind does not fail the read: its node stays in the tree with a null value, so the
// rectangle after it keeps its place. Moving, searching and measuring have to step over that null.
TEST_F(SvgTest, UnknownKindGivesANodeWithoutElement) {
  VectorGraphic g;
  g.width = g.height = 10;
  VectorGraphicElement unknown;
  unknown.kind = 9;
  g.root.children.push_back(unknown);
  g.root.children.push_back(VectorGraphicElement::Rect(1, 1, 2, 2));
  Svg svg;
  platform::android::LogCapture capture;
  ASSERT_EQ(kErrNone, Read(&svg, testkit::WriteVectorGraphic(g)));
  EXPECT_NE(std::string::npos, capture.Texts().find("[Unknown element type]"));
  std::vector<SvgNode*> nodes = Walk(svg);
  ASSERT_EQ(3u, nodes.size());
  EXPECT_EQ(nullptr, nodes[1]->value);
  svg.Translate(math::Vector2D<float>(1, 1));
  svg.Scale(math::Vector2D<float>(2, 2));
  EXPECT_EQ(nullptr, svg.FindTextBox("TEXTBOX"));
  // (1, 1) + (1, 1), times 2, and the unscaled size 2.
  EXPECT_EQ(math::Vector3D<float>(6, 6, 0), svg.GetBoundingBox().Max());
  // Starts as success, so the error expected below must come from Serialize.
  ErrorType error = kErrNone;
  Write(&svg, &error);
  EXPECT_EQ(kErrArgument, error) << "an element-less node cannot be written";
}

// A count of zero is a valid graphic without a root. It can be read, moved and searched, but
// writing it is an error.
TEST_F(SvgTest, EmptyGraphic) {
  std::vector<uint8_t> bytes = testkit::WriteVectorGraphic(EveryKind());
  // Keeps the 10-byte header and the 4-byte count, which is then set to zero to match the missing
  // elements.
  bytes.resize(14);
  std::memset(&bytes[10], 0, 4);
  Svg svg;
  ASSERT_EQ(kErrNone, Read(&svg, bytes));
  EXPECT_EQ(nullptr, svg.GetRoot());
  svg.Translate(math::Vector2D<float>(1, 1));
  svg.Scale(math::Vector2D<float>(2, 2));
  EXPECT_EQ(nullptr, svg.FindTextBox("TEXTBOX"));
  ErrorType error = kErrNone;
  Write(&svg, &error);
  EXPECT_EQ(kErrBadStream, error);
}

// Cuts the stream at every length from 0 to one byte short, so each field is the one that runs out
// at some point.
TEST_F(SvgTest, EveryTruncationIsAnErrorAndLeavesNoTree) {
  const std::vector<uint8_t> bytes = testkit::WriteVectorGraphic(EveryKind());
  platform::android::LogCapture capture;
  for (size_t size = 0; size < bytes.size(); ++size) {
    Svg svg;
    // The full graphic is loaded first, so the null root below also proves that a failed read
    // drops the tree that was there before.
    ASSERT_EQ(kErrNone, Read(&svg, bytes));
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + size);
    EXPECT_NE(kErrNone, Read(&svg, part)) << size;
    EXPECT_EQ(nullptr, svg.GetRoot()) << size;
  }
}

// Offsets inside EveryKind's bytes, found by writing the graphic up to the
// element in question.
size_t RootStylesOffset() {
  // header 10, count 4, kind 1, id "root" (4 + 5): the style count.
  return 10 + 4 + 1 + 9;
}

TEST_F(SvgTest, HostileCountsAreRefusedBeforeAllocating) {
  const std::vector<uint8_t> good = testkit::WriteVectorGraphic(EveryKind());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ErrorType expected;
  };
  std::vector<Case> cases;
  {
    // A dash count of 2^30 floats with a few hundred bytes left.
    VectorGraphic g;
    g.width = g.height = 1;
    g.root.styles = {VectorGraphicStyle::Dash({1, 2}, 0)};
    std::vector<uint8_t> b = testkit::WriteVectorGraphic(g);
    const size_t at = RootStylesOffset() - 4 + 1 + 1;  // no id text: count, type, n
    // Sets the top byte of the little-endian count, turning 2 into 2^30 + 2. Times 4 bytes, that
    // wraps to 8 in 32 bits, just the size of the two dashes present, so the length check must not
    // be done on a wrapped product.
    b[at + 3] = 0x40;
    cases.push_back({"dash count", b, kErrEndOfStream});
  }
  {
    // A path promising 2^32 - 1 points.
    VectorGraphic g;
    g.width = g.height = 1;
    g.root = VectorGraphicElement::Path({{0, 1, 1}, {0, 2, 2}});
    std::vector<uint8_t> b = testkit::WriteVectorGraphic(g);
    // Header and count 14, kind 1, empty id 5, style count 1, transform 36 and one byte more: the
    // point count starts at 58.
    const size_t at = 14 + 1 + 5 + 1 + 36 + 1;
    std::memset(&b[at], 0xFF, 4);
    cases.push_back({"point count", b, kErrEndOfStream});
  }
  {
    std::vector<uint8_t> b = good;
    // The byte after the style count is the first style's type; EveryKind's types end at 16, so 17
    // is the first unknown one.
    b[RootStylesOffset() + 1] = 17;
    cases.push_back({"style type 17", b, kErrNotSupported});
  }
  {
    // The second element claims to climb above the root.
    VectorGraphic g;
    g.width = g.height = 1;
    g.root.children.push_back(VectorGraphicElement::Group());
    std::vector<uint8_t> b = testkit::WriteVectorGraphic(g);
    // The stream ends with the child's step. All ones is -1, which from the root's depth 0 leads
    // to -1, where no parent exists.
    std::memset(&b[b.size() - 4], 0xFF, 4);
    cases.push_back({"step past the root", b, kErrBadStream});
  }
  platform::android::LogCapture capture;
  for (const Case& c : cases) {
    Svg svg;
    EXPECT_EQ(c.expected, Read(&svg, c.bytes)) << c.name;
    EXPECT_EQ(nullptr, svg.GetRoot()) << c.name;
  }
}

}  // namespace
}  // namespace geometry
}  // namespace libqeld
