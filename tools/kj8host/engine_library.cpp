#include "tools/kj8host/engine_library.h"

#include <mutex>

namespace kj8host {

namespace {

std::mutex replies_mutex;
std::string replies;

}  // namespace

void CollectReplies(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(replies_mutex);
  replies.append(bytes, static_cast<size_t>(count));
}

std::string TakeReplies() {
  std::lock_guard<std::mutex> hold(replies_mutex);
  std::string out;
  out.swap(replies);
  return out;
}

}  // namespace kj8host
