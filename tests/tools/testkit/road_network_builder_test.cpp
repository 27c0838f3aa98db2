#include "tools/testkit/road_network_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "libqeld/base/error_type.h"

namespace testkit {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

std::vector<uint8_t> ProductBytes(const RoadNetworkBuilder& net, ErrorType* error) {
  RoadMapBuilder map("");
  *error = net.Build(&map);
  return *error == kErrNone ? map.Product().Build() : std::vector<uint8_t>();
}

// Encoding a variant's hierarchy entries ahead of the build (and dropping
// its records) gives the product the build alone gives: with no variant,
// one, or all of them encoded early, in any order, and with a variant
// left out of the map.
TEST(RoadNetworkBuilderTest, VariantsEncodedEarlyGiveTheSameProduct) {
  struct Case {
    const char* name;
    std::vector<HnrVariant> encoded;
    bool without_pedestrian;
  };
  const Case kCases[] = {
      {"none", {}, false},
      {"fastest", {kFastest}, false},
      {"all, out of order", {kPedestrian, kShortest, kFastest}, false},
      {"all, pedestrian left out", {kShortest, kFastest, kPedestrian}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RoadNetworkBuilder plain = TwoLeafNetwork("A");
    RoadNetworkBuilder early = TwoLeafNetwork("A");
    if (c.without_pedestrian) {
      plain.WithoutVariant(kPedestrian);
      early.WithoutVariant(kPedestrian);
    }
    for (HnrVariant variant : c.encoded) ASSERT_EQ(kErrNone, early.EncodeVariant(variant));
    ErrorType plain_error = kErrNone, early_error = kErrNone;
    const std::vector<uint8_t> expected = ProductBytes(plain, &plain_error);
    const std::vector<uint8_t> bytes = ProductBytes(early, &early_error);
    ASSERT_EQ(kErrNone, plain_error);
    ASSERT_EQ(kErrNone, early_error);
    EXPECT_FALSE(expected.empty());
    EXPECT_TRUE(bytes == expected);
  }
}

// Records and hop lists made one leaf at a time by the caller, from another
// builder of the same network, give the product of the records held, for
// every variant; the caller's error ends the encoding.
TEST(RoadNetworkBuilderTest, RecordsMadePerLeafGiveTheSameProduct) {
  const std::vector<std::vector<uint16_t>> kLists = {{0, 0}, {0, 1}, {0, 1}, {0}};
  RoadNetworkBuilder plain = TwoLeafNetwork("A");
  RoadNetworkBuilder source = TwoLeafNetwork("A");
  RoadNetworkBuilder early = TwoLeafNetwork("A");
  for (HnrVariant variant : {kShortest, kFastest, kPedestrian}) {
    plain.Leaf(10).Hops(variant, kLists);
    source.Leaf(10).Hops(variant, kLists);
  }
  int calls = 0;
  for (HnrVariant variant : {kShortest, kFastest, kPedestrian}) {
    auto records = [&](const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes) {
      ++calls;
      nodes->clear();
      for (uint32_t n = 0; n < leaf.node_count(); ++n) nodes->push_back(source.Leaf(leaf.leaf_id()).Hnr(variant, n));
      return kErrNone;
    };
    // Leaf 11's two lists are empty ones (TwoLeafNetwork).
    auto hops = [&](const RoadLeafBuilder& leaf, std::vector<std::vector<uint16_t>>* lists) {
      *lists = leaf.leaf_id() == 10 ? kLists : std::vector<std::vector<uint16_t>>(2);
      return true;
    };
    ASSERT_EQ(kErrNone, early.EncodeVariant(variant, records, hops));
  }
  EXPECT_EQ(3 * 2 * 2, calls);  // each of two leaves twice per variant
  ErrorType plain_error = kErrNone, early_error = kErrNone;
  const std::vector<uint8_t> expected = ProductBytes(plain, &plain_error);
  ASSERT_EQ(kErrNone, plain_error);
  EXPECT_TRUE(ProductBytes(early, &early_error) == expected);
  EXPECT_EQ(kErrNone, early_error);
  // The caller's error ends the encoding with it.
  RoadNetworkBuilder failing = TwoLeafNetwork("A");
  EXPECT_EQ(libqeld::kErrArgument,
            failing.EncodeVariant(
                kFastest, [](const RoadLeafBuilder&, std::vector<HnrNode>*) { return libqeld::kErrArgument; },
                [](const RoadLeafBuilder&, std::vector<std::vector<uint16_t>>*) { return false; }));
}

}  // namespace
}  // namespace testkit
