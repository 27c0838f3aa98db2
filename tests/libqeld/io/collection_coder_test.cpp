// Trees of elements stored as a flat sequence with depth steps: the
// encoder's bytes against the test kit's collection writer, the decoder on
// the writer's bytes, and refusals of sequences that describe no tree.
#include "libqeld/io/collection_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "support/libcollection/tree.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace libqeld {
namespace io {
namespace {

using testing::CoderTest;
typedef libcollection::TreeNode<uint16_t> Node;
typedef std::vector<uint8_t> Bytes;

// Elements are 16-bit ids stored as two bytes, low first.
class IdCoder : public SpecializedCoderInterface<uint16_t> {
 public:
  // Id 0x1234 goes out as 34 12. A failed first write skips the second, and its error is returned
  // unchanged.
  ErrorType Encode(OStreamInterface* stream, uint16_t element) override {
    ErrorType error = stream->WriteByte(static_cast<uint8_t>(element));
    if (error == kErrNone) error = stream->WriteByte(static_cast<uint8_t>(element >> 8));
    return error;
  }
  // The return value has no room for an error, so a short read yields 0xFFFF, which a stored id
  // could also be. The ids in these tests stay far below it.
  uint16_t Decode(IStreamInterface* stream) override {
    uint8_t low = 0;
    uint8_t high = 0;
    if (stream->ReadByte(&low) != kErrNone || stream->ReadByte(&high) != kErrNone) return 0xFFFF;
    return static_cast<uint16_t>(low | high << 8);
  }
};

// Repeats the layout of IdCoder::Encode without calling it, so expected bytes do not depend on the
// coder under test.
Bytes Id(uint16_t id) { return {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)}; }

class CollectionCoderTest : public CoderTest {
 protected:
  // Frees a tree left by a test, also one that stopped at a failed ASSERT, while the fixture's
  // memory manager is still up.
  void TearDown() override {
    libcollection::DeleteTree(tree_);
    tree_ = nullptr;
    CoderTest::TearDown();
  }

  // Builds a tree from (id, depth) pairs in pre-order.
  Node* Build(const std::vector<std::pair<uint16_t, int32_t>>& elements) {
    // Holds the last added node and its ancestors, root first.
    std::vector<Node*> path;
    for (const auto& element : elements) {
      Node* node = new Node(element.first);
      // Cutting the path to the new node's depth leaves its parent at the back: after nodes at
      // depths 0, 1, 2, a depth of 1 keeps just the root. A depth may exceed the previous one by
      // at most 1, or the resize would add null parents. Depth 0 may occur once, since a second
      // root would overwrite tree_.
      path.resize(static_cast<size_t>(element.second));
      if (path.empty()) {
        tree_ = node;
      } else {
        EXPECT_EQ(kErrNone, path.back()->AddChild(node));
      }
      path.push_back(node);
    }
    return tree_;
  }

  // The (id, depth) pairs of a tree in pre-order.
  static std::vector<std::pair<uint16_t, int32_t>> Walk(Node* tree) {
    std::vector<std::pair<uint16_t, int32_t>> out;
    libcollection::TreeIterator<uint16_t> iterator(libcollection::TreeIterator<uint16_t>::kDepthFirst);
    // A tree the iterator refuses to begin gives an empty list, which callers count as zero nodes.
    if (iterator.Begin(tree) != kErrNone) return out;
    for (Node* node = iterator.Next(); node != nullptr; node = iterator.Next()) {
      // The depth is the one stored in the node, so comparing lists also checks the depths set by
      // the decoder.
      out.push_back({node->value, node->depth});
    }
    return out;
  }

  // The test's current tree. Code that deletes it early must also null it, or TearDown would
  // delete it again.
  Node* tree_ = nullptr;
  IdCoder id_coder_;
};

TEST_F(CollectionCoderTest, TreesRoundTripWithTheirSteps) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, int32_t>> elements;
    // Each step is the element's depth minus the previous element's, starting with 0. Depths 0, 1,
    // 2, 1 give 0, 1, 1, -1: 1 goes to a child, 0 to a sibling, and a negative step climbs.
    std::vector<int32_t> steps;
  };
  const Case cases[] = {
      {"one element", {{7, 0}}, {0}},
      {"root, child with a child, child", {{1, 0}, {2, 1}, {3, 2}, {4, 1}}, {0, 1, 1, -1}},
      {"siblings", {{1, 0}, {2, 1}, {3, 1}, {4, 1}}, {0, 1, 0, 0}},
      {"deep climb", {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 1}, {7, 2}}, {0, 1, 1, 1, 1, -3, 1}},
      {"chain", {{1, 0}, {2, 1}, {3, 2}, {4, 3}}, {0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    // The test kit's bytes, written from the layout.
    formats::CollectionWriter writer;
    for (const auto& element : c.elements) writer.Add(element.second, Id(element.first));
    formats::BitOStream expected;
    ASSERT_EQ(kErrNone, writer.Write(&expected));
    formats::BitOStream by_hand;
    formats::CodeWriter hand(&by_hand);
    // The layout is a 32-bit count, then each id followed by its step. Checking the kit's writer
    // against it first makes the writer's bytes a sound reference for the encoder below.
    hand.U32(static_cast<uint32_t>(c.elements.size()));
    for (size_t i = 0; i < c.elements.size(); ++i) hand.Raw(Id(c.elements[i].first)).I32(c.steps[i]);
    EXPECT_EQ(by_hand.Bytes(), expected.Bytes()) << c.name;

    // The engine's encoder writes the same bytes, after what the stream
    // already held, and leaves the stream just after the count.
    Build(c.elements);
    formats::BitOStream out;
    // With a byte already in the stream, an encoder that placed its count at position 0 instead of
    // where it started would be caught.
    formats::CodeWriter(&out).U8(0xAA);
    CollectionCoder encoder(&out);
    ASSERT_EQ(kErrNone, encoder.Encode(tree_, &id_coder_)) << c.name;
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, out.Tell(&position));
    // One byte held before plus the four of the count, although the elements lie beyond that
    // position.
    EXPECT_EQ(5u, position);
    EXPECT_EQ(expected.Bytes(), Bytes(out.Bytes().begin() + 1, out.Bytes().end())) << c.name;
    // Decode refuses a tree pointer that is already set, so the source tree has to go first.
    libcollection::DeleteTree(tree_);
    tree_ = nullptr;

    // Decoding rebuilds the same shape and depths.
    CollectionCoder decoder(Input(expected.Bytes()));
    ASSERT_EQ(kErrNone, decoder.Decode(&tree_, &id_coder_)) << c.name;
    EXPECT_EQ(c.elements, Walk(tree_)) << c.name;
    libcollection::DeleteTree(tree_);
    tree_ = nullptr;
  }
}

TEST_F(CollectionCoderTest, AnEmptyTreeWritesNothing) {
  formats::BitOStream out;
  CollectionCoder encoder(&out);
  platform::android::LogCapture capture;
  // The element type is spelled out because it cannot be deduced from nullptr. The refusal comes
  // before the count is written and logs no line.
  EXPECT_EQ(kErrBadStream, encoder.Encode<uint16_t>(nullptr, &id_coder_));
  EXPECT_TRUE(out.Bytes().empty());
  EXPECT_EQ("", capture.Texts());
}

TEST_F(CollectionCoderTest, AFailedWriteIsReturned) {
  Build({{1, 0}, {2, 1}});
  formats::BitOStream out;
  // This tree needs 16 bytes, 4 for the count and 6 for each of two elements, so a limit of 9
  // cannot hold it.
  out.SetWriteLimit(9);
  CollectionCoder encoder(&out);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrBadStream, encoder.Encode(tree_, &id_coder_));
  EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/collection_coder\""));
}

TEST_F(CollectionCoderTest, SequencesThatDescribeNoTreeAreRefused) {
  struct Case {
    const char* name;
    uint32_t count;
    std::vector<int32_t> steps;
    ErrorType expected;
    size_t kept;  // nodes of the partial tree
  };
  // The depth is the running sum of the steps. Steps 0, 1, -2 lead to depths 0, 1, -1, above the
  // root, and 0, 0 puts a second element at depth 0. INT32_MIN has no positive counterpart in 32
  // bits, so it also covers code that negates a step to count levels.
  const Case cases[] = {
      {"step up before any element", 1, {1}, kErrBadStream, 0},
      {"second root", 2, {0, 0}, kErrBadStream, 1},
      {"pop past the root", 3, {0, 1, -2}, kErrBadStream, 2},
      {"most negative step", 2, {0, INT32_MIN}, kErrBadStream, 1},
      {"count beyond the data", 5, {0, 1}, kErrEndOfStream, 2},
  };
  for (const Case& c : cases) {
    formats::BitOStream bytes;
    formats::CodeWriter writer(&bytes);
    // The count comes from the case, not from the steps, so the last case can promise five
    // elements and supply two.
    writer.U32(c.count);
    for (size_t i = 0; i < c.steps.size(); ++i) writer.Raw(Id(static_cast<uint16_t>(i + 1))).I32(c.steps[i]);
    CollectionCoder decoder(Input(bytes.Bytes()));
    platform::android::LogCapture capture;
    EXPECT_EQ(c.expected, decoder.Decode(&tree_, &id_coder_)) << c.name;
    // Elements accepted before the bad one stay in the tree after the error, and the caller has to
    // delete them.
    EXPECT_EQ(c.kept, Walk(tree_).size()) << c.name;
    EXPECT_NE(std::string::npos, capture.Texts().find("at \"libqeld/io/collection_coder\"")) << c.name;
    // Without this the next case would fail with kErrArgument before reading its steps.
    libcollection::DeleteTree(tree_);
    tree_ = nullptr;
  }
}

TEST_F(CollectionCoderTest, DecodingNeedsAnEmptyTree) {
  Build({{1, 0}});
  Node* before = tree_;
  // The bytes are a valid sequence, count 1, id 9 and step 0, which leaves the existing tree as
  // the reason for the refusal.
  CollectionCoder decoder(Input({1, 0, 0, 0, 9, 0, 0, 0, 0, 0}));
  EXPECT_EQ(kErrArgument, decoder.Decode(&tree_, &id_coder_));
  EXPECT_EQ(before, tree_);
}

}  // namespace
}  // namespace io
}  // namespace libqeld
