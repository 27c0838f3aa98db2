// The daemon end to end: start-up, its command line, the single-instance
// lock, the application user, the change of user and the peer service. Each
// test runs in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "tests/qvhd/qvhd_harness.h"

namespace qvhd_test {
namespace {

// Root is needed to give files to other users and to connect under other uids. Abstract socket
// names belong to a network namespace, so a namespace per test keeps the name qvhd from clashing
// with another daemon's. A skip or a failed assertion in SetUp keeps the test body from running.
class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_TRUE(EnterOwnNetworkNamespace());
  }
  Daemon daemon_;
};

// A connected peer of the given uid that sends `bytes`; returns what the
// daemon sent back before closing.
std::string PeerExchange(unsigned uid, const std::string& bytes) {
  // Carries the reply from the peer process back to the test. It is read only after RunAs has
  // returned, so a reply must fit in the pipe's buffer or the peer would block while writing.
  int channel[2];
  if (pipe(channel) != 0) return "<pipe>";
  int status = RunAs(uid, [&] {
    close(channel[0]);
    // Connecting inside the peer process is what makes the daemon see the requested uid.
    int fd = ConnectAbstract("qvhd");
    if (fd < 0) return 1;
    // A refused peer may be closed before its bytes go out: the daemon does
    // not read them, and the reply is then whatever came before the close.
    if (!bytes.empty() && send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno != EPIPE &&
        errno != ECONNRESET) {
      return 2;
    }
    // Closes only the sending side: the daemon sees the end of the input, so a short request does
    // not leave it waiting, while the reply can still come back.
    shutdown(fd, SHUT_WR);
    char buffer[256];
    ssize_t got;
    while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0) {
      if (write(channel[1], buffer, static_cast<size_t>(got)) != got) return 3;
    }
    return 0;
  });
  // While this write end stays open, the read loop below would never reach end of file.
  close(channel[1]);
  std::string reply;
  char buffer[256];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(got));
  close(channel[0]);
  // Returned as text so that the caller's comparison fails and shows the status.
  if (status != 0) return "<peer failed " + std::to_string(status) + ">";
  return reply;
}

// The four bytes as they lie in memory, in the host's byte order; on a little-endian machine 0x10
// becomes 10 00 00 00.
std::string Code(uint32_t code) { return std::string(reinterpret_cast<const char*>(&code), 4); }

// The end of a stopped daemon's group, as the harness waits for it: a member
// still running holds the group, whatever its name; one that has exited
// holds it no longer, reaped or not; an empty group is ended.
TEST(DaemonHarness, GroupRunsUntilEveryMemberHasExitedReapedOrNot) {
  // The second name imitates the fields that follow the name in /proc/PID/stat. A parser that
  // ended the name at the first closing parenthesis would take its state and parent from the name
  // itself.
  for (const char* name : {"member", "a) S 1 (b"}) {
    SCOPED_TRACE(name);
    // The child reports on ready once its group and name are set, then stays alive until the
    // parent closes its end of gate.
    int ready[2];
    int gate[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(gate));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);
      prctl(PR_SET_NAME, name);
      close(ready[0]);
      // The child's own copy of the write end must go, or its read on the gate would never see end
      // of file.
      close(gate[1]);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // Runs until the parent closes its end of the gate.
      _exit(read(gate[0], &byte, 1) == 0 ? 0 : 1);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(child, child);
    close(ready[1]);
    close(gate[0]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));  // named and waiting
    close(ready[0]);
    EXPECT_TRUE(GroupHasRunningProcess(child));
    close(gate[1]);
    siginfo_t exited{};
    // WNOWAIT waits for the exit but leaves the child unreaped, so the next check meets a zombie
    // that is still listed in the group. The waitpid below then reaps it.
    ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOWAIT));  // a zombie now
    EXPECT_FALSE(GroupHasRunningProcess(child));
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(GroupHasRunningProcess(child));
  }
}

TEST_F(DaemonTest, UnknownOptionPrintsUsageAndExitsWithOne) {
  for (const char* program : {QVHD_TEST_DAEMON, QVHD_SHIPPED_DAEMON}) {
    Daemon daemon;
    daemon.Start({"-x"}, program);
    EXPECT_EQ(1, daemon.WaitExit()) << program;
    EXPECT_NE(std::string::npos, daemon.Stderr().find(std::string("\nUsage: ") + program + " -F\n"))
        << daemon.Stderr();
  }
}

TEST_F(DaemonTest, SecondCopyLogsTheLockAndExitsWithZero) {
  daemon_.Start();
  // The first copy must be up before the second starts, or either of them could win the lock.
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  Daemon second;
  second.Start({"-F"}, QVHD_SHIPPED_DAEMON);
  EXPECT_EQ(0, second.WaitExit());
  EXPECT_NE(std::string::npos,
            second.Stderr().find("Lock qvhdLock is in use. Another copy is running.\n"))
      << second.Stderr();
  // A daemon that starts up logs this version line, so its absence shows that the second copy gave
  // up before that point.
  EXPECT_EQ(std::string::npos, second.Stderr().find("compiled at"));
}

// Owner, mode and kind of the marker in one start-up, with the refusal expected in the log.
struct MarkerCase {
  const char* name;
  unsigned uid;
  unsigned gid;
  mode_t mode;
  bool directory;
  const char* refusal;  // null: start-up goes on
};

TEST_F(DaemonTest, MarkerDirectoryIdentifiesTheApplication) {
  // Uids 10000 to 99999 are accepted, tested at both ends and one step outside each. Mode 0771
  // passes because others may only traverse the directory; a read bit (0774) or write bit (0772)
  // for others is refused, as is a group that differs from the uid.
  const MarkerCase cases[] = {
      {"uid 9999", 9999, 9999, 0771, true, "kestro uid not an application"},
      {"uid 100000", 100000, 100000, 0771, true, "kestro uid not an application"},
      {"others may read", 10000, 10000, 0774, true, "data directory does not look sane"},
      {"others may write", 10000, 10000, 0772, true, "data directory does not look sane"},
      {"regular file", 10000, 10000, 0770, false, "data directory does not look sane"},
      {"group differs", 10000, 10001, 0770, true, "data directory does not look sane"},
      {"uid 10000", 10000, 10000, 0771, true, nullptr},
      {"uid 99999", 99999, 99999, 0771, true, nullptr},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Daemon daemon;
    // An existing directory would make mkdir fail and would stand in the way of the regular file.
    // The result is ignored because there may be nothing to remove.
    rmdir(daemon.marker().c_str());
    if (c.directory) {
      mkdir(daemon.marker().c_str(), c.mode);
    } else {
      WriteText(daemon.marker(), "");
    }
    // The umask trims the mode given to mkdir: under 022, 0772 would become 0750 and the case
    // would test nothing. This call sets the exact bits.
    chmod(daemon.marker().c_str(), c.mode);
    ASSERT_EQ(0, chown(daemon.marker().c_str(), c.uid, c.gid));
    daemon.Start();
    if (c.refusal != nullptr) {
      EXPECT_EQ(6, daemon.WaitExit());
      std::string log = daemon.Stderr();
      EXPECT_NE(std::string::npos, log.find(std::string("GuessKestroId: ") + c.refusal)) << log;
      EXPECT_TRUE(ContainsMatch(log, "FatalError: qvhd:%d, code 0, bugno 0\n"))
          << log;
      EXPECT_NE(std::string::npos, log.find("Qvhd_Exit: 6 QVHDFatalError\n"));
    } else {
      ASSERT_TRUE(daemon.WaitReady()) << daemon.Stderr();
      std::string id = std::to_string(c.uid);
      // The four values are the real, effective, saved and filesystem uid. A saved uid left at 0
      // would let the process become root again.
      EXPECT_EQ(id + "\t" + id + "\t" + id + "\t" + id, StatusField(daemon.pid(), "Uid"));
      // The next case starts a daemon of its own, which needs the single-instance lock.
      daemon.Stop();
    }
  }
}

TEST_F(DaemonTest, StartedDaemonRunsAsTheApplicationWithoutPrivileges) {
  daemon_.Start();
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  int pid = daemon_.pid();
  EXPECT_EQ("10000\t10000\t10000\t10000", StatusField(pid, "Uid"));
  EXPECT_EQ("10000\t10000\t10000\t10000", StatusField(pid, "Gid"));
  // Supplementary groups survive a change of uid and gid unless they are dropped separately.
  EXPECT_EQ("", StatusField(pid, "Groups"));
  EXPECT_EQ("0000000000000000", StatusField(pid, "CapEff"));
  // The permitted set must be empty as well, since a process can raise its effective capabilities
  // from it.
  EXPECT_EQ("0000000000000000", StatusField(pid, "CapPrm"));
  struct stat device;
  ASSERT_EQ(0, stat(daemon_.device().c_str(), &device));
  // The mask removes the file type and keeps the permission bits. With mode 0600, the device is
  // usable after the change of user only because the application owns it.
  EXPECT_EQ(0600u, device.st_mode & 07777);
  EXPECT_EQ(10000u, device.st_uid);
  EXPECT_EQ(10000u, device.st_gid);

  std::string log = daemon_.Stderr();
  EXPECT_TRUE(ContainsMatch(log, "1.6.0_16800041 compiled at %* based on revision %* by user .\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("Setting uid to 10000\n"));
  // The three modules, loaded in order after silent removals.
  size_t a = log.find("LoadKernelModule: qvhkm is loaded.\n");
  size_t b = log.find("LoadKernelModule: qvhlinkkm is loaded.\n");
  size_t c = log.find("LoadKernelModule: qvhnetkm is loaded.\n");
  // npos is the largest size_t, so the ascending order together with c being found proves that all
  // three lines are present.
  EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << log;
  EXPECT_EQ(std::string::npos, log.find("error removing"));
  EXPECT_EQ("0,1,2,4,9,15\n", ReadText(daemon_.sys() + "/module/qvhkm/parameters/lowmemAdj"));
  // The parameter file must not exist here; the next test shows that -a writes it.
  EXPECT_NE(0, access((daemon_.sys() + "/module/qvhkm/parameters/vcpuAffinity").c_str(), F_OK));
}

TEST_F(DaemonTest, AffinityOptionAndBackgroundNote) {
  daemon_.Start({"-a", "3"});
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  // The option's 3 is written as eight hex digits without a newline, unlike the lowmemAdj list
  // above.
  EXPECT_EQ("0x00000003", ReadText(daemon_.sys() + "/module/qvhkm/parameters/vcpuAffinity"));
  EXPECT_NE(std::string::npos, daemon_.Stderr().find("Daemonize option ignored\n"));
}

TEST_F(DaemonTest, FailingSchedulingPolicyIsOnlyReported) {
  // Reaching readiness with this set shows that start-up carries on after the failure.
  daemon_.SetEnv("QVHD_TEST_SCHED_ERROR", "1");
  daemon_.Start();
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  EXPECT_NE(std::string::npos,
            daemon_.Stderr().find("Unable to foreground process (Operation not permitted)\n"));
}

TEST_F(DaemonTest, ModuleFailuresEndStartUpWithCauseSix) {
  struct Case {
    const char* name;
    bool busy;
    bool images;
    // Pieces of the log that must each appear. A busy module fails twice: its removal is refused,
    // and loading then reports that it already exists.
    std::vector<const char*> expected;
  } cases[] = {
      {"busy module", true, true,
       {"RemoveKernelModule: error removing qvhkm: Device or resource busy\n",
        "LoadKernelModule: error loading module: err = qvhkm File exists\n"}},
      {"no images", false, false, {"LoadKernelModule: error loading module: err = qvhkm "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Daemon daemon;
    if (c.busy) daemon.SetEnv("QVHD_TEST_BUSY_MODULE", "qvhkm");
    if (!c.images) daemon.SetEnv("QVHD_TEST_MODULE_DIR", "");
    daemon.Start();
    EXPECT_EQ(6, daemon.WaitExit());
    for (const char* text : c.expected) {
      EXPECT_NE(std::string::npos, daemon.Stderr().find(text)) << daemon.Stderr();
    }
    EXPECT_NE(std::string::npos, daemon.Stderr().find("Qvhd_Exit: 6 QVHDFatalError\n"));
    // Unlike a refused marker, a module failure logs no such line. The colon matters: the exit
    // line above also contains FatalError, but without one.
    EXPECT_EQ(std::string::npos, daemon.Stderr().find("FatalError:"));
  }
}

TEST_F(DaemonTest, PeersAreCheckedAndServedOneRequestEach) {
  daemon_.Start();
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();

  // Refused unread: the peer's bytes never become a request.
  EXPECT_EQ("", PeerExchange(1000, Code(0x77777777)));
  // The peer can see its connection close before the daemon's log line is written, so the test
  // waits for the line.
  EXPECT_TRUE(daemon_.WaitForLog("ServePeerThread: Received connection unauthorized process(pid:"));
  EXPECT_TRUE(ContainsMatch(daemon_.Stderr(), "unauthorized process(pid:%d, uid:1000, gid:1000)\n"));
  // Had the daemon read the peer's bytes, this code would have been logged as an unknown command.
  EXPECT_EQ(std::string::npos, daemon_.Stderr().find("Unknown command 77777777"));

  // Uid 0 passes the peer check, but three bytes followed by the end of input fall one short of a
  // code, so the read fails.
  EXPECT_EQ("", PeerExchange(0, "abc"));
  EXPECT_TRUE(daemon_.WaitForLog("ServePeerThread: read failed: "));

  EXPECT_EQ("", PeerExchange(Daemon::kAppUid, Code(0xABCDEF01)));
  EXPECT_TRUE(daemon_.WaitForLog("ServePeerThread: Unknown command abcdef01\n"));

  // The VMX service greets with its build number; a VMX that then hangs up
  // ends the VM instance.
  EXPECT_EQ(Code(16800041), PeerExchange(Daemon::kAppUid, Code(0xdd629a09)));
  // The hang-up is the shutdown that PeerExchange does after sending the code.
  EXPECT_TRUE(daemon_.WaitForLog("ServeVmx_Thread: broken pipe, VMX crashed?\n"));
}

TEST_F(DaemonTest, TenthConnectionWaitsForAFreeSlot) {
  daemon_.Start();
  ASSERT_TRUE(daemon_.WaitReady()) << daemon_.Stderr();
  // Peers that connect and send nothing, so each keeps its slot occupied.
  std::vector<int> held;
  for (int i = 0; i < 9; ++i) {
    int fd = ConnectAbstract("qvhd");
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  int tenth = ConnectAbstract("qvhd");
  ASSERT_GE(tenth, 0);
  uint32_t code = 0x10;
  // Connecting and sending succeed without a free slot; the code waits in the socket until the
  // daemon serves this peer.
  ASSERT_EQ(4, send(tenth, &code, 4, MSG_NOSIGNAL));
  // A missing log line cannot be waited for, so the daemon gets time in which it could wrongly
  // have served the tenth peer.
  Pause(400);
  EXPECT_EQ(std::string::npos, daemon_.Stderr().find("Unknown command 10\n"));
  close(held.back());
  // Keeps the final loop from closing this descriptor a second time, when its number might already
  // belong to something else.
  held.pop_back();
  EXPECT_TRUE(daemon_.WaitForLog("ServePeerThread: Unknown command 10\n"));
  for (int fd : held) close(fd);
  close(tenth);
}

}  // namespace
}  // namespace qvhd_test
