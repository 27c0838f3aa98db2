/*
 * Cuts "/"-separated paths and uses the pieces to make chains of directories and to rename a file
 * in place. SplitPath feeds OsalDirCreate, which joins the components again into ever longer
 * prefixes, while DirectoryPart feeds OsalRename, which appends the new name to what it gets. The
 * pieces travel as PathString values, whose storage comes from PlainHeap.
 */
#include "osal/osal_path.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "osal/osal_mem.h"

namespace osal {

namespace {

constexpr mode_t kDirectoryMode = 0755;

// The iterator of the first code point after the last "/" of `path`, or the
// null iterator when the path has none.
PathString::Iterator AfterLastSlash(const PathString& path) {
  PathString::Iterator after;
  for (PathString::Iterator slash = path.Begin().FindCharacter('/'); !slash.IsNull();
       slash = after.FindCharacter('/')) {
    // `after` stays null until a first "/" is found, which is how DirectoryPart tells a path
    // without one. For a/b/c it moves to b, then to c, and c is returned once no further "/" turns
    // up.
    after = slash;
    after.Next();
  }
  return after;
}

}  // namespace

PlainHeap* PlainHeap::GetInstance() {
  static PlainHeap heap;
  return &heap;
}

void* PlainHeap::Alloc(size_t size) { return OsalMemAlloc(size); }

void PlainHeap::Free(void* block) { OsalMemFree(block); }

void* PlainHeap::Realloc(void* block, size_t size) { return OsalMemRealloc(block, size); }

uint32_t SplitPath(const PathString& path, PathComponents* components) {
  uint32_t added = 0;
  PathString::Iterator start = path.Begin();
  PathString::Iterator slash = start.FindCharacter('/');
  if (slash.IsNull()) return 0;
  while (!slash.IsNull()) {
    PathString component;
    // The component keeps its "/". A "/" that directly follows another is
    // an empty component and skipped; the one that starts the path is the
    // root and kept.
    if (slash.GetBytePosition() > start.GetBytePosition() || start.GetBytePosition() == 0) {
      component.Substring(path, start, slash, true);
      if (!component.IsEmpty() && components->Add(component) >= 0) ++added;
    }
    start = slash;
    start.Next();
    slash = start.FindCharacter('/');
  }
  // In a//b the first cut gives "a/", the second "/" sits at byte 2 where its search began and
  // adds nothing, and "b" from byte 3 is left for here. A path ending in "/" leaves `start` at the
  // full length.
  if (start.GetBytePosition() < path.GetByteLength()) {
    PathString rest;
    rest.Substring(path, start, path.End(), false);
    if (!rest.IsEmpty() && components->Add(rest) >= 0) ++added;
  }
  return added;
}

void DirectoryPart(const PathString& path, PathString* directory) {
  PathString::Iterator after = AfterLastSlash(path);
  PathString part;
  if (!after.IsNull()) {
    part.Substring(path, path.Begin(), after, false);
  } else {
    PathString::Iterator colon = path.Begin().FindCharacter(':');
    if (!colon.IsNull()) part.Substring(path, path.Begin(), colon, true);
  }
  directory->Swap(part);
}

}  // namespace osal

extern "C" int OsalDirCreate(const char* path, int recursive) {
  if (path == nullptr) return recursive ? 0 : 1;
  if (!recursive) {
    if (mkdir(path, osal::kDirectoryMode) == 0 || errno == EEXIST) return 0;
    return 1;
  }
  osal::PathString whole(path);
  osal::PathComponents components(osal::kPathComponentsCapacity, osal::kPathComponentsGrowthStep);
  uint32_t count = osal::SplitPath(whole, &components);
  osal::PathString so_far;
  for (uint32_t i = 0; i < count; ++i) {
    // /a/b grows as "/", "/a/", "/a/b", so a parent is made before its child.
    so_far.Concatenate(so_far, components[i]);
    if (so_far.IsEmpty()) break;
    // An absolute path begins with the root, for which some systems answer EISDIR rather than
    // EEXIST.
    if (mkdir(so_far.GetText(), osal::kDirectoryMode) != 0 && errno != EEXIST && errno != EISDIR) {
      break;
    }
  }
  return 0;
}

extern "C" int OsalRename(const char* path, const char* new_name) {
  if (path == nullptr || new_name == nullptr || new_name[0] == '\0' ||
      strchr(new_name, '/') != nullptr || strcmp(new_name, ".") == 0 || strcmp(new_name, "..") == 0) {
    return 1;
  }
  osal::PathString source(path);
  osal::PathString name(new_name);
  osal::PathString target;
  osal::DirectoryPart(source, &target);
  target.Concatenate(target, name);
  if (source.IsEmpty() || target.IsEmpty()) return 1;
  return rename(source.GetText(), target.GetText()) == 0 ? 0 : 1;
}
