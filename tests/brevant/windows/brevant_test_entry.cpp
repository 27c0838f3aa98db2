// The test build of the autorun program: the product code over the recording
// seams, as a console program so its standard-output prints are seen.
//   brevant_test.exe                the program's normal run
//   brevant_test.exe diagnostics    the CD-ROM diagnostics the main flow does
//                                   not call; prints the media type name
//   brevant_test.exe download-page  config.ini, then the sync manager's
//                                   download page; prints whether it opened
//   brevant_test.exe copy-directory <source> <destination>
//                                   the installer folder copy; prints "copied 1"
#include <windows.h>

#include <cstdio>
#include <string>

#include "brevant/autorun.h"
#include "brevant/cdrom.h"
#include "brevant/driver_update.h"
#include "brevant/sync_manager.h"
#include "platform/windows/seams.h"

int wmain(int argc, wchar_t** argv) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"diagnostics") {
    brevant::ProbeDevice(0);
    brevant::ProbeUsbDevices();
    std::vector<std::wstring> paths;
    brevant::EnumDiskInterfaces(brevant::kDiskInterfaceClass, brevant::kDiskInterfaceClass, &paths);
    if (!paths.empty()) {
      HANDLE device = platform::windows::OpenDevice(paths[0].c_str());
      std::printf("media type %s\n", brevant::QueryMediaTypeName(device).c_str());
      platform::windows::CloseDevice(device);
    }
    std::printf("eject %d\n", brevant::EjectPhoneMedium() ? 1 : 0);
    return 0;
  }
  if (mode == L"download-page") {
    brevant::App app;
    app.instance = instance;
    if (!brevant::readConfig(&app)) return 3;
    std::printf("opened %d\n", brevant::OpenDownloadPage(&app) ? 1 : 0);
    return 0;
  }
  if (mode == L"copy-directory" && argc == 4) {
    brevant::App app;
    app.instance = instance;
    std::printf("copied %d\n", brevant::CopyDirectory(&app, argv[2], argv[3]) ? 1 : 0);
    return 0;
  }
  return brevant::RunAutorun(instance);
}
