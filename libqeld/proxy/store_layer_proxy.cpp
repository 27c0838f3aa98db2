#include "libqeld/proxy/store_layer_proxy.h"

#include "libqeld/map/color_scheme.h"
#include "libqeld/proxy/map_proxy_st.h"

namespace libqeld {
namespace proxy {

ErrorType StoreLayerProxy::SetCountryCodeState(uint32_t code, const libutils::VornString<>& state) {
  map::ColorScheme* scheme = GetMap() != nullptr ? GetMap()->GetColorScheme() : nullptr;
  if (scheme == nullptr || scheme->GetNamedColors().Find(state) == nullptr) return kErrNotFound;
  states_[code] = std::string(state.GetText(), state.GetByteLength());
  return kErrNone;
}

ErrorType StoreLayerProxy::ResetCountryCodeStates() {
  states_.clear();
  return kErrNone;
}

bool StoreLayerProxy::GetCountryCodeState(uint32_t code, std::string* state) const {
  auto found = states_.find(code);
  if (found == states_.end()) return false;
  *state = found->second;
  return true;
}

}  // namespace proxy
}  // namespace libqeld
