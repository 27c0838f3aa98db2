/*
 * Brings up the engine's singletons in two tiers and takes them down again. Construct needs root_
 * to be set, since the product registry comes from it, and makes the road-graph cache and then the
 * texture manager. InitGraphics adds the graphics tier, each step running only when the one before
 * it succeeded, and ReleaseGraphics undoes that tier. The destructor deletes the graphics managers
 * once more and uses constructed_ to decide whether the first tier has to go too.
 */
#include "libqeld/proxy/qeld_proxy.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/graphics/glu_tessellator.h"
#include "libqeld/graphics/scene/geometry_manager.h"
#include "libqeld/graphics/scene/material_manager.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/map/graph/leaf_graph_manager.h"

namespace libqeld {
namespace proxy {

using graphics::GluTessellator;
using graphics::scene::GeometryManager;
using graphics::scene::MaterialManager;
using graphics::scene::TextureManager;
using map::LeafGraphManager;

QeldProxy::~QeldProxy() {
  // Graphics that were never released take their managers with the root.
  ReleaseGraphicsManagers();
  // A proxy whose Construct stopped before making a manager leaves both singletons alone.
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
  // Set before the first manager is made: when a step below fails, nothing is undone here, and the
  // destructor still deletes what was made.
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
  // Each made on first use; a later InitGraphics after a release makes them
  // again.
  GeometryManager* geometry = GeometryManager::GetInstance();
  ErrorType error_ck = geometry != nullptr ? geometry->Construct() : kErrNoMemory;
  if (error_ck == kErrNone) {
    MaterialManager* materials = MaterialManager::GetInstance();
    error_ck = materials != nullptr ? materials->Construct() : kErrNoMemory;
  }
  if (error_ck == kErrNone) {
    TextureManager* textures = TextureManager::GetInstance();
    error_ck =
        textures != nullptr && root_ != nullptr ? textures->InitGraphics(root_->GetDisplayLinkRegistry()) : kErrNoMemory;
  }
  if (error_ck == kErrNone) {
    GluTessellator* glu = GluTessellator::GetInstance();
    error_ck = glu != nullptr ? glu->Construct() : kErrNoMemory;
    // Constructed by an earlier InitGraphics that was never released.
    if (error_ck == kErrAlreadyConstructed) error_ck = kErrNone;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType QeldProxy::ReleaseGraphics() {
  // GetInstance makes the manager on first use, so HasInstance is asked first; a release must not
  // create one just to empty it.
  if (TextureManager::HasInstance()) {
    TextureManager* textures = TextureManager::GetInstance();
    // The check runs while the built-in textures are still as their users left them.
    textures->CheckBuiltinTexturesReleased();
    textures->ReleaseGraphics();
  }
  ReleaseGraphicsManagers();
  return kErrNone;
}

void QeldProxy::ReleaseGraphicsManagers() {
  GluTessellator::DestroyInstance();
  MaterialManager::DestroyInstance();
  // The geometry manager goes last and drops its graphics before it is deleted.
  if (GeometryManager::HasInstance()) GeometryManager::GetInstance()->ReleaseGraphics();
  GeometryManager::DestroyInstance();
}

}  // namespace proxy
}  // namespace libqeld
