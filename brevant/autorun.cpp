/*
 * Takes the program from its single-instance check to process exit. RunAutorun builds the one App
 * that the later steps share, opens its log before anything writes to it, and reads the
 * configuration before InitInstance, whose driver check compares against it. InitInstance then
 * picks its steps by whether the driver needs an upgrade and whether the sync manager is installed
 * and running.
 */
#include "brevant/autorun.h"

#include <cstdio>

#include "brevant/cdrom.h"
#include "brevant/driver_update.h"
#include "brevant/media_player.h"
#include "brevant/sync_manager.h"
#include "brevant/text.h"
#include "platform/windows/seams.h"

namespace brevant {

const wchar_t kInstanceMutex[] = L"Auniquenmenotvuzozad";

int App::ShowMessage(UINT caption_id, UINT text_id, UINT type) {
  // Texts share one load buffer: each is copied before the next is loaded.
  std::wstring caption = LoadText(instance, caption_id);
  std::wstring text = LoadText(instance, text_id);
  return platform::windows::ShowMessageBox(nullptr, caption_id, text_id, caption.c_str(), text.c_str(), type);
}

bool readConfig(App* app) {
  FILE* file = _wfopen(L"config.ini", L"r");
  ReadConfigLines(file, &app->config);
  if (file != nullptr) std::fclose(file);
  return ConfigIsUsable(app->config);
}

namespace {

void LogTime(App* app, const char* format) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  app->log.Printf(format, now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

}  // namespace

void InitInstance(App* app) {
  app->log.Printf("InitInstance\n");
  bool relaunch = false;
  if (!NeedUsbDriverUpgrade(app)) {
    if (IsSyncManagerInstalled(app)) {
      if (IsAutoStartEnabled(app)) LaunchSyncManager(app);
      CheckWmpVersion(app);
    } else {
      RunDownloader(app);
      CheckWmpVersion(app);
    }
  } else if (!IsSyncManagerInstalled(app)) {
    RunDownloader(app);
    CheckWmpVersion(app);
    UpdateUsbDriver(app);
  } else if (IsSyncManagerRunning(app)) {
    // Set before the stop is tried, so the manager is launched at the end even if stopping it
    // fails; only the media player check and the driver update depend on the stop.
    relaunch = true;
    if (TerminateSyncManager(app)) {
      CheckWmpVersion(app);
      UpdateUsbDriver(app);
    }
  } else {
    CheckWmpVersion(app);
    UpdateUsbDriver(app);
  }
  if (relaunch) LaunchSyncManager(app);
  app->log.Printf("QJZ Sync Manager autorun,finished\n");
  LogTime(app, "End time: %d/%d/%d, %d:%d:%d\n");
  ExitProcess(0);
}

int RunAutorun(HINSTANCE instance) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  // Must directly follow CreateMutexW, which succeeds even when the mutex exists and tells so only
  // through the last error.
  if (GetLastError() == ERROR_ALREADY_EXISTS) ExitProcess(0);
  App app;
  app.instance = instance;
  wchar_t directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, directory);
  // A length of MAX_PATH or more means the path did not fit and the buffer holds no usable text;
  // the directory then stays empty.
  if (length > 0 && length < MAX_PATH) app.current_directory.assign(directory, length);
  SYSTEMTIME start;
  GetLocalTime(&start);
  app.log.Open(start);
  app.log.Printf("Start time: %d/%d/%d, %d:%d:%d\n", start.wYear, start.wMonth, start.wDay, start.wHour,
                 start.wMinute, start.wSecond);
  app.log.Printf("Main\n");
  KeepPhoneCdromMounted(&app.log);
  if (!readConfig(&app)) {
    if (mutex != nullptr) CloseHandle(mutex);
    return 0;
  }
  app.log.Printf("readConfig ok\n");
  InitInstance(&app);
}

}  // namespace brevant
