// Path handling of the file functions: the split of a path into components,
// the directory part of a path, directory creation (mode 0755) and renaming a
// file within its own directory.
//
// The C++ helpers work on PathString, the engine's VornString drawing its
// text from the plain heap (the layer runs before and after the memory
// manager), and collect components in a DynArray (capacity 10, step 10).
// A string whose storage cannot be had comes out empty; the directory and
// rename functions then work on what they got and report through the file
// system's result. Stateless; any thread may call them.
#ifndef OSAL_OSAL_PATH_H_
#define OSAL_OSAL_PATH_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// recursive 0: one mkdir (mode 0755); 0 on success or when the path exists,
// else 1. recursive 1: mkdir of every prefix of the path that ends in "/"
// and of the whole path (so /a/b/ and /a/b both create /a and /a/b); a
// failure other than "exists" stops the walk; always 0 (a missing directory
// shows when a file inside it is opened). A path without "/" creates nothing.
int OsalDirCreate(const char* path, int recursive);

// Renames `path` to `new_name` within the directory of `path`. `new_name`
// must be a plain name: not empty, no "/", not "." or "..", so it can never
// leave that directory. 1 when it is not, or the rename fails; else 0.
int OsalRename(const char* path, const char* new_name);

#ifdef __cplusplus
}

#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace osal {

// The allocate and deallocate entries of the layer's strings: the C heap.
class PlainHeap {
 public:
  static PlainHeap* GetInstance();
  void* Alloc(size_t size);
  void Free(void* block);
  void* Realloc(void* block, size_t size);
};

typedef libutils::VornString<PlainHeap, libcommon::base::Base<PlainHeap> > PathString;
typedef libcollection::DynArray<PathString> PathComponents;

// The capacity and growth step of a PathComponents array.
constexpr uint32_t kPathComponentsCapacity = 10;
constexpr uint32_t kPathComponentsGrowthStep = 10;

// Appends the components of `path` to `components`: the path is cut after
// every "/", each component keeps its "/", empty components are skipped,
// and the rest after the last "/" comes last when it is not empty. Returns
// the number of components added; 0 for a path without "/". /a/b/c gives
// "/", "a/", "b/", "c"; a//b gives "a/", "b".
uint32_t SplitPath(const PathString& path, PathComponents* components);

// Makes `directory` the directory part of `path`: everything up to and
// including the last "/" (/sdcard/maps/file.dat gives /sdcard/maps/, C:/dir/f
// gives C:/dir/, apk://pkg/base.apk:1:2 gives apk://pkg/, maps/file gives
// maps/). Without any "/", the drive prefix up to and including the first ":"
// (empty when there is none), so a bare name lies in the current directory.
void DirectoryPart(const PathString& path, PathString* directory);

}  // namespace osal

#endif  // __cplusplus

#endif  // OSAL_OSAL_PATH_H_
