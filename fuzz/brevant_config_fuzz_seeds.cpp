// Writes the seed corpus of brevant_config_fuzz: config.ini files of the kinds
// the CD-ROM carries (every key, mixed case, comments, CRLF, a last line
// without line end, an empty value, an overlong line) and version pairs.
#include <string>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteSeeds(const std::string& dir) {
  const std::string full =
      "TIP_DownloadUrl=http://example.invalid/qsm\r\nTIP_FileUrl=u\r\nTIP_FileName=QJZSyncManager.exe\r\n"
      "TIP_RegistryKey=k\r\nTIP_DriverVersion=2.1.0.5\r\nTIP_QSMAutoRunVersion=1.0\r\n";
  const std::string kFiles[] = {
      full,
      "# comment\ntip_filename=QJZSyncManager.exe\nTIP_DRIVERVERSION=2.1.0.5",
      "TIP_FileName=\nnot a line\n=\n",
      "TIP_FileUrl=" + std::string(600, 'u') + "\nTIP_DriverVersion=1.0\n",
      "TIP_FileName=..\\..\\Windows\\cmd.exe\n",
      "1.2.10\n1.2.9",
      "2.0\n2.0.1",
      "12.0.7601.17514\n99999999999.1",
  };
  bool ok = true;
  int index = 0;
  for (const std::string& text : kFiles) ok = fuzz::WriteSeed(dir + "/config_" + std::to_string(index++), text) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(brevant_config_fuzz, WriteSeeds)
