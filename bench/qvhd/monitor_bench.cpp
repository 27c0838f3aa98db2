// The monitor's loading and core dumps against plain peers in one run
// (needs root: the image must belong to another account):
// - loading a 1 MB signed "ve" image through the device substitute, against
//   OpenSSL's SHA-1 verification of the same bytes alone (the floor: every
//   load verifies them);
// - writing a core of 256 present pages, against plain write() of the same
//   pages to a file in the same directory.
// Bytes per second; the ratios ours / peer are printed after the runs.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/rate_reporter.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/logging.h"
#include "qvhd/monitor_core.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"
#include "tools/testkit/daemon/monitor_image_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

// Builds a signed monitor image once, then times two pairs of benchmarks on it and on a small set
// of mapped pages. Prepare fills the globals below, which the load benchmarks read, so it has to
// succeed before any run starts. The two benchmarks of our own code install a local device
// substitute through SetHvDevice and take it out again before it goes out of scope. Both sides of
// a pair report bytes per second under their function names, and main divides the rates by those
// names.
constexpr size_t kImageBytes = 1 << 20;
constexpr uint32_t kCorePages = 256;

std::string g_certificate;  // base64 DER, made at start-up
std::string g_dir;
std::string g_image;
std::string g_signature;
EVP_PKEY* g_key = nullptr;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Works in a fixed order: key and certificate, the certificate's two forms (base64 text and public
// key), the image, its owner and mode, and last the signature, which has to cover the finished
// file. Returns false at the first step it finds failed.
bool Prepare() {
  std::string key = g_dir + "/key.pem", cert = g_dir + "/cert.pem";
  if (!testkit::MakeSigningKey(key, cert)) return false;
  // The -A flag keeps the base64 on one line. It has to fit the 4096-byte buffer, which is enough
  // for 3072 bytes of DER.
  FILE* pipe = popen(("openssl x509 -in " + cert + " -outform DER | openssl base64 -A").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t got = fread(buffer, 1, sizeof buffer, pipe);
  pclose(pipe);
  g_certificate.assign(buffer, got);
  FILE* file = fopen(cert.c_str(), "r");
  if (file == nullptr) return false;
  X509* x509 = PEM_read_X509(file, nullptr, nullptr, nullptr);
  fclose(file);
  if (x509 == nullptr) return false;
  // X509_get_pubkey hands out a reference of its own, so g_key outlives the certificate freed
  // next; main frees it after the runs.
  g_key = X509_get_pubkey(x509);
  X509_free(x509);

  testkit::MonitorImage image;
  image.AddSegment(testkit::MonitorSegment::Cpus({0x00041C0F}));
  image.AddSegment(testkit::MonitorSegment::Of(testkit::kMonitorWorldSwitch, 0xE8001000u, 0,
                                               testkit::PatternBytes(4096, 1)));
  // 1048576 - 12288 = 1036288 bytes of code; the world-switch segment takes 4096 of the bytes held
  // back, so the file comes to about 1 MB.
  uint32_t code = kImageBytes - 3 * 4096;
  image.AddSegment(testkit::MonitorSegment::Load(0xE8010000u, testkit::PatternBytes(code, 7), code,
                                                 testkit::kElfPfR | testkit::kElfPfX));
  g_image = g_dir + "/monitor.elf";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is signed.
  std::ofstream(g_image, std::ios::binary) << image.Bytes();
  const struct passwd* owner = getpwnam("daemon");
  if (owner == nullptr || chown(g_image.c_str(), owner->pw_uid, owner->pw_gid) != 0 ||
      chmod(g_image.c_str(), 0755) != 0) {
    return false;
  }
  qvhd::Paths().monitor_owner = "daemon";
  qvhd::Paths().cpuinfo = g_dir + "/cpuinfo";
  std::ofstream(qvhd::Paths().cpuinfo) << "CPU implementer\t: 0x41\nCPU part\t: 0xc0f\n";
  g_signature = g_image + ".sig";
  return testkit::SignFile(key, g_image, g_signature);
}

// The device, the context and their teardown are inside the timed loop, so a rate covers a full
// cycle of open, init, load and release, not the load alone. The substitute is unset last, as the
// global pointer would otherwise outlive the local object.
void BM_Load_Ours(benchmark::State& state) {
  size_t bytes = ReadFile(g_image).size();
  for (auto _ : state) {
    platform::qvh::HvDeviceSubstitute device;
    platform::qvh::SetHvDevice(&device);
    qvhd::MonitorContext context;
    context.device = qvhd::Qvhkm_Open();
    qvhd::kVeOps.init(&context);
    if (qvhd::Module_LoadMonitorModule(&context, g_image.c_str(), g_signature.c_str()) != 1) {
      state.SkipWithError("load failed");
    }
    context.ops.release(&context);
    qvhd::MapMA_Rel(context.wsp);
    qvhd::Qvhkm_Close(context.device);
    platform::qvh::SetHvDevice(nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Both files are read before the loop, so the time is hashing and signature check on bytes already
// in memory, with a new digest context for each pass.
void BM_Load_Sha1VerifyOnly(benchmark::State& state) {
  std::string image = ReadFile(g_image);
  std::string signature = ReadFile(g_signature);
  for (auto _ : state) {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_VerifyInit_ex(digest, EVP_sha1(), nullptr);
    EVP_VerifyUpdate(digest, image.data(), image.size());
    int verdict = EVP_VerifyFinal(digest, reinterpret_cast<const unsigned char*>(signature.data()),
                                  static_cast<unsigned>(signature.size()), g_key);
    EVP_MD_CTX_free(digest);
    // EVP_VerifyFinal gives 1 for a match, 0 for a mismatch and a negative value on error, so only
    // 1 passes.
    if (verdict != 1) state.SkipWithError("verify failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}

// Maps the pages once, before the loop; the timed part is opening the file, writing the core and
// closing it.
void BM_CoreDump_Ours(benchmark::State& state) {
  platform::qvh::HvDeviceSubstitute device;
  platform::qvh::SetHvDevice(&device);
  const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
  device.SetCpuRecord(record);
  qvhd::MonitorContext context;
  context.device = qvhd::Qvhkm_Open();
  qvhd::kLpvOps.init(&context);
  // The range is 256 * 4096 = 0x100000 bytes, so it ends at 0x80100000.
  context.ops.segment(&context, qvhd::kSegmentRange, 0x80000000u, 0x80000000u + kCorePages * 4096, 0);
  context.wspMpn = qvhd::Qvhkm_LockMPN(context.device, 1, 3);
  context.wsp = qvhd::MapMA(context.device, context.wspMpn * 4096);
  for (uint32_t i = 0; i < kCorePages; ++i) {
    uint32_t mpn = qvhd::Qvhkm_LockMPN(context.device, 0, 2);
    uint8_t* page = qvhd::MapMA(context.device, mpn * 4096);
    // Fills each page with its own index, 0 to 255, so no two are alike. The mapping used for this
    // is released before the page is mapped for the monitor, at 0x80003000 for i = 3.
    memset(page, static_cast<int>(i), 4096);
    qvhd::MapMA_Rel(page);
    context.ops.mapPage(&context, 0x80000000u + i * 4096, mpn, true, true, 0);
  }
  std::string path = g_dir + "/vmm.dmp";
  for (auto _ : state) {
    qvhd::DiagFile file;
    memset(&file, 0, sizeof file);
    file.socket = -1;
    // O_TRUNC empties the file on each pass, so every dump is written from the start.
    file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (qvhd::WriteMonCoreFile(&context, &file) != 1) state.SkipWithError("dump failed");
    close(file.fd);
  }
  // Counts the page contents alone, as the plain writer does, so the ratio of the rates is purely
  // one of time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCorePages * 4096));
  context.ops.release(&context);
  qvhd::MapMA_Rel(context.wsp);
  qvhd::Qvhkm_Close(context.device);
  platform::qvh::SetHvDevice(nullptr);
}

void BM_CoreDump_PlainWrite(benchmark::State& state) {
  std::string pages(kCorePages * 4096, '\0');
  // The same fill as in the dump: page 5 starts at byte 20480 and holds the value 5.
  for (uint32_t i = 0; i < kCorePages; ++i) memset(&pages[i * 4096], static_cast<int>(i), 4096);
  std::string path = g_dir + "/plain.dmp";
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint32_t i = 0; i < kCorePages; ++i) {
      if (write(fd, &pages[i * 4096], 4096) != 4096) state.SkipWithError("write failed");
    }
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCorePages * 4096));
}

BENCHMARK(BM_Load_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Sha1VerifyOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreDump_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreDump_PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace

namespace qvhd {
// The benchmark trusts the certificate it made at start-up.
const char* MonitorCertificate() { return g_certificate.c_str(); }
}  // namespace qvhd

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (getuid() != 0) {
    fprintf(stderr, "monitor_bench needs root (the image belongs to another account)\n");
    return 1;
  }
  harness::ScratchDir dir("monitor_bench_");
  // Prepare and the dump benchmarks build their paths from g_dir, so it is set before either runs.
  g_dir = dir.path();
  if (!Prepare()) {
    fprintf(stderr, "cannot prepare the signed image\n");
    return 1;
  }
  qvhd::SetLogThreshold(2);
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* ours, const char* peer) {
    double theirs = reporter.Rate(peer);
    // A rate of 50 MB/s against a peer's 100 MB/s prints 0.500. A peer without a positive rate
    // prints no line, which also avoids dividing by zero.
    if (theirs > 0) printf("%s / %s: %.3f\n", ours, peer, reporter.Rate(ours) / theirs);
  };
  ratio("BM_Load_Ours", "BM_Load_Sha1VerifyOnly");
  ratio("BM_CoreDump_Ours", "BM_CoreDump_PlainWrite");
  EVP_PKEY_free(g_key);
  benchmark::Shutdown();
  return 0;
}
