// The engine's settlement diagnostic on maps the test kit builds: every
// map's countries, and for each the settlement leaves its box meets with
// their settlements and primary names, printed to the standard output.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/libqeld/search/search_engine_fixture.h"
#include "tools/testkit/map/town_scenario.h"

namespace libqeld {
namespace search {
namespace {

class SettlementDiagnosticTest : public testing::SearchEngineFixture {
 protected:
  void SetUp() override {
    SearchEngineFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
  }

  // What Test prints, and its code in `result`.
  std::string Run(ErrorType* result) {
    ::testing::internal::CaptureStdout();
    *result = engine_->Test();
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }

  static std::string Line(uint32_t id, const char* name) {
    char line[64];
    snprintf(line, sizeof(line), "%06u: %s\n", id, name);
    return line;
  }
};

TEST_F(SettlementDiagnosticTest, PrintsTheSettlementsOfEveryCountrysLeaves) {
  testkit::TownScenario town;
  ASSERT_NO_FATAL_FAILURE(LoadBuilder(town.Build(), 3));
  // A map without settlements prints nothing of its own.
  formats::SearchContentBuilder plain;
  plain.Street(plain.Area(plain.Area(formats::SearchContentBuilder::kRoot, "Spain", false, 724), "Madrid", true),
               "Gran Via");
  ASSERT_NO_FATAL_FAILURE(LoadContent(plain, 5, "plain"));

  ErrorType result = kErrGeneral;
  const std::string out = Run(&result);
  EXPECT_EQ(kErrNone, result);
  // The town's one settlement leaf (id 0): Lisboa itself (the settlement of
  // its own area), then Bairro Alto.
  EXPECT_EQ("leaf_id=0 \n" + Line(town.content.AreaId(town.lisboa), "lisboa") +
                Line(town.content.SettlementId(town.bairro), "bairro alto"),
            out);
}

TEST_F(SettlementDiagnosticTest, WithoutMapsNothingIsPrinted) {
  ErrorType result = kErrGeneral;
  EXPECT_EQ("", Run(&result));
  EXPECT_EQ(kErrNone, result);
}

}  // namespace
}  // namespace search
}  // namespace libqeld
