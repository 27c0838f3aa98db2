// The search proxy over the real search engine with no maps: what each
// operation puts in the request record it hands over, what the engine
// answers, and the locale it keeps.
#include <gtest/gtest.h>

#include <string>

#include "libqeld/map/language_code.h"
#include "libqeld/proxy/search_proxy.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/harness/search_replies.h"

namespace libqeld {
namespace proxy {
namespace {

class SearchProxyTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    proxy_ = new SearchProxy();
    ASSERT_EQ(kErrNone, proxy_->Construct(nullptr));
  }
  void TearDown() override {
    delete proxy_;
    MemoryManagerFixture::TearDown();
  }

  SearchProxy* proxy_ = nullptr;
  harness::RecordingSearchReplies replies_;
};

libutils::VornString<> Text(const char* text) { return libutils::VornString<>(text); }

TEST_F(SearchProxyTest, StartFillsTheRecordWithFiltersAndWindows) {
  SearchFilters filters;
  filters.mask = 0x83;
  filters.windows = {{0x3, 10}, {0x80, 5}};
  filters.street.SetMapId(3);
  filters.street.SetElementId(99);
  filters.countries = {20};
  filters.categories = {1, 2};
  ASSERT_EQ(kErrNone, proxy_->Start(&replies_, 7, filters, Text("Carrer")));
  const search::SearchParameters& request = proxy_->GetRequest();
  EXPECT_EQ(7u, request.invokeId);
  EXPECT_EQ(0x83u, request.resultTypeMask);
  EXPECT_EQ(10, request.resultLimits[1]);
  EXPECT_EQ(10, request.resultLimits[2]);
  EXPECT_EQ(5, request.resultLimits[8]);
  EXPECT_EQ(0, request.resultLimits[3]);
  EXPECT_EQ(99u, request.streetId.GetElementId());
  EXPECT_EQ(3u, request.streetId.GetMapId());
  // Unnamed identifiers keep the record's empty values.
  EXPECT_FALSE(search::SearchParameters::IsSet(request.stateId, search::SearchParameters::kUnsetArea));
  EXPECT_EQ(1u, request.countries.Count());
  EXPECT_EQ(2u, request.poiCategories.Count());
  EXPECT_EQ("Carrer", std::string(request.text.GetText()));
}

TEST_F(SearchProxyTest, TheEngineRefusesTwoCountriesWithAnAddressFilter) {
  SearchFilters filters;
  filters.mask = 1;
  filters.windows = {{1, 5}};
  filters.street.SetElementId(4);
  filters.countries = {20, 33};
  EXPECT_EQ(kErrArgument, proxy_->Start(&replies_, 8, filters, Text("x")));
  // Nothing was queued: the engine stays idle and sends nothing.
  EXPECT_TRUE(proxy_->IsIdle());
}

// A locale of a known language becomes the engine's; one of no language
// leaves the previous in force.
TEST_F(SearchProxyTest, SetLocaleKeepsThePreviousOneForAnUnknownLanguage) {
  map::LanguageCode* languages = map::LanguageCode::Instance();
  ASSERT_NE(nullptr, languages);
  const uint16_t english = languages->GetLanguageId();
  ASSERT_EQ(kErrNone, proxy_->SetLocale(Text("ca_AD")));
  const uint16_t catalan = languages->GetLanguageId();
  EXPECT_NE(english, catalan);
  EXPECT_NE(map::LanguageCode::kNoLanguage, catalan);
  const std::string catalan_locale = languages->GetLocale().GetText();
  EXPECT_EQ(kErrArgument, proxy_->SetLocale(Text("zz_QQ")));
  EXPECT_EQ(catalan, languages->GetLanguageId());
  EXPECT_EQ(catalan_locale, languages->GetLocale().GetText());
}

TEST_F(SearchProxyTest, ListsResetTheRecordAndRequestsAboutNoSearchAreRefused) {
  SearchFilters filters;
  filters.categories = {9};
  ASSERT_EQ(kErrNone, proxy_->StartNearBySearch(&replies_, 1, filters, Text("a")));
  ASSERT_EQ(kErrNone, proxy_->ListCountries(&replies_, 4, 20));
  EXPECT_EQ(SearchProxy::kCountryMask, proxy_->GetRequest().resultTypeMask);
  EXPECT_EQ(20, proxy_->GetRequest().resultLimits[4]);
  EXPECT_EQ(0u, proxy_->GetRequest().poiCategories.Count());
  ASSERT_EQ(kErrNone, proxy_->ListStates(&replies_, 5, 30, 20));
  EXPECT_EQ(SearchProxy::kStateMask, proxy_->GetRequest().resultTypeMask);
  EXPECT_EQ(1u, proxy_->GetRequest().countries.Count());
  // Each queued request ends once; wait for the three ends.
  ASSERT_TRUE(replies_.WaitForCount(3));
  EXPECT_EQ(3u, replies_.Lines().size());
  proxy_->StopEngine();
  proxy_->StopEngine();
  // After the thread stopped, requests are refused.
  EXPECT_EQ(kErrNotInitialized, proxy_->ListCountries(&replies_, 6, 1));
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
