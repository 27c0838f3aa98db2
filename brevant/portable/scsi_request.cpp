/*
 * Builds SCSI pass-through requests as plain bytes: header, sense area and data area share one
 * buffer, and the header locates the other two by their offsets from its start. The three builders
 * differ only in command bytes, transfer size and time-out.
 */
#include "brevant/portable/scsi_request.h"

namespace brevant {

namespace {

// Stores the lowest byte first: 5000, which is 0x1388, becomes 88 13 00 00.
void Put32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A data-in request with the header filled and the sense and data areas zeroed.
std::vector<uint8_t> DataInRequest(const uint8_t (&cdb)[6], uint32_t transfer, uint32_t time_out) {
  // The data area comes last, so the transfer size alone decides the total length. Header fields
  // not set below stay zero.
  std::vector<uint8_t> bytes(kDataOffset + transfer, 0);
  bytes[kOffsetLength] = static_cast<uint8_t>(kPassThroughHeaderSize);
  bytes[kOffsetTargetId] = 1;
  bytes[kOffsetCdbLength] = sizeof(cdb);
  bytes[kOffsetSenseLength] = static_cast<uint8_t>(kSenseSize);
  bytes[kOffsetDataIn] = 1;
  Put32(&bytes, kOffsetTransferLength, transfer);
  Put32(&bytes, kOffsetTimeOut, time_out);
  Put32(&bytes, kOffsetDataBufferOffset, static_cast<uint32_t>(kDataOffset));
  Put32(&bytes, kOffsetSenseInfoOffset, static_cast<uint32_t>(kSenseOffset));
  for (size_t i = 0; i < sizeof(cdb); ++i) bytes[kOffsetCdb + i] = cdb[i];
  return bytes;
}

}  // namespace

std::vector<uint8_t> BuildDoNotUnmountRequest() {
  // Operation 0x16, "qjz", then 0x80 0x04.
  static const uint8_t kCdb[6] = {0x16, 0x71, 0x6A, 0x7A, 0x80, 0x04};
  return DataInRequest(kCdb, 512, 5000);
}

std::vector<uint8_t> BuildInquiryRequest() {
  // The fifth command byte repeats the transfer size, so the device is asked for exactly what the
  // buffer holds; change both together.
  static const uint8_t kCdb[6] = {0x12, 0, 0, 0, static_cast<uint8_t>(kProbeDataSize), 0};
  return DataInRequest(kCdb, kProbeDataSize, 2);
}

std::vector<uint8_t> BuildModeSenseRequest() {
  static const uint8_t kCdb[6] = {0x1A, 0x08, 0x2A, 0, static_cast<uint8_t>(kProbeDataSize), 0};
  return DataInRequest(kCdb, kProbeDataSize, 2);
}

const char* MediaTypeName(uint32_t type) {
  switch (type) {
    case 2: return "CD-ROM";
    case 51: return "DVD";
    default: return "Unknown";
  }
}

}  // namespace brevant
