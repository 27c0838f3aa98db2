// The stages from a road network model to a road-map product, each taking
// what the one before made: place (placement.h), order (EdgeOrder),
// hierarchy (hierarchy.h), write (assembly.h).
#ifndef TOOLS_ROADMAPGEN_PIPELINE_H_
#define TOOLS_ROADMAPGEN_PIPELINE_H_

#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "tools/roadmapgen/assembly.h"
#include "tools/roadmapgen/hierarchy.h"
#include "tools/roadmapgen/network.h"
#include "tools/roadmapgen/placement.h"
#include "tools/formats/road_map_builder.h"

namespace roadmapgen {

// A network model as a road-map product: placed, its edge order made, the
// hierarchy of every profile built and written into the leaves when the
// options ask for it, and the product assembled. `placement` may be null;
// `hierarchies`, when given, receives the hierarchy of each profile
// (shortest, fastest, pedestrian) when the options ask for them (without,
// each one's memory goes once it is written); `hierarchy_report`, when
// given, their HierarchyReport lines in the same order.
libqeld::ErrorType Assemble(const Network& network, const AssemblyOptions& options, formats::RoadMapBuilder* out,
                            Placement* placement, std::vector<Hierarchy>* hierarchies = nullptr,
                            std::string* hierarchy_report = nullptr);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_PIPELINE_H_
