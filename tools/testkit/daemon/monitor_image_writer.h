// Writer of ARM ELF32 monitor images for the daemon's loader tests, built from
// the ELF layout (52-byte header, 32-byte program headers, little-endian)
// independently of the loader. Segments are laid out in order after the
// program header table, each starting on a 4096-byte file boundary; every
// field can be overridden to make hostile images.
//
//   testkit::MonitorImage image;
//   image.AddSegment({testkit::kMonitorRange, 0, 0x80000000, 0x80400000});
//   image.AddSegment(testkit::MonitorSegment::Load(0x80100000, bytes, 12288, 5));
//   std::string elf = image.Bytes();
//   testkit::SignFile(key_pem, "mon.elf", "mon.sig");  // openssl dgst -sha1 -sign
#ifndef TOOLS_TESTKIT_DAEMON_MONITOR_IMAGE_WRITER_H_
#define TOOLS_TESTKIT_DAEMON_MONITOR_IMAGE_WRITER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace testkit {

constexpr uint32_t kMonitorRange = 0x60000000;
constexpr uint32_t kMonitorWorldSwitch = 0x60000001;
constexpr uint32_t kMonitorStub = 0x60000002;
constexpr uint32_t kMonitorTables = 0x60000003;
constexpr uint32_t kMonitorCpus = 0x60000004;
constexpr uint32_t kElfPtLoad = 1;
constexpr uint32_t kElfPtPhdr = 6;
constexpr uint32_t kElfPfX = 1, kElfPfW = 2, kElfPfR = 4;

struct MonitorSegment {
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  std::string data;      // file bytes
  uint32_t memsz = 0;    // 0: the size of data
  // Overrides of the computed fields (hostile images).
  bool set_offset = false;
  uint32_t offset = 0;
  bool set_filesz = false;
  uint32_t filesz = 0;

  static MonitorSegment Load(uint32_t vaddr, const std::string& data, uint32_t memsz,
                             uint32_t flags);
  static MonitorSegment Of(uint32_t type, uint32_t vaddr, uint32_t paddr,
                           const std::string& data = std::string());
  // Supported-CPU list of 32-bit words.
  static MonitorSegment Cpus(const std::vector<uint32_t>& words);
};

struct MonitorElfHeader {
  uint8_t elf_class = 1;
  uint8_t data = 1;
  uint16_t type = 2;  // ET_EXEC
  uint16_t machine = 40;
  bool set_phoff = false;
  uint32_t phoff = 0;
  uint16_t phentsize = 32;
  bool set_phnum = false;
  uint16_t phnum = 0;
};

class MonitorImage {
 public:
  MonitorElfHeader& header() { return header_; }
  void AddSegment(const MonitorSegment& segment) { segments_.push_back(segment); }
  std::string Bytes() const;

 private:
  MonitorElfHeader header_;
  std::vector<MonitorSegment> segments_;
};

// A page of `size` bytes where byte i is (i * 7 + seed) & 0xFF.
std::string PatternBytes(size_t size, uint8_t seed);

// Signs `path` with the PEM private key into `signature_path` through
// `openssl dgst -sha1 -sign`; true on success.
bool SignFile(const std::string& key_pem, const std::string& path,
              const std::string& signature_path);
// Asks `openssl dgst -sha1 -verify` with the certificate's public key whether
// `signature_path` signs `path`.
bool OpensslVerifies(const std::string& certificate_pem, const std::string& path,
                     const std::string& signature_path);
// Makes a fresh RSA-2048 key and self-signed certificate (openssl req -x509).
bool MakeSigningKey(const std::string& key_pem, const std::string& certificate_pem);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_DAEMON_MONITOR_IMAGE_WRITER_H_
