// The media player check: hosts the media player control in a short-lived
// window, reads its version, and sends the user to the download page when the
// control is missing or older than version 11.
#ifndef BREVANT_MEDIA_PLAYER_H_
#define BREVANT_MEDIA_PLAYER_H_

#include <windows.h>

#include <memory>

#include "brevant/app.h"
#include "platform/windows/seams.h"

namespace brevant {

// The page that offers the player; the shell opens it.
extern const wchar_t kWmpDownloadPage[];

// The host window (styles 0x16CF0000, extended 0x40100). Its window procedure
// handles WM_CREATE (the check runs there) and WM_DESTROY; every other
// message goes to the default procedure. Lives while CheckWmpVersion runs.
class CWMPHost {
 public:
  explicit CWMPHost(App* app) : app_(app) {}
  // Creates the window (the check runs inside), then destroys it.
  void Run();

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnCreate(HWND window);
  LRESULT OnDestroy();

  App* app_;
  HWND host_window_ = nullptr;
  std::unique_ptr<platform::windows::PlayerControl> player_;
  bool player_ready_ = false;
  DWORD event_cookie_ = 0;
};

void CheckWmpVersion(App* app);
void OpenWmpDownloadPage(App* app);

}  // namespace brevant

#endif  // BREVANT_MEDIA_PLAYER_H_
