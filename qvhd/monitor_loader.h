// Loading of the monitor image: the file must be a system file, its detached
// signature (RSA PKCS#1 v1.5 over SHA-1) must verify against the certificate
// built into the daemon, the monitor must support the host CPU, and its
// segments are copied into pinned machine pages entered into the monitor's
// page tables through the context's builder.
//
// The image is read once into private memory: the bytes that are verified
// are the bytes that are loaded, whatever happens to the file meanwhile.
// Called on a VM instance's service thread.
#ifndef QVHD_MONITOR_LOADER_H_
#define QVHD_MONITOR_LOADER_H_

#include <stddef.h>
#include <stdint.h>

#include "qvhd/monitor_space.h"

namespace qvhd {

// Returns 1 when the monitor is loaded, 0 otherwise (the reason is logged).
int Module_LoadMonitorModule(MonitorContext* context, const char* monitorPath,
                             const char* signaturePath);
// The steps after the signature check: the ELF checks and every segment of
// `image`; false after logging the reason (`path` names the image in the log).
bool LoadMonitorImage(MonitorContext* context, const uint8_t* image, size_t length,
                      const char* path);
// Returns 1 when the signature in `signaturePath` matches `image`.
int VerifyMonitorModule(const uint8_t* image, size_t length, const char* signaturePath);
// Host CPU implementer and part from the cpuinfo text; true on success.
bool CPUID_Identify(uint32_t* implementer, uint32_t* part);
// The parsing step of CPUID_Identify over a text of `length` bytes.
bool CPUID_Parse(const char* text, size_t length, uint32_t* implementer, uint32_t* part);

// The certificate that signs monitor images, as one line of base64 DER. Set
// at build time; an empty text trusts no image. Each executable links one
// definition (the shipped daemon from its build setting, tests their own).
const char* MonitorCertificate();

}  // namespace qvhd

#endif  // QVHD_MONITOR_LOADER_H_
