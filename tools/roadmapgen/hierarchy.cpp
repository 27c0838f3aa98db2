#include "tools/roadmapgen/hierarchy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

#include "libqeld/base/always_inline.h"
#include "tools/formats/parallel.h"

namespace roadmapgen {

namespace {

using libqeld::ErrorType;
using libqeld::kErrArgument;
using libqeld::kErrNone;
using libqeld::kErrOverflow;

constexpr uint32_t kNone = HierarchyCopy::kNone;
constexpr uint32_t kMaxHops = 255;                 // hop count bits of hopRef
constexpr uint32_t kMaxLeafHops = 1u << 20;        // hop index bits of hopRef
// Per node: the count word of a node's record has 15 bits, and a copy's
// position in its node's iteration (hop values, the search's edge indices)
// is 16 bits with 0xFFFF meaning none; the group's edge count, base edges
// (at most 255) included, is 16 bits too.
constexpr uint32_t kMaxHierarchyEdges = 0x7FFF;
constexpr uint32_t kMaxLevel = 14;
constexpr uint64_t kInfinity = ~uint64_t{0};

// The arc costs under every avoidance setting that matters.
struct Settings {
  std::vector<uint8_t> avoid;  // 0 first
  // `a` is no worse than `b` under every setting.
  bool Dominates(const Cost& a, const Cost& b) const {
    for (uint8_t m : avoid) {
      if (a.Under(m) > b.Under(m)) return false;
    }
    return true;
  }
};

Settings SettingsFor(uint8_t present) {
  Settings settings;
  for (uint8_t m = 0; m < 8; ++m) {
    if ((m & ~present) == 0) settings.avoid.push_back(m);
  }
  return settings;
}

constexpr uint32_t kLeafHop = 0xFFFFFFFFu;

// A working arc of one contraction phase: an arc of the level below (base
// arc in phase 1) when `second` is kLeafHop, `first` its id; otherwise a
// shortcut joining the working arcs `first` and `second`, its hops theirs
// in turn. 36 bytes: a phase holds every arc and shortcut it makes at once
// (a shortcut has at most 255 hops).
struct WorkArc {
  uint32_t from;
  uint32_t to;
  Cost cost;
  uint32_t first;
  uint32_t second;
  uint8_t hop_count;
  bool alive;
};
static_assert(sizeof(WorkArc) == 36, "a phase holds all its working arcs at once");

// The working arcs of a phase, added one by one: kept in chunks, so that
// growing never copies them nor holds room for twice as many.
class WorkArcs {
 public:
  size_t size() const { return size_; }
  void push_back(const WorkArc& arc) {
    if ((size_ & kMask) == 0) chunks_.emplace_back(new WorkArc[kChunk]);
    chunks_[size_ >> kShift][size_ & kMask] = arc;
    ++size_;
  }
  QELD_ALWAYS_INLINE WorkArc& operator[](size_t i) { return chunks_[i >> kShift][i & kMask]; }
  QELD_ALWAYS_INLINE const WorkArc& operator[](size_t i) const { return chunks_[i >> kShift][i & kMask]; }

 private:
  static constexpr size_t kShift = 14;
  static constexpr size_t kChunk = size_t{1} << kShift;
  static constexpr size_t kMask = kChunk - 1;
  std::vector<std::unique_ptr<WorkArc[]>> chunks_;
  size_t size_ = 0;
};

// A shortcut a contraction needs: the in-arc and out-arc it joins. Its hop
// list is made only when it is added.
struct Shortcut {
  uint32_t from;
  uint32_t to;
  Cost cost;
  uint32_t first;
  uint32_t second;
};

// A witness search's goal: a node and the cost of the candidate shortcut
// to it, which a witness must not be above.
struct Goal {
  uint32_t node;
  uint64_t limit;
};

// What one simulation works in: the labels of the nodes a witness search
// reaches, reset after each search, and scratch lists kept between
// simulations. Each thread that simulates has one of its own. A search
// reaches a few hundred nodes, so the labels are held only for those: per
// node there is just the index of its label.
//
// The queue holds each reached, unsettled node once (its entry moves up
// when its distance falls), ordered by distance and then node id: the
// nodes settle in that order, as with any queue that takes the least pair
// first. Witness searches are most of the generator's time, so the queue
// and label accesses are written out here rather than left to calls the
// sanitizer builds do not inline. A node has at most one label in a
// search, so `labels` never outgrows room for every node, made up front:
// a search may hold on to the labels' address while it adds some.
struct Search {
  explicit Search(uint32_t node_count) : slot(node_count, kNoLabel) { labels.reserve(node_count); }
  struct Label {
    uint64_t distance;
    Cost path;  // the cost of the path a witness search found
    uint32_t node;
    uint32_t place;  // its index in `queue`, or kNotQueued
    bool settled;
    bool goal;  // a goal not settled yet
  };
  // A new label of `node`, unreached; its index. The labels of earlier
  // searches are reused in place, field by field: a whole-struct copy is a
  // call under the sanitizers.
  QELD_ALWAYS_INLINE uint32_t Add(uint32_t node) {
    if (used == labels.size()) labels.emplace_back();
    Label& label = labels[used];
    label.distance = kInfinity;
    label.path.weight = 0;
    label.path.toll = 0;
    label.path.motorway = 0;
    label.path.ferry = 0;
    label.node = node;
    label.place = kNotQueued;
    label.settled = false;
    label.goal = false;
    slot[node] = used;
    return used++;
  }
  // The label of `node`, made (unreached) on first use.
  QELD_ALWAYS_INLINE Label& At(uint32_t node) {
    const uint32_t index = slot[node];
    return labels[index == kNoLabel ? Add(node) : index];
  }
  // Its distance; kInfinity for a node the search has not reached.
  QELD_ALWAYS_INLINE uint64_t Distance(uint32_t node) const {
    const uint32_t index = slot[node];
    return index == kNoLabel ? kInfinity : labels[index].distance;
  }
  // Forgets every label.
  void Clear() {
    for (uint32_t i = 0; i < used; ++i) slot[labels[i].node] = kNoLabel;
    used = 0;
    queued = 0;
  }

  // Whether the node of label `a` settles before that of label `b`.
  QELD_ALWAYS_INLINE bool Before(uint32_t a, uint32_t b) const {
    const Label& x = labels[a];
    const Label& y = labels[b];
    return x.distance < y.distance || (x.distance == y.distance && x.node < y.node);
  }
  // Queues the node of label `index` at its distance, or moves it up to it.
  QELD_ALWAYS_INLINE void Lower(uint32_t index) {
    Label* const all = labels.data();
    size_t at = all[index].place;
    if (at == kNotQueued) {
      if (queued == queue.size()) queue.push_back(0);
      at = queued++;
    }
    uint32_t* const heap = queue.data();
    while (at > 0) {
      const size_t parent = (at - 1) / 2;
      if (!Before(index, heap[parent])) break;
      heap[at] = heap[parent];
      all[heap[at]].place = static_cast<uint32_t>(at);
      at = parent;
    }
    heap[at] = index;
    all[index].place = static_cast<uint32_t>(at);
  }
  // Takes the label of the least node off the queue (not empty).
  uint32_t Pop() {
    uint32_t* const heap = queue.data();
    Label* const all = labels.data();
    const uint32_t top = heap[0];
    all[top].place = kNotQueued;
    const size_t size = --queued;
    if (size > 0) {
      const uint32_t last = heap[size];
      size_t at = 0;
      for (;;) {
        size_t child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && Before(heap[child + 1], heap[child])) ++child;
        if (!Before(heap[child], last)) break;
        heap[at] = heap[child];
        all[heap[at]].place = static_cast<uint32_t>(at);
        at = child;
      }
      heap[at] = last;
      all[last].place = static_cast<uint32_t>(at);
    }
    return top;
  }

  static constexpr uint32_t kNoLabel = 0xFFFFFFFFu;
  static constexpr uint32_t kNotQueued = 0xFFFFFFFFu;
  std::vector<uint32_t> slot;  // per node: its label's index in `labels`, or kNoLabel
  std::vector<Label> labels;   // the first `used` are this search's
  uint32_t used = 0;
  std::vector<uint32_t> queue;  // labels, a heap by Before in its first `queued`
  uint32_t queued = 0;
  std::vector<uint32_t> ins, outs, targets;
  std::vector<char> needed, open;
  std::vector<Goal> goals;
  std::vector<Shortcut> shortcuts;
  std::vector<std::pair<uint32_t, int32_t>> changes;  // scratch of Fits
};

// The threads a hierarchy build contracts on, each with its search (the
// caller's thread the first), started once for the whole build: a round
// of contractions is short, and starting threads for each one cost as much
// as the round's searches under the sanitizers (every start maps and clears
// a stack and its shadow, every end unmaps them).
class Crew {
 public:
  explicit Crew(std::vector<Search>* searches) : searches_(*searches) {
    for (size_t t = 1; t < searches_.size(); ++t) threads_.emplace_back(&Crew::Serve, this, t);
  }
  ~Crew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  size_t size() const { return searches_.size(); }
  Search* SearchOf(size_t thread) { return &searches_[thread]; }
  // Runs `job` with the search of each of the first `count` threads, on
  // those threads at once; returns once all are done.
  void Run(size_t count, const std::function<void(Search*)>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      wanted_ = count;
      busy_ = count - 1;
      ++generation_;
    }
    start_.notify_all();
    job(&searches_[0]);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void Serve(size_t thread) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (thread >= wanted_) continue;
      const std::function<void(Search*)>* job = job_;
      lock.unlock();
      (*job)(&searches_[thread]);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<Search>& searches_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(Search*)>* job_ = nullptr;
  size_t wanted_ = 0;
  size_t busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// One contraction phase over the nodes of a level.
class Phase {
 public:
  // `crew`: the threads contracting, the first's search for the merges.
  Phase(uint32_t node_count, const Settings& settings, const HierarchyOptions& options,
        const std::vector<uint32_t>& budget, Crew* crew)
      : settings_(settings),
        options_(options),
        out_(node_count),
        in_(node_count),
        member_(node_count, 0),
        neighbours_contracted_(node_count, 0),
        degree_(node_count, 0),
        budget_(budget),
        crew_(*crew),
        neighbours_(node_count),
        contracted_(node_count, 0),
        parent_(node_count, 0),
        region_size_(node_count, 0),
        priority_(node_count, 0),
        candidate_(node_count, 0),
        round_rank_(node_count, 0) {}

  void AddNode(uint32_t node) { member_[node] = 1; }
  // Room for the `outs` arcs leaving and `ins` arcs reaching `node` that
  // the level below brings: each list is made once rather than grown arc by
  // arc (under the sanitizers every allocation fills and records a block).
  void Reserve(uint32_t node, uint32_t outs, uint32_t ins) {
    out_[node].reserve(outs);
    in_[node].reserve(ins);
    neighbours_[node].reserve(size_t{outs} + ins);
  }
  // The arcs of the level below, arc_at(i) for each i below `count`, as
  // AddArc adds them one after the other: the working arcs in order, then
  // the nodes' lists on `threads` threads, each for a range of nodes and
  // reading every arc, so that each list is made once and holds its arcs
  // in id order. `outs` and `ins`: scratch, one value per node.
  template <typename ArcAt>
  void AddArcs(size_t count, const ArcAt& arc_at, uint32_t threads, std::vector<uint32_t>* outs,
               std::vector<uint32_t>* ins) {
    for (size_t i = 0; i < count; ++i) {
      const WorkArc arc = arc_at(i);
      if (arc.from != arc.to) arcs_.push_back(arc);
    }
    const size_t nodes = out_.size(), parts = std::max<uint32_t>(threads, 1);
    formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
      const uint32_t low = static_cast<uint32_t>(nodes * part / parts);
      const uint32_t high = static_cast<uint32_t>(nodes * (part + 1) / parts);
      auto own = [&](uint32_t node) { return node >= low && node < high; };
      for (uint32_t n = low; n < high; ++n) {
        (*outs)[n] = 0;
        (*ins)[n] = 0;
      }
      for (size_t a = 0; a < arcs_.size(); ++a) {
        const WorkArc& arc = arcs_[a];
        if (own(arc.from)) ++(*outs)[arc.from];
        if (own(arc.to)) ++(*ins)[arc.to];
      }
      for (uint32_t n = low; n < high; ++n) {
        if ((*outs)[n] != 0 || (*ins)[n] != 0) Reserve(n, (*outs)[n], (*ins)[n]);
      }
      for (size_t a = 0; a < arcs_.size(); ++a) {
        const WorkArc& arc = arcs_[a];
        if (own(arc.from)) {
          neighbours_[arc.from].push_back(arc.to);
          out_[arc.from].push_back(Link{arc.to, static_cast<uint32_t>(a), arc.cost});
          ++degree_[arc.from];
        }
        if (own(arc.to)) {
          neighbours_[arc.to].push_back(arc.from);
          in_[arc.to].push_back(static_cast<uint32_t>(a));
          ++degree_[arc.to];
        }
      }
    });
  }
  void AddArc(const WorkArc& arc) {
    const uint32_t from = arc.from, to = arc.to;
    if (from == to) return;
    neighbours_[from].push_back(to);
    neighbours_[to].push_back(from);
    const uint32_t id = static_cast<uint32_t>(arcs_.size());
    arcs_.push_back(arc);
    out_[from].push_back(Link{to, id, arc.cost});
    in_[to].push_back(id);
    ++degree_[from];
    ++degree_[to];
  }

  // Contracts nodes until `keep` are left. `fixed` nodes stay.
  //
  // In rounds. A round takes every candidate less important than each
  // candidate next to it (ties to the lower id): nodes independent of each
  // other, and the same whatever the thread count. Their shortcuts are
  // found on every thread at once and added one node after the other in
  // order of importance. A node whose importance, simulated again, is no
  // longer below its neighbours' waits for a later round (a round in which
  // none went is followed by one that takes them as they are).
  //
  // A node's witness searches pass no node of its round less important
  // than itself: were two nodes each other's witness, both would be gone
  // after the round. Through more important ones they may: the searches of
  // the most important pass none, and each other node's witness through
  // more important ones is kept by their shortcuts or witnesses in turn.
  void Run(const std::vector<uint32_t>& nodes, const std::vector<char>& fixed, uint32_t keep) {
    uint32_t live = static_cast<uint32_t>(nodes.size());
    std::vector<uint32_t> candidates;
    for (uint32_t n : nodes) {
      if (!fixed[n]) candidates.push_back(n);
    }
    Prioritise(candidates);
    auto earlier = [&](uint32_t a, uint32_t b) { return std::tie(priority_[a], a) < std::tie(priority_[b], b); };
    auto lowest = [&](uint32_t node) {
      bool below = true;
      ForNeighbours(node, [&](uint32_t other) { below = below && !(candidate_[other] && earlier(other, node)); });
      return below;
    };
    std::vector<char> minimum, simulated;
    std::vector<uint32_t> chosen;
    std::vector<int64_t> fresh;
    std::vector<std::vector<Shortcut>> found;
    Search& search = *crew_.SearchOf(0);
    bool lazy = true;
    // Nodes that stay only for their region's size, and the size allowed.
    std::vector<uint32_t> held;
    uint32_t region_limit = options_.max_region;
    const double wide_above = options_.widen_above_share * static_cast<double>(nodes.size());
    while (live > keep) {
      candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [&](uint32_t n) { return !candidate_[n]; }),
                       candidates.end());
      if (candidates.empty()) {
        // Stalled on the region size while the level would still keep
        // too large a share: the level graph has grown too dense for
        // regions this small (each contracted node touches many others),
        // so the regions may grow and the nodes held for them are tried
        // again. Not on a large or very dense level: the witness searches
        // of grown regions' border nodes there cost build time out of
        // proportion.
        if (held.empty() || region_limit >= options_.max_region_widened ||
            !(static_cast<double>(live) > wide_above) || nodes.size() > options_.widen_max_nodes) {
          break;
        }
        uint64_t ends = 0;
        for (uint32_t n : nodes) ends += member_[n] ? degree_[n] : 0;
        if (ends > 2 * uint64_t{options_.widen_max_arcs_per_node} * live) break;
        region_limit = std::min(2 * region_limit, options_.max_region_widened);
        std::sort(held.begin(), held.end());
        candidates.swap(held);
        held.clear();
        Prioritise(candidates);
        lazy = true;
        continue;
      }
      minimum.assign(candidates.size(), 0);
      ForEach(candidates.size(), 256, [&](size_t i, Search*) { minimum[i] = lowest(candidates[i]) ? 1 : 0; });
      chosen.clear();
      for (size_t i = 0; i < candidates.size(); ++i) {
        if (!minimum[i]) continue;
        // Contracted nodes joined by arcs of the level below form regions;
        // a node that would make one larger than `max_region` stays, so
        // that the search below this level soon meets the level's nodes.
        // Regions only grow: such a node stays unless the phase lets its
        // regions grow (below).
        if (RegionAfter(candidates[i]) > region_limit) {
          candidate_[candidates[i]] = 0;
          held.push_back(candidates[i]);
        } else {
          chosen.push_back(candidates[i]);
        }
      }
      std::sort(chosen.begin(), chosen.end(), earlier);
      for (size_t i = 0; i < chosen.size(); ++i) round_rank_[chosen[i]] = static_cast<uint32_t>(i + 1);
      simulated.assign(chosen.size(), 0);
      fresh.assign(chosen.size(), 0);
      found.resize(chosen.size());
      ForEach(chosen.size(), 8, [&](size_t i, Search* worker) {
        simulated[i] = Simulate(chosen[i], worker, &fresh[i]) ? 1 : 0;
        found[i].assign(worker->shortcuts.begin(), worker->shortcuts.end());
      });
      for (uint32_t node : chosen) round_rank_[node] = 0;
      bool progress = false;
      for (size_t i = 0; i < chosen.size() && live > keep; ++i) {
        const uint32_t node = chosen[i];
        // Kept for a format limit, or a region grown by this round.
        if (!simulated[i] || RegionAfter(node) > region_limit) {
          candidate_[node] = 0;
          if (simulated[i]) held.push_back(node);
          progress = true;
          continue;
        }
        priority_[node] = fresh[i];
        if (lazy && !lowest(node)) continue;
        // A node contracted before it in this round may have used up the
        // room of a neighbour they share: it is simulated again later.
        CollectArcs(node, &search);
        if (!Fits(found[i], &search)) continue;
        candidate_[node] = 0;
        Join(node);
        Contract(node, found[i]);
        --live;
        progress = true;
      }
      lazy = progress;
    }
  }

  // Lets go of what only the contraction works with (the arc lists of
  // every node, the regions and importances): once it is done the phase
  // still gives its core and the hops of its arcs, and the next level is
  // made beside it.
  // The nodes' lists go on `threads` threads, each a range of nodes.
  void ReleaseContraction(uint32_t threads) {
    const size_t nodes = out_.size(), parts = std::max<uint32_t>(threads, 1);
    formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
      for (size_t n = nodes * part / parts; n < nodes * (part + 1) / parts; ++n) {
        out_[n] = std::vector<Link>();
        in_[n] = std::vector<uint32_t>();
        neighbours_[n] = std::vector<uint32_t>();
      }
    });
    out_ = std::vector<std::vector<Link>>();
    in_ = std::vector<std::vector<uint32_t>>();
    neighbours_ = std::vector<std::vector<uint32_t>>();
    neighbours_contracted_ = std::vector<uint32_t>();
    degree_ = std::vector<uint32_t>();
    contracted_ = std::vector<char>();
    parent_ = std::vector<uint32_t>();
    region_size_ = std::vector<uint32_t>();
    priority_ = std::vector<int64_t>();
    candidate_ = std::vector<char>();
    round_rank_ = std::vector<uint32_t>();
  }

  // The arcs left between the nodes left, in id order; found on `threads`
  // threads, each a range of ids.
  std::vector<const WorkArc*> Core(uint32_t threads) const {
    const size_t parts = std::max<uint32_t>(threads, 1);
    std::vector<size_t> place(parts + 1, 0);  // per range: its first place in the core
    auto in_core = [&](const WorkArc& arc) { return arc.alive && member_[arc.from] && member_[arc.to]; };
    auto range = [&](size_t part) { return std::make_pair(arcs_.size() * part / parts, arcs_.size() * (part + 1) / parts); };
    formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
      size_t found = 0;
      for (size_t a = range(part).first; a < range(part).second; ++a) found += in_core(arcs_[a]) ? 1 : 0;
      place[part + 1] = found;
    });
    for (size_t part = 0; part < parts; ++part) place[part + 1] += place[part];
    std::vector<const WorkArc*> core(place[parts]);
    formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
      size_t at = place[part];
      for (size_t a = range(part).first; a < range(part).second; ++a) {
        if (in_core(arcs_[a])) core[at++] = &arcs_[a];
      }
    });
    return core;
  }
  bool Member(uint32_t node) const { return member_[node] != 0; }
  // The ids of the level below an arc travels, in order, into `ids`;
  // `stack` is scratch.
  void Expand(const WorkArc& arc, std::vector<const WorkArc*>* stack, std::vector<uint32_t>* ids) const {
    ids->clear();
    stack->assign(1, &arc);
    while (!stack->empty()) {
      const WorkArc* top = stack->back();
      stack->pop_back();
      if (top->second == kLeafHop) {
        ids->push_back(top->first);
        continue;
      }
      stack->push_back(&arcs_[top->second]);
      stack->push_back(&arcs_[top->first]);
    }
  }

 private:
  // Calls `work(i, search)` for i in [0, count), in chunks of `chunk` on
  // every thread, each thread with its own search.
  template <typename Work>
  void ForEach(size_t count, size_t chunk, const Work& work) {
    const size_t threads = std::min(crew_.size(), (count + chunk - 1) / chunk);
    if (threads <= 1) {
      for (size_t i = 0; i < count; ++i) work(i, crew_.SearchOf(0));
      return;
    }
    std::atomic<size_t> next{0};
    crew_.Run(threads, [&](Search* search) {
      for (size_t begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk)) {
        for (size_t i = begin; i < std::min(count, begin + chunk); ++i) work(i, search);
      }
    });
  }

  // The importance of each of `nodes` (distinct) from a simulation; a node
  // that cannot be contracted for a format limit is no candidate any more.
  void Prioritise(const std::vector<uint32_t>& nodes) {
    std::vector<char> fits(nodes.size(), 0);
    ForEach(nodes.size(), 64, [&](size_t i, Search* search) {
      fits[i] = Simulate(nodes[i], search, &priority_[nodes[i]]) ? 1 : 0;
    });
    for (size_t i = 0; i < nodes.size(); ++i) candidate_[nodes[i]] = fits[i];
  }

  // Calls `visit` with the other end of each arc of `node` (a neighbour
  // may come more than once).
  template <typename Visit>
  void ForNeighbours(uint32_t node, const Visit& visit) const {
    for (uint32_t a : in_[node]) {
      if (arcs_[a].alive && member_[arcs_[a].from]) visit(arcs_[a].from);
    }
    for (const Link& link : out_[node]) {
      if (arcs_[link.arc].alive && member_[link.to]) visit(link.to);
    }
  }

  // The arcs of `node` into `search->ins` and `search->outs`.
  void CollectArcs(uint32_t node, Search* search) const {
    search->ins.clear();
    search->outs.clear();
    for (uint32_t a : in_[node]) {
      if (arcs_[a].alive && member_[arcs_[a].from]) search->ins.push_back(a);
    }
    for (const Link& link : out_[node]) {
      if (arcs_[link.arc].alive && member_[link.to]) search->outs.push_back(link.arc);
    }
  }

  // Whether every neighbour keeps room for its hierarchy edges once the
  // node of `search->ins` and `search->outs` goes and `shortcuts` come.
  bool Fits(const std::vector<Shortcut>& shortcuts, Search* search) const {
    // Per end, the hierarchy edges it loses and gains, summed.
    std::vector<std::pair<uint32_t, int32_t>>& changes = search->changes;
    changes.clear();
    for (uint32_t a : search->ins) changes.emplace_back(arcs_[a].from, -1);
    for (uint32_t a : search->outs) changes.emplace_back(arcs_[a].to, -1);
    for (const Shortcut& s : shortcuts) {
      changes.emplace_back(s.from, 1);
      changes.emplace_back(s.to, 1);
    }
    std::sort(changes.begin(), changes.end(),
              [](const std::pair<uint32_t, int32_t>& a, const std::pair<uint32_t, int32_t>& b) {
                return a.first < b.first;
              });
    for (size_t i = 0; i < changes.size();) {
      const uint32_t end = changes[i].first;
      int64_t by = 0;
      for (; i < changes.size() && changes[i].first == end; ++i) by += changes[i].second;
      if (by > 0 && static_cast<int64_t>(degree_[end]) + by > static_cast<int64_t>(budget_[end])) return false;
    }
    return true;
  }

  uint32_t Find(uint32_t node) {
    while (parent_[node] != node) {
      parent_[node] = parent_[parent_[node]];
      node = parent_[node];
    }
    return node;
  }
  // The size of the region `node` would join, itself included.
  uint32_t RegionAfter(uint32_t node) {
    std::vector<uint32_t>& roots = roots_;
    roots.clear();
    uint32_t size = 1;
    for (uint32_t other : neighbours_[node]) {
      if (!contracted_[other]) continue;
      const uint32_t root = Find(other);
      if (std::find(roots.begin(), roots.end(), root) != roots.end()) continue;
      roots.push_back(root);
      size += region_size_[root];
    }
    return size;
  }
  void Join(uint32_t node) {
    contracted_[node] = 1;
    parent_[node] = node;
    region_size_[node] = 1;
    for (uint32_t other : neighbours_[node]) {
      if (!contracted_[other]) continue;
      const uint32_t a = Find(node), b = Find(other);
      if (a == b) continue;
      parent_[b] = a;
      region_size_[a] += region_size_[b];
    }
  }

  // The shortcuts contracting `node` needs and its importance; false when
  // a shortcut or a neighbour would pass a format limit.
  // The shortcuts land in `search->shortcuts`.
  bool Simulate(uint32_t node, Search* search, int64_t* importance) const {
    std::vector<Shortcut>* shortcuts = &search->shortcuts;
    shortcuts->clear();
    CollectArcs(node, search);
    const std::vector<uint32_t>& ins = search->ins;
    const std::vector<uint32_t>& outs = search->outs;
    uint32_t most_hops = 0;
    std::vector<uint32_t>& targets = search->targets;
    std::vector<char>& needed = search->needed;
    std::vector<char>& open = search->open;
    for (uint32_t a : ins) {
      const WorkArc& first = arcs_[a];
      targets.clear();
      for (uint32_t b : outs) {
        if (arcs_[b].to != first.from) targets.push_back(b);
      }
      if (targets.empty()) continue;
      // The plain search first: a witness no worse in the weight and in
      // every penalty holds under every setting. Only pairs it leaves open
      // are searched again under each setting.
      needed.assign(targets.size(), 0);
      open.assign(targets.size(), 0);
      bool any_open = false;
      for (uint8_t m : settings_.avoid) {
        if (m != 0 && !any_open) break;
        search->goals.clear();
        for (size_t t = 0; t < targets.size(); ++t) {
          if (m == 0 || open[t]) {
            search->goals.push_back({arcs_[targets[t]].to, (first.cost + arcs_[targets[t]].cost).Under(m)});
          }
        }
        Witness(first.from, node, m, search);
        for (size_t t = 0; t < targets.size(); ++t) {
          const WorkArc& second = arcs_[targets[t]];
          const Cost candidate = first.cost + second.cost;
          if (m == 0) {
            if (search->Distance(second.to) > candidate.Under(0)) {
              needed[t] = 1;
            } else {
              const Cost& witness = search->At(second.to).path;
              open[t] = witness.toll > candidate.toll || witness.motorway > candidate.motorway ||
                        witness.ferry > candidate.ferry;
              any_open = any_open || open[t];
            }
          } else if (open[t] && search->Distance(second.to) > candidate.Under(m)) {
            needed[t] = 1;
          }
        }
        ClearWitness(search);
      }
      for (size_t t = 0; t < targets.size(); ++t) {
        if (!needed[t]) continue;
        const WorkArc& second = arcs_[targets[t]];
        const uint32_t hops = first.hop_count + second.hop_count;
        if (hops > kMaxHops) return false;
        most_hops = std::max(most_hops, hops);
        shortcuts->push_back(Shortcut{first.from, second.to, first.cost + second.cost, a, targets[t]});
      }
    }
    if (!Fits(*shortcuts, search)) return false;
    const int64_t difference =
        static_cast<int64_t>(shortcuts->size()) - static_cast<int64_t>(ins.size() + outs.size());
    *importance = 4 * difference + 2 * neighbours_contracted_[node] + most_hops;
    return true;
  }

  void Contract(uint32_t node, const std::vector<Shortcut>& shortcuts) {
    for (uint32_t a : in_[node]) Remove(a);
    for (const Link& link : out_[node]) Remove(link.arc);
    member_[node] = 0;
    for (const Shortcut& s : shortcuts) {
      // A parallel arc at least as good under every setting makes the
      // shortcut redundant; parallel arcs it beats everywhere go.
      bool redundant = false;
      for (const Link& link : out_[s.from]) {
        WorkArc& other = arcs_[link.arc];
        if (!other.alive || other.to != s.to) continue;
        if (settings_.Dominates(other.cost, s.cost)) {
          redundant = true;
          break;
        }
      }
      if (redundant) continue;
      for (const Link& link : out_[s.from]) {
        WorkArc& other = arcs_[link.arc];
        if (other.alive && other.to == s.to && settings_.Dominates(s.cost, other.cost)) Remove(link.arc);
      }
      // At most kMaxHops: Simulate keeps the node otherwise.
      AddArc(WorkArc{s.from, s.to, s.cost, s.first, s.second,
                     static_cast<uint8_t>(arcs_[s.first].hop_count + arcs_[s.second].hop_count), true});
    }
    for (uint32_t a : in_[node]) ++neighbours_contracted_[arcs_[a].from];
    for (const Link& link : out_[node]) ++neighbours_contracted_[link.to];
    Compact(node);
  }

  void Remove(uint32_t a) {
    WorkArc& arc = arcs_[a];
    if (!arc.alive) return;
    arc.alive = false;
    --degree_[arc.from];
    --degree_[arc.to];
  }

  // Drops dead arcs from the lists of the contracted node's neighbours.
  void Compact(uint32_t node) {
    for (uint32_t a : in_[node]) {
      std::vector<Link>& list = out_[arcs_[a].from];
      list.erase(std::remove_if(list.begin(), list.end(), [&](const Link& link) { return !arcs_[link.arc].alive; }),
                 list.end());
    }
    for (const Link& link : out_[node]) {
      std::vector<uint32_t>& list = in_[link.to];
      list.erase(std::remove_if(list.begin(), list.end(), [&](uint32_t a) { return !arcs_[a].alive; }), list.end());
    }
    in_[node].clear();
    out_[node].clear();
  }

  // Dijkstra from `source` without `skip` (nor the nodes of its round less
  // important than it), under one setting, until the
  // distances of the goals are known: a goal settled keeps its distance
  // and path, and one whose limit the search has passed unsettled can only
  // end above it, so the search stops once each goal is one or the other
  // (or at the settle limit, as a search up to the greatest limit would).
  void Witness(uint32_t source, uint32_t skip, uint8_t avoid, Search* search) const {
    const std::vector<Goal>& goals = search->goals;
    // Outside a round `rank` is 0 and no node is passed over.
    const uint32_t rank = round_rank_[skip];
    const uint32_t* const round_rank = round_rank_.data();
    const uint32_t* const slot = search->slot.data();
    uint64_t bound = 0;
    for (const Goal& goal : goals) {
      search->At(goal.node).goal = true;
      bound = std::max(bound, goal.limit);
    }
    {
      const uint32_t start = slot[source] == Search::kNoLabel ? search->Add(source) : slot[source];
      Search::Label& label = search->labels[start];
      label.distance = 0;
      label.path.weight = 0;
      label.path.toll = 0;
      label.path.motorway = 0;
      label.path.ferry = 0;
      search->Lower(start);
    }
    uint32_t settled = 0;
    const uint32_t settle_limit = options_.witness_settle_limit;
    // Labels added below stay where the room made for them lies (see
    // Search).
    Search::Label* const labels = search->labels.data();
    while (search->queued != 0) {
      const uint32_t top = search->Pop();
      const uint64_t distance = labels[top].distance;
      if (distance > bound || ++settled > settle_limit) break;
      labels[top].settled = true;
      if (labels[top].goal) {
        labels[top].goal = false;
        bound = 0;
        bool open = false;
        for (const Goal& goal : goals) {
          if (!labels[slot[goal.node]].goal) continue;
          open = true;
          bound = std::max(bound, goal.limit);
        }
        if (!open) break;
      }
      // The reached cost, field by field (see Search::Add).
      const Cost& path = labels[top].path;
      const uint32_t weight = path.weight, toll = path.toll, motorway = path.motorway, ferry = path.ferry;
      // Between contractions every listed arc is alive and joins members
      // (Contract removes a node's arcs and Compact drops them).
      for (const Link& link : out_[labels[top].node]) {
        const uint32_t to = link.to;
        if (to == skip || (round_rank[to] != 0 && round_rank[to] < rank)) continue;
        const uint64_t next = distance + link.cost.Under(avoid);
        uint32_t index = slot[to];
        if (index == Search::kNoLabel) {
          index = search->Add(to);
        } else if (!(next < labels[index].distance)) {
          continue;
        }
        Search::Label& label = labels[index];
        label.distance = next;
        label.path.weight = weight + link.cost.weight;
        label.path.toll = toll + link.cost.toll;
        label.path.motorway = motorway + link.cost.motorway;
        label.path.ferry = ferry + link.cost.ferry;
        search->Lower(index);
      }
    }
    for (const Goal& goal : goals) search->labels[slot[goal.node]].goal = false;
  }

  static void ClearWitness(Search* search) { search->Clear(); }

  const Settings& settings_;
  const HierarchyOptions& options_;
  WorkArcs arcs_;
  // An out-arc as its source lists it: what the witness search reads.
  struct Link {
    uint32_t to;
    uint32_t arc;
    Cost cost;
  };
  std::vector<std::vector<Link>> out_;
  std::vector<std::vector<uint32_t>> in_;
  std::vector<char> member_;
  std::vector<uint32_t> neighbours_contracted_;
  std::vector<uint32_t> degree_;
  const std::vector<uint32_t>& budget_;
  Crew& crew_;
  // Regions of contracted nodes over the arcs of the level below.
  std::vector<std::vector<uint32_t>> neighbours_;
  std::vector<char> contracted_;
  std::vector<uint32_t> parent_;
  std::vector<uint32_t> region_size_;
  std::vector<uint32_t> roots_;  // scratch of RegionAfter
  std::vector<int64_t> priority_;  // per node: its importance when last simulated
  std::vector<char> candidate_;    // per node: may still be contracted in this phase
  // Per node in the current round: its place in order of importance from
  // 1; 0 for the others.
  std::vector<uint32_t> round_rank_;
};

// Threads contracting a profile: as asked, or the cores this process may
// run on, at most eight. The assembly builds the profiles one after the
// other, each on these threads; each thread holds a search of four bytes
// per node and the labels of the nodes it reaches.
uint32_t SimulationThreads(const HierarchyOptions& options) {
  return formats::ThreadsFor(options.threads);
}

// Calls put(byte) with each byte of one arc's hop ids as
// Hierarchy::hop_bytes holds them.
template <typename Put>
void EncodeHopIds(const std::vector<uint32_t>& ids, const Put& put) {
  uint32_t previous = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint32_t difference = ids[i] - previous;
    // The sign in the lowest bit: a small step back is a small value.
    uint32_t value = i == 0 ? ids[i] : (difference << 1) ^ (0u - (difference >> 31));
    while (value >= 0x80) {
      put(static_cast<uint8_t>(value | 0x80));
      value >>= 7;
    }
    put(static_cast<uint8_t>(value));
    previous = ids[i];
  }
}

// The ordering keys of a hierarchy copy within its level.
using CopyKey = std::tuple<uint8_t, uint32_t, uint32_t, uint8_t, uint32_t, uint8_t, bool, bool, uint32_t, uint32_t,
                           uint32_t>;

CopyKey KeyOf(const HierarchyCopy& copy, const Placement& placement, const Hierarchy& hierarchy) {
  const Cost& cost = hierarchy.CostOf(copy);
  return CopyKey{copy.level,
                 placement.node_leaf[copy.target],
                 placement.node_index[copy.target],
                 copy.direction,
                 cost.weight,
                 copy.toll_direction,
                 cost.ferry != 0,
                 cost.motorway != 0,
                 cost.toll,
                 cost.motorway,
                 cost.ferry};
}

}  // namespace

void AppendHopIds(const std::vector<uint32_t>& ids, GrowingArray<uint8_t>* hop_bytes) {
  EncodeHopIds(ids, [&](uint8_t byte) { hop_bytes->push_back(byte); });
}

std::vector<uint32_t> Hierarchy::Hops(const OverlayArc& arc) const {
  std::vector<uint32_t> ids(arc.hop_count);
  const uint8_t* at = hop_bytes.data() + arc.HopBegin();
  uint32_t id = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    uint32_t value = 0;
    for (uint32_t shift = 0;; shift += 7) {
      const uint8_t byte = *at++;
      value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    id = i == 0 ? value : id + ((value >> 1) ^ (0u - (value & 1)));
    ids[i] = id;
  }
  return ids;
}

uint8_t DirectionBits(uint8_t code) {
  switch (code) {
    case 'F': return 1;
    case 'T': return 2;
    case 'B': return 3;
    default: return 0;
  }
}

uint8_t TravelDirection(const Edge& edge, formats::HnrVariant variant) {
  if (variant == formats::kPedestrian) return edge.pedestrian_allowed ? 3 : 0;
  return edge.car_allowed ? DirectionBits(edge.direction) : 0;
}

std::vector<BaseArc> BaseArcs(const Network& network, formats::HnrVariant variant) {
  std::vector<BaseArc> arcs;
  size_t count = 0;
  for (const Edge& edge : network.edges) {
    const uint8_t direction = TravelDirection(edge, variant);
    count += (direction & 1) + (direction >> 1 & 1);
  }
  arcs.reserve(count);
  for (uint32_t e = 0; e < network.edges.size(); ++e) {
    const Edge& edge = network.edges[e];
    const uint32_t base = BaseWeight(network, edge);
    const uint32_t weight = variant == formats::kFastest ? base : static_cast<uint32_t>(uint64_t{base} * edge.speed / 100);
    const uint8_t direction = TravelDirection(edge, variant);
    const uint8_t toll = DirectionBits(edge.toll_direction);
    Cost cost;
    cost.weight = weight;
    cost.motorway = edge.form_of_way == kFormMotorway ? weight : 0;
    cost.ferry = edge.ferry ? weight : 0;
    if (direction & 1) {
      Cost along = cost;
      along.toll = (toll & 1) ? weight : 0;
      arcs.push_back(BaseArc{edge.from, edge.to, EdgeSlot{e, false}, along});
    }
    if (direction & 2) {
      Cost against = cost;
      against.toll = (toll & 2) ? weight : 0;
      arcs.push_back(BaseArc{edge.to, edge.from, EdgeSlot{e, true}, against});
    }
  }
  return arcs;
}

uint8_t PenaltiesPresent(const std::vector<BaseArc>& arcs) {
  uint8_t present = 0;
  for (const BaseArc& arc : arcs) {
    if (arc.cost.toll != 0) present |= kAvoidTolls;
    if (arc.cost.motorway != 0) present |= kAvoidMotorways;
    if (arc.cost.ferry != 0) present |= kAvoidFerries;
  }
  return present;
}

namespace {

// The core's arcs become a level's edges: equal ones once, a parallel arc
// no better anywhere than another left out.
void DropDominatedArcs(const Settings& settings, uint32_t threads, std::vector<const WorkArc*>* core) {
  const size_t parts = std::max<uint32_t>(threads, 1);
  auto same_ends = [](const WorkArc* a, const WorkArc* b) { return a->from == b->from && a->to == b->to; };
  formats::ParallelStableSort(core, threads, [](const WorkArc* a, const WorkArc* b) {
    return std::tie(a->from, a->to) < std::tie(b->from, b->to);
  });
  // Each thread a range of whole groups of equal ends.
  std::vector<size_t> bounds(parts + 1, core->size());
  for (size_t part = 0; part < parts; ++part) {
    size_t at = core->size() * part / parts;
    while (at > 0 && at < core->size() && same_ends((*core)[at - 1], (*core)[at])) ++at;
    bounds[part] = std::max(at, part == 0 ? 0 : bounds[part - 1]);
  }
  std::vector<char> keep(core->size(), 0);
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    for (size_t i = bounds[part]; i < bounds[part + 1];) {
      size_t j = i;
      while (j < core->size() && same_ends((*core)[j], (*core)[i])) ++j;
      for (size_t x = i; x < j; ++x) {
        bool drop = false;
        for (size_t y = i; y < j && !drop; ++y) {
          if (y == x || !settings.Dominates((*core)[y]->cost, (*core)[x]->cost)) continue;
          // Mutual domination (equal costs): the first one stays.
          drop = !settings.Dominates((*core)[x]->cost, (*core)[y]->cost) || y < x;
        }
        keep[x] = drop ? 0 : 1;
      }
      i = j;
    }
  });
  size_t kept = 0;
  for (size_t x = 0; x < core->size(); ++x) {
    if (keep[x]) (*core)[kept++] = (*core)[x];
  }
  core->resize(kept);
}

// A level's arcs and their hops, made in place on the threads, each a
// range of arcs: the bytes of each range counted first, the hops of each
// arc expanded again to be written at its place.
void AddLevelArcs(const Phase& phase, const std::vector<const WorkArc*>& core, uint32_t level, uint32_t threads,
                  std::vector<uint32_t>* previous, Hierarchy* out) {
  const size_t parts = std::max<uint32_t>(threads, 1);
  const size_t first_arc = out->arcs.size(), first_byte = out->hop_bytes.size();
  auto arc_range = [&](size_t part) {
    return std::make_pair(core.size() * part / parts, core.size() * (part + 1) / parts);
  };
  std::vector<size_t> byte_begin(parts + 1, 0);
  std::vector<std::vector<const WorkArc*>> stacks(parts);
  std::vector<std::vector<uint32_t>> ids(parts);
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    size_t bytes = 0;
    for (size_t i = arc_range(part).first; i < arc_range(part).second; ++i) {
      phase.Expand(*core[i], &stacks[part], &ids[part]);
      EncodeHopIds(ids[part], [&](uint8_t) { ++bytes; });
    }
    byte_begin[part + 1] = bytes;
  });
  byte_begin[0] = first_byte;
  for (size_t part = 0; part < parts; ++part) byte_begin[part + 1] += byte_begin[part];
  // Grown once per level to the size it needs: doubling would leave up to
  // half of the largest arrays of the hierarchy unused.
  out->arcs.resize(first_arc + core.size());
  out->hop_bytes.resize(byte_begin[parts]);
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    size_t at = byte_begin[part];
    for (size_t i = arc_range(part).first; i < arc_range(part).second; ++i) {
      const WorkArc& arc = *core[i];
      out->arcs[first_arc + i] =
          OverlayArc::Make(arc.from, arc.to, arc.cost, at, arc.hop_count, static_cast<uint8_t>(level));
      phase.Expand(arc, &stacks[part], &ids[part]);
      EncodeHopIds(ids[part], [&](uint8_t byte) { out->hop_bytes[at++] = byte; });
    }
  });
  previous->resize(core.size());
  for (size_t i = 0; i < core.size(); ++i) (*previous)[i] = static_cast<uint32_t>(first_arc + i);
}

// The levels: phase k contracts the nodes of level k-1 and makes level k's
// arcs, until a limit of the options or the format ends the hierarchy.
// The phases' per-node arrays and the threads' searches go when it returns,
// before the copies are made.
void BuildLevels(const Network& network, const HierarchyOptions& options, const Settings& settings, uint32_t threads,
                 Hierarchy* out) {
  const uint32_t count = static_cast<uint32_t>(network.nodes.size());
  std::vector<char> fixed(count, 0);
  for (uint32_t n = 0; n < count; ++n) fixed[n] = network.nodes[n].border ? 1 : 0;
  std::vector<uint32_t> budget(count, kMaxHierarchyEdges);
  std::vector<uint32_t> nodes(count);
  for (uint32_t n = 0; n < count; ++n) nodes[n] = n;
  // Level k-1 arcs feeding the next phase: (from, to, cost, hop id).
  std::vector<uint32_t> previous;  // overlay arc ids of the level below (phase 1: none, base arcs)
  std::vector<uint32_t> degree(count, 0);  // per node: its arcs of the level below (phase 1: none counted)
  std::vector<Search> searches;
  searches.reserve(threads);
  for (uint32_t t = 0; t < threads; ++t) searches.emplace_back(count);
  Crew crew(&searches);
  std::vector<uint32_t> outs(count, 0), ins(count, 0);  // per node: arcs of the level below leaving, reaching it
  for (uint32_t level = 1; level <= options.max_levels; ++level) {
    if (nodes.size() <= options.min_top_nodes) break;
    // A node whose edges of the level below would not fit its room at the
    // next level again ends the hierarchy here: it could not be stored.
    bool room = true;
    for (uint32_t n : nodes) room = room && degree[n] <= budget[n];
    if (!room) break;
    const double fraction = options.level_fractions[std::min<size_t>(level - 1, options.level_fractions.size() - 1)];
    const uint32_t keep = static_cast<uint32_t>(std::ceil(fraction * static_cast<double>(nodes.size())));
    Phase phase(count, settings, options, budget, &crew);
    for (uint32_t n : nodes) phase.AddNode(n);
    if (level == 1) {
      phase.AddArcs(
          out->base.size(),
          [&](size_t a) {
            const BaseArc& arc = out->base[a];
            return WorkArc{arc.from, arc.to, arc.cost, static_cast<uint32_t>(a), kLeafHop, 1, true};
          },
          threads, &outs, &ins);
    } else {
      phase.AddArcs(
          previous.size(),
          [&](size_t i) {
            const OverlayArc& arc = out->arcs[previous[i]];
            return WorkArc{arc.from, arc.to, arc.cost, previous[i], kLeafHop, 1, true};
          },
          threads, &outs, &ins);
    }
    phase.Run(nodes, fixed, keep);
    phase.ReleaseContraction(threads);
    ReleaseFreeMemory();
    std::vector<uint32_t> left;
    for (uint32_t n : nodes) {
      if (phase.Member(n)) left.push_back(n);
    }
    if (left.size() == nodes.size()) break;  // nothing contracted: no new level
    // Contracting stalls: the level would cost nearly what the one below
    // does and spare the search little.
    if (static_cast<double>(left.size()) > options.max_kept_share * static_cast<double>(nodes.size())) break;
    std::vector<const WorkArc*> core = phase.Core(threads);
    DropDominatedArcs(settings, threads, &core);
    AddLevelArcs(phase, core, level, threads, &previous, out);
    core = std::vector<const WorkArc*>();
    // What this level's edges leave of each node's room for hierarchy edges.
    std::fill(degree.begin(), degree.end(), 0);
    for (uint32_t a : previous) {
      for (uint32_t end : {out->arcs[a].from, out->arcs[a].to}) {
        if (budget[end] != 0) --budget[end];
        ++degree[end];
      }
    }
    for (uint32_t n : left) out->node_level[n] = static_cast<uint8_t>(level);
    out->levels = level;
    out->level_nodes.push_back(static_cast<uint32_t>(left.size()));
    out->level_edges.push_back(static_cast<uint32_t>(previous.size()));
    nodes = left;
  }
}

// The nodes the work after the levels gives thread `part` of `parts`:
// each thread reads every arc it needs, and what it writes belongs to its
// nodes, in the order a single pass over the arcs would write it.
std::pair<uint32_t, uint32_t> NodeRange(uint32_t count, size_t parts, size_t part) {
  return std::make_pair(static_cast<uint32_t>(size_t{count} * part / parts),
                        static_cast<uint32_t>(size_t{count} * (part + 1) / parts));
}

// Two-way edges: per arc, the arc of its level with equal cost whose hop
// path is its reverse (kNone: none).
std::vector<uint32_t> PairTwoWayArcs(const Network& network, uint32_t threads, const Hierarchy& hierarchy) {
  const uint32_t count = static_cast<uint32_t>(network.nodes.size());
  const size_t parts = std::max<uint32_t>(threads, 1);
  std::vector<uint32_t> partner(hierarchy.arcs.size(), kNone);
  // The arcs by their ends and level, in id order among equal ones.
  std::vector<uint32_t> by_ends(hierarchy.arcs.size());
  for (uint32_t a = 0; a < hierarchy.arcs.size(); ++a) by_ends[a] = a;
  auto ends_of = [&](uint32_t a) {
    return std::make_tuple(hierarchy.arcs[a].from, hierarchy.arcs[a].to, hierarchy.arcs[a].level, a);
  };
  formats::ParallelStableSort(&by_ends, threads, [&](uint32_t a, uint32_t b) { return ends_of(a) < ends_of(b); });
  // The base arc of each model edge and direction (2 x edge + reversed).
  std::vector<uint32_t> base_of(2 * network.edges.size(), kNone);
  for (uint32_t a = 0; a < hierarchy.base.size(); ++a) {
    base_of[2 * size_t{hierarchy.base[a].slot.edge} + (hierarchy.base[a].slot.reversed ? 1 : 0)] = a;
  }
  auto hop_partner = [&](uint8_t level, uint32_t hop) -> uint32_t {
    if (level == 1) return base_of[2 * size_t{hierarchy.base[hop].slot.edge} + (hierarchy.base[hop].slot.reversed ? 0 : 1)];
    return partner[hop];
  };
  // An arc is paired only with one between the same two nodes, and its
  // hops' partners are those of the level below: level by level, each
  // thread pairs the arcs whose lower end is one of its nodes, in id
  // order as a single pass would.
  for (uint32_t level = 1, first = 0; level <= hierarchy.levels; first += hierarchy.level_edges[level], ++level) {
    const uint32_t last = first + hierarchy.level_edges[level];
    formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
      const std::pair<uint32_t, uint32_t> own = NodeRange(count, parts, part);
      for (uint32_t a = first; a < last; ++a) {
        const OverlayArc& arc = hierarchy.arcs[a];
        const uint32_t lower = std::min(arc.from, arc.to);
        if (lower < own.first || lower >= own.second || partner[a] != kNone) continue;
        auto found = std::lower_bound(by_ends.begin(), by_ends.end(), std::make_tuple(arc.to, arc.from, arc.level, 0u),
                                      [&](uint32_t b, const auto& key) { return ends_of(b) < key; });
        for (auto it = found; it != by_ends.end(); ++it) {
          const uint32_t b = *it;
          const OverlayArc& other = hierarchy.arcs[b];
          if (other.from != arc.to || other.to != arc.from || other.level != arc.level) break;
          if (partner[b] != kNone || b == a || !(other.cost == arc.cost) || other.hop_count != arc.hop_count) {
            continue;
          }
          const std::vector<uint32_t> hops = hierarchy.Hops(arc), other_hops = hierarchy.Hops(other);
          bool reverse = true;
          for (size_t i = 0; i < hops.size() && reverse; ++i) {
            reverse = hop_partner(arc.level, hops[i]) == other_hops[hops.size() - 1 - i];
          }
          if (!reverse) continue;
          partner[a] = b;
          partner[b] = a;
          break;
        }
      }
    });
  }
  return partner;
}

// Copies at each node, as the leaf graph makes them from the records:
// counted first, so each node's take their place in one flat array.
// A two-way edge is written with its first arc.
void MakeCopies(const Placement& placement, const std::vector<uint32_t>& partner, uint32_t threads, Hierarchy* out) {
  const uint32_t count = static_cast<uint32_t>(placement.node_leaf.size());
  const size_t parts = std::max<uint32_t>(threads, 1);
  auto written = [&](uint32_t a) { return partner[a] == kNone || partner[a] > a; };
  out->copy_begin.assign(size_t{count} + 1, 0);
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    const std::pair<uint32_t, uint32_t> own = NodeRange(count, parts, part);
    for (uint32_t a = 0; a < out->arcs.size(); ++a) {
      if (!written(a)) continue;
      for (uint32_t end : {out->arcs[a].from, out->arcs[a].to}) {
        if (end >= own.first && end < own.second) ++out->copy_begin[end + size_t{1}];
      }
    }
  });
  for (uint32_t n = 0; n < count; ++n) out->copy_begin[n + size_t{1}] += out->copy_begin[n];
  out->copies.resize(out->copy_begin[count]);
  // Filled with copy_begin[n] as node n's next free place, which leaves it
  // at node n + 1's first; shifted back after (no array of places beside).
  std::vector<uint64_t>& filled = out->copy_begin;
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    const std::pair<uint32_t, uint32_t> own = NodeRange(count, parts, part);
    auto owned = [&](uint32_t node) { return node >= own.first && node < own.second; };
    for (uint32_t a = 0; a < out->arcs.size(); ++a) {
      const OverlayArc& arc = out->arcs[a];
      if (!written(a) || !(owned(arc.from) || owned(arc.to))) continue;
      const uint32_t b = partner[a];
      const bool two_way = b != kNone;
      const bool same_leaf = placement.node_leaf[arc.from] == placement.node_leaf[arc.to];
      HierarchyCopy at_from;
      at_from.target = arc.to;
      at_from.level = arc.level;
      at_from.direction = two_way ? 3 : 1;
      at_from.reversed = false;
      at_from.toll_direction = arc.cost.toll != 0 ? at_from.direction : 0;
      at_from.out_arc = a;
      at_from.in_arc = two_way ? b : kNone;
      at_from.carries_hops = true;
      HierarchyCopy at_to = at_from;
      at_to.target = arc.from;
      at_to.direction = two_way ? 3 : 2;
      at_to.out_arc = two_way ? b : kNone;
      at_to.in_arc = a;
      if (same_leaf) {
        at_to.reversed = true;  // the leaf graph's twin keeps the record's toll direction
        at_to.carries_hops = false;
      } else {
        at_to.toll_direction = arc.cost.toll != 0 ? at_to.direction : 0;
        at_to.carries_hops = two_way;
      }
      if (owned(arc.from)) out->copies[filled[arc.from]++] = at_from;
      if (owned(arc.to)) out->copies[filled[arc.to]++] = at_to;
    }
  });
  for (uint32_t n = count; n > 0; --n) out->copy_begin[n] = out->copy_begin[n - 1];
  out->copy_begin[0] = 0;
}

// Each node's copies in group order; the error of the first node that
// breaks a limit, as a pass in node order would stop at.
ErrorType SortCopies(const Placement& placement, uint32_t threads, Hierarchy* out) {
  const uint32_t count = static_cast<uint32_t>(placement.node_leaf.size());
  const size_t parts = std::max<uint32_t>(threads, 1);
  out->node_max_level.assign(count, 0);
  std::vector<ErrorType> failure(parts, kErrNone);
  formats::ParallelFor(parts, threads, 1, [&](size_t, size_t part) {
    const std::pair<uint32_t, uint32_t> own = NodeRange(count, parts, part);
    for (uint32_t n = own.first; n < own.second; ++n) {
      const auto first = out->copies.begin() + static_cast<std::ptrdiff_t>(out->copy_begin[n]);
      const auto last = out->copies.begin() + static_cast<std::ptrdiff_t>(out->copy_begin[n + size_t{1}]);
      if (last - first > static_cast<std::ptrdiff_t>(kMaxHierarchyEdges)) {
        failure[part] = kErrOverflow;
        return;
      }
      std::stable_sort(first, last, [&](const HierarchyCopy& x, const HierarchyCopy& y) {
        return KeyOf(x, placement, *out) < KeyOf(y, placement, *out);
      });
      for (auto it = first; it != last; ++it) {
        if (it != first && KeyOf(*(it - 1), placement, *out) == KeyOf(*it, placement, *out)) {
          failure[part] = kErrArgument;
          return;
        }
        out->node_max_level[n] = std::max(out->node_max_level[n], it->level);
      }
    }
  });
  for (ErrorType error : failure) {
    if (error != kErrNone) return error;
  }
  return kErrNone;
}

// The hop counts of the copies and the hops of every leaf, within the
// format's limits.
ErrorType CheckHops(const Placement& placement, const Hierarchy& hierarchy) {
  const uint32_t count = static_cast<uint32_t>(placement.node_leaf.size());
  std::vector<uint64_t> leaf_hops(placement.leaves.size() + 1, 0);
  for (uint32_t n = 0; n < count; ++n) {
    for (const HierarchyCopy& copy : hierarchy.CopiesAt(n)) {
      if (!copy.carries_hops) continue;
      const size_t hops = hierarchy.arcs[copy.out_arc].hop_count;
      if (hops > kMaxHops) return kErrOverflow;
      const size_t leaf = placement.node_leaf[n] - placement.leaves.front().id;
      leaf_hops[leaf] += hops;
      if (leaf_hops[leaf] > kMaxLeafHops) return kErrOverflow;
    }
  }
  return kErrNone;
}

}  // namespace

ErrorType BuildHierarchy(const Network& network, const Placement& placement,
                         const std::vector<std::vector<EdgeSlot>>& edge_order, formats::HnrVariant variant,
                         const HierarchyOptions& options, Hierarchy* out) {
  *out = Hierarchy();
  out->variant = variant;
  if (options.level_fractions.empty() || options.max_levels > kMaxLevel || !(options.max_kept_share > 0.0)) {
    return kErrArgument;
  }
  const uint32_t count = static_cast<uint32_t>(network.nodes.size());
  if (placement.node_leaf.size() != count || edge_order.size() != count) return kErrArgument;
  out->base = BaseArcs(network, variant);
  const Settings settings = SettingsFor(PenaltiesPresent(out->base));
  out->node_level.assign(count, 0);
  out->level_nodes.push_back(count);
  out->level_edges.push_back(static_cast<uint32_t>(out->base.size()));
  // The work between the phases and after them runs on the threads too,
  // each a range of arcs or nodes.
  const uint32_t threads = SimulationThreads(options);
  BuildLevels(network, options, settings, threads, out);
  MakeCopies(placement, PairTwoWayArcs(network, threads, *out), threads, out);
  const ErrorType error = SortCopies(placement, threads, out);
  if (error != kErrNone) return error;
  return CheckHops(placement, *out);
}

std::vector<uint16_t> HopValues(const Hierarchy& hierarchy, const std::vector<std::vector<EdgeSlot>>& edge_order,
                                const HierarchyCopy& copy) {
  std::vector<uint16_t> values;
  const OverlayArc& arc = hierarchy.arcs[copy.out_arc];
  for (uint32_t hop : hierarchy.Hops(arc)) {
    if (arc.level == 1) {
      const BaseArc& base = hierarchy.base[hop];
      const std::vector<EdgeSlot>& order = edge_order[base.from];
      values.push_back(static_cast<uint16_t>(std::find(order.begin(), order.end(), base.slot) - order.begin()));
    } else {
      const OverlayArc& below = hierarchy.arcs[hop];
      uint16_t position = 0;
      for (const HierarchyCopy& other : hierarchy.CopiesAt(below.from)) {
        if (other.level < below.level) continue;
        if (other.out_arc == hop) break;
        ++position;
      }
      values.push_back(position);
    }
  }
  return values;
}

ErrorType WriteHierarchy(const Hierarchy& hierarchy, const Placement& placement,
                         const std::vector<std::vector<EdgeSlot>>& edge_order, const Network& network,
                         const HierarchyOptions& options, formats::RoadNetworkBuilder* builder) {
  std::map<uint32_t, const Placement::Leaf*> by_id;
  for (const Placement::Leaf& leaf : placement.leaves) {
    builder->Leaf(leaf.id);
    by_id[leaf.id] = &leaf;
  }
  // The leaf graph takes the hops of a direction 1 copy, and of a
  // direction 3 copy unless it is its own twin of an edge in the leaf.
  auto taken = [](const HierarchyCopy& copy) { return copy.direction == 1 || (copy.direction == 3 && !copy.reversed); };
  // A node's record: its copies that are not the leaf graph's twins, and
  // the border bit; a node with neither has none.
  auto records = [&](const formats::RoadLeafBuilder& out, std::vector<formats::HnrNode>* nodes) -> ErrorType {
    nodes->assign(out.node_count(), formats::HnrNode());
    auto found = by_id.find(out.leaf_id());
    if (found == by_id.end()) return kErrNone;
    const Placement::Leaf& leaf = *found->second;
    if (nodes->size() < leaf.nodes.size()) nodes->resize(leaf.nodes.size());
    for (uint32_t index = 0; index < leaf.nodes.size(); ++index) {
      const uint32_t node = leaf.nodes[index];
      const FlatRange<HierarchyCopy> copies = hierarchy.CopiesAt(node);
      formats::HnrNode& record = (*nodes)[index];
      record.border = network.nodes[node].border;
      record.edges.reserve(static_cast<size_t>(
          std::count_if(copies.begin(), copies.end(), [](const HierarchyCopy& copy) { return !copy.reversed; })));
      for (const HierarchyCopy& copy : copies) {
        if (taken(copy) != copy.carries_hops) return kErrArgument;
        if (copy.reversed) continue;
        const uint32_t target_leaf = placement.node_leaf[copy.target];
        formats::HnrEdge edge =
            target_leaf == leaf.id
                ? formats::HnrEdge::InLeaf(placement.node_index[copy.target], copy.level)
                : formats::HnrEdge::ToLeaf(static_cast<int32_t>(target_leaf) - static_cast<int32_t>(leaf.id),
                                           placement.node_index[copy.target], copy.level);
        const Cost& cost = hierarchy.CostOf(copy);
        edge.Shortcut(copy.level).Direction(copy.direction).Weight(cost.weight);
        if (copy.toll_direction != 0) edge.Toll(copy.toll_direction, cost.toll);
        if (cost.motorway != 0) edge.Motorway(cost.motorway);
        if (cost.ferry != 0) edge.Ferry(cost.ferry);
        record.edges.push_back(edge);
      }
    }
    return kErrNone;
  };
  // The hop lists of the leaf's carrying copies, node after node.
  auto hops = [&](const formats::RoadLeafBuilder& out, std::vector<std::vector<uint16_t>>* lists) {
    lists->clear();
    auto found = by_id.find(out.leaf_id());
    if (found == by_id.end()) return false;
    for (uint32_t node : found->second->nodes) {
      for (const HierarchyCopy& copy : hierarchy.CopiesAt(node)) {
        if (taken(copy)) lists->push_back(HopValues(hierarchy, edge_order, copy));
      }
    }
    return true;
  };
  return builder->EncodeVariant(hierarchy.variant, records, hops, SimulationThreads(options));
}

HierarchyOptions ChosenHierarchyOptions(size_t node_count) {
  HierarchyOptions options;
  if (node_count <= kCacheFittingNodes) return options;
  options.max_region_widened = kWidenedRegionNodes;
  // Only levels of at most widen_max_nodes nodes widen, where witness
  // searches stay cheap even over denser graphs: a level of about a
  // thousand nodes with about 50 arcs each would otherwise end the
  // hierarchy there.
  options.widen_max_arcs_per_node = kWidenedArcsPerNode;
  return options;
}

std::string HierarchyReport(const Hierarchy& hierarchy) {
  static const char* const kNames[] = {"shortest", "fastest", "pedestrian"};
  std::ostringstream text;
  for (uint32_t level = 0; level < hierarchy.level_nodes.size(); ++level) {
    text << "hierarchy " << kNames[hierarchy.variant] << " level " << level << ": " << hierarchy.level_nodes[level]
         << " nodes, " << hierarchy.level_edges[level] << " edges\n";
  }
  return text.str();
}

}  // namespace roadmapgen
