#include "libqeld/proxy/qeld_proxy.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/graph/leaf_graph_manager.h"

namespace libqeld {
namespace proxy {

using graphics::scene::TextureManager;
using map::LeafGraphManager;

QeldProxy::~QeldProxy() {
  if (!constructed_) return;
  LeafGraphManager::DestroyInstance();
  TextureManager::DestroyInstance();
}

ErrorType QeldProxy::Construct(api::AbstractManagedObject* owner) {
  ErrorType error_ck = root_ != nullptr ? AbstractProxy::Construct(owner) : kErrNotInitialized;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  products::ListenerRegistryInterface* registry = root_->GetProductListenerRegistry();
  if (registry == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  constructed_ = true;
  LeafGraphManager::InstallProductRegistry(registry);
  LeafGraphManager* graphs = LeafGraphManager::GetInstance();
  error_ck = graphs != nullptr ? graphs->Construct(LeafGraphManager::kDefaultCapacity) : kErrNoMemory;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  TextureManager* textures = TextureManager::GetInstance();
  error_ck = textures != nullptr ? textures->Construct(registry) : kErrNoMemory;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType QeldProxy::InitGraphics() {
  TextureManager* textures = TextureManager::GetInstance();
  ErrorType error_ck =
      textures != nullptr && root_ != nullptr ? textures->InitGraphics(root_->GetDisplayLinkRegistry()) : kErrNoMemory;
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType QeldProxy::ReleaseGraphics() {
  if (TextureManager::HasInstance()) {
    TextureManager* textures = TextureManager::GetInstance();
    textures->CheckBuiltinTexturesReleased();
    textures->ReleaseGraphics();
  }
  return kErrNone;
}

}  // namespace proxy
}  // namespace libqeld
