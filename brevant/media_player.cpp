/*
 * Checks the installed media player by hosting its control in a temporary window. Creating the
 * window sends WM_CREATE synchronously, so the whole check has finished by the time the create
 * call returns, and no message loop is needed. Destroying the window sends WM_DESTROY, which lets
 * go of the player. COM must be initialised before this starts and may be closed only after the
 * window is gone.
 */
#include "brevant/media_player.h"

#include <objbase.h>

#include "brevant/portable/version.h"
#include "brevant/process.h"
#include "brevant/text.h"

namespace brevant {

const wchar_t kWmpDownloadPage[] = BREVANT_WMP_DOWNLOAD_PAGE;

namespace {

const wchar_t kHostClass[] = L"CWMPHost";
const wchar_t kPlayerClassId[] = L"{6BF52A52-394A-11d3-B153-00C04F79FAA6}";
const DWORD kHostStyle = 0x16CF0000;
const DWORD kHostExStyle = 0x40100;

}  // namespace

void CWMPHost::Run() {
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = app_->instance;
  window_class.lpszClassName = kHostClass;
  RegisterClassExW(&window_class);
  // The last argument carries this object to the window procedure, which picks it up from the
  // creation data.
  HWND window = CreateWindowExW(kHostExStyle, kHostClass, L"WMP Host Container", kHostStyle, CW_USEDEFAULT, 0, 0, 0,
                                GetDesktopWindow(), nullptr, app_->instance, this);
  if (window != nullptr) DestroyWindow(window);
  // The class can be unregistered only once its window no longer exists, hence after the destroy
  // call.
  UnregisterClassW(kHostClass, app_->instance);
}

LRESULT CALLBACK CWMPHost::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    // WM_NCCREATE comes before WM_CREATE, so the pointer is in place when the check starts.
    // Messages that arrive even earlier find null and take the default path, as does WM_NCCREATE
    // itself, whose default result lets creation continue.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<CWMPHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (host != nullptr && message == WM_CREATE) return host->OnCreate(window);
  if (host != nullptr && message == WM_DESTROY) return host->OnDestroy();
  return DefWindowProcW(window, message, wparam, lparam);
}

// Every outcome returns 0, because -1 would make window creation fail. A failed step is logged and
// ends the check, leaving cleanup to WM_DESTROY. Only a control that cannot be created or a
// version that is too low brings up the message and the download page.
LRESULT CWMPHost::OnCreate(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  player_ = platform::windows::NewPlayerControl();
  host_window_ = player_->CreateHostWindow(window, client, app_->instance);
  if (host_window_ == nullptr) {
    app_->log.WPrintf(L"Create WMP view failed.\n");
    return 0;
  }
  HRESULT result = player_->GetHost();
  if (FAILED(result)) {
    app_->log.WPrintf(L"Query WMP Host failed, Error code = %08X\n", static_cast<unsigned>(result));
    return 0;
  }
  result = player_->CreateControl(kPlayerClassId);
  if (FAILED(result)) {
    app_->log.WPrintf(L"Create WMP Host Control failed, Error code = %08X\n", static_cast<unsigned>(result));
    app_->ShowMessage(kTextWmpCaption, kTextWmpUpdate, MB_ICONINFORMATION);
    OpenWmpDownloadPage(app_);
    return 0;
  }
  result = player_->QueryPlayer();
  if (FAILED(result)) {
    app_->log.WPrintf(L"Query WMP Control failed, Error code = %08X\n", static_cast<unsigned>(result));
    return 0;
  }
  player_ready_ = true;
  std::wstring version;
  player_->GetVersionInfo(&version);
  app_->log.WPrintf(L"WMP version = %ls\n", version.c_str());
  if (ReadMajorMinor(Narrow(version)) < kRequiredPlayerVersion) {
    app_->log.WPrintf(L"WMP version < 11\n");
    app_->ShowMessage(kTextWmpCaption, kTextWmpUpdate, MB_ICONINFORMATION);
    OpenWmpDownloadPage(app_);
  }
  return 0;
}

LRESULT CWMPHost::OnDestroy() {
  // No event connection is ever made (the cookie stays 0); the player and its
  // host are closed and released together.
  if (player_ != nullptr) player_->Release();
  // The player has to go here and not in the destructor: the host object outlives the
  // CoUninitialize call in CheckWmpVersion.
  player_.reset();
  player_ready_ = false;
  return 0;
}

void CheckWmpVersion(App* app) {
  HRESULT com = CoInitialize(nullptr);
  CWMPHost host(app);
  host.Run();
  // Only a successful initialisation is balanced. That includes S_FALSE, returned when COM was
  // already initialised on this thread.
  if (SUCCEEDED(com)) CoUninitialize();
}

void OpenWmpDownloadPage(App* app) {
  app->log.Printf("In WinXP, WMP11 is not installed, open WMP11 download page.\n");
  ShellOpen(kWmpDownloadPage, nullptr, SW_SHOWNORMAL, nullptr);
}

}  // namespace brevant
