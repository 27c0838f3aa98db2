/*
 * Composes ELF32 images in memory from a header description and a list of segments, and drives the
 * openssl command line to make keys, sign files and check signatures. Bytes works in two passes:
 * the first assigns file offsets and finds the total size, the second fills in the header, the
 * program headers and the data. Overrides change only the values written into the fields, never
 * where the table or the data really lie.
 */
#include "tools/testkit/daemon/monitor_image_writer.h"

#include <stdlib.h>
#include <string.h>

namespace testkit {
namespace {

// Copies host byte order, which gives little-endian fields on a little-endian host; memcpy allows
// any alignment of `at`.
void Put16(std::string* out, size_t at, uint16_t value) { memcpy(&(*out)[at], &value, 2); }
void Put32(std::string* out, size_t at, uint32_t value) { memcpy(&(*out)[at], &value, 4); }

std::string Quote(const std::string& text) { return "'" + text + "'"; }

bool Run(const std::string& command) {
  // True only when the shell could be run and the command exited with 0; its output is discarded.
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

MonitorSegment MonitorSegment::Load(uint32_t vaddr, const std::string& data, uint32_t memsz,
                                    uint32_t flags) {
  MonitorSegment segment;
  segment.type = kElfPtLoad;
  segment.flags = flags;
  segment.vaddr = vaddr;
  segment.data = data;
  segment.memsz = memsz;
  return segment;
}

MonitorSegment MonitorSegment::Of(uint32_t type, uint32_t vaddr, uint32_t paddr,
                                  const std::string& data) {
  MonitorSegment segment;
  segment.type = type;
  segment.flags = kElfPfR;
  segment.vaddr = vaddr;
  segment.paddr = paddr;
  segment.data = data;
  return segment;
}

MonitorSegment MonitorSegment::Cpus(const std::vector<uint32_t>& words) {
  std::string data(words.size() * 4, '\0');
  for (size_t i = 0; i < words.size(); ++i) memcpy(&data[4 * i], &words[i], 4);
  return Of(kMonitorCpus, 0, 0, data);
}

std::string MonitorImage::Bytes() const {
  const size_t table = 52;
  size_t end = table + 32 * segments_.size();
  std::vector<uint32_t> offsets;
  for (const MonitorSegment& segment : segments_) {
    // A segment without data takes no file space and gets offset 0.
    if (segment.data.empty()) {
      offsets.push_back(0);
      continue;
    }
    // Rounds up to the next 4096 boundary. With two segments the table ends at 116, so the first
    // data starts at 4096; if it is 5000 bytes long it ends at 9096 and the second starts at
    // 12288.
    end = (end + 4095) & ~static_cast<size_t>(4095);
    offsets.push_back(static_cast<uint32_t>(end));
    end += segment.data.size();
  }
  std::string out(end, '\0');
  // The literal is split because 'E' is a hex digit and would otherwise be read as part of the
  // \x7f escape.
  memcpy(&out[0], "\x7f" "ELF", 4);
  out[4] = static_cast<char>(header_.elf_class);
  out[5] = static_cast<char>(header_.data);
  out[6] = 1;
  Put16(&out, 16, header_.type);
  Put16(&out, 18, header_.machine);
  Put32(&out, 20, 1);
  Put32(&out, 28, header_.set_phoff ? header_.phoff : static_cast<uint32_t>(table));
  Put16(&out, 40, 52);
  Put16(&out, 42, header_.phentsize);
  Put16(&out, 44, header_.set_phnum ? header_.phnum : static_cast<uint16_t>(segments_.size()));
  for (size_t i = 0; i < segments_.size(); ++i) {
    const MonitorSegment& segment = segments_[i];
    size_t at = table + 32 * i;
    Put32(&out, at, segment.type);
    Put32(&out, at + 4, segment.set_offset ? segment.offset : offsets[i]);
    Put32(&out, at + 8, segment.vaddr);
    Put32(&out, at + 12, segment.paddr);
    uint32_t filesz = segment.set_filesz ? segment.filesz : static_cast<uint32_t>(segment.data.size());
    Put32(&out, at + 16, filesz);
    // Zero means "use the data size", so a segment with data cannot state a memory size of 0.
    Put32(&out, at + 20, segment.memsz != 0 ? segment.memsz : static_cast<uint32_t>(segment.data.size()));
    Put32(&out, at + 24, segment.flags);
    Put32(&out, at + 28, 4096);
    // Uses the computed offset even when the field holds an override, so the copy stays inside the
    // buffer.
    if (!segment.data.empty()) memcpy(&out[offsets[i]], segment.data.data(), segment.data.size());
  }
  return out;
}

std::string PatternBytes(size_t size, uint8_t seed) {
  std::string bytes(size, '\0');
  // Seed 3 gives 3, 10, 17 and so on; as 7 is odd, the pattern repeats only after 256 bytes.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

bool SignFile(const std::string& key_pem, const std::string& path,
              const std::string& signature_path) {
  return Run("openssl dgst -sha1 -sign " + Quote(key_pem) + " -out " + Quote(signature_path) +
             " " + Quote(path));
}

bool OpensslVerifies(const std::string& certificate_pem, const std::string& path,
                     const std::string& signature_path) {
  std::string key = signature_path + ".pub.pem";
  // Not through Run, whose redirection would take the key away from the file; the key file stays
  // beside the signature afterwards.
  return system(("openssl x509 -in " + Quote(certificate_pem) + " -pubkey -noout > " + Quote(key) +
                 " 2>/dev/null").c_str()) == 0 &&
         Run("openssl dgst -sha1 -verify " + Quote(key) + " -signature " + Quote(signature_path) +
             " " + Quote(path));
}

bool MakeSigningKey(const std::string& key_pem, const std::string& certificate_pem) {
  // With -nodes the key is stored unencrypted, so SignFile can use it without a passphrase prompt.
  return Run("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 -subj /CN=qvh-monitor-test"
             " -keyout " + Quote(key_pem) + " -out " + Quote(certificate_pem));
}

}  // namespace testkit
