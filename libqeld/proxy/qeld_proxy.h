// QeldProxy: the root object's proxy. It brings up the engine-wide
// singletons that live as long as the root (the road-graph cache and the
// texture manager, both signed up with the product registry) and, between
// InitGraphics and ReleaseGraphics, the graphics ones: the geometry manager,
// the material manager, the texture manager's graphics side and the GLU
// tessellator.
//
// Threads: Construct on the engine start's thread; the graphics calls on the
// GL thread.
#ifndef LIBQELD_PROXY_QELD_PROXY_H_
#define LIBQELD_PROXY_QELD_PROXY_H_

#include "libqeld/display_link_interface.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace proxy {

// What the root proxy needs of its owner, the root object.
class QeldProxyOwner {
 public:
  virtual api::AbstractManagedObject* GetManagedObject() = 0;
  // The product registry the engine's products listeners sign up with.
  virtual products::ListenerRegistryInterface* GetProductListenerRegistry() = 0;
  // Where per-frame listeners sign up.
  virtual DisplayLinkRegistryInterface* GetDisplayLinkRegistry() = 0;

 protected:
  ~QeldProxyOwner() = default;
};

class QeldProxy : public AbstractProxy {
 public:
  // Deletes the road-graph cache and the texture manager.
  ~QeldProxy() override;

  // Set before Construct by the root that creates the proxy.
  void SetRoot(QeldProxyOwner* root) { root_ = root; }
  // The road-graph cache, then the texture manager, both signed up with the
  // root's product registry (which must exist already).
  ErrorType Construct(api::AbstractManagedObject* owner) override;
  // The geometry manager, the material manager, the texture manager's
  // graphics, the GLU tessellator, each made on first use; the first failure
  // is returned.
  ErrorType InitGraphics();
  // The texture manager's graphics, then deletes the GLU tessellator, the
  // material manager and the geometry manager (the next InitGraphics makes
  // them again).
  ErrorType ReleaseGraphics();

 private:
  void ReleaseGraphicsManagers();

  QeldProxyOwner* root_ = nullptr;
  bool constructed_ = false;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_QELD_PROXY_H_
