// A daemon built without a monitor certificate: every signature check fails
// with the mismatch message, so no image loads, however well it is signed.
#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"
#include "tests/qvhd/monitor_fixture.h"
#include "tools/testkit/scratch_dir.h"

namespace qvhd {
namespace {

TEST(UntrustedMonitorTest, WithoutACertificateNoImageVerifies) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to own files as another account";
  ASSERT_STREQ("", MonitorCertificate());
  testkit::ScratchDir dir("qvhd_untrusted_");
  std::string path = dir.path() + "/monitor.elf";
  ASSERT_TRUE(qvhd_test::WriteMonitorFile(path, qvhd_test::FullMonitor(true).Bytes()));
  std::string image = qvhd_test::ReadText(path);
  std::string mismatch = "VerifyMonitorModule: Failed verification of monitor image due to mismatch (" +
                         path + ".sig)!\n";
  {
    platform::android::LogCapture capture;
    EXPECT_EQ(0, VerifyMonitorModule(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                     (path + ".sig").c_str()));
    EXPECT_NE(std::string::npos, capture.Texts().find(mismatch)) << capture.Texts();
  }
  platform::qvh::HvDeviceSubstitute device;
  platform::qvh::SetHvDevice(&device);
  const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
  device.SetCpuRecord(record);
  Paths().monitor_owner = qvhd_test::kMonitorOwner;
  MonitorContext context;
  context.device = Qvhkm_Open();
  kLpvOps.init(&context);
  platform::android::LogCapture capture;
  EXPECT_EQ(0, Module_LoadMonitorModule(&context, path.c_str(), (path + ".sig").c_str()));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Module_LoadMonitorModule: failed verifying monitor signature\n"));
  context.ops.release(&context);
  Qvhkm_Close(context.device);
  platform::qvh::SetHvDevice(nullptr);
  Paths() = HostPaths();
}

}  // namespace
}  // namespace qvhd
