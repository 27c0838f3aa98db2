// Test harness of the daemon's end-to-end tests: each test enters a network
// namespace of its own (abstract socket names and links are then its own),
// prepares the host paths in a scratch directory, starts the test daemon as
// a child in its own process group and ends that group afterwards.
#ifndef TESTS_QVHD_QVHD_HARNESS_H_
#define TESTS_QVHD_QVHD_HARNESS_H_

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/harness/scratch_dir.h"

namespace qvhd_test {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a shell command; returns its exit status and standard output.
inline int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Adds a link that carries nothing: a dummy link where the kernel has the
// dummy driver, else an intermediate functional block, which behaves alike
// for addresses, routes and flags.
inline bool AddSpareLink(const std::string& name) {
  return Shell("ip link add " + name + " type dummy") == 0 ||
         Shell("ip link add " + name + " type ifb") == 0;
}

// Moves the calling test process into a fresh network namespace with its
// loopback up. Returns false when that is impossible.
inline bool EnterOwnNetworkNamespace() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  return Shell("ip link set lo up") == 0;
}

namespace detail {
inline bool MatchAt(const char* text, const char* pattern) {
  for (;;) {
    if (*pattern == '\0') return true;
    if (pattern[0] == '%' && pattern[1] == 'd') {
      if (*text < '0' || *text > '9') return false;
      while (*text >= '0' && *text <= '9') ++text;
      pattern += 2;
      continue;
    }
    if (pattern[0] == '%' && pattern[1] == '*') {
      for (const char* at = text;; ++at) {
        if (MatchAt(at, pattern + 2)) return true;
        if (*at == '\0' || *at == '\n') return false;
      }
    }
    if (*text != *pattern) return false;
    ++text;
    ++pattern;
  }
}
}  // namespace detail

// True when `log` holds text matching `pattern`, where "%d" stands for one or
// more digits and "%*" for any characters within one line.
inline bool ContainsMatch(const std::string& log, const std::string& pattern) {
  for (size_t i = 0; i < log.size(); ++i) {
    if (detail::MatchAt(log.c_str() + i, pattern.c_str())) return true;
  }
  return false;
}

// The netlink library is process-wide and its sockets stay in the namespace
// they were made in: a test that uses it live needs a process of its own
// (ctest runs every test case in one, and in batches every case that
// tests/qvhd/CMakeLists.txt names OWN_PROCESS). Returns false for the second
// such test of a process.
inline bool FirstLiveNetworkTestOfProcess() {
  static bool used = false;
  bool first = !used;
  used = true;
  return first;
}

inline void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until `done()` holds, polling every 5 ms; false when it still does
// not after `timeout_ms` (generous: a loaded machine or an emulator can keep
// a new thread from running for seconds).
template <class Done>
bool WaitFor(Done done, int timeout_ms = 20000) {
  for (int waited = 0; waited < timeout_ms; waited += 5) {
    if (done()) return true;
    Pause(5);
  }
  return done();
}

// True while a process of group `group` has not yet exited. A member that
// has exited but is not yet reaped (a zombie) no longer counts: its files,
// locks, socket names and namespaces are already released, and an orphan
// among them waits for the system's init to reap it, which may take a second
// or more.
inline bool GroupHasRunningProcess(int group) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return kill(-group, 0) == 0;
  bool running = false;
  while (!running) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces and
    // parentheses, so the fields are read after its last ')'.
    const std::string stat = ReadText(std::string("/proc/") + entry->d_name + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    int process_group = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &process_group) != 3) continue;
    running = process_group == group && state != 'Z' && state != 'X';
  }
  closedir(proc);
  return running;
}

// One field of /proc/<pid>/status ("CapEff", "Uid", ...), without the name.
inline std::string StatusField(int pid, const std::string& field) {
  std::istringstream text(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(text, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      size_t start = line.find_first_not_of(" \t", field.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  }
  return std::string();
}

inline int ConnectAbstract(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path + 1, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + name.size());
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Runs `body` in a child that first becomes `uid` (group `uid`, no
// supplementary groups); returns the child's exit status (body's result).
inline int RunAs(unsigned uid, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(120);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Daemon {
 public:
  static constexpr unsigned kAppUid = 10000;

  Daemon() : dir_("qvhd_e2e_") {
    marker_ = dir_.path() + "/marker";
    device_ = dir_.path() + "/qvhkm";
    sys_ = dir_.path() + "/sys";
    modules_ = dir_.path() + "/modules";
    mkdir(marker_.c_str(), 0771);
    chmod(marker_.c_str(), 0771);
    if (chown(marker_.c_str(), kAppUid, kAppUid) != 0) perror("chown marker");
    WriteText(device_, "");
    chmod(device_.c_str(), 0666);
    mkdir(sys_.c_str(), 0755);
    mkdir((sys_ + "/module").c_str(), 0755);
    mkdir((sys_ + "/module/lowmemorykiller").c_str(), 0755);
    mkdir((sys_ + "/module/lowmemorykiller/parameters").c_str(), 0755);
    mkdir((sys_ + "/module/qvhkm").c_str(), 0755);
    mkdir((sys_ + "/module/qvhkm/parameters").c_str(), 0755);
    WriteText(sys_ + "/module/lowmemorykiller/parameters/adj", "0,1,2,4,9,15\n");
    mkdir(modules_.c_str(), 0755);
    for (const char* name : {"qvhkm", "qvhlinkkm", "qvhnetkm"}) {
      WriteText(modules_ + "/" + name + ".ko", std::string("image of ") + name);
    }
    env_["QVHD_TEST_MARKER"] = marker_;
    env_["QVHD_TEST_DEVICE"] = device_;
    env_["QVHD_TEST_SYS_ROOT"] = sys_;
    env_["QVHD_TEST_MODULE_DIR"] = modules_;
  }

  ~Daemon() { Stop(); }

  const std::string& marker() const { return marker_; }
  const std::string& device() const { return device_; }
  const std::string& sys() const { return sys_; }
  std::string dir() const { return dir_.path(); }
  int pid() const { return pid_; }
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  // Starts `program` with `arguments` in a process group of its own.
  void Start(const std::vector<std::string>& arguments = {"-F"},
             const std::string& program = QVHD_TEST_DAEMON) {
    std::string out = dir_.path() + "/stdout." + std::to_string(starts_);
    std::string err = dir_.path() + "/stderr." + std::to_string(starts_);
    ++starts_;
    out_ = out;
    err_ = err;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      for (const auto& entry : env_) setenv(entry.first.c_str(), entry.second.c_str(), 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
  }

  std::string Stderr() const { return ReadText(err_); }
  std::string Stdout() const { return ReadText(out_); }

  // Waits until the daemon's log holds `text`.
  bool WaitForLog(const std::string& text, int timeout_ms = 10000) const {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (Stderr().find(text) != std::string::npos) return true;
      Pause(20);
    }
    return Stderr().find(text) != std::string::npos;
  }

  bool WaitReady() { return WaitForLog("Qvhd is ready to accept incoming requests."); }

  // Waits for the daemon to end; returns its exit status, -1 on a signal,
  // -2 when it is still running after `timeout_ms`.
  int WaitExit(int timeout_ms = 10000) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        group_ = pid_;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Pause(20);
    }
    return -2;
  }

  // Ends the daemon's whole process group and waits until it is gone: the
  // VPN server and namespace daemons hold the daemon's lock and names too.
  void Stop() {
    int group = pid_ > 0 ? pid_ : group_;
    if (group > 0) kill(-group, SIGKILL);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    for (int waited = 0; group > 0 && waited < 5000 && GroupHasRunningProcess(group); waited += 10) {
      Pause(10);
    }
    pid_ = -1;
    group_ = -1;
  }

  // Children of the daemon (the VPN server).
  std::vector<int> Children(int pid) const {
    std::vector<int> children;
    std::istringstream text(
        ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    int child;
    while (text >> child) children.push_back(child);
    return children;
  }

 private:
  harness::ScratchDir dir_;
  std::string marker_, device_, sys_, modules_;
  std::string out_, err_;
  std::map<std::string, std::string> env_;
  int pid_ = -1;
  int group_ = -1;
  int starts_ = 0;
};

}  // namespace qvhd_test

#endif  // TESTS_QVHD_QVHD_HARNESS_H_
