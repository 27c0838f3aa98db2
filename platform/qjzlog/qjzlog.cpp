/*
 * Keeps one priority mask per tag and pushes it into the bytes that log call sites cache. The init
 * call registers a site's byte and fills it; a later mask change stores the new value into each
 * byte registered for that tag. Both paths hold the one mutex, so a byte registered during a
 * change still ends up with the new mask.
 */
#include "platform/qjzlog/qjzlog.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct TagState {
  unsigned char mask = QJZLOG_MASK_ALL;
  std::vector<unsigned char*> cached;
};

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, TagState>& Tags() {
  // Allocated once and not deleted, so code that logs during static destruction still finds the
  // map.
  static std::map<std::string, TagState>* tags = new std::map<std::string, TagState>();
  return *tags;
}

}  // namespace

extern "C" {

int __qjzlog_init_mask(const char* tag, int /*level*/, unsigned char* cached) {
  std::lock_guard<std::mutex> lock(Lock());
  TagState& state = Tags()[tag != nullptr ? tag : ""];
  if (cached != nullptr) {
    bool known = false;
    for (unsigned char* p : state.cached) known = known || p == cached;
    // The address is kept and written through on later mask changes, so the byte must stay valid
    // for the rest of the process.
    if (!known) state.cached.push_back(cached);
    __atomic_store_n(cached, state.mask, __ATOMIC_RELEASE);
  }
  return state.mask;
}

void qjzlog_set_mask(const char* tag, int mask) {
  std::lock_guard<std::mutex> lock(Lock());
  TagState& state = Tags()[tag != nullptr ? tag : ""];
  // Drops bit 0x80, which marks a byte as unread: 0xFF is stored as 0x7F.
  state.mask = static_cast<unsigned char>(mask & 0x7F);
  for (unsigned char* p : state.cached) __atomic_store_n(p, state.mask, __ATOMIC_RELEASE);
}

}  // extern "C"
