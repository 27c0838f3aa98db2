/*
 * Copies the engine's map table under engineMutex_, so that a caller can walk the copy once the
 * lock is released; the copied entries still point to the engine's own searchers and map files.
 */
#include "libqeld/debug/error_line.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"

namespace libqeld {
namespace search {

ErrorType Engine::CopyMapFiles(MapTable* out) {
  MutexHold engine(engineMutex_);
  out->MakeEmpty();
  MapTable::DepthFirstIterator walk;
  ErrorType error_ck = mapFiles_.CreateDepthFirstIterator(&walk);
  ErrorType walk_error = kErrNone;
  while (error_ck == kErrNone) {
    MapTable::Node* node = walk.Next(&walk_error);
    if (walk_error != kErrNone) error_ck = walk_error;
    if (node == nullptr || error_ck != kErrNone) break;
    // A failed insert ends the walk and leaves a partial copy.
    error_ck = out->Insert(node->key, node->value);
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
