// Keeping the phone's virtual CD-ROM mounted: the vendor "do not unmount"
// SCSI command to every CD-ROM of the phone, and the diagnostics the main
// flow does not call. Device access goes through the platform seams.
#ifndef BREVANT_CDROM_H_
#define BREVANT_CDROM_H_

#include <windows.h>

#include <string>
#include <vector>

#include "brevant/log.h"

namespace brevant {

// The disk device interface class and the USB device class.
extern const GUID kDiskInterfaceClass;
extern const GUID kUsbDeviceClass;

// Appends the paths of the present devices of `interface_class` to `paths`;
// returns how many were appended. (`device_class` is taken for the same
// shape as the diagnostics' callers; the set is of `interface_class`.)
int EnumDiskInterfaces(const GUID& interface_class, const GUID& device_class, std::vector<std::wstring>* paths);

// True when the pass-through request was accepted; false for a null handle.
bool SendDoNotUnmountSCSICommand(HANDLE device);

// Sends the command to every device path of the phone's CD-ROM.
void KeepPhoneCdromMounted(Log* log);

// Diagnostics: INQUIRY and MODE SENSE page 0x2A on the n-th disk interface;
// the same for every device of the USB class; the media-type name of a
// device; ejecting the first "qjz" disk interface (returns whether it was
// sent: the caller then ends the process).
void ProbeDevice(int index);
void ProbeUsbDevices();
std::string QueryMediaTypeName(HANDLE device);
bool EjectPhoneMedium();
// The first hardware id (device registry property 1) of the `index`-th
// device of `device_class`; empty when it cannot be read.
std::wstring ReadHardwareId(const GUID& device_class, DWORD index);

}  // namespace brevant

#endif  // BREVANT_CDROM_H_
