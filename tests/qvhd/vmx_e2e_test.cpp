// The VMX service end to end: the test daemon with the device substitute
// (whose scripted monitor leaves a status and VM id in the world-switch
// page), a fake diagnostics service, and a VMX client. Each test runs in a
// network namespace of its own.
#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/qvhd/monitor_fixture.h"
#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/diagd_server.h"
#include "tools/testkit/daemon/vmx_client.h"

namespace qvhd_test {
namespace {

using testkit::VmxClient;

// SetUp only prepares files and environment; a test writes the monitor image if it needs one, then
// calls StartDaemon, Begin and Receive in that order. The scripted values come back later: status
// 0x1234 in the reply, and VM id 7 in the thread name VCPUThread-7 and in the diagnostics command.
class VmxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(EnterOwnNetworkNamespace());
    // The daemon runs as the application user: the monitor must be reachable.
    chmod(daemon_.dir().c_str(), 0755);
    monitor_ = daemon_.dir() + "/monitor.elf";
    cpuinfo_ = daemon_.dir() + "/cpuinfo";
    WriteText(cpuinfo_, kCortexA15CpuInfo);
    daemon_.SetEnv("QVHD_TEST_CPUINFO", cpuinfo_);
    daemon_.SetEnv("QVHD_TEST_MONITOR_OWNER", kMonitorOwner);
    daemon_.SetEnv("QVHD_TEST_CPU_RECORD", "4c04000003010100");
    daemon_.SetEnv("QVHD_TEST_MONITOR_WORDS", "4660,7");  // status 0x1234, VM 7
  }

  // The run causes go into the environment before Start, since a running process would not see a
  // later change. A failed ASSERT in here or in Begin returns from the helper only: the test is
  // marked as failed, but its body goes on.
  void StartDaemon(const std::string& run_causes = "1") {
    daemon_.SetEnv("QVHD_TEST_RUN_CAUSES", run_causes);
    daemon_.Start();
    ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  }

  // Connects, checks the greeting and sends `request`.
  void Begin(const std::string& request) {
    // The greeting is read before anything is sent, so it can't be mistaken for the start of the
    // reply.
    ASSERT_TRUE(vmx_.Connect());
    ASSERT_EQ(16800041u, vmx_.Greeting()) << daemon_.Stderr();
    ASSERT_TRUE(vmx_.Send(request));
  }

  // Call number 2 is the one the daemon serves; the refusal test shows that call 1 is turned away.
  // The signature is expected beside the image, under the same name with .sig added.
  std::string StartRequest(const std::string& type = "lpv", uint8_t policy = 1) {
    return VmxClient::Request(2, monitor_, monitor_ + ".sig", type, policy);
  }

  // Names of the daemon's threads.
  std::set<std::string> ThreadNames() const {
    // The names form a set, so threads that share a name count once. If the task directory can't
    // be opened the set is empty, which WaitForThread(name, false) takes as the thread being gone.
    std::set<std::string> names;
    std::string task = "/proc/" + std::to_string(daemon_.pid()) + "/task";
    DIR* dir = opendir(task.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::string name = ReadText(task + "/" + entry->d_name + "/comm");
      // The kernel ends comm with a newline; left in place, it would keep a name from equalling
      // "VCPUThread-7".
      if (!name.empty() && name.back() == '\n') name.pop_back();
      names.insert(name);
    }
    closedir(dir);
    return names;
  }

  // Descriptors and mappings of the device substitute's memory in the daemon.
  int DeviceDescriptors() const {
    int count = 0;
    std::string fds = "/proc/" + std::to_string(daemon_.pid()) + "/fd";
    DIR* dir = opendir(fds.c_str());
    // Returning -1 keeps a directory that can't be read apart from a daemon that holds no such
    // descriptor.
    if (dir == nullptr) return -1;
    while (struct dirent* entry = readdir(dir)) {
      char target[256];
      // readlink writes no terminator, so the string is built from the returned length. For "."
      // and ".." it fails with -1, and the length check skips them.
      ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, static_cast<size_t>(length)).find("qvhkm-substitute") !=
                            std::string::npos) {
        ++count;
      }
    }
    closedir(dir);
    return count;
  }
  int DeviceMappings() const {
    std::istringstream maps(ReadText("/proc/" + std::to_string(daemon_.pid()) + "/maps"));
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) count += line.find("qvhkm-substitute") != std::string::npos;
    return count;
  }

  // Polls every 20 ms, up to 250 times or about 5 s. With present false it waits for the name to
  // vanish instead, as the comparison then succeeds on a count of zero.
  bool WaitForThread(const std::string& name, bool present) const {
    for (int waited = 0; waited < 5000; waited += 20) {
      if ((ThreadNames().count(name) != 0) == present) return true;
      Pause(20);
    }
    return false;
  }

  // Declared before vmx_ and therefore destroyed after it: the client goes first, then the daemon.
  Daemon daemon_;
  VmxClient vmx_;
  std::string monitor_, cpuinfo_;
};

TEST_F(VmxTest, RequestsThatAreRefusedGetNoReply) {
  struct Case {
    const char* name;
    std::string request;
    const char* log;
  };
  // The first case is a good request with its last byte cut off, so only the length can be the
  // reason for refusing it. The second has the full length and fails on the call number.
  const Case kCases[] = {
      {"287 bytes", StartRequest().substr(0, 287),
       "ServeVmx_Thread: Bad message data length (287 should be 288)\n"},
      {"API call 1", VmxClient::Request(1, "/m", "/s", "lpv", 0),
       "ServeVmx_Thread: Unsupported API call: 1\n"},
  };
  StartDaemon();
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    Begin(test.request);
    bool closed = false;
    // An empty result alone would not show that the daemon hung up; the closed flag does.
    EXPECT_EQ("", vmx_.Receive(288, 5000, &closed));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(daemon_.WaitForLog(test.log)) << daemon_.Stderr();
    vmx_.Close();
  }
}

// One daemon serves all three cases in turn, so a refused type must also leave it able to take the
// next client.
TEST_F(VmxTest, MonitorTypeSelectsTheBuilderAndOtherTypesAnswerNotLoaded) {
  ASSERT_TRUE(WriteMonitorFile(monitor_, FullMonitor(true).Bytes()));
  StartDaemon("1,1");
  struct Case {
    const char* name;
    std::string type;
    uint16_t status;
    const char* log;
  };
  // Fourteen 'v's leave no terminator in the type, and the log must show those fourteen and
  // nothing after them. "LPV" gets the monitor's own status 0x1234 rather than 0xffff, so the type
  // is matched without regard to case.
  const Case kCases[] = {
      {"unknown type", "lpx", 0xffff, "SetupMonitor: Monitor type 'lpx' not recognized.\n"},
      {"unterminated type", std::string(14, 'v'), 0xffff,
       "SetupMonitor: Monitor type 'vvvvvvvvvvvvvv' not recognized.\n"},
      {"lpv in capitals", "LPV", 0x1234, "SetupMonitor: monitor will allow interrupts as much as possible\n"},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    Begin(StartRequest(test.type));
    std::string reply = vmx_.Receive(288, 10000);
    ASSERT_EQ(288u, reply.size()) << daemon_.Stderr();
    EXPECT_EQ(test.status, VmxClient::Status(reply));
    std::string expected = StartRequest(test.type);
    // From byte 6 on, the reply must echo the request unchanged. The first six bytes are left out
    // because the status, which differs between the cases, lies there; it is checked on its own
    // above.
    EXPECT_EQ(expected.substr(6), reply.substr(6));
    EXPECT_TRUE(daemon_.WaitForLog(test.log)) << daemon_.Stderr();
    vmx_.Close();
    EXPECT_TRUE(daemon_.WaitForLog("VMX terminated.\n"));
  }
}

TEST_F(VmxTest, BadSignatureAnswersNotLoadedAndWaitsForTheVmx) {
  ASSERT_TRUE(WriteMonitorFile(monitor_, FullMonitor(true).Bytes()));
  std::string signature = ReadText(monitor_ + ".sig");
  // Flipping one bit alters the byte whatever its value and keeps the file's length, so the
  // signature is wrong in content only.
  signature[10] ^= 1;
  WriteText(monitor_ + ".sig", signature);
  StartDaemon();
  Begin(StartRequest());
  std::string reply = vmx_.Receive(288, 10000);
  ASSERT_EQ(288u, reply.size()) << daemon_.Stderr();
  EXPECT_EQ(0xffff, VmxClient::Status(reply));
  EXPECT_TRUE(daemon_.WaitForLog("SetupMonitor: Monitor is not loaded.\n"));
  // The instance stays until the VMX goes.
  Pause(200);
  // Without the pause this check could pass merely because the daemon had not yet had time to log
  // the line.
  EXPECT_EQ(std::string::npos, daemon_.Stderr().find("VMX terminated.\n"));
  vmx_.Close();
  EXPECT_TRUE(daemon_.WaitForLog("VMX terminated.\n")) << daemon_.Stderr();
}

TEST_F(VmxTest, GoodImageRunsUntilTheVmxCloses) {
  ASSERT_TRUE(WriteMonitorFile(monitor_, FullMonitor(false).Bytes()));
  StartDaemon("1");  // first entry returns to the host; then runs until aborted
  Begin(StartRequest("ve", 0));
  std::string reply = vmx_.Receive(288, 10000);
  ASSERT_EQ(288u, reply.size()) << daemon_.Stderr();
  EXPECT_EQ(0x1234, VmxClient::Status(reply));
  EXPECT_TRUE(daemon_.WaitForLog("SetupMonitor: monitor will block interrupts as much as possible\n"));
  EXPECT_TRUE(daemon_.WaitForLog("VCPU_Run: Master socket is functional.\n"));
  EXPECT_TRUE(WaitForThread("VCPUThread-7", true)) << daemon_.Stderr();
  // The substitute's own descriptor and the VM instance's; the world-switch
  // window and the "ve" level-3 windows.
  EXPECT_EQ(2, DeviceDescriptors());
  EXPECT_EQ(25, DeviceMappings());
  vmx_.Close();
  EXPECT_TRUE(daemon_.WaitForLog("VMX terminated.\n"));
  // The abort forced the run out with the host's request; the thread reports
  // "Monitor OK" into a pipe no one reads any more and is joined.
  EXPECT_TRUE(daemon_.WaitForLog("VCPUThread: Monitor exited with HostRequest\n")) << daemon_.Stderr();
  EXPECT_TRUE(WaitForThread("VCPUThread-7", false));
  // The descriptor may be closed a little after the thread is gone, so the count is polled for up
  // to 5 s while it falls from 2 to 1. The mappings are read only after that.
  for (int waited = 0; waited < 5000 && DeviceDescriptors() != 1; waited += 20) Pause(20);
  EXPECT_EQ(1, DeviceDescriptors());
  EXPECT_EQ(0, DeviceMappings());
}

TEST_F(VmxTest, MonitorErrorWritesTheCoreBeforeTheVmxHearsMonCrash) {
  // The diagnostics service has to be up before the daemon starts, so that it is there when the
  // core is announced.
  testkit::DiagdServer diag(daemon_.dir());
  ASSERT_TRUE(diag.ok());
  ASSERT_TRUE(WriteMonitorFile(monitor_, FullMonitor(true).Bytes()));
  StartDaemon("1,0,5");
  Begin(StartRequest());
  std::string reply = vmx_.Receive(288, 10000);
  ASSERT_EQ(288u, reply.size()) << daemon_.Stderr();
  bool closed = false;
  std::string message = vmx_.Receive(9, 10000, &closed);
  // The length is given because the message includes its terminating zero: built from the literal
  // alone, the string would stop at 8 characters and never equal the 9 received.
  EXPECT_EQ(std::string("MonCrash\0", 9), message) << daemon_.Stderr();
  // The core was complete when the VMX heard of the crash.
  std::string core = daemon_.dir() + "/vmm.dmp";
  std::string out;
  // There is deliberately no wait before this: readelf must find a whole file as soon as the
  // message has arrived, which is what proves the order.
  ASSERT_EQ(0, Shell("readelf -h -l " + core, &out)) << out;
  EXPECT_NE(std::string::npos, out.find("CORE (Core file)")) << out;
  EXPECT_NE(std::string::npos, out.find("LOAD")) << out;
  // An ASSERT, since the next lines index the first command and an empty list has none.
  ASSERT_FALSE(diag.Commands().empty());
  EXPECT_EQ(7u, diag.Commands()[0].vm_id);
  EXPECT_EQ("vmm.dmp", diag.Commands()[0].name);
  EXPECT_TRUE(daemon_.WaitForLog("Monitor reported an error. Dumping core."));
  EXPECT_TRUE(daemon_.WaitForLog("WriteMonCoreFileSet: core dump vmm complete\n"));
  EXPECT_TRUE(daemon_.WaitForLog("VCPUThread: Monitor exited with VMMFatalError\n"));
}

TEST_F(VmxTest, MonitorThatNeverReturnsToTheHostReportsMonCrash) {
  ASSERT_TRUE(WriteMonitorFile(monitor_, FullMonitor(true).Bytes()));
  StartDaemon("0,9,1");
  Begin(StartRequest());
  std::string reply = vmx_.Receive(288, 10000);
  ASSERT_EQ(288u, reply.size()) << daemon_.Stderr();
  EXPECT_EQ(0x1234, VmxClient::Status(reply));
  // The client gets two messages here: first the ordinary 288-byte reply with the monitor's
  // status, then the crash notice.
  EXPECT_EQ(std::string("MonCrash\0", 9), vmx_.Receive(9, 10000)) << daemon_.Stderr();
  vmx_.Close();
  // No VCPU thread was started, so none is joined; the daemon goes on.
  Begin(StartRequest("lpv"));
  EXPECT_EQ(288u, vmx_.Receive(288, 10000).size());
  // Read only after a second client has been answered, so the log searched reaches at least that
  // far.
  EXPECT_EQ(std::string::npos, daemon_.Stderr().find("failed to join thread"));
}

}  // namespace
}  // namespace qvhd_test
