// The engine deliverable (libkj8) loaded at run time, with the entry points
// the host's graphics jobs call.
#ifndef TOOLS_KJ8HOST_ENGINE_LIBRARY_H_
#define TOOLS_KJ8HOST_ENGINE_LIBRARY_H_

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "libqeld/qeld.h"

namespace kj8host {

// The budget the host's graphics and search jobs start the library with.
constexpr uint32_t kEngineMegabytes = 64;

// The engine's message function for those jobs: what the engine sends is
// kept (from any of its threads) until TakeReplies hands it over.
void CollectReplies(const char* bytes, int32_t count);
std::string TakeReplies();

struct EngineLibrary {
  int (*initialize)(QeldMessageCallback, const char*, const char*, uint32_t) = nullptr;
  void (*release)() = nullptr;
  int (*init_graphics)() = nullptr;
  int (*release_graphics)() = nullptr;
  void (*render)() = nullptr;
  int (*process_message)(const char*) = nullptr;

  // False (said on stderr) when the library or an entry point is missing.
  bool Load() {
    void* library = dlopen(KJ8HOST_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "kj8host: %s\n", dlerror());
      return false;
    }
    initialize = reinterpret_cast<decltype(initialize)>(dlsym(library, "QeldInternalInitialize"));
    release = reinterpret_cast<decltype(release)>(dlsym(library, "QeldInternalRelease"));
    init_graphics = reinterpret_cast<decltype(init_graphics)>(dlsym(library, "QeldInitGraphics"));
    release_graphics = reinterpret_cast<decltype(release_graphics)>(dlsym(library, "QeldReleaseGraphics"));
    render = reinterpret_cast<decltype(render)>(dlsym(library, "QeldRender"));
    process_message = reinterpret_cast<decltype(process_message)>(dlsym(library, "QeldProcessMessage"));
    return initialize != nullptr && release != nullptr && init_graphics != nullptr &&
           release_graphics != nullptr && render != nullptr && process_message != nullptr;
  }

  // Loads the library and starts the engine on `data_dir` with
  // CollectReplies as its message function (replies left from before
  // dropped). False, said on stderr, when it does not start.
  bool Start(const std::string& data_dir);
};

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_ENGINE_LIBRARY_H_
