// The test build of the autorun program: the product code over the recording
// seams, as a console program so its standard-output prints are seen.
//   brevant_test.exe                the program's normal run
//   brevant_test.exe diagnostics    the CD-ROM diagnostics the main flow does
//                                   not call; prints the media type name,
//                                   the eject result and hardware ids
//   brevant_test.exe download-page  config.ini, then the sync manager's
//                                   download page; prints whether it opened
//   brevant_test.exe unused         with the log open, the operations the main
//                                   flow does not call: the quiet installers,
//                                   the player installer, the shell's folder
//                                   copy and delete; prints the system message
//                                   of error 2 and the text conversions
//   brevant_test.exe copy-directory <source> <destination>
//                                   the installer folder copy; prints "copied 1"
#include <windows.h>

#include <cstdio>
#include <string>

#include "brevant/autorun.h"
#include "brevant/cdrom.h"
#include "brevant/driver_update.h"
#include "brevant/sync_manager.h"
#include "brevant/text.h"
#include "brevant/unused_operations.h"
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
    std::printf("hardware id %s|%s\n", brevant::Narrow(brevant::ReadHardwareId(brevant::kUsbDeviceClass, 0)).c_str(),
                brevant::Narrow(brevant::ReadHardwareId(brevant::kUsbDeviceClass, 1)).c_str());
    return 0;
  }
  if (mode == L"download-page") {
    brevant::App app;
    app.instance = instance;
    if (!brevant::readConfig(&app)) return 3;
    std::printf("opened %d\n", brevant::OpenDownloadPage(&app) ? 1 : 0);
    return 0;
  }
  if (mode == L"unused") {
    brevant::App app;
    app.instance = instance;
    wchar_t directory[MAX_PATH];
    app.current_directory.assign(directory, GetCurrentDirectoryW(MAX_PATH, directory));
    SYSTEMTIME start;
    GetLocalTime(&start);
    app.log.Open(start);
    brevant::InstallUmdf(&app);
    brevant::InstallWmf11(&app);
    brevant::LaunchWmp11Installer(&app);
    brevant::ShellCopyInstallerFolder(&app);
    brevant::ShellDeleteInstallerFolder(&app);
    std::printf("message 2: %s\n", brevant::Narrow(brevant::SystemMessage(ERROR_FILE_NOT_FOUND)).c_str());
    std::wstring wide;
    std::printf("convert empty %d, 499 %d, 500 %d\n", brevant::NarrowToWide("", &wide) ? 1 : 0,
                brevant::NarrowToWide(std::string(499, 'a').c_str(), &wide) && wide.size() == 499 ? 1 : 0,
                brevant::NarrowToWide(std::string(500, 'a').c_str(), &wide) ? 1 : 0);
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
