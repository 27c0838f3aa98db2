// A daemon built without a monitor certificate: every signature check fails
// with the mismatch message, so no image loads, however well it is signed.
#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"
#include "tests/qvhd/monitor_fixture.h"
#include "tools/harness/scratch_dir.h"

namespace qvhd {
namespace {

// The same correctly signed image is refused along two routes: VerifyMonitorModule called directly
// on its bytes, then Module_LoadMonitorModule, which must also return 0 and log its own failure
// line after the check.
TEST(UntrustedMonitorTest, WithoutACertificateNoImageVerifies) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to own files as another account";
  ASSERT_STREQ("", MonitorCertificate());
  harness::ScratchDir dir("qvhd_untrusted_");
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
  // Paths() is shared by the whole process, so this owner would leak into later tests if
  // HostPaths() were not put back at the end. The checks from here on are EXPECTs, which don't
  // return early, so the restore is reached even when one fails. The block also ends the instance
  // and the capture before the paths change.
  Paths().monitor_owner = qvhd_test::kMonitorOwner;
  {
    qvhd_test::ScopedMonitorInstance instance;
    platform::android::LogCapture capture;
    EXPECT_EQ(0, Module_LoadMonitorModule(&instance.context, path.c_str(), (path + ".sig").c_str()));
    EXPECT_NE(std::string::npos,
              capture.Texts().find("Module_LoadMonitorModule: failed verifying monitor signature\n"));
  }
  Paths() = HostPaths();
}

}  // namespace
}  // namespace qvhd
