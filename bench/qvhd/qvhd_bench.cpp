// The daemon's netlink refresh and VPN relay against plain peers in one run,
// inside a network namespace of the benchmark's own (needs root):
// - link and address refresh over 200 spare links, each with an address,
//   against a bare netlink dump loop written here that only walks the
//   messages;
// - a round trip of command 0 through the VPN server and a namespace daemon,
//   against a direct pipe echo of the same request and reply bytes.
// Items per second; the ratios ours / peer are printed after the runs (below
// 1 means ours is slower, as it parses, stores and relays).
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "bench/rate_reporter.h"
#include "qvhd/logging.h"
#include "qvhd/qvh_net.h"
#include "qvhd/vpn.h"
#include "tools/testkit/daemon/vpn_client.h"

namespace {

constexpr int kLinks = 200;
int g_links_seen = 0;
pid_t g_server = -1;
pid_t g_echo = -1;
int g_echo_in = -1;   // requests to the echo child
int g_echo_out = -1;  // replies from it
testkit::VpnClient* g_client = nullptr;

bool Shell(const std::string& command) { return system(command.c_str()) == 0; }

bool MakeLinks() {
  std::string kind = Shell("ip link add probe0 type dummy 2>/dev/null") ? "dummy" : "ifb";
  Shell("ip link del probe0 2>/dev/null");
  FILE* batch = popen("ip -batch -", "w");
  if (batch == nullptr) return false;
  for (int i = 1; i <= kLinks; ++i) {
    fprintf(batch, "link add b%d type %s\naddr add 192.0.2.%d/32 dev b%d\n", i, kind.c_str(), i, i);
  }
  return pclose(batch) == 0;
}

// The plain way: one dump request and a receive loop that walks the messages.
int BareDump(int fd, uint16_t type, uint8_t family, uint32_t sequence) {
  struct {
    struct nlmsghdr header;
    struct rtgenmsg body;
    uint8_t pad[3];
  } request;
  memset(&request, 0, sizeof request);
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = sequence;
  request.body.rtgen_family = family;
  if (send(fd, &request, request.header.nlmsg_len, 0) < 0) return -1;
  alignas(4) uint8_t buffer[4096];
  int messages = 0;
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return -1;
    size_t left = static_cast<size_t>(got);
    for (struct nlmsghdr* h = reinterpret_cast<struct nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) return messages;
      ++messages;
    }
  }
}

void BM_Refresh_Ours(benchmark::State& state) {
  for (auto _ : state) {
    qvhd::QvhNet_IfListRefresh();
    qvhd::QvhNet_AddrListRefresh();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_links_seen);
}

void BM_Refresh_BareDump(benchmark::State& state) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  uint32_t sequence = 1;
  for (auto _ : state) {
    int links = BareDump(fd, RTM_GETLINK, AF_UNSPEC, ++sequence);
    int addresses = BareDump(fd, RTM_GETADDR, AF_INET, ++sequence);
    if (links < kLinks || addresses < kLinks) state.SkipWithError("dump failed");
  }
  close(fd);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * g_links_seen);
}

void BM_Relay_Ours(benchmark::State& state) {
  for (auto _ : state) {
    testkit::VpnClient::Reply reply = g_client->Request(0);
    if (!reply.ok || reply.data.size() != 4) state.SkipWithError("relay failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_Relay_PipeEcho(benchmark::State& state) {
  const std::string request = testkit::Be32(0) + testkit::Be32(0);
  char reply[12];
  for (auto _ : state) {
    if (write(g_echo_in, request.data(), request.size()) != 8 ||
        read(g_echo_out, reply, sizeof reply) != sizeof reply) {
      state.SkipWithError("echo failed");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_Refresh_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Refresh_BareDump)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Relay_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Relay_PipeEcho)->Unit(benchmark::kMicrosecond);

bool StartPeers() {
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return false;
  g_echo = fork();
  if (g_echo == 0) {
    char request[8];
    char reply[12] = {};
    while (read(to_child[0], request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
      memcpy(reply, request, 4);
      reply[7] = 4;
      if (write(from_child[1], reply, sizeof reply) != sizeof reply) break;
    }
    _exit(0);
  }
  close(to_child[0]);
  close(from_child[1]);
  g_echo_in = to_child[1];
  g_echo_out = from_child[0];

  g_server = qvhd::VpnSvr_Start(0);
  g_client = new testkit::VpnClient;
  if (!g_client->Connect("qvhvpn")) return false;
  testkit::VpnClient::Reply reply = g_client->Request(1, "bench");
  return reply.ok && reply.command == 1;
}

void StopPeers() {
  delete g_client;  // the namespace daemon is told to exit and reaped
  for (pid_t pid : {g_server, g_echo}) {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (getuid() != 0) {
    fprintf(stderr, "qvhd_bench needs root (it makes a network namespace and links)\n");
    return 1;
  }
  if (unshare(CLONE_NEWNET) != 0 || !Shell("ip link set lo up") || !MakeLinks()) {
    fprintf(stderr, "cannot prepare the network namespace: %s\n", strerror(errno));
    return 1;
  }
  qvhd::SetLogThreshold(2);
  signal(SIGPIPE, SIG_IGN);
  qvhd::QvhNet_UtilInit();
  qvhd::QvhNet_Lock();
  for (qvhd::QvhNetIf* it = qvhd::QvhNet_IfList(); it != nullptr; it = it->next) ++g_links_seen;
  qvhd::QvhNet_Unlock();
  if (!StartPeers()) {
    fprintf(stderr, "cannot start the VPN server\n");
    StopPeers();
    return 1;
  }
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* peer) {
    double theirs = reporter.Rate(peer);
    if (theirs > 0) printf("%s / %s: %.3f\n", ours, peer, reporter.Rate(ours) / theirs);
  };
  ratio("BM_Refresh_Ours", "BM_Refresh_BareDump");
  ratio("BM_Relay_Ours", "BM_Relay_PipeEcho");
  StopPeers();
  benchmark::Shutdown();
  return 0;
}
