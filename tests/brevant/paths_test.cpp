/*
 * Pins down the text rules for joining folders, recognising the phone's CD-ROM device path and
 * accepting web addresses. The checks work on strings alone.
 */
#include "brevant/portable/paths.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

TEST(PathsTest, JoinFolderUsesOneBackslash) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  // In the last row both sides bring a backslash and one remains; in the second neither does and
  // one is added.
  const Case kCases[] = {
      {"D:\\", "QJZDrivers", "D:\\QJZDrivers"},
      {"C:\\cd", "QJZDrivers", "C:\\cd\\QJZDrivers"},
      {"C:\\cd\\", "\\QJZDrivers", "C:\\cd\\QJZDrivers"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(JoinFolder(std::string(c.folder), std::string(c.name)), c.joined);
  }
  EXPECT_EQ(JoinFolder(std::wstring(L"C:\\TEMP\\QJZDriver"), std::wstring(L"QJZDriverInstaller.exe")),
            L"C:\\TEMP\\QJZDriver\\QJZDriverInstaller.exe");
}

// The second path differs from the first only in letter case, the third has disk in place of
// cdrom.
TEST(PathsTest, PhoneCdromFragmentIsCaseSensitive) {
  EXPECT_TRUE(IsPhoneCdromPath(L"\\\\?\\usbstor#cdrom&ven_qjz&prod_android_phone&rev_0100#7&1#{53f56308}"));
  EXPECT_FALSE(IsPhoneCdromPath(L"\\\\?\\USBSTOR#CDROM&VEN_QJZ&PROD_ANDROID_PHONE&REV_0100#7&1#{53f56308}"));
  EXPECT_FALSE(IsPhoneCdromPath(L"\\\\?\\usbstor#disk&ven_qjz&prod_android_phone#1"));
}

TEST(PathsTest, OnlyWebAddressesAreOpened) {
  // The scheme may be in any case but must start the text, and something must follow the slashes.
  const std::pair<const char*, bool> kCases[] = {
      {"http://example.invalid/wmp", true}, {"HTTPS://example.invalid/", true},
      {"http://", false},                  {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\notepad.exe", false}, {"NULL", false},
      {"javascript:alert(1)", false},      {" http://x", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(IsWebAddress(c.first), c.second);
  }
}

}  // namespace
}  // namespace brevant
