// Fuzz target of the API object tree: every input line is handed to the
// engine's C request entry point, which runs the real root, its service
// objects, an object with one attribute of every kind ("Fuzz"), a map view
// ("Map", with its layers; no graphics) and stand-ins of a route ("Route")
// and a navigation monitor ("Monitor") for its route and navigation layers
// to follow, with the replies going to a C
// function. File operations (fonts, products) work in a
// scratch directory holding one product and one font.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/qeld.h"
#include "tools/formats/content_products.h"
#include "tools/testkit/map/followed_sources.h"

namespace {

using namespace libqeld;          // NOLINT
using namespace libqeld::api;     // NOLINT

void DropReply(const char*, int32_t) {}

class FuzzObject : public ProxyManagedObject<proxy::AbstractProxy, FuzzObject> {
 public:
  ErrorType Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) override {
    ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
    const float bounds[4] = {0, 0, 1, 1};
    libutils::VornString<> empty;
    if (error_ck == kErrNone) error_ck = b_.Construct(this, "b", false);
    if (error_ck == kErrNone) error_ck = i_.Construct(this, "i", -1);
    if (error_ck == kErrNone) error_ck = u_.Construct(this, "u", 1u);
    if (error_ck == kErrNone) error_ck = f_.Construct(this, "f", 0.5f);
    if (error_ck == kErrNone) error_ck = s_.Construct(this, "s", empty);
    if (error_ck == kErrNone) error_ck = n_.Construct(this, "n", empty);
    if (error_ck == kErrNone) error_ck = r_.Construct(this, "r", bounds);
    return error_ck;
  }
  using ProxyManagedObject::Construct;

 private:
  BooleanAttribute b_;
  Int32Attribute i_;
  Uint32Attribute u_;
  FloatAttribute f_;
  StringAttribute s_;
  IdentifierAttribute n_;
  RectangleAttribute r_;
};

// The scratch directory the requests' relative file names resolve in.
std::string g_scratch;

bool Start() {
  char pattern[] = "/tmp/api_request_fuzz_XXXXXX";
  const char* dir = mkdtemp(pattern);
  if (dir == nullptr) return false;
  g_scratch = dir;
  if (!formats::SampleProduct("p", "poi").WriteFile(std::string(dir) + "/product.poi")) return false;
  if (QeldInternalInitialize(&DropReply, nullptr, dir, 64) != 1) return false;
  FuzzObject* object = new FuzzObject();
  if (object == nullptr || object->Construct(Qeld::GetInstance()->GetRoot(), "Fuzz") != kErrNone) return false;
  if (testkit::MakeSource<testkit::TestRoute>(Qeld::GetInstance()->GetRoot(), "Route") == nullptr ||
      testkit::MakeSource<testkit::TestMonitor>(Qeld::GetInstance()->GetRoot(), "Monitor") == nullptr) {
    return false;
  }
  QeldProcessMessage("0,CreateMap Map,[0,0,64,64]\n");
  return Qeld::GetInstance()->GetRoot()->FindObject("Map") != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started || size > (1u << 16)) return 0;
  // Requests name files relative to the scratch directory; the fuzzer's own
  // relative paths (corpus, artifacts) need its working directory back after.
  char* previous = getcwd(nullptr, 0);
  if (previous == nullptr || chdir(g_scratch.c_str()) != 0) {
    free(previous);
    return 0;
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    // The entry point takes one NUL-terminated request ending in a newline.
    std::string line = text.substr(begin, end - begin);
    if (line.find('\0') == std::string::npos) QeldProcessMessage((line + "\n").c_str());
    begin = end + 1;
  }
  // Redirected work runs as the GL thread would run it.
  Qeld::GetInstance()->Update();
  if (chdir(previous) != 0) abort();
  free(previous);
  return 0;
}
