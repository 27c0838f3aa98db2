// Files, package slices and directory listings: every file access of the
// engine goes through these functions (the file streams, the image readers
// and writers, the probe log and the route exporter).
//
// A file name is either an ordinary path or a slice of the installed
// application package, "apk://<package path>:<offset>:<length>" (the package
// path up to 255 characters, none of them ':'; offset and length decimal).
// A slice opens the package file and shows the byte range [offset, offset +
// length) as a file of its own: positions, seeks from the start and from the
// end and the size query all count from the slice start, and reads stop at
// the slice end. Offset and length must each lie in 0..2^31-1; a slice name
// outside that range opens nothing and has no size.
//
// Results follow the layer's convention: 0 success, 1 failure (or a null
// handle); read and write statuses are kOsalIo*. Nothing here keeps error
// state or writes log records. A handle or listing is used by one thread at a
// time; distinct handles are independent. Positions and sizes are 64-bit on
// every target (the 32-bit build uses 64-bit file offsets).
#ifndef OSAL_OSAL_FILE_H_
#define OSAL_OSAL_FILE_H_

#include <stdint.h>
#include "osal/osal_io_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OsalFile OsalFile;
typedef struct OsalDir OsalDir;

// Open mode flags (combine with |).
enum {
  kOsalFileModeRead = 1,
  kOsalFileModeWrite = 2,
  kOsalFileModeBinary = 4,
  kOsalFileModeAppend = 8
};

// Seek origins.
enum { kOsalFileSeekStart = 0, kOsalFileSeekCurrent = 1, kOsalFileSeekEnd = 2 };

// Read and write statuses: kOsalIoComplete, kOsalIoError (osal_io_status.h),
// and:
enum { kOsalIoEndOfFile = 2 };

// OsalFileGetInfo kinds.
enum {
  kOsalFileInfoIsFile = 0,       // 1 for a regular file, else 0
  kOsalFileInfoIsDirectory = 1,  // 1 for a directory, else 0
  kOsalFileInfoIsReadable = 2,   // 1 when owner- or group-readable (mode & 0440)
  kOsalFileInfoIsWritable = 3,   // 1 when owner- or group-writable (mode & 0220)
  kOsalFileInfoSize = 4,         // bytes (a slice: its length); -1 when unknown
  kOsalFileInfoFreeBytes = 5,    // free bytes of the file system; -1 when unknown
  kOsalFileInfoUsedBytes = 6     // used bytes of the file system; -1 when unknown
};

// Directory entry kinds reported by OsalDirRead.
enum { kOsalDirEntryDirectory = 0, kOsalDirEntryFile = 1, kOsalDirEntryOther = 2 };

// Opens `name` with the mode flags: append gives "a" ("a+" with read); else
// read+write "w+", read "r", write "w"; binary adds "b". No read, write or
// append flag: null. With `create_directories` 1 the directory part of the
// name is created first (OsalDirCreate, recursive). The handle starts at
// position 0 (the slice start). Null when the open or that first seek fails.
OsalFile* OsalFileOpen(const char* name, uint32_t mode, int create_directories);
// Closes the stream and frees the handle (null: nothing, 0); 1 when the
// close fails.
int OsalFileClose(OsalFile* file);

// Origin kOsalFileSeekStart: to `offset`; kOsalFileSeekCurrent: by `offset`;
// kOsalFileSeekEnd: `offset` from the end (of the slice for a slice). 1 for
// another origin, a position before the start, or a failed seek.
int OsalFileSeek(OsalFile* file, int origin, int64_t offset);
// The current position relative to the start; 1 when it cannot be read.
int OsalFileTell(OsalFile* file, int64_t* position);
// 1 when the stream's end-of-file indicator is set (or the handle is null).
int OsalFileIsEof(OsalFile* file);

// Reads up to `count` bytes: kOsalIoComplete when all were read, else
// kOsalIoEndOfFile at the end of the file (or of the slice), else
// kOsalIoError. `count_read` (may be null) receives the bytes read.
int OsalFileRead(OsalFile* file, void* buffer, uint32_t count, uint32_t* count_read);
// kOsalIoComplete when all `count` bytes were written, else kOsalIoError.
int OsalFileWrite(OsalFile* file, const void* bytes, uint32_t count, uint32_t* count_written);
// 1 when flushing fails.
int OsalFileFlush(OsalFile* file);

// Cuts an ordinary file to `length` bytes (pending output flushed first) and
// moves the position there. 1 for a slice, a negative length or a failure.
int OsalFileTruncate(OsalFile* file, int64_t length);

// The canonical absolute form of an existing path, every link and "." or
// ".." resolved, in at most `size` bytes with the terminator: 0, or 1 when
// the path does not resolve or the result does not fit.
int OsalFileResolvePath(const char* path, char* out, uint32_t size);
// 1 when `path` itself (a link is not followed) is a regular file, else 0.
int OsalFileIsPlainFile(const char* path);

// The kOsalFileInfo* query on a name; -1 for an unknown kind. Kinds 0 to 3
// treat the name as an ordinary path (a slice name is neither a file nor a
// directory for them); the size of a slice is its length as named, without
// touching the package.
int64_t OsalFileGetInfo(const char* name, int kind);

// Removes a file; 0 also when it does not exist, 1 on any other failure.
int OsalFileDelete(const char* path);
// Copies `source` (its size as kOsalFileInfoSize gives it) to `destination`,
// creating the destination's directories. 0 only when every byte arrived;
// 1 when both names lead to the same file, a file cannot be opened, a read
// or write fails, the source ends early or a close fails.
int OsalFileCopy(const char* source, const char* destination);

// Removes an empty directory; 1 on failure.
int OsalDirDelete(const char* path);
// Opens a directory listing; null on failure.
OsalDir* OsalDirOpen(const char* path);
// The next entry's name (valid until the next call on the listing), or null
// at the end; `kind` (may be null) receives kOsalDirEntry*: file when the
// entry type has the regular-file bit (8), else directory when it has the
// directory bit (4), else other. "." and ".." are listed like any entry.
const char* OsalDirRead(OsalDir* listing, int* kind);
// Closes the listing (null: nothing, 0); 1 on failure.
int OsalDirClose(OsalDir* listing);

// Shell pattern match, case folded: 1 on a match, 0 on no match or an error.
int OsalFileNameMatch(const char* pattern, const char* name);
// The current directory with "/" appended, in at most `size` bytes (with the
// terminator): 1 on success, 0 on failure.
int OsalGetCurrentDirectory(char* buffer, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_FILE_H_
