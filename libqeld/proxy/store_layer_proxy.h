// StoreLayerProxy: the engine side of the store map, the whole-world map
// whose countries are drawn in the colours of their states. It keeps the
// state of each country (country number to a state name, the name of a
// colour of the map view's scheme in use). The world product's store map
// is not drawn by this proxy yet: the states are kept and answered, and a
// change reloads nothing.
//
// Owned by the store layer. The map view's thread (the GL thread whenever
// graphics are live).
#ifndef LIBQELD_PROXY_STORE_LAYER_PROXY_H_
#define LIBQELD_PROXY_STORE_LAYER_PROXY_H_

#include <cstdint>
#include <map>
#include <string>

#include "libqeld/proxy/base_layer_proxy.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace proxy {

class StoreLayerProxy : public BaseLayerProxy {
 public:
  // The country's state becomes `state`; kErrNotFound (nothing changed)
  // when the state is not a named colour of the scheme in use.
  ErrorType SetCountryCodeState(uint32_t code, const libutils::VornString<>& state);
  // Every country loses its state.
  ErrorType ResetCountryCodeStates();
  // The country's state name; false when it has none.
  bool GetCountryCodeState(uint32_t code, std::string* state) const;
  size_t GetCountryCodeStateCount() const { return states_.size(); }

 private:
  std::map<uint32_t, std::string> states_;
};

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_STORE_LAYER_PROXY_H_
