// What the layer benchmarks share: the data cache the product files read
// through, an EGL surfaceless llvmpipe context with the rendering engine on
// it, and a scratch directory for the products; all taken down again by
// CloseLayerBench.
#ifndef BENCH_CONTENT_LAYER_BENCH_H_
#define BENCH_CONTENT_LAYER_BENCH_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/io/data_cache.h"
#include "tools/harness/gl/gl_environment.h"

namespace bench {

struct LayerBench {
  harness::GlEnvironment* environment = nullptr;
  std::string dir;
};

// `size` x `size` pixels; the directory named after `name`. False (with a
// message when GL is missing) when something cannot be had.
inline bool OpenLayerBench(const char* name, int size, LayerBench* bench) {
  using libqeld::graphics::renderer::RenderingEngineInterface;
  auto* cache = new libqeld::io::DataCache();
  if (cache == nullptr || cache->Construct() != libqeld::kErrNone) return false;
  bench->environment = new harness::GlEnvironment();
  const std::string failure = bench->environment->Open(size, size);
  if (!failure.empty()) {
    std::fprintf(stderr, "GL environment: %s\n", failure.c_str());
    return false;
  }
  if (RenderingEngineInterface::Create(RenderingEngineInterface::kTypeOpenGlEs2) != libqeld::kErrNone ||
      RenderingEngineInterface::GetInstance()->InitGraphics() != libqeld::kErrNone) {
    return false;
  }
  std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  bench->dir = pattern;
  return true;
}

inline void CloseLayerBench(LayerBench* bench) {
  using libqeld::graphics::renderer::RenderingEngineInterface;
  if (RenderingEngineInterface::GetInstance() != nullptr) {
    RenderingEngineInterface::GetInstance()->ReleaseGraphics();
    RenderingEngineInterface::Destroy();
  }
  delete bench->environment;
  bench->environment = nullptr;
  delete libqeld::io::DataCache::GetInstance();
  if (!bench->dir.empty()) std::system(("rm -rf " + bench->dir).c_str());
  bench->dir.clear();
}

}  // namespace bench

#endif  // BENCH_CONTENT_LAYER_BENCH_H_
