/*
 * Finds devices through the system's device interface lists and sends them control requests.
 * EnumDiskInterfaces turns an interface class into device paths; the callers pick paths, open each
 * one, send a request built elsewhere and close the handle again. KeepPhoneCdromMounted is the
 * path the main flow takes, and the probes and the eject follow the same pattern. Functions that
 * are given a handle leave closing it to their caller.
 */
#include "brevant/cdrom.h"

#include <ntddscsi.h>
#include <ntddstor.h>
#include <setupapi.h>

#include <cstddef>

#include "brevant/portable/paths.h"
#include "brevant/portable/scsi_request.h"
#include "platform/windows/seams.h"

namespace brevant {

namespace seam = platform::windows;

const GUID kDiskInterfaceClass = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kUsbDeviceClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The request bytes follow the 32-bit structure; on the 32-bit build the
// structure itself must agree with them.
static_assert(kIoctlScsiPassThrough == IOCTL_SCSI_PASS_THROUGH, "pass-through code");
static_assert(kIoctlStorageEjectMedia == IOCTL_STORAGE_EJECT_MEDIA, "eject code");
static_assert(kIoctlStorageGetMediaTypesEx == IOCTL_STORAGE_GET_MEDIA_TYPES_EX, "media types code");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SCSI_PASS_THROUGH) == kPassThroughHeaderSize, "32-bit pass-through header");
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == kOffsetTransferLength, "layout");
static_assert(offsetof(SCSI_PASS_THROUGH, TimeOutValue) == kOffsetTimeOut, "layout");
static_assert(offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == kOffsetDataBufferOffset, "layout");
static_assert(offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == kOffsetSenseInfoOffset, "layout");
static_assert(offsetof(SCSI_PASS_THROUGH, Cdb) == kOffsetCdb, "layout");
#endif

// Appends to paths without clearing it, and the count covers this call only. The second class is
// not used. A device set that cannot be opened gives 0.
int EnumDiskInterfaces(const GUID& interface_class, const GUID&, std::vector<std::wstring>* paths) {
  HDEVINFO set = seam::GetClassDevices(interface_class, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE || set == nullptr) return 0;
  const DWORD kDetailSize = 1024;
  // Allocated as DWORDs so that the detail record laid over it is properly aligned.
  DWORD* storage = new DWORD[kDetailSize / sizeof(DWORD)];
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage);
  int count = 0;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof(data);
    // Fails once index passes the last device, which is the normal end of the loop.
    if (!seam::EnumDeviceInterfaces(set, interface_class, index, &data)) break;
    ZeroMemory(storage, kDetailSize);
    // The fixed part of the record, not the buffer: the system checks it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    // A failed read ends the listing too; paths found before it are kept and counted.
    if (!seam::GetDeviceInterfaceDetail(set, &data, detail, kDetailSize)) break;
    std::wstring path(detail->DevicePath);
    // Paths are cut to 259 characters, MAX_PATH without the terminator.
    if (path.size() > MAX_PATH - 1) path.resize(MAX_PATH - 1);
    paths->push_back(path);
    ++count;
  }
  delete[] storage;
  seam::DestroyDeviceInfoList(set);
  return count;
}

bool SendDoNotUnmountSCSICommand(HANDLE device) {
  // Only null is caught here; KeepPhoneCdromMounted filters out INVALID_HANDLE_VALUE before
  // calling.
  if (device == nullptr) return false;
  std::vector<uint8_t> request = BuildDoNotUnmountRequest();
  DWORD returned = 0;
  // One buffer serves both ways: only the header, which holds the command block, goes in, while
  // the whole buffer is offered for the reply.
  return seam::DeviceControl(device, kIoctlScsiPassThrough, request.data(), kPassThroughHeaderSize,
                             request.data(), static_cast<DWORD>(request.size()), &returned) != FALSE;
}

void KeepPhoneCdromMounted(Log* log) {
  std::vector<std::wstring> paths;
  EnumDiskInterfaces(kDiskInterfaceClass, kDiskInterfaceClass, &paths);
  log->Printf("CD ROM count=%d.\n", static_cast<int>(paths.size()));
  for (const std::wstring& path : paths) {
    if (!IsPhoneCdromPath(path)) continue;
    log->WPrintf(L"DP.devicepath=%ls, CreateFile to get handle.\n", path.c_str());
    HANDLE device = seam::OpenDevice(path.c_str());
    // A device that cannot be opened is passed over, and the remaining ones still get the command.
    if (device == INVALID_HANDLE_VALUE) continue;
    if (SendDoNotUnmountSCSICommand(device)) {
      log->Printf("SendDoNotUnmountSCSICommand success\n");
    } else {
      // The error is read before CloseDevice, which could replace it.
      log->Printf("SendDoNotUnmountSCSICommand failed, error =%d \n", static_cast<int>(GetLastError()));
    }
    seam::CloseDevice(device);
  }
}

namespace {

// Takes the request by value because the reply is written over it.
void SendProbe(HANDLE device, std::vector<uint8_t> request) {
  DWORD returned = 0;
  if (seam::DeviceControl(device, kIoctlScsiPassThrough, request.data(), kPassThroughHeaderSize, request.data(),
                          static_cast<DWORD>(request.size()), &returned)) {
    // The peripheral type and the page code are looked at, nothing more.
    volatile uint8_t first = request[kDataOffset];
    (void)first;
  }
}

void ProbePath(const std::wstring& path) {
  HANDLE device = seam::OpenDevice(path.c_str());
  if (device == INVALID_HANDLE_VALUE) return;
  // Both requests go out on one handle, and the second is sent even if the first fails.
  SendProbe(device, BuildInquiryRequest());
  SendProbe(device, BuildModeSenseRequest());
  seam::CloseDevice(device);
}

}  // namespace

void ProbeDevice(int index) {
  std::vector<std::wstring> paths;
  EnumDiskInterfaces(kDiskInterfaceClass, kDiskInterfaceClass, &paths);
  // The index counts within a fresh listing, so it can mean another device once something is
  // plugged in or removed. Out of range, nothing is sent.
  if (index >= 0 && static_cast<size_t>(index) < paths.size()) ProbePath(paths[static_cast<size_t>(index)]);
}

void ProbeUsbDevices() {
  std::vector<std::wstring> paths;
  EnumDiskInterfaces(kUsbDeviceClass, kUsbDeviceClass, &paths);
  for (const std::wstring& path : paths) ProbePath(path);
}

std::string QueryMediaTypeName(HANDLE device) {
  DWORD storage[512 / sizeof(DWORD)] = {};
  auto* types = reinterpret_cast<GET_MEDIA_TYPES*>(storage);
  DWORD returned = 0;
  // A failed call, a reply shorter than the structure and an empty list all give the name for type
  // 0. Otherwise only the first media entry is used.
  if (!seam::DeviceControl(device, kIoctlStorageGetMediaTypesEx, nullptr, 0, types, sizeof(storage), &returned) ||
      returned < sizeof(GET_MEDIA_TYPES) || types->MediaInfoCount == 0) {
    return MediaTypeName(0);
  }
  return MediaTypeName(static_cast<uint32_t>(types->MediaInfo[0].DeviceSpecific.RemovableDiskInfo.MediaType));
}

bool EjectPhoneMedium() {
  std::vector<std::wstring> paths;
  EnumDiskInterfaces(kDiskInterfaceClass, kUsbDeviceClass, &paths);
  for (const std::wstring& path : paths) {
    // The search is case-sensitive. The first matching path decides the result: if it cannot be
    // opened, later matches are not tried.
    if (path.find(L"qjz") == std::wstring::npos) continue;
    HANDLE device = seam::OpenDevice(path.c_str());
    if (device == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    bool sent = seam::DeviceControl(device, kIoctlStorageEjectMedia, nullptr, 0, nullptr, 0, &returned) != FALSE;
    seam::CloseDevice(device);
    return sent;
  }
  return false;
}

std::wstring ReadHardwareId(const GUID& device_class, DWORD index) {
  HDEVINFO set = seam::GetClassDevices(device_class, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE || set == nullptr) return std::wstring();
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof(device);
  wchar_t ids[512] = {};
  std::wstring id;
  // The size passed is one character short of the zeroed buffer, 1022 of 1024 bytes, so the text
  // stays terminated even if the value fills it.
  if (seam::EnumDeviceInfo(set, index, &device) &&
      seam::GetDeviceRegistryProperty(set, &device, SPDRP_HARDWAREID, reinterpret_cast<BYTE*>(ids),
                                      sizeof(ids) - sizeof(wchar_t))) {
    id = ids;  // the first string of the list
  }
  seam::DestroyDeviceInfoList(set);
  return id;
}

}  // namespace brevant
