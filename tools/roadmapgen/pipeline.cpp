#include "tools/roadmapgen/pipeline.h"

#include <utility>

namespace roadmapgen {

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;

// The hierarchy stage: the profiles built one after the other, each on
// every thread there is (BuildHierarchy), so that only one profile's
// working memory is held at a time. Each is written as soon as it is built
// into its own profile's records of the leaves and encoded; once written,
// its memory goes unless the caller keeps it.
ErrorType AddHierarchies(const Network& network, const Placement& place,
                         const std::vector<std::vector<EdgeSlot>>& order, const AssemblyOptions& options,
                         formats::RoadNetworkBuilder* leaves, std::vector<Hierarchy>* hierarchies,
                         std::string* hierarchy_report) {
  if (hierarchies != nullptr) hierarchies->clear();
  if (hierarchy_report != nullptr) hierarchy_report->clear();
  constexpr formats::HnrVariant kVariants[] = {formats::kShortest, formats::kFastest, formats::kPedestrian};
  if (options.progress) options.progress("hierarchy", 0);
  for (size_t v = 0; v < 3; ++v) {
    Hierarchy hierarchy;
    ErrorType error = BuildHierarchy(network, place, order, kVariants[v], *options.hierarchy, &hierarchy);
    // Written encoded: the records of its profile do not wait beside the
    // others' for the build.
    if (error == kErrNone) error = WriteHierarchy(hierarchy, place, order, network, *options.hierarchy, leaves);
    if (error != kErrNone) return error;
    if (hierarchy_report != nullptr) *hierarchy_report += HierarchyReport(hierarchy);
    if (hierarchies != nullptr) {
      hierarchies->push_back(std::move(hierarchy));
    } else {
      hierarchy = Hierarchy();
      ReleaseFreeMemory();
    }
    if (options.progress) options.progress("hierarchy", static_cast<uint32_t>((v + 1) * 100 / 3));
  }
  return kErrNone;
}

}  // namespace

ErrorType Assemble(const Network& network, const AssemblyOptions& options, formats::RoadMapBuilder* out,
                   Placement* placement, std::vector<Hierarchy>* hierarchies, std::string* hierarchy_report) {
  Placement local;
  Placement& place = placement != nullptr ? *placement : local;
  ErrorType error = Place(network, options, &place);
  if (error != kErrNone) return error;
  std::vector<std::vector<EdgeSlot>> order = EdgeOrder(network, place, options.threads);
  MapAssembly assembly(network, options, place);
  error = assembly.Begin(order);
  if (error == kErrNone && options.hierarchy != nullptr) {
    error = AddHierarchies(network, place, order, options, assembly.leaves(), hierarchies, hierarchy_report);
  }
  if (error == kErrNone) error = assembly.AddEdges(order);
  if (error != kErrNone) return error;
  order = std::vector<std::vector<EdgeSlot>>();  // the leaves hold what they took from it
  return assembly.Finish(out);
}

}  // namespace roadmapgen
