// Fixture of the map registry tests: the road map fixture plus products
// kept until TearDown (opened from test-kit builders) and the bordering map
// set opened under its product ids.
#ifndef TESTS_LIBQELD_MAP_MANAGER_MANAGER_FIXTURE_H_
#define TESTS_LIBQELD_MAP_MANAGER_MANAGER_FIXTURE_H_

#include <gtest/gtest.h>

#include <vector>

#include "libqeld/map/map_file.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/testkit/map/map_set_builder.h"
#include "tools/formats/product_builder.h"

namespace libqeld {
namespace map {
namespace testing {

class ManagerFixture : public RoadMapFixture {
 protected:
  void TearDown() override {
    for (products::File* file : files_) file->Release();
    files_.clear();
    RoadMapFixture::TearDown();
  }
  // The file, released at TearDown (null passes through).
  template <class T>
  T* Keep(T* file) {
    if (file != nullptr) files_.push_back(file);
    return file;
  }
  // The product created and opened as class T, kept.
  template <class T>
  T* Product(const formats::ProductBuilder& product, uint16_t id) {
    products::File* file = Keep(CreateOk(Write(product), id));
    T* typed = dynamic_cast<T*>(file);
    EXPECT_NE(nullptr, typed);
    return typed;
  }
  // The set's map `which`, kept.
  MapFile* SetMap(const testkit::MapSetBuilder& set, int which) {
    return Keep(OpenMap(set.Map(which), testkit::MapSetBuilder::ProductId(which)));
  }
  // All three maps of the set, kept; false after a failed expectation.
  bool OpenSet(const testkit::MapSetBuilder& set, MapFile* out[testkit::MapSetBuilder::kMapCount]) {
    for (int which = 0; which < testkit::MapSetBuilder::kMapCount; ++which) {
      out[which] = SetMap(set, which);
      if (out[which] == nullptr) return false;
    }
    return true;
  }
  // A constructed manager with the set's three maps filed.
  template <class Manager>
  bool LoadSet(const testkit::MapSetBuilder& set, Manager* manager, MapFile* maps[testkit::MapSetBuilder::kMapCount]) {
    if (!OpenSet(set, maps) || manager->Construct() != kErrNone) return false;
    for (int which = 0; which < testkit::MapSetBuilder::kMapCount; ++which) {
      if (manager->Load(maps[which]) != kErrNone) return false;
    }
    return true;
  }

  std::vector<products::File*> files_;
};

}  // namespace testing
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_MANAGER_MANAGER_FIXTURE_H_
