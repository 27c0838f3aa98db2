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

TEST(PathsTest, PhoneCdromFragmentIsCaseSensitive) {
  EXPECT_TRUE(IsPhoneCdromPath(L"\\\\?\\usbstor#cdrom&ven_qjz&prod_android_phone&rev_0100#7&1#{53f56308}"));
  EXPECT_FALSE(IsPhoneCdromPath(L"\\\\?\\USBSTOR#CDROM&VEN_QJZ&PROD_ANDROID_PHONE&REV_0100#7&1#{53f56308}"));
  EXPECT_FALSE(IsPhoneCdromPath(L"\\\\?\\usbstor#disk&ven_qjz&prod_android_phone#1"));
}

}  // namespace
}  // namespace brevant
