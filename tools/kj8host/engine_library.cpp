/*
 * Bridges the engine's message callback and the host's polling: Start installs CollectReplies,
 * which appends to one mutex-guarded string that TakeReplies empties.
 */
#include "tools/kj8host/engine_library.h"

#include <mutex>

#include "tools/kj8host/messages.h"

namespace kj8host {

namespace {

std::mutex replies_mutex;
std::string replies;

}  // namespace

void CollectReplies(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(replies_mutex);
  replies.append(bytes, static_cast<size_t>(count));
}

bool EngineLibrary::Start(const std::string& data_dir) {
  if (!Load()) return false;
  TakeReplies();
  if (initialize(&CollectReplies, nullptr, data_dir.c_str(), kEngineMegabytes) == 1) return true;
  std::fprintf(Messages(), "kj8host: the engine did not start\n");
  return false;
}

std::string TakeReplies() {
  std::lock_guard<std::mutex> hold(replies_mutex);
  std::string out;
  // Swapping under the lock leaves the buffer empty, so a later reply lands in the next batch.
  out.swap(replies);
  return out;
}

}  // namespace kj8host
