#include "tools/kj8host/session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"
#include "tools/formats/scratch_dir.h"
#include "tools/kj8host/messages.h"

namespace kj8host {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

// The regular files of the folder `path` is in, but `path` itself, in the
// folder's order.
std::vector<std::string> FilesBeside(const std::string& path) {
  std::vector<std::string> files;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
    if (!entry.is_regular_file(error) || entry.path() == std::filesystem::path(path)) continue;
    files.push_back(entry.path().string());
  }
  return files;
}

// A look at the product at `path` outside the registry, as product `id`,
// to learn whether it is to be opened; released with the object.
class Glance {
 public:
  Glance(const std::string& path, uint16_t id)
      : error_(libqeld::products::File::Create(libutils::VornString<>(path.c_str()), id, &file_)) {}
  ~Glance() {
    if (file_ != nullptr) file_->Release();
  }
  Glance(const Glance&) = delete;
  Glance& operator=(const Glance&) = delete;

  ErrorType error() const { return error_; }
  // Null when the product did not open.
  libqeld::products::File* file() const { return error_ == kErrNone ? file_ : nullptr; }

 private:
  libqeld::products::File* file_ = nullptr;
  const ErrorType error_;
};

}  // namespace

int RunWithEngine(const command_line::EngineParts& parts, const std::function<int()>& body) {
  return command_line::RunWithEngine(parts, body, [](const char* part, ErrorType error) { return Failed(part, error); });
}

int RunWithEngine(const std::function<int()>& body, uint32_t megabytes) {
  return RunWithEngine({megabytes, kPageSize}, body);
}

ErrorType MapProducts::Add(const std::string& path, libqeld::products::File** out) {
  // Names in the order opened; the registry numbers the products the same
  // way.
  char name[24];
  std::snprintf(name, sizeof(name), "%06zu", added_++);
  const ErrorType error = registry_.AddProduct(name, path.c_str());
  *out = error == kErrNone ? registry_.FindProduct(name) : nullptr;
  return error;
}

ErrorType MapProducts::OpenRoadMaps(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    libqeld::products::File* file = nullptr;
    const ErrorType error = Add(path, &file);
    libqeld::map::MapFile* road_map = dynamic_cast<libqeld::map::MapFile*>(file);
    if (road_map == nullptr) return error != kErrNone ? error : libqeld::kErrProductInvalid;
    road_maps_.push_back(road_map);
  }
  return kErrNone;
}

ErrorType MapProducts::OpenRoadMap(const std::string& path, int32_t beside_type) {
  ErrorType error = OpenRoadMaps({path});
  if (error != kErrNone || beside_type == kNothingBeside) return error;
  const libutils::VornString<>& name = road_map()->GetName();
  for (const std::string& candidate : FilesBeside(path)) {
    bool belongs = false;
    {
      const Glance glance(candidate, static_cast<uint16_t>(kRoadMapId + added_));
      belongs = glance.file() != nullptr && glance.file()->GetProductType() == beside_type &&
                glance.file()->GetDependencyName().Compare(name) == 0;
    }
    libqeld::products::File* file = nullptr;
    if (belongs && (error = Open(candidate, &file)) != kErrNone) return error;
  }
  return kErrNone;
}

ErrorType MapProducts::OpenWithRoadMap(const std::string& path, int32_t type) {
  libutils::VornString<> wanted;
  {
    const Glance product(path, static_cast<uint16_t>(kRoadMapId + 1));
    if (product.error() != kErrNone) return product.error();
    if (product.file()->GetProductType() != type) return libqeld::kErrProductInvalid;
    wanted = product.file()->GetDependencyName();
  }
  dependency_ = wanted.GetText() != nullptr ? wanted.GetText() : "";
  std::string found;
  for (const std::string& candidate : FilesBeside(path)) {
    const Glance glance(candidate, kRoadMapId);
    const auto* road_map = dynamic_cast<const libqeld::map::MapFile*>(glance.file());
    if (road_map != nullptr && road_map->GetName().Compare(wanted) == 0) {
      found = candidate;
      break;
    }
  }
  missing_road_map_ = found.empty();
  if (missing_road_map_) return libqeld::kErrNotFound;
  ErrorType error = OpenRoadMaps({found});
  libqeld::products::File* file = nullptr;
  if (error == kErrNone) error = Open(path, &file);
  return error;
}

ErrorType MapProducts::Open(const std::string& path, libqeld::products::File** out) {
  const ErrorType error = Add(path, out);
  if (error == kErrNone) beside_.push_back(*out);
  return error;
}

OutputFolder::OutputFolder(const std::string& output) {
  if (output.empty()) {
    scratch_.reset(new formats::ScratchDir("kj8host_"));
    path_ = scratch_->path();
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(output, error);
  if (error || !std::filesystem::is_directory(output)) {
    std::printf("  FAILED: cannot make the output folder %s\n", output.c_str());
    return;
  }
  path_ = std::filesystem::absolute(output).lexically_normal().string();
}

OutputFolder::~OutputFolder() = default;

}  // namespace kj8host
