// Fixture of the content-file tests: the product fixture (memory manager,
// data cache, scratch directory) plus opening a written product as its
// class, and whole boxes for leaf queries.
#ifndef TESTS_LIBQELD_MAP_CONTENT_CONTENT_FIXTURE_H_
#define TESTS_LIBQELD_MAP_CONTENT_CONTENT_FIXTURE_H_

#include <gtest/gtest.h>

#include <string>

#include "libqeld/math/aabb2d.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/product_builder.h"
#include "tools/formats/quadtree_writer.h"

namespace libqeld {
namespace map {
namespace testing {

class ContentFixture : public products::testing::ProductFixture {
 protected:
  // The product created and opened as class T; null after a failed
  // expectation.
  template <class T>
  T* Open(const formats::ProductBuilder& product) {
    products::File* file = CreateOk(Write(product));
    T* typed = dynamic_cast<T*>(file);
    EXPECT_NE(nullptr, typed);
    if (typed == nullptr && file != nullptr) file->Release();
    return typed;
  }

  static math::Aabb2D<int> BoxOf(const formats::QuadtreeBox& box) {
    return math::Aabb2D<int>(box.min_x, box.min_y, box.max_x, box.max_y);
  }
};

}  // namespace testing
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_CONTENT_CONTENT_FIXTURE_H_
