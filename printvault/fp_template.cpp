#include "printvault/fp_template.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/fingerprint/fingerprint_device.h"

namespace printvault {
namespace {

// The fingerprint stack reads these from standard output, as they are: the
// argument and device messages carry no line end, only the control-request
// message has one. Each is flushed at once so it is not lost behind a later
// crash of the caller.
void PrintMessage(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace
}  // namespace printvault

extern "C" uint32_t fp_template_encrypt(const void* input, int32_t input_length, void* output,
                                        int32_t flag) {
  namespace fp = platform::fingerprint;
  using printvault::FpControlBlock;
  using printvault::PrintMessage;

  // A refused call must not reach the driver; the device counts as unavailable.
  if (!fp::IntegrityGateAllows()) {
    PrintMessage("Error: TZ_FP_ERROR_DEVICE_NODE");
    return FP_TEMPLATE_ERROR_DEVICE_NODE;
  }
  // A negative length would reach the driver as a length of almost 4 GB.
  if (input == nullptr || input_length <= 0 || output == nullptr) {
    PrintMessage("Error: TZ_FP_ERROR_INVALID_ARGUMENT");
    return FP_TEMPLATE_ERROR_INVALID_ARGUMENT;
  }
  const int fd = fp::DeviceOpen(fp::kDevicePath, O_RDONLY);
  if (fd < 0) {
    PrintMessage("Error: TZ_FP_ERROR_DEVICE_NODE");
    return FP_TEMPLATE_ERROR_DEVICE_NODE;
  }
  FpControlBlock block{};
  block.command = flag == 0 ? printvault::kFpCommandFlagClear : printvault::kFpCommandFlagSet;
  block.reserved0 = 0;
  block.input = reinterpret_cast<uintptr_t>(input);
  block.output = reinterpret_cast<uintptr_t>(output);
  block.input_length = static_cast<uint32_t>(input_length);
  block.reserved1 = 0;
  const int result = fp::DeviceControl(fd, printvault::kFpControlRequest, &block);
  if (result != 0) {
    std::printf("Error: TZ_FP_ERROR_DEVICE_IOCTL %d\n", result);
    std::fflush(stdout);
    fp::DeviceClose(fd);
    return FP_TEMPLATE_ERROR_DEVICE_IOCTL;
  }
  fp::DeviceClose(fd);
  return FP_TEMPLATE_OK;
}
