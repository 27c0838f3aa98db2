/*
 * Runs the template encryption call against a recording driver and checks its return code, its
 * printed message and the control block it sends. Together the tests fix the order of the call:
 * arguments and the integrity gate are checked before the device is opened, a failed open ends it
 * there, and an opened device is closed whether or not the control request succeeds. A last test
 * loads the shared library and calls its exported entry point without the recording driver.
 */
#include "printvault/fp_template.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fingerprint/fingerprint_device.h"

namespace printvault {
namespace {

namespace fp = platform::fingerprint;

// Stands in for the kernel driver: accepts the control block, records it, and
// "encrypts" by writing each input byte XOR 0x5a to the output buffer.
class RecordingDriver : public fp::Driver {
 public:
  // The attempt is recorded even when open_result makes it fail, so an empty opened_paths proves
  // that no open was tried.
  int Open(const char* path, int flags) override {
    opened_paths.push_back(path);
    open_flags.push_back(flags);
    return open_result;
  }
  int Control(int fd, unsigned long request, void* argument) override {
    EXPECT_EQ(fd, open_result);
    requests.push_back(request);
    // The block is copied so that a test can still inspect it after the call has returned.
    FpControlBlock block;
    std::memcpy(&block, argument, sizeof(block));
    blocks.push_back(block);
    if (control_result == 0) {
      const auto* in = reinterpret_cast<const unsigned char*>(block.input);
      auto* out = reinterpret_cast<unsigned char*>(block.output);
      for (uint32_t k = 0; k < block.input_length; ++k) out[k] = in[k] ^ 0x5a;
    }
    return control_result;
  }
  int Close(int fd) override {
    closed.push_back(fd);
    return 0;
  }

  // The descriptor Open hands out, which Control and Close must get back; -1 makes the open fail.
  int open_result = 7;
  // Any value other than 0 fails the request and leaves the output buffer unwritten.
  int control_result = 0;
  std::vector<std::string> opened_paths;
  std::vector<int> open_flags;
  std::vector<unsigned long> requests;
  std::vector<FpControlBlock> blocks;
  std::vector<int> closed;
};

class FpTemplateTest : public ::testing::Test {
 protected:
  // Runs the call with standard output captured into `printed_`.
  uint32_t Call(const void* input, int32_t length, void* output, int32_t flag) {
    ::testing::internal::CaptureStdout();
    const uint32_t result = fp_template_encrypt(input, length, output, flag);
    printed_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  RecordingDriver driver_;
  // Takes the address of driver_, which is declared earlier so that it is constructed first and
  // destroyed last.
  fp::ScopedDriver installed_{&driver_};
  std::string printed_;
  // Every byte differs, so output written to the wrong position would show.
  unsigned char input_[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char output_[16] = {};
};

TEST_F(FpTemplateTest, InvalidArgumentsNeverReachTheDevice) {
  struct Case {
    const char* name;
    const void* input;
    int32_t length;
    void* output;
  } cases[] = {
      {"null input", nullptr, 16, output_},
      {"zero length", input_, 0, output_},
      {"null output", input_, 16, nullptr},
      {"negative length", input_, -1, output_},
      {"all null", nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Call(c.input, c.length, c.output, 1), FP_TEMPLATE_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(printed_, "Error: TZ_FP_ERROR_INVALID_ARGUMENT");
  }
  // Nothing clears these lists between cases, so one check after the loop covers all of them.
  EXPECT_TRUE(driver_.opened_paths.empty());
  EXPECT_TRUE(driver_.blocks.empty());
}

TEST_F(FpTemplateTest, FlagChoosesTheCommandAndTheBlockCarriesTheBuffers) {
  struct Case {
    int32_t flag;
    uint32_t command;
  } cases[] = {{0, 41}, {1, 39}, {-1, 39}, {INT32_MIN, 39}, {2, 39}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    driver_.blocks.clear();
    // Clears the previous case's output, which would otherwise satisfy the checks below even if
    // nothing were written.
    std::memset(output_, 0, sizeof(output_));
    // Using 12 of the 16 bytes leaves a tail that shows an overrun: output_[11] becomes 0x0c ^
    // 0x5a = 0x56, while output_[12] must stay 0.
    ASSERT_EQ(Call(input_, 12, output_, c.flag), FP_TEMPLATE_OK);
    EXPECT_EQ(printed_, "");
    ASSERT_EQ(driver_.blocks.size(), 1u);
    const FpControlBlock& block = driver_.blocks[0];
    EXPECT_EQ(block.command, c.command);
    EXPECT_EQ(block.reserved0, 0u);
    EXPECT_EQ(block.input, reinterpret_cast<uintptr_t>(input_));
    EXPECT_EQ(block.output, reinterpret_cast<uintptr_t>(output_));
    EXPECT_EQ(block.input_length, 12u);
    EXPECT_EQ(block.reserved1, 0u);
    // The driver's result landed in the caller's buffer, and only its length.
    EXPECT_EQ(output_[0], 1 ^ 0x5a);
    EXPECT_EQ(output_[11], 12 ^ 0x5a);
    EXPECT_EQ(output_[12], 0);
  }
  // Only blocks is cleared in each round; the other lists grow by one entry per case, so they hold
  // five by now.
  const size_t calls = sizeof(cases) / sizeof(cases[0]);
  ASSERT_EQ(driver_.opened_paths.size(), calls);
  for (size_t k = 0; k < calls; ++k) {
    EXPECT_EQ(driver_.opened_paths[k], "/dev/qjz_fingerprint");
    // Only the access mode is compared, so extra open flags do not fail the test.
    EXPECT_EQ(driver_.open_flags[k] & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(driver_.requests[k], 0x9526u);
  }
  EXPECT_EQ(driver_.closed, std::vector<int>(calls, 7));
}

TEST_F(FpTemplateTest, MissingDeviceNodeIsReported) {
  driver_.open_result = -1;
  EXPECT_EQ(Call(input_, 16, output_, 0), FP_TEMPLATE_ERROR_DEVICE_NODE);
  EXPECT_EQ(printed_, "Error: TZ_FP_ERROR_DEVICE_NODE");
  EXPECT_TRUE(driver_.blocks.empty());
  EXPECT_TRUE(driver_.closed.empty());
}

TEST_F(FpTemplateTest, FailedControlRequestIsReportedAndTheDeviceClosed) {
  // A positive result is a failure too. The raw value is printed after the message, and this
  // message, unlike the others, ends in a newline.
  for (int result : {-1, -22, 5}) {
    SCOPED_TRACE(result);
    driver_.closed.clear();
    driver_.control_result = result;
    EXPECT_EQ(Call(input_, 16, output_, 1), FP_TEMPLATE_ERROR_DEVICE_IOCTL);
    EXPECT_EQ(printed_, "Error: TZ_FP_ERROR_DEVICE_IOCTL " + std::to_string(result) + "\n");
    EXPECT_EQ(driver_.closed, std::vector<int>{7});
  }
}

TEST_F(FpTemplateTest, RefusingGateKeepsTheCallFromTheDevice) {
  fp::ScopedIntegrityGate refuse([] { return false; });
  // A refusal by the gate gives the same code and message as a missing device node; only the empty
  // opened_paths tells them apart.
  EXPECT_EQ(Call(input_, 16, output_, 1), FP_TEMPLATE_ERROR_DEVICE_NODE);
  EXPECT_EQ(printed_, "Error: TZ_FP_ERROR_DEVICE_NODE");
  EXPECT_TRUE(driver_.opened_paths.empty());
}

bool DeviceNodeExists() {
  struct stat st;
  return ::stat(fp::kDevicePath, &st) == 0;
}

// The shared library as the fingerprint stack loads it, on the system's own
// device calls: this machine has no fingerprint driver.
TEST(FpTemplateLibraryTest, ExportedEntryPointOnTheSystemDevice) {
  // With a real device present, the second call below would send it an actual request.
  if (DeviceNodeExists()) GTEST_SKIP() << "a real fingerprint device is present";
  void* library = ::dlopen(PRINTVAULT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Entry = uint32_t (*)(const void*, int32_t, void*, int32_t);
  // The lookup uses the plain name, so it succeeds only if the function is exported with C
  // linkage.
  auto entry = reinterpret_cast<Entry>(::dlsym(library, "fp_template_encrypt"));
  ASSERT_NE(entry, nullptr);
  unsigned char input[4] = {1, 2, 3, 4};
  unsigned char output[4] = {};

  ::testing::internal::CaptureStdout();
  // Length 0 is rejected before the device matters; length 4 gets as far as the missing node. Both
  // calls share one capture, and as neither message ends in a newline, the expected text runs them
  // together.
  EXPECT_EQ(entry(input, 0, output, 0), FP_TEMPLATE_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(entry(input, 4, output, 0), FP_TEMPLATE_ERROR_DEVICE_NODE);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: TZ_FP_ERROR_INVALID_ARGUMENTError: TZ_FP_ERROR_DEVICE_NODE");
  ::dlclose(library);
}

}  // namespace
}  // namespace printvault
