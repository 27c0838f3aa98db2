// EpaWriter: writes an EPA archive from the layout description:
//    0   6  tag (ours: "QELDA1" unless set)
//    6   4  file size
//   10   4  checksum: CRC-32 (zlib) of bytes 14 to the end, computed last
//   14  20  seal: SHA-1 (OpenSSL) of bytes 34 up to the index offset
//           followed by the build's seal constant
//   34   4  index offset
//   38   4  data base
//   42      name, property count, (name, value) pairs - strings as a 4-byte
//           count (length + 1), the text and its NUL
//   index   the directory: a patricia index (PatriciaIndexWriter) of the
//           entry names whose payloads are (offset relative to the data
//           base, size), each 4 bytes little-endian
//   base    the entries' bytes, in name order
//
//   EpaWriter archive;
//   archive.SetName("sample");
//   archive.AddProperty("product_type", "map");
//   archive.AddEntry("roads", bytes);
//   std::vector<uint8_t> file = archive.Build();
//
// Properties are stored in the order added (repeats included); entries are
// keyed by name (adding a name again replaces its bytes).
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_EPA_WRITER_H_
#define TOOLS_FORMATS_EPA_WRITER_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace formats {

class EpaWriter {
 public:
  static constexpr uint32_t kHeaderSize = 42;
  static constexpr uint32_t kChecksumStart = 14;
  static constexpr uint32_t kSealedStart = 34;

  EpaWriter();

  void SetTag(const std::array<uint8_t, 6>& tag) { tag_ = tag; }
  void SetName(const std::string& name) { name_ = name; }
  void AddProperty(const std::string& name, const std::string& value) { properties_.emplace_back(name, value); }
  void AddEntry(const std::string& name, const std::vector<uint8_t>& bytes) { entries_[name] = bytes; }
  // The same, taking the bytes over without a copy.
  void AddEntry(const std::string& name, std::vector<uint8_t>&& bytes) { entries_[name] = std::move(bytes); }

  // The archive's bytes.
  std::vector<uint8_t> Build() const;
  // Build's bytes written to `path`, head first and then entry by entry,
  // never held whole; false when the file cannot be written whole.
  bool WriteFile(const std::string& path) const;

  // Seal of `sealed` (the bytes from offset 34 up to the index offset):
  // SHA-1 of those bytes followed by the seal constant.
  static std::array<uint8_t, 20> Seal(const uint8_t* sealed, size_t length);

 private:
  // The archive up to its data base, every header field set (the size and
  // checksum cover the entries that follow it).
  std::vector<uint8_t> Head() const;

  std::array<uint8_t, 6> tag_;
  std::string name_;
  std::vector<std::pair<std::string, std::string>> properties_;
  std::map<std::string, std::vector<uint8_t>> entries_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_EPA_WRITER_H_
