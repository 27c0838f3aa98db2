/*
 * Splits a test binary's cases into batches and writes a batch as a filter string. Cases sharing a
 * key form a group, whole groups are placed by size, and BatchFilter turns one batch's share back
 * into names. Nothing is kept between calls: the same cases in the same order give the same split.
 */
#include "tests/batch_main/batches.h"

#include <fnmatch.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace qeld_tests {

std::string BatchGroup(const BatchCase& c) {
  if (c.parameterised) {
    // The last slash counts: "Hops/2" in suite "Cases/Hierarchy" gives "Cases/Hierarchy/2".
    const size_t slash = c.name.rfind('/');
    if (slash != std::string::npos) return c.suite + "/" + c.name.substr(slash + 1);
  }
  return c.suite + "." + c.name;
}

namespace {

bool AnyPatternMatches(const std::string& patterns, const std::string& full_name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(':', start);
    if (end == std::string::npos) end = patterns.size();
    // Without FNM_PATHNAME or FNM_PERIOD, '*' matches '/' and '.' as
    // GoogleTest's does, and a backslash is a character of its own.
    if (end > start &&
        fnmatch(patterns.substr(start, end - start).c_str(), full_name.c_str(), FNM_NOESCAPE) == 0) {
      return true;
    }
    // After the last pattern end equals the size, so this steps past it and ends the loop; an
    // empty list matches nothing.
    start = end + 1;
  }
  return false;
}

}  // namespace

bool FilterChooses(const std::string& filter, const std::string& full_name) {
  const size_t dash = filter.find('-');
  // Without a dash, npos makes this the whole filter.
  const std::string positive = filter.substr(0, dash);
  if (!positive.empty() && !AnyPatternMatches(positive, full_name)) return false;
  return dash == std::string::npos || !AnyPatternMatches(filter.substr(dash + 1), full_name);
}

std::vector<size_t> AssignBatches(const std::vector<BatchCase>& cases, size_t batches) {
  std::vector<size_t> batch_of(cases.size(), 0);
  // With no batches, held below would be empty and have no minimum to index.
  if (batches == 0) return batch_of;
  // Groups in the order of their first case, with their cases.
  std::map<std::string, size_t> index_of;
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto found = index_of.emplace(BatchGroup(cases[i]), groups.size());
    if (found.second) groups.emplace_back();
    groups[found.first->second].push_back(i);
  }
  std::vector<size_t> order(groups.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Stable, so groups of equal size stay in first-case order and plain cases land in batch i mod
  // batches.
  std::stable_sort(order.begin(), order.end(),
                   [&groups](size_t a, size_t b) { return groups[a].size() > groups[b].size(); });
  std::vector<size_t> held(batches, 0);
  for (size_t g : order) {
    // Groups of 5, 2 and 1 cases over two batches go to 0, 1 and 1, which then hold 5 and 3.
    const size_t batch = static_cast<size_t>(std::min_element(held.begin(), held.end()) - held.begin());
    held[batch] += groups[g].size();
    for (size_t i : groups[g]) batch_of[i] = batch;
  }
  return batch_of;
}

std::string BatchFilter(const std::vector<BatchCase>& cases, size_t batches, size_t index) {
  const std::vector<size_t> batch_of = AssignBatches(cases, batches);
  std::string filter;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (batch_of[i] != index) continue;
    if (!filter.empty()) filter += ':';
    filter += cases[i].suite + "." + cases[i].name;
  }
  return filter;
}

}  // namespace qeld_tests
