// Fixture of the POI reader and searcher tests: a road map with search
// content (Andorra, Canillo in it, a street and a postal code) and the
// address searcher bound to it, plus POI products written from models.
#ifndef TESTS_LIBQELD_MAP_SEARCH_POI_FIXTURE_H_
#define TESTS_LIBQELD_MAP_SEARCH_POI_FIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/pois/iterator.h"
#include "libqeld/map/searcher.h"
#include "tests/libqeld/map/road/road_map_fixture.h"
#include "tools/formats/geocoding_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/poi_search_writer.h"
#include "tools/formats/postal_dictionary_writer.h"
#include "tools/formats/postal_strands_writer.h"
#include "tools/formats/search_content_builder.h"
#include "tools/formats/street_data_writer.h"

namespace libqeld {
namespace map {
namespace testing {

class PoiFixture : public RoadMapFixture {
 protected:
  void SetUp() override {
    RoadMapFixture::SetUp();
    andorra_ = content_.Area(formats::SearchContentBuilder::kRoot, "Andorra", false, 20);
    canillo_ = content_.Area(andorra_, "Canillo", true);
    street_ = content_.Street(canillo_, "Carrer Major");
  }
  void TearDown() override {
    delete searcher_;
    for (pois::File* file : pois_) file->Release();
    if (map_ != nullptr) map_->Release();
    RoadMapFixture::TearDown();
  }
  // The road map ("search", map id 1) and its address searcher.
  void OpenRoadMap() {
    formats::RoadMapBuilder builder("search");
    content_.Apply(&builder);
    formats::StrandsWriter().Apply(&builder);
    formats::GeocodingWriter().Apply(&builder);
    formats::PostalStrandsWriter().Apply(&builder);
    formats::PostalDictionaryWriter postal;
    postal.codes = {{"AD100", {content_.AreaId(canillo_)}, {}, {}}};
    postal.Apply(&builder);
    map_ = OpenMap(builder);
    ASSERT_NE(nullptr, map_);
    map_->SetDefaultLanguageCodes(1, 2);
    searcher_ = new search::Searcher(&formats_);
    ASSERT_EQ(kErrNone, searcher_->Construct(map_));
  }
  // A POI product on the road map: one 1024-unit cell at (x, y) per leaf
  // given (leaf ids as keys), with the model's search sections; `finish`
  // may replace entries before the product is written (the leaves' "data"
  // is their PoiLeafData in key order).
  pois::File* OpenPois(const formats::PoiSearchModel& model,
                       const std::map<uint32_t, std::vector<formats::PoiPointModel>>& leaves, uint16_t map_id = 7,
                       int32_t x = -512, int32_t y = -512,
                       const std::function<void(formats::PoiProductBuilder*)>& finish = nullptr) {
    formats::PoiProductBuilder builder(1024, 1024, x, y, static_cast<int32_t>(leaves.empty() ? 1 : leaves.size()), 1);
    int32_t column = 0;
    uint32_t first = leaves.empty() ? 1 : leaves.begin()->first;
    formats::BitOStream loi;
    formats::CodeWriter loi_writer(&loi);
    uint32_t data_size = 0;
    uint32_t next_leaf = first;
    if (leaves.empty()) builder.Leaf(0, 0, "", 1, 0x0002, {0, 0, 0});
    for (const auto& leaf : leaves) {
      uint16_t mask = 0;
      const std::vector<uint8_t> data = formats::PoiLeafData(leaf.second, &mask);
      for (; next_leaf < leaf.first; ++next_leaf) loi_writer.U32(0).U16(0);
      loi_writer.U32(data_size).U16(mask);
      ++next_leaf;
      builder.Leaf(column++, 0, "", leaf.first, mask, data);
      data_size += static_cast<uint32_t>(data.size());
    }
    builder.Header(first, 0);
    model.Apply(&builder);
    if (!leaves.empty()) builder.Entry("loi", loi.Bytes());
    if (finish) finish(&builder);
    pois::File* file = dynamic_cast<pois::File*>(
        CreateOk(Write(builder.Product("pois" + std::to_string(map_id)).SetDependency("search")), map_id));
    EXPECT_NE(nullptr, file);
    if (file != nullptr) pois_.push_back(file);
    return file;
  }

  formats::SearchContentBuilder content_;
  size_t andorra_ = 0, canillo_ = 0;
  uint32_t street_ = 0;
  resources::CountryFormatsMap formats_;
  MapFile* map_ = nullptr;
  search::Searcher* searcher_ = nullptr;
  std::vector<pois::File*> pois_;
};

}  // namespace testing
}  // namespace map
}  // namespace libqeld

#endif  // TESTS_LIBQELD_MAP_SEARCH_POI_FIXTURE_H_
