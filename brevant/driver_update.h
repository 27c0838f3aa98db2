// The phone's USB driver: whether an update is needed (old Windows Installer
// packages and the version this program's installer recorded, against the
// CD-ROM's reference version), uninstalling old packages, copying the
// installer folder to the hard disk, running it silently and cleaning up.
// Reads the registry only; the installers write it.
#ifndef BREVANT_DRIVER_UPDATE_H_
#define BREVANT_DRIVER_UPDATE_H_

#include <string>

#include "brevant/app.h"

namespace brevant {

// Product codes of the old packages.
extern const char kDriverPackage30[];
extern const char kDriverPackage40[];
extern const char kInstallerPackage1[];
extern const char kInstallerPackage2[];

// The hard-disk copy of the installer folder.
extern const wchar_t kInstallerCopyFolder[];

bool CheckQSMOldQjzDriver300026(App* app);
bool CheckQSMOldQjzDriver400001(App* app);
bool CheckNewQjzDrivers(App* app, bool* autorun_key_missing);
bool IsDriverNeverInstalled(App* app);
bool NeedUsbDriverUpgrade(App* app);
bool UninstallQSMOldQjzDriver(App* app, const char* product_code, bool* uninstalled);
bool UninstallIPT(App* app);
void InstallNewQjzDriver(App* app);
bool CopyDirectory(App* app, const std::wstring& source, const std::wstring& destination);
bool DeleteDirectory(App* app, const std::wstring& folder);
void UpdateUsbDriver(App* app);

}  // namespace brevant

#endif  // BREVANT_DRIVER_UPDATE_H_
