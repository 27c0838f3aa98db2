// Request round trips over loopback through the TCP transport (a Get on a
// small object, answered by a minimal root) and through the engine's real
// root object (Environment.GetFilesVersions) against a minimal blocking echo
// server that answers each line with a reply of the same size, with 1 and 16
// clients, reporting p50 and p99 latency in microseconds; the request
// parser's throughput on generated request lines against a bare line cut
// (memchr) over the same bytes; and a product added and removed through the
// registry's requests against opening and releasing its file alone.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/api/reply_lines.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/qeld.h"
#include "osal/osal_init.h"
#include "tools/formats/content_products.h"

namespace {

using libqeld::ErrorType;
using libqeld::api::InputMessage;
using libqeld::api::Messaging;
using libqeld::api::OutputMessage;
using libqeld::api::OutputMessagePtr;

// Times four kinds of work, each beside a simpler baseline that main later divides it by. The
// round-trip benchmarks start a server on a free loopback port and hand that port to RoundTrips,
// whose client threads collect latencies that Report turns into counters. The parser and line-cut
// runs walk the same text built by Lines, while the registry and file runs start a whole engine in
// a ScratchProduct directory. Each benchmark sets up and tears down its own server or engine
// outside its timed loop, because the memory manager and the engine are process-wide.
constexpr int kRoundTripsPerClient = 200;
// RoundTrips puts the number and a comma in front, so client 3's sixth request is sent as
// "300005,Obj.Get [visible,zoom]".
const char kRequest[] = "Obj.Get [visible,zoom]\n";
// What the root answers, less the number: ",S,kErrNone,[yes,12]\n".
constexpr size_t kReplyTail = 21;

// A small object with two attributes, answered the way a Get is.
class BenchRoot final : public libqeld::api::MessageProcessor {
 public:
  explicit BenchRoot(Messaging* transport) : transport_(transport) {}
  // Only the request number is read; the attribute list is left unparsed, so the run measures the
  // transport and the reply writing. Request 7 is answered with "7,S,kErrNone,[yes,12]".
  ErrorType ProcessMessage(InputMessage* request) override {
    OutputMessage* message = transport_->CreateMessage();
    if (message == nullptr) return libqeld::kErrNoMemory;
    libqeld::api::PutStatusHeader(message, libqeld::kErrNone, request->GetRequestNumber());
    message->PutRaw(",[");
    message->PutBoolean(visible_);
    message->PutChar(',');
    message->PutInt32(zoom_);
    message->PutRaw("]\n");
    OutputMessagePtr shared;
    if (shared.Reset(message) != libqeld::kErrNone) return libqeld::kErrNoMemory;
    return transport_->SendMessage(shared);
  }

 private:
  // Not owned: Engine creates the transport first and deletes both objects itself.
  Messaging* transport_;
  // These two values print as "yes" and "12", which kReplyTail counts. Changing either to a text
  // of another length means changing that constant too, or the echo replies no longer match in
  // size.
  bool visible_ = true;
  int32_t zoom_ = 12;
};

// Returns a connected socket that the caller must close, or -1 after closing the socket itself
// when the connection fails.
int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Without this, Nagle's algorithm could hold back a small request while earlier data is
  // unacknowledged, and the wait would show up as latency.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The minimal blocking echo: one thread per connection, each line answered
// by a line of the engine reply's length.
class EchoServer {
 public:
  // The port stays zero in the address, so the kernel picks a free one on bind and getsockname
  // reads it back. The accept thread starts last because it uses listen_fd_ at once.
  bool Start() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listen_fd_, 32) != 0)
      return false;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
    return true;
  }
  // Call only after Start returned true, since joining a thread that never started throws, and
  // only once the clients have closed their sockets, because each worker runs until its connection
  // ends.
  void Stop() {
    // Wakes the accept4 call the acceptor is blocked in; it then fails and Accept returns, so the
    // join below can finish.
    shutdown(listen_fd_, SHUT_RDWR);
    close(listen_fd_);
    // Joined before the workers so that nothing more can be added to workers_ while it is being
    // walked.
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& worker : workers_) worker.join();
  }
  uint16_t port() const { return port_; }

 private:
  void Accept() {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      std::lock_guard<std::mutex> lock(mutex_);
      // The descriptor is captured by value, as the loop variable is gone by the time the thread
      // may run. Serve owns it from here and closes it.
      workers_.emplace_back([fd] { Serve(fd); });
    }
  }
  // Keeps whatever follows the last newline in the buffer, so a request split over several reads,
  // or several requests in one read, are still answered line by line.
  static void Serve(int fd) {
    std::string buffer;
    char chunk[4096];
    for (;;) {
      size_t newline = buffer.find('\n');
      if (newline == std::string::npos) {
        ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
        // Zero means the client closed the connection and a negative value is an error; both end
        // the worker.
        if (got <= 0) break;
        buffer.append(chunk, static_cast<size_t>(got));
        continue;
      }
      size_t comma = buffer.find(',');
      // Keeps the number and its comma, then pads. For "100003,Obj.Get ..." that is 7 bytes, 19
      // x's and a newline, 27 in all, the same as 6 digits plus kReplyTail.
      std::string reply = buffer.substr(0, comma + 1) + std::string(kReplyTail - 2, 'x') + "\n";
      buffer.erase(0, newline + 1);
      // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
      // SIGPIPE, which would end the whole process.
      if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
    }
    close(fd);
  }

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  // Guarded by mutex_: the acceptor appends while Stop joins.
  std::vector<std::thread> workers_;
};

// Runs `clients` threads of round trips against `port`; appends every
// latency in microseconds. The transport sends every reply to every client,
// so each client skips the lines that answer the others.
void RoundTrips(uint16_t port, int clients, const char* request, std::vector<double>* latencies) {
  std::vector<int> fds;
  // All connections are made before any thread starts, so connecting is not part of a measured
  // latency.
  for (int c = 0; c < clients; ++c) fds.push_back(ConnectLoopback(port));
  std::mutex mutex;
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::vector<double> own;
      std::string buffer;
      // A start barrier: each thread counts itself in and spins until all have arrived, so the
      // first requests already meet the full number of clients.
      ready.fetch_add(1);
      while (ready.load() < clients) std::this_thread::yield();
      for (int i = 0; i < kRoundTripsPerClient; ++i) {
        // Each client gets its own block of 100000 numbers, far more than its 200 requests, so no
        // two clients share one: client 2 uses 200000 to 200199.
        std::string line = std::to_string(c * 100000 + i) + "," + request;
        auto start = std::chrono::steady_clock::now();
        send(fds[c], line.data(), line.size(), MSG_NOSIGNAL);
        // Own reply: read until the line with this request's number.
        std::string prefix = std::to_string(c * 100000 + i) + ",";
        for (;;) {
          size_t newline;
          while ((newline = buffer.find('\n')) == std::string::npos) {
            char chunk[8192];
            ssize_t got = recv(fds[c], chunk, sizeof(chunk), 0);
            // A closed or failed connection ends this client, and none of its samples are added,
            // since they are merged only after the last round trip.
            if (got <= 0) return;
            buffer.append(chunk, static_cast<size_t>(got));
          }
          // The comma belongs to the prefix, so a reply to request 10 is not taken for one to
          // request 1.
          bool mine = buffer.compare(0, prefix.size(), prefix) == 0;
          buffer.erase(0, newline + 1);
          if (mine) break;
        }
        own.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      }
      // Samples are kept per thread and merged once at the end, which keeps this lock out of the
      // timed section.
      std::lock_guard<std::mutex> lock(mutex);
      latencies->insert(latencies->end(), own.begin(), own.end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int fd : fds) close(fd);
}

// Picks percentiles by index in the sorted samples: with 200 samples, p50 is entry 100 and p99 is
// entry 198. With no samples, no counter is set.
void Report(benchmark::State& state, std::vector<double>* latencies) {
  std::sort(latencies->begin(), latencies->end());
  if (latencies->empty()) return;
  state.counters["p50_us"] = (*latencies)[latencies->size() / 2];
  state.counters["p99_us"] = (*latencies)[latencies->size() * 99 / 100];
}

struct Engine {
  // The root needs the transport pointer and the transport needs the root to hand requests to, so
  // the transport is created first and only constructed once the root exists. Port 0 asks for a
  // free port, read later through GetBoundPort.
  Engine() {
    OsalInitialize();
    libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024);
    transport = new Messaging();
    root = new BenchRoot(transport);
    transport->Construct(root, 0);
  }
  ~Engine() {
    // Stopped before either object is deleted, so that no request is being handled by a root that
    // is going away.
    transport->Stop();
    delete transport;
    delete root;
    libqeld::memory::MemoryManager::DestroyInstance();
    OsalRelease();
  }
  Messaging* transport;
  BenchRoot* root;
};

void BM_TransportGetRoundTrip(benchmark::State& state) {
  Engine engine;
  std::vector<double> latencies;
  for (auto _ : state) {
    // The iteration time also covers connecting and starting threads; the collected latencies
    // cover only send to reply.
    RoundTrips(engine.transport->GetBoundPort(), static_cast<int>(state.range(0)), kRequest, &latencies);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRoundTripsPerClient);
  Report(state, &latencies);
}

void BM_BlockingEchoRoundTrip(benchmark::State& state) {
  EchoServer server;
  if (!server.Start()) {
    state.SkipWithError("echo server");
    return;
  }
  std::vector<double> latencies;
  for (auto _ : state) RoundTrips(server.port(), static_cast<int>(state.range(0)), kRequest, &latencies);
  state.SetItemsProcessed(state.iterations() * state.range(0) * kRoundTripsPerClient);
  Report(state, &latencies);
  server.Stop();
}

// The engine's root object on TCP (any free port), as the engine start
// makes it without a message function.
void BM_RootFilesVersionsRoundTrip(benchmark::State& state) {
  OsalInitialize();
  libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024);
  auto* root = new libqeld::api::RootObject();
  // The cast gives the null pointer the callback's type. Communication is started only if
  // Construct succeeded.
  if (root->Construct(static_cast<libqeld::api::MessageCallback>(nullptr), nullptr) != libqeld::kErrNone || root->StartCommunication(0) != libqeld::kErrNone) {
    state.SkipWithError("root object");
  } else {
    std::vector<double> latencies;
    for (auto _ : state) {
      RoundTrips(root->GetMessaging()->GetBoundPort(), static_cast<int>(state.range(0)),
                 "Environment.GetFilesVersions\n", &latencies);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kRoundTripsPerClient);
    Report(state, &latencies);
  }
  // Both branches arrive here, so a root that failed to start is torn down as well, before the
  // memory manager goes.
  root->Destruct();
  root->Release();
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalRelease();
}

// The work happens on other threads, so wall time is used instead of the benchmark thread's CPU
// time. The arguments and UseRealTime add "/1/real_time" or "/16/real_time" to the names that main
// looks up.
BENCHMARK(BM_TransportGetRoundTrip)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RootFilesVersionsRoundTrip)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlockingEchoRoundTrip)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Generated request lines of the kinds clients send, one buffer, NUL after
// each line (as the transport leaves them).
struct Lines {
  Lines() {
    const char* kPaths[] = {"Search", "Routing.Itinerary", "Map.Layers.Poi", "Navigation.Monitor", ""};
    for (int i = 0; i < 4096; ++i) {
      std::string line = std::to_string(1000 + i) + "," + kPaths[i % 5] + (i % 5 == 4 ? "" : ".") +
                         (i % 3 == 0 ? "Set {zoom:" + std::to_string(i % 19) + ",name:\"Stra\xc3\x9f" "e " +
                                           std::to_string(i) + "\",visible:yes}"
                                     : "Get [zoom,name,visible]");
      offsets.push_back(text.size());
      // The length leaves out the NUL appended after the line.
      lengths.push_back(static_cast<uint32_t>(line.size()));
      text += line;
      text.push_back('\0');
    }
    pristine = text;
  }
  std::string text;
  std::string pristine;
  // Indices rather than pointers, so they stay valid when text grows and when it is restored from
  // pristine.
  std::vector<size_t> offsets;
  std::vector<uint32_t> lengths;
};

void BM_ParseRequestLines(benchmark::State& state) {
  libqeld::memory::MemoryManager::DestroyInstance();
  libqeld::memory::MemoryManager::GetInstance()->Construct(16, 1024);
  Lines lines;
  InputMessage message;
  InputMessage::String name;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lines.text = lines.pristine;  // parsing writes NULs into the text
    state.ResumeTiming();
    for (size_t i = 0; i < lines.offsets.size(); ++i) {
      message.Parse(&lines.text[lines.offsets[i]], lines.lengths[i]);
      // Read every argument token the way the Get and Set handlers do.
      if (message.ReadChar('[') == libqeld::kErrNone) {
        // Reads one identifier per turn until no separator follows, so "[zoom,name,visible]" takes
        // three turns.
        do {
          message.ReadIdentifier(&name);
        } while (message.ReadSeparator() == libqeld::kErrNone);
      } else if (message.ReadChar('{') == libqeld::kErrNone) {
        // These reads follow the exact order in which Lines writes a Set body: zoom, name,
        // visible. Change the two together.
        int32_t zoom;
        bool visible;
        message.ReadIdentifier(&name);
        message.ReadChar(':');
        message.ReadInt32(&zoom);
        message.ReadSeparator();
        message.ReadIdentifier(&name);
        message.ReadChar(':');
        message.ReadString(&name);
        message.ReadSeparator();
        message.ReadIdentifier(&name);
        message.ReadChar(':');
        message.ReadBoolean(&visible);
      }
      benchmark::DoNotOptimize(message.GetRequestNumber());
      // Adds the NUL too, so one iteration counts exactly text.size() bytes, as BM_CutLinesOnly
      // does.
      bytes += lines.lengths[i] + 1;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.offsets.size()));
  // Both locals are destroyed only when the function returns, after the memory manager is gone, so
  // they are emptied while it still exists.
  name.Clear();
  message.Parse(nullptr, 0);
  libqeld::memory::MemoryManager::DestroyInstance();
}

// The floor: finding each line's end and nothing else.
void BM_CutLinesOnly(benchmark::State& state) {
  Lines lines;
  // Done once, outside the timed loop; swapping each NUL for a newline leaves the byte count equal
  // to the parser's.
  for (std::string::size_type i = 0; i < lines.text.size(); ++i) {
    if (lines.text[i] == '\0') lines.text[i] = '\n';
  }
  size_t bytes = 0;
  for (auto _ : state) {
    const char* at = lines.text.data();
    const char* end = at + lines.text.size();
    size_t count = 0;
    while (at < end) {
      const char* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
      if (newline == nullptr) break;
      ++count;
      at = newline + 1;
    }
    // Keeps the compiler from dropping the scan, whose result is otherwise unused.
    benchmark::DoNotOptimize(count);
    bytes += lines.text.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// A scratch directory with one sample product in it, removed afterwards.
struct ScratchProduct {
  ScratchProduct() {
    // A writable array, because mkdtemp replaces the X's in place. If it fails, ok stays false and
    // the benchmarks skip.
    char pattern[] = "/tmp/qeld_registry_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    path = dir + "/p.product";
    ok = formats::SampleProduct("p", "poi").WriteFile(path);
  }
  ~ScratchProduct() {
    unlink(path.c_str());
    // The engine is started with this directory, and rmdir removes only an empty one, so the log
    // has to go first.
    unlink((dir + "/qeld_messages.log").c_str());
    rmdir(dir.c_str());
  }
  std::string dir;
  std::string path;
  bool ok = false;
};

std::mutex g_reply_mutex;
std::string g_replies;
// Appends by count, under the lock, so successive replies join into one string that can be
// compared whole.
void CountReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> lock(g_reply_mutex);
  g_replies.append(bytes, static_cast<size_t>(count));
}

// AddProducts then RemoveProducts of one product through the engine's
// requests (the C-function transport, so no network).
void BM_RegistryAddRemove(benchmark::State& state) {
  ScratchProduct product;
  if (!product.ok || QeldInternalInitialize(&CountReply, nullptr, product.dir.c_str(), 64) != 1) {
    state.SkipWithError("engine start");
    return;
  }
  // The argument is a list of [id, path] pairs, hence the double brackets; removal takes a plain
  // list of ids.
  const std::string add = "1,ProductRegistry.AddProducts [[\"p\",\"" + product.path + "\"]]\n";
  const std::string remove = "2,ProductRegistry.RemoveProducts [\"p\"]\n";
  // One checked cycle first: the product is taken and given back.
  g_replies.clear();
  QeldProcessMessage(add.c_str());
  QeldProcessMessage(remove.c_str());
  // Compared right after the calls with no wait, so it relies on both replies being delivered
  // before QeldProcessMessage returns. The match is exact, including the two spaces in the second
  // line; on a mismatch the received text becomes the error message.
  if (g_replies != "1,S,kErrNone [kErrNone]\n2,S,kErrNone  [kErrNone]\n") {
    state.SkipWithError(g_replies.c_str());
    QeldInternalRelease();
    return;
  }
  for (auto _ : state) {
    QeldProcessMessage(add.c_str());
    QeldProcessMessage(remove.c_str());
    std::lock_guard<std::mutex> lock(g_reply_mutex);
    // Cleared each round so the string does not grow with the number of iterations.
    g_replies.clear();
  }
  state.SetItemsProcessed(state.iterations());
  QeldInternalRelease();
}

// The floor: opening the product file and releasing it, in the same
// started engine.
void BM_FileCreateRelease(benchmark::State& state) {
  ScratchProduct product;
  if (!product.ok || QeldInternalInitialize(&CountReply, nullptr, product.dir.c_str(), 64) != 1) {
    state.SkipWithError("engine start");
    return;
  }
  libutils::VornString<> path;
  if (!path.Assign(product.path.c_str())) {
    state.SkipWithError("product path");
  } else {
    for (auto _ : state) {
      libqeld::products::File* file = nullptr;
      if (libqeld::products::File::Create(path, 1, &file) != libqeld::kErrNone) {
        state.SkipWithError("File::Create");
        break;
      }
      // Gives the file back within the same iteration, so each Create starts without the previous
      // one's file.
      file->Release();
    }
    state.SetItemsProcessed(state.iterations());
  }
  // Reached after a failure as well; the path is cleared while the engine is still running.
  path.Clear();
  QeldInternalRelease();
}

// Registered without arguments or UseRealTime, so these names carry no suffix when main looks them
// up.
BENCHMARK(BM_RegistryAddRemove);
BENCHMARK(BM_FileCreateRelease);

BENCHMARK(BM_ParseRequestLines);
BENCHMARK(BM_CutLinesOnly);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("p50_us");  // Rate() is the p50 latency here
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Names must match the registered ones to the letter, suffixes included, or the reporter has no
  // result to find.
  const char* kPairs[][3] = {
      {"BM_TransportGetRoundTrip/1/real_time", "BM_BlockingEchoRoundTrip/1/real_time", "transport Get, 1 client"},
      {"BM_TransportGetRoundTrip/16/real_time", "BM_BlockingEchoRoundTrip/16/real_time", "transport Get, 16 clients"},
      {"BM_RootFilesVersionsRoundTrip/1/real_time", "BM_BlockingEchoRoundTrip/1/real_time", "root object, 1 client"},
      {"BM_RootFilesVersionsRoundTrip/16/real_time", "BM_BlockingEchoRoundTrip/16/real_time",
       "root object, 16 clients"}};
  for (const auto& pair : kPairs) {
    bench::PrintTimeRatio(reporter, pair[0], pair[1], (std::string(pair[2]) + ": time / echo server time").c_str());
    const double ours = reporter.Rate(pair[0]);
    const double echo = reporter.Rate(pair[1]);
    // The check skips pairs without a positive p50 on both sides, which also avoids dividing by
    // zero.
    if (ours > 0 && echo > 0) std::printf("%s: p50 / echo server p50: %.2f\n", pair[2], ours / echo);
  }
  bench::PrintTimeRatio(reporter, "BM_ParseRequestLines", "BM_CutLinesOnly", "request parse time / bare line cut time");
  bench::PrintTimeRatio(reporter, "BM_RegistryAddRemove", "BM_FileCreateRelease",
                        "product add+remove time / file open+release time");
  benchmark::Shutdown();
  return 0;
}
