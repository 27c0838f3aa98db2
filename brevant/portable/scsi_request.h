// The SCSI pass-through requests the autorun program sends to the phone's
// virtual CD-ROM, serialised byte by byte in the 32-bit layout of the Windows
// pass-through structure followed by the sense and data areas. The bytes are
// built here rather than through the structure because the 64-bit structure is
// larger (56 bytes) and the phone expects this layout on every PC.
#ifndef BREVANT_PORTABLE_SCSI_REQUEST_H_
#define BREVANT_PORTABLE_SCSI_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevant {

// The pass-through control request and its header length.
constexpr uint32_t kIoctlScsiPassThrough = 0x4D004;
constexpr uint32_t kIoctlStorageEjectMedia = 0x2D4808;
constexpr uint32_t kIoctlStorageGetMediaTypesEx = 0x2D0C04;
constexpr size_t kPassThroughHeaderSize = 44;
constexpr size_t kSenseOffset = 48;
constexpr size_t kSenseSize = 32;
constexpr size_t kDataOffset = 80;

// Header field offsets of the 32-bit layout.
constexpr size_t kOffsetLength = 0;
constexpr size_t kOffsetTargetId = 4;
constexpr size_t kOffsetCdbLength = 6;
constexpr size_t kOffsetSenseLength = 7;
constexpr size_t kOffsetDataIn = 8;
constexpr size_t kOffsetTransferLength = 12;
constexpr size_t kOffsetTimeOut = 16;
constexpr size_t kOffsetDataBufferOffset = 20;
constexpr size_t kOffsetSenseInfoOffset = 24;
constexpr size_t kOffsetCdb = 28;

// The "do not unmount" vendor command: 592 bytes (512 data bytes, 5000 s).
constexpr size_t kDoNotUnmountRequestSize = kDataOffset + 512;
std::vector<uint8_t> BuildDoNotUnmountRequest();

// The diagnostic probes: INQUIRY (allocation length 192) and MODE SENSE(6) of
// page 0x2A, each with 192 data bytes and a 2 s time-out.
constexpr size_t kProbeDataSize = 192;
std::vector<uint8_t> BuildInquiryRequest();
std::vector<uint8_t> BuildModeSenseRequest();

// The name of a media type reported by the media-type query.
const char* MediaTypeName(uint32_t type);

}  // namespace brevant

#endif  // BREVANT_PORTABLE_SCSI_REQUEST_H_
