// The formatter binds to a map file and, until formats are expanded, refuses
// both formatting operations with kErrNotSupported and its error line, so no
// caller takes an empty text for an address.
#include "libqeld/resources/address_formater.h"

#include <gtest/gtest.h>

#include <string>

#include "libqeld/map/map_file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace resources {
namespace {

class AddressFormaterTest : public memory::testing::MemoryManagerFixture {};

TEST_F(AddressFormaterTest, ConstructNeedsAMapFile) {
  CountryFormatsMap formats;
  AddressFormater formater(&formats);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNoMemory, formater.Construct(nullptr));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Error [error_ck] at \"libqeld/resources/address_formater\":"));
  EXPECT_EQ(nullptr, formater.map_file());

  map::MapFile* map_file = new map::MapFile(1);
  EXPECT_EQ(kErrNone, formater.Construct(map_file));
  EXPECT_EQ(map_file, formater.map_file());
  EXPECT_EQ(&formats, formater.formats());
  map_file->Release();
}

TEST_F(AddressFormaterTest, FormattingIsNotSupportedWithItsLine) {
  CountryFormatsMap formats;
  AddressFormater formater(&formats);
  map::MapFile* map_file = new map::MapFile(1);
  ASSERT_EQ(kErrNone, formater.Construct(map_file));

  struct Case {
    const char* name;
    bool area;
  } cases[] = {{"GetFormattedAreaAddress", true}, {"GetFormattedAddress", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::android::LogCapture capture;
    char marker = 'x';
    char* text = &marker;
    ErrorType code = c.area ? formater.GetFormattedAreaAddress(nullptr, 620, &text)
                            : formater.GetFormattedAddress(nullptr, 620, true, &text);
    EXPECT_EQ(kErrNotSupported, code);
    EXPECT_EQ(nullptr, text);
    std::string log = capture.Texts();
    EXPECT_NE(std::string::npos,
              log.find("Error [error_ck] at \"libqeld/resources/address_formater\":"));
    EXPECT_NE(std::string::npos, log.find(std::string(" in ") + c.name));
  }
  map_file->Release();
}

TEST(CountryFormatsMapTest, LanguageCodeModeOneAsksTheHitsLanguage) {
  CountryFormatsMap formats;
  EXPECT_EQ(0, formats.GetAddressFormatLanguageCodeQuery());
  EXPECT_FALSE(formats.UseLanguageCodeOfHit());
  const struct {
    int32_t mode;
    bool hit_language;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    formats.SetAddressFormatLanguageCodeQuery(c.mode);
    EXPECT_EQ(c.mode, formats.GetAddressFormatLanguageCodeQuery());
    EXPECT_EQ(c.hit_language, formats.UseLanguageCodeOfHit()) << c.mode;
  }
}

}  // namespace
}  // namespace resources
}  // namespace libqeld
