// The search proxy against a recording engine: what each operation puts in
// the request it hands over, and what it passes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/proxy/search_proxy.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace proxy {
namespace {

// Records every call with a copy of the request it was given.
class RecordingEngine {
 public:
  ErrorType Construct() {
    calls.push_back("Construct");
    return construct_result;
  }
  bool IsIdle() { return idle; }
  ErrorType SetSearchParameters(const SearchRequest& request) {
    calls.push_back("SetSearchParameters");
    // Countries of more than one country are refused.
    for (uint32_t c : request.countries) {
      if (c != request.countries.front()) return kErrArgument;
    }
    mask = request.type_mask;
    text.assign(request.text.GetText(), request.text.GetByteLength());
    return request.receiver == nullptr ? kErrArgument : kErrNone;
  }
  ErrorType StartSearch() { return Call("StartSearch"); }
  ErrorType StartFullSearch() { return Call("StartFullSearch"); }
  ErrorType StartNearBySearch() { return Call("StartNearBySearch"); }
  ErrorType ListCountries(const SearchRequest& request) {
    mask = request.type_mask;
    return Call("ListCountries");
  }
  ErrorType ListStates(const SearchRequest& request) {
    mask = request.type_mask;
    return Call("ListStates");
  }
  ErrorType MoreResults(uint32_t, uint32_t, uint32_t) { return Call("MoreResults"); }
  ErrorType UpdateSearch(uint32_t, const libutils::VornString<>&) { return Call("UpdateSearch"); }
  ErrorType StopSearch(uint32_t) { return Call("StopSearch"); }
  ErrorType UpdateLocale() { return Call("UpdateLocale"); }
  void OnThreadStop() { calls.push_back("OnThreadStop"); }

  ErrorType Call(const char* name) {
    calls.push_back(name);
    return kErrNone;
  }

  std::vector<std::string> calls;
  ErrorType construct_result = kErrNone;
  bool idle = true;
  uint32_t mask = 0;
  std::string text;
};

using Proxy = SearchProxy<RecordingEngine>;

class SearchProxyTest : public memory::testing::MemoryManagerFixture {};

api::AbstractManagedObject* Receiver() { return reinterpret_cast<api::AbstractManagedObject*>(0x1000); }

libutils::VornString<> Text(const char* text) {
  libutils::VornString<> out;
  out.Assign(text);
  return out;
}

TEST_F(SearchProxyTest, StartFillsTheRequestAndHandsItOver) {
  Proxy* proxy = new Proxy();
  ASSERT_EQ(kErrNone, proxy->Construct(nullptr));
  api::GenericMapItemIdentifier road(api::ItemIdentifier::kStreet);
  road.SetMapId(3);
  road.SetElementId(99);
  const api::GenericMapItemIdentifier* address[SearchRequest::kAddressParts] = {nullptr, nullptr, nullptr, &road,
                                                                                 nullptr};
  api::CountryItemIdentifier andorra;
  andorra.SetCountryId(20);
  std::vector<api::CountryItemIdentifier*> countries = {&andorra, &andorra};
  EXPECT_EQ(kErrNone, proxy->Start(Receiver(), 7, {{3, 10}, {4, 5}}, 7, Text("Carrer"), countries, address, {1, 2}));
  const SearchRequest& request = proxy->GetRequest();
  EXPECT_EQ(7u, request.invoke_id);
  EXPECT_EQ(10u, request.windows[0]);
  EXPECT_EQ(10u, request.windows[1]);
  EXPECT_EQ(5u, request.windows[2]);  // later keys overwrite their types
  EXPECT_EQ(99u, request.address[3].GetElementId());
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), request.categories);
  EXPECT_EQ("Carrer", proxy->GetEngine().text);
  EXPECT_EQ((std::vector<std::string>{"Construct", "SetSearchParameters", "StartSearch"}), proxy->GetEngine().calls);

  // Countries of two countries are refused by the engine, and nothing starts.
  api::CountryItemIdentifier france;
  france.SetCountryId(33);
  countries = {&andorra, &france};
  EXPECT_EQ(kErrArgument, proxy->Start(Receiver(), 8, {}, 1, Text("x"), countries, address, {}));
  EXPECT_EQ("SetSearchParameters", proxy->GetEngine().calls.back());
  delete proxy;
}

// A locale of a known language becomes the engine's; one of no language
// leaves the previous in force and the engine is not told.
TEST_F(SearchProxyTest, SetLocaleKeepsThePreviousOneForAnUnknownLanguage) {
  Proxy proxy;
  ASSERT_EQ(kErrNone, proxy.Construct(nullptr));
  map::LanguageCode* languages = map::LanguageCode::Instance();
  ASSERT_NE(nullptr, languages);
  const uint16_t english = languages->GetLanguageId();
  ASSERT_EQ(kErrNone, proxy.SetLocale(Text("ca_AD")));
  const uint16_t catalan = languages->GetLanguageId();
  EXPECT_NE(english, catalan);
  EXPECT_NE(map::LanguageCode::kNoLanguage, catalan);
  const std::string catalan_locale = languages->GetLocale().GetText();
  EXPECT_EQ("UpdateLocale", proxy.GetEngine().calls.back());
  const size_t calls = proxy.GetEngine().calls.size();
  EXPECT_EQ(kErrArgument, proxy.SetLocale(Text("zz_QQ")));
  EXPECT_EQ(catalan, languages->GetLanguageId());
  EXPECT_EQ(catalan_locale, languages->GetLocale().GetText());
  EXPECT_EQ(calls, proxy.GetEngine().calls.size());
}

TEST_F(SearchProxyTest, MoreNeedsAWindowForTheMask) {
  Proxy proxy;
  ASSERT_EQ(kErrNone, proxy.Construct(nullptr));
  ASSERT_EQ(kErrNone, proxy.StartFullSearch(Receiver(), 1, {{6, 10}}, 6, Text("a")));
  EXPECT_EQ(kErrNone, proxy.More(2, 5, 6));
  EXPECT_EQ(15u, proxy.GetRequest().windows[1]);
  EXPECT_EQ(15u, proxy.GetRequest().windows[2]);
  EXPECT_EQ(2u, proxy.GetRequest().invoke_id);
  // The engine is asked first; the missing window is the answer.
  EXPECT_EQ(kErrNotFound, proxy.More(3, 5, 2));
  EXPECT_EQ("MoreResults", proxy.GetEngine().calls.back());
}

TEST_F(SearchProxyTest, ListsResetTheRequestAndStopEndsTheThread) {
  Proxy proxy;
  ASSERT_EQ(kErrNone, proxy.Construct(nullptr));
  ASSERT_EQ(kErrNone, proxy.StartNearBySearch(Receiver(), 1, {{1, 3}}, 1, Text("a"), {9}));
  ASSERT_EQ(kErrNone, proxy.ListCountries(Receiver(), 4, 20));
  EXPECT_EQ(8u, proxy.GetEngine().mask);
  EXPECT_EQ(20u, proxy.GetRequest().windows[3]);
  EXPECT_TRUE(proxy.GetRequest().categories.empty());
  api::CountryItemIdentifier andorra;
  andorra.SetCountryId(20);
  ASSERT_EQ(kErrNone, proxy.ListStates(Receiver(), 5, 30, andorra));
  EXPECT_EQ(16u, proxy.GetEngine().mask);
  EXPECT_EQ((std::vector<uint32_t>{20}), proxy.GetRequest().countries);
  ASSERT_EQ(kErrNone, proxy.Stop(5));
  EXPECT_EQ(0u, proxy.GetRequest().invoke_id);
  proxy.StopEngine();
  proxy.StopEngine();
  int stops = 0;
  for (const std::string& call : proxy.GetEngine().calls) stops += call == "OnThreadStop";
  EXPECT_EQ(1, stops);
}

}  // namespace
}  // namespace proxy
}  // namespace libqeld
