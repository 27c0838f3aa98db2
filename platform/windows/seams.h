// Seams of the Windows interfaces the autorun program uses that a test PC (or
// wine) cannot provide: the disk device-interface enumeration, device handles
// with their control requests (SCSI pass-through, eject, media types),
// message boxes and the media player control. The program calls only these;
// two backends implement them:
//   - platform_windows (real): SetupAPI, CreateFile/DeviceIoControl,
//     MessageBoxW, and the control hosted through the system's ATL DLL;
//   - platform_windows_recording (tests): a chosen list of device paths, a
//     transport that records every request, message boxes that record their
//     text ids and answer OK, and a player that reports a chosen version or
//     fails to be created. It is set up from the environment (see
//     recording.cpp) and appends what it sees to a record file.
// One thread, like the program.
#ifndef PLATFORM_WINDOWS_SEAMS_H_
#define PLATFORM_WINDOWS_SEAMS_H_

#include <windows.h>
#include <setupapi.h>

#include <memory>
#include <string>

namespace platform {
namespace windows {

// Device interface enumeration (the SetupAPI calls of the same names).
HDEVINFO GetClassDevices(const GUID& interface_class, DWORD flags);
BOOL EnumDeviceInterfaces(HDEVINFO set, const GUID& interface_class, DWORD index,
                          SP_DEVICE_INTERFACE_DATA* data);
BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                              SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD detail_size);
BOOL DestroyDeviceInfoList(HDEVINFO set);
BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device);
BOOL GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, BYTE* buffer, DWORD size);

// A device opened for reading and writing, shared both ways, existing only.
HANDLE OpenDevice(const wchar_t* path);
BOOL DeviceControl(HANDLE device, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                   DWORD* returned);
void CloseDevice(HANDLE device);

// A message box of the program's string table texts `caption_id`/`text_id`
// (already loaded into `caption`/`text`). Returns the button pressed.
int ShowMessageBox(HWND owner, UINT caption_id, UINT text_id, const wchar_t* caption,
                   const wchar_t* text, UINT type);

// The media player control inside a hosting child window. The steps follow
// the hosting order; each returns the system's result code.
class PlayerControl {
 public:
  virtual ~PlayerControl() = default;
  // The hosting child window over `rect` of `parent`, or null.
  virtual HWND CreateHostWindow(HWND parent, const RECT& rect, HINSTANCE instance) = 0;
  // The host object of that window.
  virtual HRESULT GetHost() = 0;
  // Creates the control of the class id text in the host.
  virtual HRESULT CreateControl(const wchar_t* class_id) = 0;
  // The control's player interface.
  virtual HRESULT QueryPlayer() = 0;
  // The player's version information text.
  virtual HRESULT GetVersionInfo(std::wstring* version) = 0;
  // Closes and releases the player, releases the host.
  virtual void Release() = 0;
};
std::unique_ptr<PlayerControl> NewPlayerControl();

}  // namespace windows
}  // namespace platform

#endif  // PLATFORM_WINDOWS_SEAMS_H_
