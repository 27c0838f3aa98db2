// The recording backend of the Windows seams, for test builds of the autorun
// program. Set up from the environment:
//   BREVANT_RECORD      file that every observed call is appended to, one
//                       UTF-8 line each (below);
//   BREVANT_DISK_PATHS  the device interface paths the enumeration lists,
//                       separated by "|"; a path ending in "#denied" cannot
//                       be opened (access denied);
//   BREVANT_PLAYER      the player's version text, or "fail" when the
//                       control cannot be created (class not registered).
// Record lines:
//   "enumerate <count>"                          a device interface enumeration
//   "open <path>"                                a device opened
//   "ioctl 0x<code> in=<n> out=<n> <hex bytes>"  a control request and the bytes
//                                                of its buffer
//   "close"                                      a device closed
//   "msgbox caption=<id> text=<id> type=0x<flags>"  answered with OK
//   "player create <class id>"                   the control asked for
// A device's hardware id (registry property 1) is its path upper-cased,
// as a multi-string.
#include <windows.h>
#include <ntddstor.h>
#include <setupapi.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/windows/seams.h"

namespace platform {
namespace windows {

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[8192];
  DWORD length = GetEnvironmentVariableW(name, buffer, sizeof(buffer) / sizeof(buffer[0]));
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0])) return std::wstring();
  return std::wstring(buffer, length);
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

void Record(const std::string& line) {
  std::wstring path = Environment(L"BREVANT_RECORD");
  if (path.empty()) return;
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

std::vector<std::wstring> DiskPaths() {
  std::vector<std::wstring> paths;
  std::wstring list = Environment(L"BREVANT_DISK_PATHS");
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(L'|', start);
    if (end == std::wstring::npos) end = list.size();
    if (end > start) paths.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

// The device set is the list itself; handles are indexes into it.
struct FakeSet {
  std::vector<std::wstring> paths;
};

constexpr ULONG_PTR kHandleBase = 0x4000;

}  // namespace

HDEVINFO GetClassDevices(const GUID&, DWORD) {
  FakeSet* set = new FakeSet{DiskPaths()};
  Record("enumerate " + std::to_string(set->paths.size()));
  return reinterpret_cast<HDEVINFO>(set);
}

BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& interface_class, DWORD index,
                          SP_DEVICE_INTERFACE_DATA* data) {
  FakeSet* fake = reinterpret_cast<FakeSet*>(set);
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (index >= fake->paths.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = interface_class;
  data->Flags = SPINT_ACTIVE;
  data->Reserved = index;
  return TRUE;
}

BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                              SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detail_size) {
  FakeSet* fake = reinterpret_cast<FakeSet*>(set);
  // The system checks the fixed part's size the same way.
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  const std::wstring& path = fake->paths[data->Reserved];
  size_t needed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * sizeof(wchar_t);
  if (needed > detail_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) {
  FakeSet* fake = reinterpret_cast<FakeSet*>(set);
  if (device->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (index >= fake->paths.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  device->DevInst = index;
  return TRUE;
}

BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size) {
  FakeSet* fake = reinterpret_cast<FakeSet*>(set);
  if (property != SPDRP_HARDWAREID || device->DevInst >= fake->paths.size()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::wstring id = fake->paths[device->DevInst];
  for (wchar_t& c : id) c = static_cast<wchar_t>(towupper(c));
  id.push_back(L'\0');
  size_t bytes = (id.size() + 1) * sizeof(wchar_t);
  if (bytes > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  memcpy(buffer, id.c_str(), bytes);
  return TRUE;
}

BOOL DestroyDeviceInfoList(HDEVINFO set) {
  delete reinterpret_cast<FakeSet*>(set);
  return TRUE;
}

HANDLE OpenDevice(const wchar_t* path) {
  std::wstring text(path);
  static const wchar_t kDenied[] = L"#denied";
  const size_t denied_length = sizeof(kDenied) / sizeof(kDenied[0]) - 1;
  if (text.size() >= denied_length && text.compare(text.size() - denied_length, denied_length, kDenied) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  Record("open " + Utf8(text));
  static ULONG_PTR next = kHandleBase;
  return reinterpret_cast<HANDLE>(next += 4);
}

BOOL DeviceControl(HANDLE, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) {
  char head[64];
  std::snprintf(head, sizeof(head), "ioctl 0x%lX in=%lu out=%lu ", static_cast<unsigned long>(code),
                static_cast<unsigned long>(in_size), static_cast<unsigned long>(out_size));
  std::string line = head;
  DWORD shown = in == out && out_size > in_size ? out_size : in_size;
  const unsigned char* bytes = static_cast<const unsigned char*>(in);
  for (DWORD i = 0; i < shown && bytes != nullptr; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", bytes[i]);
    line += hex;
  }
  Record(line);
  *returned = 0;
  if (code == IOCTL_STORAGE_GET_MEDIA_TYPES_EX && out_size >= sizeof(GET_MEDIA_TYPES)) {
    GET_MEDIA_TYPES* types = static_cast<GET_MEDIA_TYPES*>(out);
    types->DeviceType = FILE_DEVICE_CD_ROM;
    types->MediaInfoCount = 1;
    types->MediaInfo[0].DeviceSpecific.RemovableDiskInfo.MediaType = static_cast<STORAGE_MEDIA_TYPE>(2);
    *returned = sizeof(GET_MEDIA_TYPES);
  }
  return TRUE;
}

void CloseDevice(HANDLE) { Record("close"); }

int ShowMessageBox(HWND, UINT caption_id, UINT text_id, const wchar_t*, const wchar_t*, UINT type) {
  char line[96];
  std::snprintf(line, sizeof(line), "msgbox caption=%u text=%u type=0x%X", caption_id, text_id, type);
  Record(line);
  return IDOK;
}

namespace {

class RecordingPlayerControl : public PlayerControl {
 public:
  HWND CreateHostWindow(HWND parent, const RECT& rect, HINSTANCE instance) override {
    return CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", nullptr, WS_CHILD, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, instance, nullptr);
  }
  HRESULT GetHost() override { return S_OK; }
  HRESULT CreateControl(const wchar_t* class_id) override {
    Record("player create " + Utf8(class_id));
    return Environment(L"BREVANT_PLAYER") == L"fail" ? REGDB_E_CLASSNOTREG : S_OK;
  }
  HRESULT QueryPlayer() override { return S_OK; }
  HRESULT GetVersionInfo(std::wstring* version) override {
    *version = Environment(L"BREVANT_PLAYER");
    return S_OK;
  }
  void Release() override {}
};

}  // namespace

std::unique_ptr<PlayerControl> NewPlayerControl() {
  return std::unique_ptr<PlayerControl>(new RecordingPlayerControl());
}

}  // namespace windows
}  // namespace platform
