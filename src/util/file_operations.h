// Data-package checks and verified file writing of the navigation
// application's native layer.
//
// The package checks answer whether an EPA archive on disk is intact, is the
// package the application expects (its SKU, the archive's name text) and is
// complete. Each check opens its own file stream and EPA reader on the path
// and closes them before it returns, so the checks keep no state and run on
// any thread.
//
// VerifiedFileWriter writes a downloaded file through the engine's file
// streams and can read every chunk back from the file and fold it into a
// running CRC-32, so that the caller knows the bytes on disk are the bytes it
// sent. The application keeps one writer for the process (ProcessFileWriter)
// and drives it from one thread, one file at a time; it takes no lock.
//
// Everything here allocates through the engine's memory manager (the paths
// kept by the streams, the archive's name), so it fails cleanly while the
// manager is not constructed, and ReleaseEngineAllocations must run before
// the manager goes.
#ifndef SRC_UTIL_FILE_OPERATIONS_H_
#define SRC_UTIL_FILE_OPERATIONS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/file_ostream.h"
#include "support/libutils/vorn_string.h"

namespace kj8 {
namespace util {

// --- Package checks -----------------------------------------------------------

// The archive opens and its name text equals `sku` (null is the empty text).
bool HasSku(const char* path, const char* sku);
// The archive opens, its seal and size are valid, and its header's CRC and
// file size equal the low 32 bits of `crc` and `size`.
bool HasIdentity(const char* path, int64_t crc, int64_t size);

// SKU check, then identity check.
bool IsEpaValid(const char* path, const char* sku, int64_t crc, int64_t size);
// An intact installed package of the right SKU whose CRC or size differs
// from the expected ones.
bool EpaNeedsUpdate(const char* path, const char* sku, int64_t crc, int64_t size);
// A partly downloaded file of the expected package, shorter than its header
// says. `crc` and `size` are compared as 64-bit values.
bool EpaIsIncompleteAndShouldResume(const char* path, const char* sku, int64_t crc, int64_t size);

enum class FileValidation { kAll, kSize, kChecksum, kSeal };
// Construct, then the chosen validation of the reader.
bool IsValidFile(const char* path, FileValidation validation);

// The archive's name text when it opens and its checksum is valid, else the
// empty string.
libutils::VornString<> ReadSku(const char* path);

// The 32-bit little-endian value of four bytes.
uint32_t ReadLittleEndian32(const uint8_t* bytes);

// Writes every entry of the package whose name begins with "flags" into
// `directory`, named by the entry name without "flags" (without "flags/"
// when the directory ends with "/"). Without `overwrite` an existing regular
// file counts as done. Entry names that would leave the directory (a ".."
// component, a NUL byte, nothing but "/") are skipped. The result tells
// whether the last processed entry was written or already present; false
// when the package cannot be opened.
bool ExtractFlags(const char* package_path, const char* directory, bool overwrite);

// --- Verified writing ------------------------------------------------------------

class VerifiedFileWriter {
 public:
  // The line number the read-back failure's error line names.
  static constexpr int kReadBackErrorLine = 92;

  VerifiedFileWriter() = default;
  VerifiedFileWriter(const VerifiedFileWriter&) = delete;
  VerifiedFileWriter& operator=(const VerifiedFileWriter&) = delete;

  // Opens the output stream on `path` (appending or truncating, creating
  // missing parent directories) and, with `verify`, the verify stream on the
  // same file from its first byte. Streams left open by an unfinished file
  // are closed first.
  bool Prepare(const char* path, bool append, bool verify);
  // Writes `length` bytes; the count the platform layer reports written (0
  // when no file is open).
  uint32_t Write(const uint8_t* data, uint32_t length);
  // Writes `length` bytes, makes them reach the file, reads the next
  // `length` bytes of the verify stream back and returns the CRC-32 of them
  // continued from `crc`. -1 when the write falls short (or no file is
  // open), the engine's error code (positive) when the read-back fails.
  int32_t WriteWithCrcCheck(const uint8_t* data, uint32_t length, uint32_t crc);
  // Closes the output stream, then the verify stream.
  void Finish();

 private:
  libqeld::io::FileOStream output_;
  libqeld::io::FileIStream verify_;
};

// CRC-32 of `length` bytes continued from `crc`; `crc` unchanged for no
// data or length 0.
uint32_t UpdateCrc(const uint8_t* data, uint32_t length, uint32_t crc);

// The writer of the process.
VerifiedFileWriter* ProcessFileWriter();

// Closes the process writer's streams, giving back the engine memory they
// hold.
void ReleaseFileWriter();

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_FILE_OPERATIONS_H_
