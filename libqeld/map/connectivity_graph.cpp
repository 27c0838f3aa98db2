/*
 * Keeps one heap-allocated vertex per map and answers reachability by walking neighbour lists.
 * Insert compares dataset codes and records each edge in both vertices' lists; Remove and the
 * breadth-first search in AreConnected rely on that symmetry. Construct must succeed first: until
 * then Insert does nothing, Remove reports kErrNotFound and AreConnected answers false.
 */
#include "libqeld/map/connectivity_graph.h"

#include "libqeld/container/map.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

// The vertices are owned here, while the neighbour lists only point at them, so they can be
// deleted in list order without unlinking edges.
ConnectivityGraph::~ConnectivityGraph() {
  if (body_ == nullptr) return;
  for (Vertex* vertex : body_->vertices) delete vertex;
  delete body_;
}

ErrorType ConnectivityGraph::Construct() {
  if (body_ != nullptr) return kErrNone;
  body_ = new Body();
  ErrorType error_ck = body_ == nullptr ? kErrNoMemory : body_->vertices.Construct();
  // Resetting body_ to null keeps the graph in its unconstructed state, so Construct can be called
  // again. Whatever code the list gave, the caller gets kErrNoMemory.
  if (error_ck != kErrNone) {
    delete body_;
    body_ = nullptr;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ConnectivityGraph::Vertex* ConnectivityGraph::Find(const MapFile* map) const {
  if (body_ == nullptr) return nullptr;
  for (Vertex* vertex : body_->vertices) {
    if (vertex->map == map) return vertex;
  }
  return nullptr;
}

// One-sided test: only the later map's neighbour codes count. With "PRT" present, inserting a map
// whose neighbours are "PRT,FRA,AND" matches on PRT.
bool ConnectivityGraph::Borders(const MapFile* later, const MapFile* earlier) {
  for (const libutils::VornString<>& neighbour : later->GetDatasetNeighbours()) {
    for (const libutils::VornString<>& identifier : earlier->GetDatasetIdentifiers()) {
      if (neighbour.Compare(identifier) == 0) return true;
    }
  }
  return false;
}

ErrorType ConnectivityGraph::Insert(const MapFile* map) {
  if (body_ == nullptr || map == nullptr) return kErrNone;
  Vertex* vertex = Find(map);
  if (vertex == nullptr) {
    // An allocation failure leaves the map out, unreported.
    vertex = new Vertex();
    if (vertex == nullptr) return kErrNone;
    vertex->map = map;
    if (vertex->neighbours.Construct() != kErrNone || body_->vertices.PushBack(vertex) != kErrNone) {
      delete vertex;
      return kErrNone;
    }
  }
  // This also runs for a map already present, so a repeated Insert can add edges to maps that came
  // after it; the Find on the neighbour list prevents duplicate edges.
  for (Vertex* other : body_->vertices) {
    if (other == vertex || !Borders(map, other->map) || vertex->neighbours.Find(other) != nullptr) continue;
    if (vertex->neighbours.PushBack(other) != kErrNone) continue;
    // If the second half of the edge cannot be stored, the first is taken back, so no edge exists
    // in one direction only.
    if (other->neighbours.PushBack(vertex) != kErrNone) vertex->neighbours.Remove(other);
  }
  return kErrNone;
}

ErrorType ConnectivityGraph::Remove(const MapFile* map) {
  Vertex* vertex = Find(map);
  if (vertex == nullptr) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  // Every neighbour must drop its pointer before the vertex is deleted, or later searches would
  // follow a dangling one.
  for (Vertex* neighbour : vertex->neighbours) neighbour->neighbours.Remove(vertex);
  body_->vertices.Remove(vertex);
  delete vertex;
  return kErrNone;
}

bool ConnectivityGraph::AreConnected(const MapFile* a, const MapFile* b) const {
  Vertex* from = Find(a);
  Vertex* to = Find(b);
  if (from == nullptr || to == nullptr) return false;
  // A map is connected to itself only while it is a vertex; an absent map gives false even against
  // itself.
  if (from == to) return true;
  // Breadth first; a vertex is marked when queued, so each is queued once
  // and the queue never needs more than the vertex count.
  container::Set<uintptr_t> marked;
  VertexList queue;
  if (marked.Construct() != kErrNone || queue.Construct() != kErrNone) return false;
  if (marked.Insert(reinterpret_cast<uintptr_t>(from)) != kErrNone || queue.PushBack(from) != kErrNone) return false;
  while (!queue.IsEmpty()) {
    Vertex* vertex = queue.First()->element;
    queue.Unlink(queue.First());
    if (vertex == to) return true;
    for (Vertex* neighbour : vertex->neighbours) {
      const uintptr_t key = reinterpret_cast<uintptr_t>(neighbour);
      if (marked.Contains(key)) continue;
      // Running out of memory ends the search with false, the same answer as for unconnected maps.
      if (marked.Insert(key) != kErrNone || queue.PushBack(neighbour) != kErrNone) return false;
    }
  }
  return false;
}

namespace {

// One check of the self test: `connected` expected for both orders.
bool Expect(const ConnectivityGraph& graph, const MapFile* a, const MapFile* b, bool connected) {
  return graph.AreConnected(a, b) == connected && graph.AreConnected(b, a) == connected;
}

}  // namespace

ErrorType ConnectivityGraph::Test() {
  MockMapFile* p = new MockMapFile(1, "PRT", "ESP");
  MockMapFile* e = new MockMapFile(2, "ESP,GIB", "PRT,FRA,AND");
  MockMapFile* f = new MockMapFile(2, "FRA", "ESP,AND,DEU,BEL,CHE");
  ConnectivityGraph* graph = new ConnectivityGraph();
  ErrorType error_ck = p == nullptr || e == nullptr || f == nullptr || graph == nullptr ? kErrNoMemory : kErrNone;
  if (error_ck == kErrNone) error_ck = graph->Construct();
  // Per step: (P, E) and (P, F) connected or not.
  struct Step {
    MapFile* insert;
    MapFile* remove;
    bool pe;
    bool pf;
  };
  // E names PRT, so P and E join; F names ESP, so P reaches F through E. Removing E breaks both,
  // as P and F share no border.
  const Step steps[] = {{nullptr, nullptr, false, false}, {p, nullptr, false, false}, {e, nullptr, true, false},
                        {f, nullptr, true, true},         {nullptr, e, false, false}};
  for (const Step& step : steps) {
    if (error_ck != kErrNone) break;
    if (step.insert != nullptr) error_ck = graph->Insert(step.insert);
    if (error_ck == kErrNone && step.remove != nullptr) error_ck = graph->Remove(step.remove);
    if (error_ck == kErrNone && (!Expect(*graph, p, e, step.pe) || !Expect(*graph, p, f, step.pf))) {
      QELD_ERROR_LINE(kErrGeneral);
      error_ck = kErrGeneral;
    }
  }
  if (error_ck == kErrNone) error_ck = graph->Remove(f);
  if (error_ck == kErrNone) error_ck = graph->Remove(p);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  // The graph goes before the maps are released, since its vertices hold bare pointers to them.
  delete graph;
  if (p != nullptr) p->Release();
  if (e != nullptr) e->Release();
  if (f != nullptr) f->Release();
  return error_ck;
}

}  // namespace map
}  // namespace libqeld

// Setting both code lists here is enough for Insert, which reads nothing else from a map.
MockMapFile::MockMapFile(uint16_t product_id, const char* identifiers, const char* neighbours)
    : libqeld::map::MapFile(product_id) {
  SetDatasetCodes(identifiers, neighbours);
}
