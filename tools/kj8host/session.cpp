/*
 * Starts an engine session around a command's body, opens the map products the body works on and
 * prepares the folder it writes to. Products come in by two ways: Add leaves them with the
 * registry, while OpenOutside hands back a file this code must release itself. held_ keeps the
 * outside files that match, and a candidate that does not match is released at once. road_maps_
 * and beside_ only point at products that the registry or held_ keeps.
 */
#include "tools/kj8host/session.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "libqeld/map/map_file.h"
#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"
#include "tools/harness/scratch_dir.h"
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
  // A bare file name has an empty parent path, so the current folder is listed instead. With the
  // error code passed in, a folder that cannot be opened gives an empty range, and the caller
  // finds no candidates.
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, error)) {
    if (!entry.is_regular_file(error) || entry.path() == std::filesystem::path(path)) continue;
    files.push_back(entry.path().string());
  }
  return files;
}

// The product at `path` as product `id`, outside the registry; null when it
// does not open.
libqeld::products::File* OpenOutside(const std::string& path, uint16_t id, ErrorType* error = nullptr) {
  libqeld::products::File* file = nullptr;
  const ErrorType opened = libqeld::products::File::Create(libutils::VornString<>(path.c_str()), id, &file);
  // Written on success too, so a caller that passes `error` can return it as it stands.
  if (error != nullptr) *error = opened;
  return opened == kErrNone ? file : nullptr;
}

}  // namespace

int RunWithEngine(const command_line::EngineParts& parts, const std::function<int()>& body) {
  return command_line::RunWithEngine(parts, body, [](const char* part, ErrorType error) { return Failed(part, error); });
}

int RunWithEngine(const std::function<int()>& body, uint32_t megabytes) {
  return RunWithEngine({megabytes, kPageSize}, body);
}

MapProducts::~MapProducts() {
  // The destructor body runs before the members are destroyed, so these files go while registry_
  // still exists.
  for (libqeld::products::File* file : held_) file->Release();
}

ErrorType MapProducts::Add(const std::string& path, libqeld::products::File** out) {
  // Names in the order opened; the registry numbers the products the same
  // way.
  char name[24];
  // The count goes up even when the product then fails to open, so a name is not used twice:
  // 000000, 000001 and so on. The longest size_t has 20 digits, which fits the 24 bytes.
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
    // The cast gives null both for a null file and for a product of another kind; `error` tells
    // the two apart.
    if (road_map == nullptr) return error != kErrNone ? error : libqeld::kErrProductInvalid;
    road_maps_.push_back(road_map);
  }
  return kErrNone;
}

ErrorType MapProducts::OpenRoadMap(const std::string& path, int32_t beside_type) {
  const ErrorType error = OpenRoadMaps({path});
  if (error != kErrNone || beside_type == kNothingBeside) return error;
  const libutils::VornString<>& name = road_map()->GetName();
  // With one road map opened through Add, added_ is 1 and the first product beside it gets
  // kRoadMapId + 1. The id moves on only when a candidate is kept, so rejected files leave no
  // gaps.
  uint16_t id = static_cast<uint16_t>(kRoadMapId + added_);
  for (const std::string& candidate : FilesBeside(path)) {
    libqeld::products::File* file = OpenOutside(candidate, id);
    if (file == nullptr) continue;
    if (file->GetProductType() == beside_type && file->GetDependencyName().Compare(name) == 0) {
      held_.push_back(file);
      beside_.push_back(file);
      ++id;
    } else {
      file->Release();
    }
  }
  return kErrNone;
}

ErrorType MapProducts::OpenWithRoadMap(const std::string& path, int32_t type) {
  ErrorType error = kErrNone;
  // Opened before its road map, yet with the second id, because the road map takes kRoadMapId.
  libqeld::products::File* product = OpenOutside(path, kRoadMapId + 1, &error);
  if (product == nullptr) return error;
  if (product->GetProductType() != type) {
    product->Release();
    return libqeld::kErrProductInvalid;
  }
  // Held before the search, so the destructor releases it whether or not a road map turns up. It
  // also keeps `wanted` usable throughout the loop.
  held_.push_back(product);
  const libutils::VornString<>& wanted = product->GetDependencyName();
  dependency_ = wanted.GetText() != nullptr ? wanted.GetText() : "";
  for (const std::string& candidate : FilesBeside(path)) {
    // Each candidate can use the same id, since one that does not match is released before the
    // next is opened.
    libqeld::products::File* file = OpenOutside(candidate, kRoadMapId);
    if (file == nullptr) continue;
    auto* road_map = dynamic_cast<libqeld::map::MapFile*>(file);
    if (road_map != nullptr && road_map->GetName().Compare(wanted) == 0) {
      held_.push_back(road_map);
      road_maps_.push_back(road_map);
      beside_.push_back(product);
      return kErrNone;
    }
    file->Release();
  }
  missing_road_map_ = true;
  return libqeld::kErrNotFound;
}

ErrorType MapProducts::Open(const std::string& path, libqeld::products::File** out) {
  const ErrorType error = Add(path, out);
  if (error == kErrNone) beside_.push_back(*out);
  return error;
}

OutputFolder::OutputFolder(const std::string& output) {
  if (output.empty()) {
    scratch_.reset(new harness::ScratchDir("kj8host_"));
    path_ = scratch_->path();
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(output, error);
  // On failure path_ stays empty, which is what callers must test: kept() only says that there is
  // no scratch folder.
  if (error || !std::filesystem::is_directory(output)) {
    std::printf("  FAILED: cannot make the output folder %s\n", output.c_str());
    return;
  }
  path_ = std::filesystem::absolute(output).lexically_normal().string();
}

// Defined here because the header only declares ScratchDir, and unique_ptr needs the complete type
// to delete it.
OutputFolder::~OutputFolder() = default;

}  // namespace kj8host
