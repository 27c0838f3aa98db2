/*
 * Checks EPA archives on disk, extracts their flag files and writes files that can be read back
 * for a CRC. Each check builds a Package, which opens the path and constructs a reader, and closes
 * it on return; combined checks call the smaller ones and so open the same path several times.
 * ExtractFlags uses one Package both to collect the keys and to copy the entries.
 * VerifiedFileWriter instead keeps its two streams across calls: Prepare, then the writes, then
 * Finish.
 */
#include "src/util/file_operations.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libqeld/base/crc32.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "osal/osal_file.h"
#include "platform/android/log.h"

namespace kj8 {
namespace util {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::epa::EpaReader;
using libqeld::io::FileIStream;
using libutils::VornString;

constexpr char kLogTag[] = "qeld";
// Read, binary.
constexpr uint32_t kReadMode = kOsalFileModeRead | kOsalFileModeBinary;
// These two select what OsalFileGetInfo answers: ExtractFlags compares the first answer with 1,
// and the resume check reads the second as the file's length.
constexpr int kFileInfoIsRegular = 0;
constexpr int kFileInfoSize = 4;
// A target must be shorter than this, which leaves room for the terminating NUL.
constexpr size_t kMaxTargetPath = 4096;

// One archive opened for one check: its own stream and reader, closed when
// the check ends.
class Package {
 public:
  explicit Package(const char* path) : reader_(&stream_) {
    uint32_t mode = kReadMode;
    uint32_t base = 0;
    // The order matters: a null path never reaches Open, and the reader is constructed only on a
    // stream that opened.
    constructed_ = path != nullptr && stream_.Open(path, mode, base) == kErrNone &&
                   reader_.Construct() == kErrNone;
  }
  ~Package() { stream_.Close(); }

  // The reader's answers may be used only when this is true; the checks test it first.
  bool constructed() const { return constructed_; }
  EpaReader* reader() { return &reader_; }

 private:
  // Must stay declared before reader_, which receives its address: members are built in this order
  // and destroyed in reverse, so the stream outlives the reader.
  FileIStream stream_;
  EpaReader reader_;
  bool constructed_ = false;
};

// False also covers a path that does not open, so callers cannot tell a missing file from a bad
// seal.
bool SealIsValid(const char* path) {
  Package package(path);
  return package.constructed() && package.reader()->ValidateSeal() == kErrNone;
}

bool SizeIsValid(const char* path) {
  Package package(path);
  return package.constructed() && package.reader()->ValidateSize() == kErrNone;
}

void LogDebug(const char* text) { __android_log_write(ANDROID_LOG_DEBUG, kLogTag, text); }

// The rest of an entry name after "flags" when it names a file inside the
// target directory; false for names that would name the directory itself or
// leave it.
bool FlagFileName(const VornString<>& key, bool directory_ends_with_slash, std::string* rest) {
  // The key must have at least five bytes, or `length - 5` would wrap around; ExtractFlags
  // collects only such keys.
  const char* text = key.GetText();
  const uint32_t length = key.GetByteLength();
  // The target is later passed on as a C string, which would end at the NUL, so the path used
  // would differ from the name checked here.
  if (std::memchr(text, '\0', length) != nullptr) return false;
  std::string name(text + 5, length - 5);
  // For "flags/a.png", the directory "out/" gives the rest "a.png" and "out" gives "/a.png"; both
  // lead to "out/a.png".
  if (directory_ends_with_slash && !name.empty() && name[0] == '/') name.erase(0, 1);
  size_t start = 0;
  bool has_file = false;
  // The bound includes name.size() so that the empty component after a final "/" is visited too,
  // and an empty name gets one pass.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    if (component == "..") return false;
    // Overwritten on each pass, so the last component decides: "/a/b" names a file, "/a/" does
    // not.
    has_file = !component.empty() && component != ".";
    start = end + 1;
  }
  if (!has_file) return false;
  *rest = name;
  return true;
}

// The entry is read completely before the target is opened for writing, so a failed read leaves an
// existing file as it was.
bool WriteEntry(EpaReader* reader, const VornString<>& key, const char* target) {
  if (reader->OpenResource(key) != kErrNone) return false;
  uint32_t size = 0;
  // An empty entry has no size to report: it becomes an empty file.
  if (reader->GetResourceSize(&size) != kErrNone) size = 0;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!bytes) return false;
  uint32_t read = 0;
  if (size > 0 && (reader->Seek(0) != kErrNone || reader->ReadBytes(bytes.get(), size, &read) != kErrNone ||
                   read != size)) {
    return false;
  }
  libqeld::io::FileOStream out;
  if (out.Open(target, kOsalFileModeWrite | kOsalFileModeBinary, 0, 1) != kErrNone) return false;
  uint32_t written = 0;
  // An empty entry skips the write; `written` stays 0 and equals `size`, so the result is still
  // success.
  const bool ok = size == 0 || out.WriteBytes(bytes.get(), size, &written) == kErrNone;
  out.Close();
  return ok && written == size;
}

}  // namespace

bool HasSku(const char* path, const char* sku) {
  Package package(path);
  if (!package.constructed()) return false;
  VornString<> expected;
  // A null or empty `sku` skips Assign and leaves `expected` empty, which matches only an archive
  // with an empty name.
  if (sku != nullptr && sku[0] != '\0' && !expected.Assign(sku)) return false;
  return package.reader()->GetName().Compare(expected) == 0;
}

// Narrowing the arguments lets a caller pass a CRC held in a signed 32-bit value: -1 becomes
// 4294967295 and matches a header CRC of 0xFFFFFFFF.
bool HasIdentity(const char* path, int64_t crc, int64_t size) {
  Package package(path);
  EpaReader* reader = package.reader();
  return package.constructed() && reader->ValidateSeal() == kErrNone && reader->ValidateSize() == kErrNone &&
         reader->GetChecksum() == static_cast<uint32_t>(crc) &&
         reader->GetFileSize() == static_cast<uint32_t>(size);
}

bool IsEpaValid(const char* path, const char* sku, int64_t crc, int64_t size) {
  return HasSku(path, sku) && HasIdentity(path, crc, size);
}

bool EpaNeedsUpdate(const char* path, const char* sku, int64_t crc, int64_t size) {
  // False here means the package is unusable or a different one, not that it is up to date. Past
  // this line the seal, the size and the SKU have been accepted, which leaves the CRC and the file
  // size to tell the versions apart.
  if (!SealIsValid(path) || !SizeIsValid(path) || !HasSku(path, sku)) return false;
  return !HasIdentity(path, crc, size);
}

// Does not call SizeIsValid, since a partial file is what it looks for; it compares the length on
// disk with the header itself. The log lines show which step was reached.
bool EpaIsIncompleteAndShouldResume(const char* path, const char* sku, int64_t crc, int64_t size) {
  LogDebug("EPA - resume check\n");
  if (!SealIsValid(path)) return false;
  LogDebug("EPA - resume check - valid seal\n");
  if (!HasSku(path, sku)) return false;
  LogDebug("EPA - resume check - expected sku\n");
  Package package(path);
  const int64_t header_crc = package.constructed() ? package.reader()->GetChecksum() : 0;
  if (header_crc != crc) return false;
  LogDebug("EPA - resume check - expected crc32\n");
  const int64_t header_size = package.constructed() ? package.reader()->GetFileSize() : 0;
  if (header_size != size) return false;
  LogDebug("EPA - resume check - expected size\n");
  // With a header size of 1000, a file of 400 bytes should resume and one of 1000 should not.
  return OsalFileGetInfo(path, kFileInfoSize) < header_size;
}

bool IsValidFile(const char* path, FileValidation validation) {
  Package package(path);
  if (!package.constructed()) return false;
  EpaReader* reader = package.reader();
  switch (validation) {
    case FileValidation::kAll:
      return reader->Validate() == kErrNone;
    case FileValidation::kSize:
      return reader->ValidateSize() == kErrNone;
    case FileValidation::kChecksum:
      return reader->ValidateChecksum() == kErrNone;
    case FileValidation::kSeal:
      return reader->ValidateSeal() == kErrNone;
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

VornString<> ReadSku(const char* path) {
  Package package(path);
  // An empty result can therefore mean a failure or an archive whose name is empty.
  if (!package.constructed() || package.reader()->ValidateChecksum() != kErrNone) return VornString<>();
  return package.reader()->GetName();
}

// Shifting single bytes makes the result independent of the host's byte order and of alignment: 78
// 56 34 12 (hex) gives 0x12345678. Each byte is widened before its shift so that a top byte of
// 0x80 or more does not run into the sign bit of int.
uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool ExtractFlags(const char* package_path, const char* directory, bool overwrite) {
  if (directory == nullptr) return false;
  Package package(package_path);
  if (!package.constructed()) return false;
  EpaReader* reader = package.reader();
  const size_t directory_length = std::strlen(directory);
  const bool ends_with_slash = directory_length > 0 && directory[directory_length - 1] == '/';
  // The keys first: opening an entry moves the stream the walk reads from.
  std::vector<VornString<>> keys;
  EpaReader::Iterator it;
  if (reader->Begin(&it) != kErrNone) return false;
  while (!it.IsEnd()) {
    VornString<> key;
    it.GetKey(&key);
    // The length test comes first: it keeps memcmp inside the key and gives FlagFileName the five
    // bytes it relies on.
    if (key.GetByteLength() >= 5 && std::memcmp(key.GetText(), "flags", 5) == 0) keys.push_back(key);
    // A failed step ends the walk, but the keys collected so far are still extracted.
    if (it.Advance() != kErrNone) break;
  }
  // Stays false when the package has no entry beginning with "flags".
  bool done = false;
  for (const VornString<>& key : keys) {
    std::string rest;
    if (!FlagFileName(key, ends_with_slash, &rest)) {
      done = false;
      continue;
    }
    std::string target = std::string(directory) + rest;
    // A name that does not fit the platform's paths is not written.
    if (target.size() >= kMaxTargetPath) {
      done = false;
      continue;
    }
    if (!overwrite && OsalFileGetInfo(target.c_str(), kFileInfoIsRegular) == 1) {
      done = true;
      continue;
    }
    done = WriteEntry(reader, key, target.c_str());
  }
  return done;
}

bool VerifiedFileWriter::Prepare(const char* path, bool append, bool verify) {
  Finish();
  if (path == nullptr) return false;
  const uint32_t mode = append ? (kOsalFileModeAppend | kOsalFileModeBinary)
                               : (kOsalFileModeWrite | kOsalFileModeBinary);
  // The output is opened first, so that a new file exists when the verify stream opens it. If that
  // second open fails, the output stays open until Finish or the next Prepare.
  if (output_.Open(path, mode, 0, 1) != kErrNone) return false;
  if (!verify) return true;
  uint32_t read_mode = kReadMode;
  uint32_t base = 0;
  return verify_.Open(path, read_mode, base) == kErrNone;
}

// The stream's error is not passed on; a caller notices a failure only by comparing the count with
// `length`.
uint32_t VerifiedFileWriter::Write(const uint8_t* data, uint32_t length) {
  if (!output_.IsOpen()) return 0;
  uint32_t written = 0;
  output_.WriteBytes(data, length, &written);
  return written;
}

// The verify stream keeps its position between calls, so each call reads on from where the last
// one stopped. Write does not move that stream, so mixing the two on one file would make the
// read-back return earlier bytes.
int32_t VerifiedFileWriter::WriteWithCrcCheck(const uint8_t* data, uint32_t length, uint32_t crc) {
  if (!output_.IsOpen() || !verify_.IsOpen()) return -1;
  uint32_t written = 0;
  if (length > 0) output_.WriteBytes(data, length, &written);
  if (written != length) return -1;
  // The output is buffered: the bytes must be in the file before the other
  // stream can read them.
  if (output_.Flush() != kErrNone) return -1;
  if (length == 0) return static_cast<int32_t>(crc);
  std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[length]);
  if (!back) return -1;
  uint32_t read = 0;
  ErrorType error_ck = verify_.ReadBytes(back.get(), length, &read);
  // A read that succeeds but comes up short becomes an error, so the CRC below never covers bytes
  // that were not read.
  if (error_ck == kErrNone && read != length) error_ck = libqeld::kErrEndOfStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, 92, "writeWithCrcCheck");
    return static_cast<int32_t>(error_ck);
  }
  return static_cast<int32_t>(libqeld::base::Crc32Update(crc, back.get(), length));
}

// Prepare calls this on a fresh writer too, so it also runs with no stream open.
void VerifiedFileWriter::Finish() {
  output_.Close();
  verify_.Close();
}

// To cover data that arrives in pieces, pass each result as the next `crc`; an empty piece leaves
// the chain intact.
uint32_t UpdateCrc(const uint8_t* data, uint32_t length, uint32_t crc) {
  if (data == nullptr || length == 0) return crc;
  return libqeld::base::Crc32Update(crc, data, length);
}

VerifiedFileWriter* ProcessFileWriter() {
  // Made on first use and never destroyed: a destructor at exit would run
  // after the memory manager that its paths came from.
  static VerifiedFileWriter* writer = new VerifiedFileWriter();
  return writer;
}

// The writer object remains, and Prepare can open a new file with it afterwards.
void ReleaseFileWriter() { ProcessFileWriter()->Finish(); }

}  // namespace util
}  // namespace kj8
