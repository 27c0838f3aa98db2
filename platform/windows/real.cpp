// The real backend of the Windows seams: SetupAPI, device handles, MessageBoxW
// and the media player control hosted by the system's ATL DLL.
#include <windows.h>
#include <oleauto.h>
#include <setupapi.h>
#include <wmp.h>

#include "platform/windows/seams.h"

namespace platform {
namespace windows {

// Failure is INVALID_HANDLE_VALUE, not null. A valid set has to be released with
// DestroyDeviceInfoList.
HDEVINFO GetClassDevices(const GUID& interface_class, DWORD flags) {
  return SetupDiGetClassDevsW(&interface_class, nullptr, nullptr, flags);
}

// The index starts at 0 and the caller raises it until the call returns FALSE. The caller must set
// data->cbSize first.
BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& interface_class, DWORD index,
                          SP_DEVICE_INTERFACE_DATA* data) {
  return SetupDiEnumDeviceInterfaces(set, nullptr, &interface_class, index, data);
}

// The needed size is not reported back, so the caller must bring a buffer that is large enough.
// detail->cbSize holds the size of the fixed structure, while detail_size counts the whole buffer.
BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                              SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detail_size) {
  return SetupDiGetDeviceInterfaceDetailW(set, data, detail, detail_size, nullptr, nullptr);
}

BOOL DestroyDeviceInfoList(HDEVINFO set) { return SetupDiDestroyDeviceInfoList(set); }

// As with the interfaces, device->cbSize must be set before the call.
BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) {
  return SetupDiEnumDeviceInfo(set, index, device);
}

// The size is in bytes. Neither the value's type nor the needed size comes back, so the caller
// must know what the property holds.
BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size) {
  return SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr, buffer, size, nullptr);
}

// Sharing both ways lets other handles to the device stay open. Without the overlapped flag,
// controls on this handle block until they finish. Failure is INVALID_HANDLE_VALUE, not null.
HANDLE OpenDevice(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

BOOL DeviceControl(HANDLE device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                   DWORD* returned) {
  // There is no overlapped structure, to match the handle from OpenDevice; `returned` must then
  // not be null.
  return DeviceIoControl(device, code, in, in_size, out, out_size, returned, nullptr);
}

void CloseDevice(HANDLE device) { CloseHandle(device); }

// The two unnamed numbers are not used here. Caption comes before text in this signature but after
// it in MessageBoxW, so the two swap places.
int ShowMessageBox(HWND owner, UINT, UINT, const wchar_t* caption, const wchar_t* text, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

namespace {

// The control-hosting interface of the ATL host window, declared here because
// mingw-w64 ships no ATL headers.
const IID kIidAxWinHostWindow = {0xb6ea2050, 0x048a, 0x11d1, {0x82, 0xb9, 0x00, 0xc0, 0x4f, 0xb1, 0x62, 0x5d}};
// COM calls go by position in the method table, so the methods must keep this order, and those
// that are not called here must stay declared.
struct IAxWinHostWindow : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateControl(LPCOLESTR name, HWND window, IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateControlEx(LPCOLESTR name, HWND window, IStream* stream,
                                                    IUnknown** control, REFIID sink_iid,
                                                    IUnknown* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE AttachControl(IUnknown* control, HWND window) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryControl(REFIID iid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExternalDispatch(IDispatch* dispatch) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExternalUIHandler(IUnknown* handler) = 0;
};

using AxWinInitFunction = BOOL(WINAPI*)();
using AxGetHostFunction = HRESULT(WINAPI*)(HWND, IUnknown**);

// Hosts the control through atl110.dll ("AtlAxWin110") or else atl.dll
// ("AtlAxWin"), loaded from the system folder.
class AtlPlayerControl : public PlayerControl {
 public:
  ~AtlPlayerControl() override {
    // The host object's code lives in the ATL library, so its reference has to go before the
    // library is freed.
    Release();
    if (atl_ != nullptr) FreeLibrary(atl_);
  }

  // First step of a fixed order: window, GetHost, CreateControl, QueryPlayer, GetVersionInfo. Each
  // step uses a handle or pointer that an earlier one set, so the caller must stop at the first
  // failure.
  HWND CreateHostWindow(HWND parent, const RECT& rect, HINSTANCE instance) override {
    if (!LoadAtl()) return nullptr;
    // LoadAtl must have run, since its init call registers the window class named here. Edges
    // become a size: left 10 and right 330 give a width of 320.
    window_ = CreateWindowExW(WS_EX_CLIENTEDGE, class_name_, nullptr, 0x52000000, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance,
                              nullptr);
    return window_;
  }

  HRESULT GetHost() override {
    IUnknown* unknown = nullptr;
    HRESULT result = get_host_(window_, &unknown);
    if (FAILED(result)) return result;
    // The query gives host_ a reference of its own, so the temporary one is released whether the
    // query worked or not.
    result = unknown->QueryInterface(kIidAxWinHostWindow, reinterpret_cast<void**>(&host_));
    unknown->Release();
    return result;
  }

  HRESULT CreateControl(const wchar_t* class_id) override {
    return host_->CreateControl(class_id, window_, nullptr);
  }

  HRESULT QueryPlayer() override {
    // Finds the player inside the control that CreateControl made. The reference is held until
    // Release.
    return host_->QueryControl(__uuidof(IWMPPlayer), reinterpret_cast<void**>(&player_));
  }

  HRESULT GetVersionInfo(std::wstring* version) override {
    BSTR text = nullptr;
    HRESULT result = player_->get_versionInfo(&text);
    if (SUCCEEDED(result)) {
      // A null BSTR stands for an empty string. The caller of the getter owns the text, so it is
      // freed once copied.
      version->assign(text != nullptr ? text : L"");
      SysFreeString(text);
    }
    return result;
  }

  // Can run more than once, as each pointer is cleared after its release; the destructor relies on
  // this after an explicit call. The player is closed and released before the host that contains
  // it. The window handle and the library stay.
  void Release() override {
    if (player_ != nullptr) {
      player_->close();
      player_->Release();
      player_ = nullptr;
    }
    if (host_ != nullptr) {
      host_->Release();
      host_ = nullptr;
    }
  }

 private:
  // A library is taken only if it has both functions and its init succeeds; otherwise it is freed
  // and the next one is tried. Without atl110.dll, for example, atl.dll is used with the class
  // AtlAxWin. If neither works, atl_ is null and the destructor has nothing to free.
  bool LoadAtl() {
    static const struct {
      const wchar_t* dll;
      const wchar_t* window_class;
    } kHosts[] = {{L"atl110.dll", L"AtlAxWin110"}, {L"atl.dll", L"AtlAxWin"}};
    for (const auto& candidate : kHosts) {
      // The flag limits the search to the system folder, so a library of the same name beside the
      // program is not picked up.
      atl_ = LoadLibraryExW(candidate.dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      if (atl_ == nullptr) continue;
      auto init = reinterpret_cast<AxWinInitFunction>(
          reinterpret_cast<void*>(GetProcAddress(atl_, "AtlAxWinInit")));
      get_host_ = reinterpret_cast<AxGetHostFunction>(
          reinterpret_cast<void*>(GetProcAddress(atl_, "AtlAxGetHost")));
      if (init != nullptr && get_host_ != nullptr && init()) {
        class_name_ = candidate.window_class;
        return true;
      }
      FreeLibrary(atl_);
      atl_ = nullptr;
    }
    return false;
  }

  HMODULE atl_ = nullptr;
  AxGetHostFunction get_host_ = nullptr;
  // Points to a string literal from the table in LoadAtl, so it is not freed.
  const wchar_t* class_name_ = nullptr;
  HWND window_ = nullptr;
  // This and player_ are owned references, null until their query succeeds and again after
  // Release.
  IAxWinHostWindow* host_ = nullptr;
  IWMPPlayer* player_ = nullptr;
};

}  // namespace

std::unique_ptr<PlayerControl> NewPlayerControl() { return std::unique_ptr<PlayerControl>(new AtlPlayerControl()); }

}  // namespace windows
}  // namespace platform
