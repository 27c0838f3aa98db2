// ConnectivityGraph: the loaded road maps as vertices of an undirected
// graph whose edges join bordering datasets, and whether two maps are
// joined by a chain of borders. A map inserted later is joined to each map
// already present one of whose "dataset_identifiers" codes it names among
// its "dataset_neighbours" (exact comparison).
//
// The search marks a vertex when it is queued and the queue grows as
// needed, so a hub with any number of neighbours is searched through.
//
// No lock: the owner serialises Insert, Remove and AreConnected. The graph
// holds no reference on the maps; the owner removes a map before releasing
// it.
#ifndef LIBQELD_MAP_CONNECTIVITY_GRAPH_H_
#define LIBQELD_MAP_CONNECTIVITY_GRAPH_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/map_file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class ConnectivityGraph : public libcommon::base::Base<> {
 public:
  ConnectivityGraph() = default;
  virtual ~ConnectivityGraph();
  ConnectivityGraph(const ConnectivityGraph&) = delete;
  ConnectivityGraph& operator=(const ConnectivityGraph&) = delete;

  ErrorType Construct();
  // A map already present keeps its one vertex.
  ErrorType Insert(const MapFile* map);
  // kErrNotFound when the map is no vertex.
  ErrorType Remove(const MapFile* map);
  bool AreConnected(const MapFile* a, const MapFile* b) const;
  uint32_t GetVertexCount() const { return body_ != nullptr ? body_->vertices.Count() : 0; }

  // The built-in self test over three bordering datasets.
  static ErrorType Test();

 private:
  struct Vertex;
  using VertexList = container::List<Vertex*, container::compare::Pointer>;
  struct Vertex : public libcommon::base::Base<> {
    const MapFile* map = nullptr;
    VertexList neighbours;
  };
  struct Body : public libcommon::base::Base<> {
    VertexList vertices;
  };

  Vertex* Find(const MapFile* map) const;
  static bool Borders(const MapFile* later, const MapFile* earlier);

  Body* body_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

// A map file that is never opened, with the dataset codes given.
class MockMapFile : public libqeld::map::MapFile {
 public:
  MockMapFile(uint16_t product_id, const char* identifiers, const char* neighbours);
  ~MockMapFile() override = default;
};

#endif  // LIBQELD_MAP_CONNECTIVITY_GRAPH_H_
