/*
 * Checks how configuration text becomes values and which values are accepted. ReadText passes a
 * text through a temporary file to ReadConfigLines, and the tables then either look up one key or
 * ask ConfigIsUsable about the whole result. A key that no line sets keeps the text "NULL", which
 * is how the rows show that a line was ignored.
 */
#include "brevant/portable/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace brevant {
namespace {

// Reads `text` as the whole of config.ini.
Config ReadText(const std::string& text) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  // Writing left the position at the end; without this the reader would find no lines.
  std::rewind(file);
  Config config;
  ReadConfigLines(file, &config);
  // Closing also deletes the file, since tmpfile made it.
  std::fclose(file);
  return config;
}

TEST(ConfigTest, MissingFileKeepsDefaultsAndPasses) {
  Config config;
  // A null file stands for a missing one and must leave the config as constructed.
  ReadConfigLines(nullptr, &config);
  for (const std::string& value : config.values) EXPECT_EQ(value, "NULL");
  EXPECT_TRUE(ConfigIsUsable(config));
}

TEST(ConfigTest, LinesOfEveryKind) {
  struct Case {
    const char* name;
    std::string text;
    ConfigKey key;
    const char* expected;
  };
  // Each row checks a single key, so a row expecting "NULL" proves only that this key was not set.
  const Case kCases[] = {
      {"exact key", "TIP_DriverVersion=1.2.3\n", kDriverVersion, "1.2.3"},
      {"key in any case", "tip_driverVERSION=4.5\n", kDriverVersion, "4.5"},
      {"crlf line end", "TIP_FileName=QJZSyncManager.exe\r\n", kFileName, "QJZSyncManager.exe"},
      {"last line without end keeps its last character", "TIP_DriverVersion=1.2.3", kDriverVersion, "1.2.3"},
      {"comment line", "#TIP_DriverVersion=9\n", kDriverVersion, "NULL"},
      {"line without equals", "TIP_DriverVersion 9\n", kDriverVersion, "NULL"},
      {"unknown key", "TIP_Driver=9\n", kDriverVersion, "NULL"},
      {"first equals splits", "TIP_DownloadUrl=http://x/?a=b\n", kDownloadUrl, "http://x/?a=b"},
      {"later line wins", "TIP_FileUrl=a\nTIP_FileUrl=b\n", kFileUrl, "b"},
      {"spaces belong to key", " TIP_FileUrl=a\n", kFileUrl, "NULL"},
      {"lone carriage return stays", "TIP_RegistryKey=a\r", kRegistryKey, "a\r"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Config config = ReadText(c.text);
    EXPECT_EQ(config.Get(c.key), c.expected);
  }
}

TEST(ConfigTest, RestOfLongLineIsNotReadAsLine) {
  // 600 characters of a value that hides a key past the first piece.
  std::string text = "TIP_FileUrl=" + std::string(520, 'x') + "TIP_DriverVersion=7\nTIP_RegistryKey=k\n";
  // The key with its equals sign takes 12 characters, so 487 more make a first piece of 499. The
  // hidden TIP_DriverVersion starts at offset 532, inside the part that must be dropped.
  Config config = ReadText(text);
  EXPECT_EQ(config.Get(kDriverVersion), "NULL");
  // The first piece is the key and the first 487 characters of the value.
  EXPECT_EQ(config.Get(kFileUrl), std::string(487, 'x'));
  // Reading resumes after the newline that ends the long line.
  EXPECT_EQ(config.Get(kRegistryKey), "k");
}

TEST(ConfigTest, Usability) {
  struct Case {
    const char* text;
    bool usable;
  };
  // An unset key is fine, but a key set to nothing is not, even when only a carriage return and
  // newline follow it. A file name must be relative and end in .exe in any case, with something
  // before the ending. Two dots are refused as a whole path component, yet pass inside a name such
  // as a..b.exe.
  const Case kCases[] = {
      {"", true},
      {"TIP_FileName=QJZSyncManager.exe\nTIP_DriverVersion=1.0\n", true},
      {"TIP_FileName=\n", false},
      {"TIP_DriverVersion=\r\n", false},
      {"TIP_QSMAutoRunVersion=", false},
      {"TIP_FileName=bin\\QJZSyncManager.EXE\n", true},
      {"TIP_FileName=C:\\x.exe\n", false},
      {"TIP_FileName=\\x.exe\n", false},
      {"TIP_FileName=/x.exe\n", false},
      {"TIP_FileName=..\\x.exe\n", false},
      {"TIP_FileName=a\\..\\..\\x.exe\n", false},
      {"TIP_FileName=x.exe:stream.exe\n", false},
      {"TIP_FileName=*.exe\n", false},
      {"TIP_FileName=x?.exe\n", false},
      {"TIP_FileName=QJZSyncManager.bat\n", false},
      {"TIP_FileName=.exe\n", false},
      {"TIP_FileName=a..b.exe\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConfigIsUsable(ReadText(c.text)), c.usable);
  }
}

}  // namespace
}  // namespace brevant
