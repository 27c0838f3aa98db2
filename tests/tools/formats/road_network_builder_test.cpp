#include "tools/formats/road_network_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "libqeld/base/error_type.h"

namespace formats {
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
// every variant, on one thread or several (leaves taken at once); the
// caller's error ends the encoding with it, that of the first leaf with
// one whatever the thread count.
TEST(RoadNetworkBuilderTest, RecordsMadePerLeafGiveTheSameProduct) {
  const std::vector<std::vector<uint16_t>> kLists = {{0, 0}, {0, 1}, {0, 1}, {0}};
  RoadNetworkBuilder plain = TwoLeafNetwork("A");
  RoadNetworkBuilder source = TwoLeafNetwork("A");
  for (HnrVariant variant : {kShortest, kFastest, kPedestrian}) {
    plain.Leaf(10).Hops(variant, kLists);
    source.Leaf(10).Hops(variant, kLists);
  }
  ErrorType plain_error = kErrNone;
  const std::vector<uint8_t> expected = ProductBytes(plain, &plain_error);
  ASSERT_EQ(kErrNone, plain_error);
  for (uint32_t threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    RoadNetworkBuilder early = TwoLeafNetwork("A");
    std::atomic<int> calls{0};
    for (HnrVariant variant : {kShortest, kFastest, kPedestrian}) {
      // Made here: the calls below may come from several threads at once.
      std::map<uint32_t, std::vector<HnrNode>> made;
      for (const auto& entry : early.leaves()) {
        for (uint32_t n = 0; n < entry.second.node_count(); ++n) {
          made[entry.first].push_back(source.Leaf(entry.first).Hnr(variant, n));
        }
      }
      auto records = [&](const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes) {
        ++calls;
        *nodes = made.at(leaf.leaf_id());
        return kErrNone;
      };
      // Leaf 11's two lists are empty ones (TwoLeafNetwork).
      auto hops = [&](const RoadLeafBuilder& leaf, std::vector<std::vector<uint16_t>>* lists) {
        *lists = leaf.leaf_id() == 10 ? kLists : std::vector<std::vector<uint16_t>>(2);
        return true;
      };
      ASSERT_EQ(kErrNone, early.EncodeVariant(variant, records, hops, threads));
    }
    EXPECT_EQ(3 * 2 * 2, calls.load());  // each of two leaves twice per variant
    ErrorType early_error = kErrNone;
    EXPECT_TRUE(ProductBytes(early, &early_error) == expected);
    EXPECT_EQ(kErrNone, early_error);
    // The caller's error ends the encoding with it: the first leaf's when
    // both fail.
    struct Failure {
      ErrorType leaf10;
      ErrorType leaf11;
      ErrorType expected;
    };
    const Failure kFailures[] = {
        {libqeld::kErrOverflow, libqeld::kErrArgument, libqeld::kErrOverflow},
        {kErrNone, libqeld::kErrArgument, libqeld::kErrArgument},
        {libqeld::kErrOverflow, kErrNone, libqeld::kErrOverflow},
    };
    for (const Failure& failure : kFailures) {
      RoadNetworkBuilder failing = TwoLeafNetwork("A");
      EXPECT_EQ(failure.expected,
                failing.EncodeVariant(
                    kFastest,
                    [&](const RoadLeafBuilder& leaf, std::vector<HnrNode>* nodes) {
                      nodes->assign(leaf.node_count(), HnrNode());
                      return leaf.leaf_id() == 10 ? failure.leaf10 : failure.leaf11;
                    },
                    [](const RoadLeafBuilder&, std::vector<std::vector<uint16_t>>*) { return false; }, threads));
    }
  }
}

}  // namespace
}  // namespace formats
