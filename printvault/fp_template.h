// The fingerprint template service: one C entry point, called by the phone's
// fingerprint stack, that hands a template to the fingerprint kernel driver
// for encryption. The driver does the cipher and writes its result into the
// caller's output buffer; this side only checks the arguments, fills the
// control block and issues the driver's one control request.
//
// Nothing is kept between calls (the device is opened and closed each time),
// so any thread may call at any time; the caller owns every buffer.
#ifndef PRINTVAULT_FP_TEMPLATE_H_
#define PRINTVAULT_FP_TEMPLATE_H_

#include <stdint.h>

#include "platform/visibility.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of fp_template_encrypt.
#define FP_TEMPLATE_OK 0u
#define FP_TEMPLATE_ERROR_INVALID_ARGUMENT 0xcccccccdu
#define FP_TEMPLATE_ERROR_DEVICE_NODE 0x9999999au
#define FP_TEMPLATE_ERROR_DEVICE_IOCTL 0xaaaaaaabu

// Sends `input_length` bytes at `input` to the driver; `flag` 0 asks for
// command 41, any other value for command 39. `output` must be large enough
// for what the driver writes. Returns one of the results above.
PLATFORM_EXPORT uint32_t fp_template_encrypt(const void* input, int32_t input_length, void* output,
                                             int32_t flag);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>

namespace printvault {

// The driver's control request and its commands.
constexpr unsigned long kFpControlRequest = 0x9526;
constexpr uint32_t kFpCommandFlagSet = 39;
constexpr uint32_t kFpCommandFlagClear = 41;

// The block whose address goes with the control request. On the phone (32-bit)
// it is six 32-bit words: command, 0, input address, output address, input
// length, 0. The address words are pointer-sized, so a 64-bit build carries
// whole addresses instead of cutting them to 32 bits.
struct FpControlBlock {
  uint32_t command;
  uint32_t reserved0;
  uintptr_t input;
  uintptr_t output;
  uint32_t input_length;
  uint32_t reserved1;
};

static_assert(sizeof(void*) != 4 || sizeof(FpControlBlock) == 24,
              "the phone's driver takes six 32-bit words");
static_assert(offsetof(FpControlBlock, input_length) == 2 * sizeof(uint32_t) + 2 * sizeof(uintptr_t),
              "the length follows the two addresses");

}  // namespace printvault
#endif

#endif  // PRINTVAULT_FP_TEMPLATE_H_
