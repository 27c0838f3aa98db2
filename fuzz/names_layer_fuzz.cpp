// Fuzz target: the street-names layer's pass (leaf set, edge decoding,
// strands to street ids, primary and abbreviated street names, glyph checks
// and label placement) over the test kit's street grid in which one entry
// is replaced: the first input byte picks it from kNamesLayerEntries, the
// rest is its bytes. The fonts and the road-name triangle are real; there
// is no GL, so the first label made fails to load and ends the pass, which
// the layer must survive. The view is set at altitudes where the named
// streets are labelled (4, 8).
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "fuzz/layer_load.h"
#include "fuzz/names_layer_fuzz.h"
#include "libqeld/graphics/scene/texture_manager.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "libqeld/products/listener_registry_interface.h"
#include "libqeld/proxy/names_layer_proxy.h"

namespace {

// Hands the textures product to the texture manager, as the product
// registry would.
class TexturesRegistry : public libqeld::products::ListenerRegistryInterface {
 public:
  libqeld::ErrorType RegisterListener(libqeld::products::ListenerInterface* listener) override {
    return file_ != nullptr ? listener->Load(file_) : libqeld::kErrNone;
  }
  libqeld::ErrorType UnregisterListener(libqeld::products::ListenerInterface*) override { return libqeld::kErrNone; }

  bool Open() {
    if (!input_.StartFile("names_layer_fuzz_textures")) return false;
    const std::vector<uint8_t> bytes = fuzz::NamesLayerTextures().Build();
    if (!input_.Write(bytes.data(), bytes.size())) return false;
    return libqeld::products::File::Create(libutils::VornString<>(input_.Path()), 10, &file_) == libqeld::kErrNone;
  }

 private:
  fuzz::RoadMapInput input_;
  libqeld::products::File* file_ = nullptr;
};

bool StartServices() {
  using libqeld::graphics::scene::TextureManager;
  using libqeld::graphics::text::FontServer;
  FontServer* fonts = FontServer::GetInstance();
  if (fonts == nullptr || fonts->Construct() != libqeld::kErrNone ||
      fonts->LoadFont(0, fuzz::kNamesLayerFont) != libqeld::kErrNone ||
      fonts->LoadFont(1, fuzz::kNamesLayerFont) != libqeld::kErrNone) {
    return false;
  }
  static TexturesRegistry* textures = new TexturesRegistry();
  TextureManager* manager = TextureManager::GetInstance();
  return textures->Open() && manager != nullptr && manager->Construct(textures) == libqeld::kErrNone &&
         manager->HasTextureResources();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static double x = 0;
  static double y = 0;
  static const bool centred = (fuzz::NamesLayerCentre(&x, &y), true);
  static const formats::ProductBuilder* product =
      new formats::ProductBuilder(fuzz::NamesLayerSet().Map(testkit::MapSetBuilder::kP).Product());
  (void)centred;
  return fuzz::RunLayerLoad<libqeld::proxy::NamesLayerProxy, libqeld::map::MapFile>(
      "names_layer_fuzz", data, size, *product,
      {std::begin(fuzz::kNamesLayerEntries), std::end(fuzz::kNamesLayerEntries)},
      testkit::MapSetBuilder::ProductId(testkit::MapSetBuilder::kP), x, y, {4.0, 8.0}, StartServices);
}
