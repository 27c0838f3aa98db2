// Which cases of a test binary one batch process runs (batch_main.cpp).
#ifndef TESTS_BATCH_MAIN_BATCHES_H_
#define TESTS_BATCH_MAIN_BATCHES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace qeld_tests {

// One case as GoogleTest registered it, in registration order.
struct BatchCase {
  std::string suite;  // "Prefix/Suite" for an instantiated suite
  std::string name;   // "Name/Parameter" for a value-parameterised case
  bool parameterised = false;
};

// The key of the group a case runs with: the suite and the parameter for a
// value-parameterised case, its own full name otherwise.
std::string BatchGroup(const BatchCase& c);

// The batch of every case, out of `batches`: the cases of one group share a
// batch; the groups, largest first, each go to the batch that holds the
// fewest cases so far (the first of those), so that cases without a group
// are dealt out in turn as GoogleTest deals them.
std::vector<size_t> AssignBatches(const std::vector<BatchCase>& cases, size_t batches);

// Whether a GoogleTest filter ("positive[-negative]": ':'-separated
// patterns with '*' and '?', an empty positive part meaning every case)
// chooses the case named `full_name` ("Suite.Name").
bool FilterChooses(const std::string& filter, const std::string& full_name);

// The GoogleTest filter of batch `index` (its cases' full names joined by
// ':'); empty when the batch holds no case.
std::string BatchFilter(const std::vector<BatchCase>& cases, size_t batches, size_t index);

}  // namespace qeld_tests

#endif  // TESTS_BATCH_MAIN_BATCHES_H_
