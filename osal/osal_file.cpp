/*
 * Puts a small file layer over stdio and POSIX calls in which a byte range inside a package file
 * can be used like a file of its own. OsalFileOpen parses the name once with ParseSlice and stores
 * the range in the handle; seek, tell and read then translate between the caller's positions and
 * those of the underlying stream. An ordinary file has a slice offset of 0, so start seeks and
 * tell treat both kinds alike. OsalFileCopy is built from the open, read, write and close
 * functions here. The caller must close each handle, which also frees it.
 */
#include "osal/osal_file.h"

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "osal/osal_path.h"

// An open file: the stdio stream and the byte range of the package file it
// shows. For an ordinary path `is_slice` is false and offset and length are
// 0; for a slice every position the caller sees is relative to
// `slice_offset`, and reads stop at `slice_offset + slice_length`.
struct OsalFile {
  FILE* stream;
  bool is_slice;
  int32_t slice_offset;
  int32_t slice_length;
};

struct OsalDir {
  DIR* listing;
};

namespace {

constexpr uint32_t kCopyBlockSize = 4096;
// Room for the package path of a slice name: 255 characters and the NUL.
constexpr size_t kSlicePathSize = 256;
constexpr int kDirentRegularBit = 8;
constexpr int kDirentDirectoryBit = 4;

// kBadSlice is kept apart from kNotSlice so that a slice name with an unusable range is refused
// instead of being tried as an ordinary path.
enum SliceKind { kNotSlice, kSlice, kBadSlice };

// Reads a slice name into its package path, offset and length. A name is a
// slice only when all three fields scan; a slice whose offset or length does
// not fit the handle's signed 32-bit fields (negative included) is refused.
SliceKind ParseSlice(const char* name, char (&path)[kSlicePathSize], int32_t* offset, int32_t* length) {
  long scanned_offset = 0;
  long scanned_length = 0;
  if (sscanf(name, "apk://%255[^:]:%ld:%ld", path, &scanned_offset, &scanned_length) != 3) {
    return kNotSlice;
  }
  if (scanned_offset < 0 || scanned_length < 0 || scanned_offset > INT32_MAX || scanned_length > INT32_MAX) {
    return kBadSlice;
  }
  *offset = static_cast<int32_t>(scanned_offset);
  *length = static_cast<int32_t>(scanned_length);
  return kSlice;
}

// The stdio mode text of the flags, or null when there is none.
const char* ModeText(uint32_t mode) {
  const bool read = (mode & kOsalFileModeRead) != 0;
  const bool write = (mode & kOsalFileModeWrite) != 0;
  const bool binary = (mode & kOsalFileModeBinary) != 0;
  if ((mode & kOsalFileModeAppend) != 0) {
    if (read) return binary ? "a+b" : "a+";
    return binary ? "ab" : "a";
  }
  // "w+" and "w" both empty an existing file on opening; of the modes that write, only the append
  // ones keep its contents.
  if (read && write) return binary ? "w+b" : "w+";
  if (read) return binary ? "rb" : "r";
  if (write) return binary ? "wb" : "w";
  return nullptr;
}

void CreateDirectoriesOf(const char* path) {
  osal::PathString name(path);
  osal::PathString directory;
  osal::DirectoryPart(name, &directory);
  if (!directory.IsEmpty()) OsalDirCreate(directory.GetText(), 1);
}

// Whether both names lead to one existing file (a slice: to its package).
bool SameFile(const char* first, const char* second) {
  const char* names[2] = {first, second};
  struct stat status[2];
  for (int i = 0; i < 2; ++i) {
    char package[kSlicePathSize];
    int32_t offset = 0;
    int32_t length = 0;
    const char* path = ParseSlice(names[i], package, &offset, &length) == kSlice ? package : names[i];
    // A missing file counts as different, which is the usual case of a copy to a new destination.
    // stat follows links, so a link to the source is recognised.
    if (stat(path, &status[i]) != 0) return false;
  }
  return status[0].st_dev == status[1].st_dev && status[0].st_ino == status[1].st_ino;
}

// Saturates at INT64_MAX: the product of two block counts can exceed it.
int64_t FileSystemBytes(uint64_t blocks, uint64_t block_size) {
  uint64_t bytes = 0;
  // The first test catches a product beyond 64 bits, such as 2^52 blocks of 4096 bytes; the second
  // catches one from 2^63 up, which the signed cast would turn negative.
  if (__builtin_mul_overflow(blocks, block_size, &bytes) || bytes > static_cast<uint64_t>(INT64_MAX)) {
    return INT64_MAX;
  }
  return static_cast<int64_t>(bytes);
}

}  // namespace

extern "C" {

OsalFile* OsalFileOpen(const char* name, uint32_t mode, int create_directories) {
  const char* mode_text = ModeText(mode);
  if (name == nullptr || mode_text == nullptr) return nullptr;
  char package[kSlicePathSize];
  int32_t offset = 0;
  int32_t length = 0;
  SliceKind kind = ParseSlice(name, package, &offset, &length);
  if (kind == kBadSlice) return nullptr;
  const char* path = kind == kSlice ? package : name;
  // The directories are those of the file actually opened: a slice name's
  // scheme is no directory.
  if (create_directories == 1) CreateDirectoriesOf(path);

  OsalFile* file = static_cast<OsalFile*>(calloc(1, sizeof(OsalFile)));
  if (file == nullptr) return nullptr;
  file->stream = fopen(path, mode_text);
  file->is_slice = kind == kSlice;
  file->slice_offset = offset;
  file->slice_length = length;
  // The slice fields must be set before this seek, which uses them to move a slice to its first
  // byte. A stream that cannot seek, such as a pipe, fails here, so the open returns null.
  if (file->stream == nullptr || OsalFileSeek(file, kOsalFileSeekStart, 0) != 0) {
    if (file->stream != nullptr) fclose(file->stream);
    free(file);
    return nullptr;
  }
  return file;
}

int OsalFileClose(OsalFile* file) {
  if (file == nullptr) return 0;
  int result = fclose(file->stream) == 0 ? 0 : 1;
  free(file);
  return result;
}

// Works out an absolute stream position and refuses sums that overflow 64 bits. For a slice at
// offset 4096 with length 100, 10 from the start is 4106 and -10 from the end is 4186. A target
// past the slice end is accepted; a read there finds nothing left.
int OsalFileSeek(OsalFile* file, int origin, int64_t offset) {
  if (file == nullptr) return 1;
  off_t target = 0;
  int whence = SEEK_SET;
  switch (origin) {
    case kOsalFileSeekStart:
      if (__builtin_add_overflow(offset, static_cast<int64_t>(file->slice_offset), &target)) return 1;
      break;
    case kOsalFileSeekCurrent: {
      // ftello already gives the absolute position, so the slice offset must not be added again.
      off_t current = ftello(file->stream);
      if (current < 0 || __builtin_add_overflow(current, offset, &target)) return 1;
      break;
    }
    case kOsalFileSeekEnd:
      if (!file->is_slice) {
        target = static_cast<off_t>(offset);
        whence = SEEK_END;
        break;
      }
      if (__builtin_add_overflow(offset, static_cast<int64_t>(file->slice_offset) + file->slice_length,
                                 &target)) {
        return 1;
      }
      break;
    default:
      return 1;
  }
  // A slice never moves before its own start.
  if (whence == SEEK_SET && target < file->slice_offset) return 1;
  return fseeko(file->stream, target, whence) == 0 ? 0 : 1;
}

int OsalFileTell(OsalFile* file, int64_t* position) {
  if (file == nullptr || position == nullptr) return 1;
  off_t current = ftello(file->stream);
  if (current < 0) return 1;
  *position = static_cast<int64_t>(current) - file->slice_offset;
  return 0;
}

// The indicator belongs to the underlying stream. A read that stops at the end of a slice in the
// middle of the package does not set it; there the read status reports the end.
int OsalFileIsEof(OsalFile* file) {
  if (file == nullptr) return 1;
  return feof(file->stream) != 0 ? 1 : 0;
}

int OsalFileRead(OsalFile* file, void* buffer, uint32_t count, uint32_t* count_read) {
  if (count_read != nullptr) *count_read = 0;
  if (file == nullptr || (buffer == nullptr && count != 0)) return kOsalIoError;
  uint32_t wanted = count;
  if (file->is_slice) {
    off_t current = ftello(file->stream);
    if (current < 0) return kOsalIoError;
    // With 10 bytes left in the slice and a count of 20, wanted becomes 10, so the package bytes
    // after the slice are not read. A position past the slice end gives a negative remainder,
    // which becomes 0.
    int64_t remaining = static_cast<int64_t>(file->slice_offset) + file->slice_length - current;
    if (remaining < 0) remaining = 0;
    if (static_cast<int64_t>(wanted) > remaining) wanted = static_cast<uint32_t>(remaining);
  }
  size_t got = wanted == 0 ? 0 : fread(buffer, 1, wanted, file->stream);
  if (count_read != nullptr) *count_read = static_cast<uint32_t>(got);
  // A count of 0 is complete even at the end. Below, getting all of a reduced wanted means the
  // slice ended, since an ordinary file has wanted equal to count.
  if (got == count) return kOsalIoComplete;
  if (got == wanted || feof(file->stream) != 0) return kOsalIoEndOfFile;
  return kOsalIoError;
}

int OsalFileWrite(OsalFile* file, const void* bytes, uint32_t count, uint32_t* count_written) {
  if (count_written != nullptr) *count_written = 0;
  if (file == nullptr || (bytes == nullptr && count != 0)) return kOsalIoError;
  // fwrite may only have filled the stdio buffer, so a disk error can still surface at a later
  // flush or close.
  size_t written = count == 0 ? 0 : fwrite(bytes, 1, count, file->stream);
  if (count_written != nullptr) *count_written = static_cast<uint32_t>(written);
  return written == count ? kOsalIoComplete : kOsalIoError;
}

int OsalFileFlush(OsalFile* file) {
  if (file == nullptr) return 1;
  return fflush(file->stream) == 0 ? 0 : 1;
}

int OsalFileTruncate(OsalFile* file, int64_t length) {
  if (file == nullptr || file->is_slice || length < 0) return 1;
  // Buffered output written after the cut would lengthen the file again.
  if (fflush(file->stream) != 0) return 1;
  if (ftruncate(fileno(file->stream), static_cast<off_t>(length)) != 0) return 1;
  return fseeko(file->stream, static_cast<off_t>(length), SEEK_SET) == 0 ? 0 : 1;
}

int OsalFileResolvePath(const char* path, char* out, uint32_t size) {
  if (path == nullptr || out == nullptr || size == 0) return 1;
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return 1;
  const size_t length = strlen(resolved);
  const int result = length < size ? 0 : 1;
  if (result == 0) memcpy(out, resolved, length + 1);
  free(resolved);
  return result;
}

int OsalFileIsPlainFile(const char* path) {
  if (path == nullptr) return 0;
  struct stat status;
  if (lstat(path, &status) != 0) return 0;
  return S_ISREG(status.st_mode) ? 1 : 0;
}

int64_t OsalFileGetInfo(const char* name, int kind) {
  if (name == nullptr) return kind >= kOsalFileInfoIsFile && kind <= kOsalFileInfoIsWritable ? 0 : -1;
  switch (kind) {
    case kOsalFileInfoIsFile:
    case kOsalFileInfoIsDirectory:
    case kOsalFileInfoIsReadable:
    case kOsalFileInfoIsWritable: {
      struct stat status;
      if (stat(name, &status) != 0) return 0;
      if (kind == kOsalFileInfoIsFile) return S_ISREG(status.st_mode) ? 1 : 0;
      if (kind == kOsalFileInfoIsDirectory) return S_ISDIR(status.st_mode) ? 1 : 0;
      // Tests permission bits only, not what this process may do: mode 0644 gives 1, mode 0004
      // gives 0.
      if (kind == kOsalFileInfoIsReadable) return (status.st_mode & 0440) != 0 ? 1 : 0;
      return (status.st_mode & 0220) != 0 ? 1 : 0;
    }
    case kOsalFileInfoSize: {
      char package[kSlicePathSize];
      int32_t offset = 0;
      int32_t length = 0;
      switch (ParseSlice(name, package, &offset, &length)) {
        case kSlice:
          return length;
        case kBadSlice:
          return -1;
        case kNotSlice:
          break;
      }
      struct stat status;
      if (stat(name, &status) != 0) return -1;
      return static_cast<int64_t>(status.st_size);
    }
    case kOsalFileInfoFreeBytes:
    case kOsalFileInfoUsedBytes: {
      struct statfs status;
      if (statfs(name, &status) != 0) return -1;
      uint64_t blocks = kind == kOsalFileInfoFreeBytes
                            ? static_cast<uint64_t>(status.f_bfree)
                            : static_cast<uint64_t>(status.f_blocks) - static_cast<uint64_t>(status.f_bfree);
      return FileSystemBytes(blocks, static_cast<uint64_t>(status.f_frsize));
    }
    default:
      return -1;
  }
}

int OsalFileDelete(const char* path) {
  if (path == nullptr) return 1;
  if (unlink(path) == 0 || errno == ENOENT) return 0;
  return 1;
}

int OsalFileCopy(const char* source, const char* destination) {
  // A null source gives -1 here, so the size test below returns before SameFile uses the name.
  int64_t size = OsalFileGetInfo(source, kOsalFileInfoSize);
  // Opening the destination for writing would empty a source that is the
  // same file.
  if (size < 0 || destination == nullptr || SameFile(source, destination)) return 1;
  OsalFile* in = OsalFileOpen(source, kOsalFileModeRead | kOsalFileModeBinary, 0);
  if (in == nullptr) return 1;
  OsalFile* out = OsalFileOpen(destination, kOsalFileModeWrite | kOsalFileModeBinary, 1);
  if (out == nullptr) {
    OsalFileClose(in);
    return 1;
  }
  // Every byte of the source must arrive: a failed read or write, or a
  // source that ends before its size, is a failed copy.
  unsigned char block[kCopyBlockSize];
  int64_t copied = 0;
  bool failed = false;
  while (copied < size) {
    int64_t left = size - copied;
    // A source of 10000 bytes is copied in blocks of 4096, 4096 and 1808. An empty source skips
    // the loop and leaves an empty destination.
    uint32_t wanted = left < kCopyBlockSize ? static_cast<uint32_t>(left) : kCopyBlockSize;
    uint32_t got = 0;
    int status = OsalFileRead(in, block, wanted, &got);
    uint32_t written = 0;
    // Bytes that arrived are written before the read status is examined. After a failure the
    // partial destination stays on disk.
    if (got > 0 && OsalFileWrite(out, block, got, &written) != kOsalIoComplete) {
      failed = true;
      break;
    }
    copied += written;
    if (status != kOsalIoComplete) {
      failed = true;
      break;
    }
  }
  if (OsalFileClose(in) != 0) failed = true;
  // The close flushes what stdio still holds; a failure there is a lost tail.
  if (OsalFileClose(out) != 0) failed = true;
  return failed ? 1 : 0;
}

int OsalDirDelete(const char* path) {
  if (path == nullptr) return 1;
  return rmdir(path) == 0 ? 0 : 1;
}

OsalDir* OsalDirOpen(const char* path) {
  if (path == nullptr) return nullptr;
  DIR* listing = opendir(path);
  if (listing == nullptr) return nullptr;
  OsalDir* dir = static_cast<OsalDir*>(calloc(1, sizeof(OsalDir)));
  if (dir == nullptr) {
    closedir(listing);
    return nullptr;
  }
  dir->listing = listing;
  return dir;
}

const char* OsalDirRead(OsalDir* listing, int* kind) {
  if (listing == nullptr) return nullptr;
  struct dirent* entry = readdir(listing->listing);
  if (entry == nullptr) return nullptr;
  if (kind != nullptr) {
    // The type is tested by bits, not by equality: a symbolic link, type 10 on Linux, has bit 8
    // set and is reported as a file, while an unknown type, 0, is reported as other.
    if ((entry->d_type & kDirentRegularBit) != 0) {
      *kind = kOsalDirEntryFile;
    } else if ((entry->d_type & kDirentDirectoryBit) != 0) {
      *kind = kOsalDirEntryDirectory;
    } else {
      *kind = kOsalDirEntryOther;
    }
  }
  return entry->d_name;
}

int OsalDirClose(OsalDir* listing) {
  if (listing == nullptr) return 0;
  int result = closedir(listing->listing) == 0 ? 0 : 1;
  free(listing);
  return result;
}

int OsalFileNameMatch(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return 0;
  // Without FNM_PATHNAME a "*" also matches "/", so "*.PNG" matches "icons/a.png".
  return fnmatch(pattern, name, FNM_CASEFOLD) == 0 ? 1 : 0;
}

int OsalGetCurrentDirectory(char* buffer, uint32_t size) {
  // The directory, its "/" and the terminator.
  if (buffer == nullptr || size < 3) return 0;
  // One byte is held back for the "/". With size 6, getcwd may use 5, just enough for "/tmp" and
  // its NUL, and the result "/tmp/" then fills all 6.
  if (getcwd(buffer, size - 1) == nullptr) return 0;
  size_t length = strlen(buffer);
  buffer[length] = '/';
  buffer[length + 1] = '\0';
  return 1;
}

}  // extern "C"
