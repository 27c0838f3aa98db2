// The desktop sync manager: install path, presence, auto-start setting,
// launch, its setup program, and closing it before a driver update. Also the
// download-page operations the main flow does not call.
#ifndef BREVANT_SYNC_MANAGER_H_
#define BREVANT_SYNC_MANAGER_H_

#include <string>

#include "brevant/app.h"

namespace brevant {

bool ReadInstallPath(std::string* path);
bool IsSyncManagerInstalled(App* app);
bool IsAutoStartEnabled(App* app);
bool LaunchSyncManager(App* app);
bool RunDownloader(App* app);
bool IsSyncManagerRunning(App* app);
bool TerminateSyncManager(App* app);

// Not called by the main flow: the sync manager's download page in the
// user's language (http and https addresses only), the presence test of the
// shared key, and the online test.
bool OpenDownloadPage(App* app);
bool IsSharedKeyPresent();
bool IsOnline();

}  // namespace brevant

#endif  // BREVANT_SYNC_MANAGER_H_
