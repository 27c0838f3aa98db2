// Runs the speech tests' numpy/python reference (reference.py next to this
// header) on files the test wrote, and reads back what it printed or wrote.
//
//   std::string out;
//   ASSERT_TRUE(speech_test::RunReference("utf8 " + in + " " + result, &out));
//
// Header only; the interpreter and the script come from SPEECH_TEST_PYTHON3
// and SPEECH_REFERENCE_SCRIPT, set by tests/speech/CMakeLists.txt. One thread
// at a time.
#ifndef TESTS_SPEECH_PYTHON_REFERENCE_H_
#define TESTS_SPEECH_PYTHON_REFERENCE_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/testkit/speech/speech_model_writer.h"

namespace speech_test {

// True when python3 ran the reference with `arguments` and exited with 0;
// its standard output goes to `out` when given.
inline bool RunReference(const std::string& arguments, std::string* out = nullptr) {
  const std::string command = "'" SPEECH_TEST_PYTHON3 "' '" SPEECH_REFERENCE_SCRIPT "' " + arguments;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
  const int status = pclose(pipe);
  if (out != nullptr) *out = text;
  return status == 0;
}

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = size == 0 || fwrite(data, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

template <typename T>
bool WriteArray(const std::string& path, const std::vector<T>& values) {
  return WriteBytes(path, values.data(), values.size() * sizeof(T));
}

template <typename T>
std::vector<T> ReadArray(const std::string& path) {
  std::vector<T> values;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return values;
  T value;
  while (fread(&value, sizeof(T), 1, file) == 1) values.push_back(value);
  fclose(file);
  return values;
}

// A dequantised Gaussian state for the reference's "gaussmax" (see
// reference.py for the two scoring modes).
struct RefGaussian {
  double constant = 0;
  std::vector<double> mean;
  std::vector<double> inverse_variance;
};
struct RefState {
  int32_t mode = 0;
  std::vector<RefGaussian> gaussians;
};

// The reference's best-Gaussian score of every state on every frame
// (frames x states, row-major); empty when the reference failed.
inline std::vector<double> ReferenceBestScores(const std::string& dir, const std::vector<std::vector<double>>& frames,
                                               const std::vector<RefState>& states) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  const int32_t header[3] = {static_cast<int32_t>(frames.empty() ? 0 : frames[0].size()),
                             static_cast<int32_t>(frames.size()), static_cast<int32_t>(states.size())};
  put(header, sizeof(header));
  for (const auto& frame : frames) put(frame.data(), frame.size() * sizeof(double));
  for (const RefState& state : states) {
    const int32_t head[2] = {state.mode, static_cast<int32_t>(state.gaussians.size())};
    put(head, sizeof(head));
    for (const RefGaussian& g : state.gaussians) {
      put(&g.constant, sizeof(double));
      put(g.mean.data(), g.mean.size() * sizeof(double));
      put(g.inverse_variance.data(), g.inverse_variance.size() * sizeof(double));
    }
  }
  const std::string in = dir + "/gauss_in";
  const std::string out = dir + "/gauss_out";
  if (!WriteBytes(in, bytes.data(), bytes.size())) return {};
  if (!RunReference("gaussmax " + in + " " + out)) return {};
  return ReadArray<double>(out);
}

// Every state of a "FAM" model as the reference sees it: raw feature units,
// score -(T / 2^(P+1) + c / 2^Q). States in the order garbage, silence, then
// each model's states; `order_models` and `order_index` get each state's
// model id and state index.
inline std::vector<RefState> FamReferenceStates(const testkit::FamSpec& spec, std::vector<int32_t>* order_models,
                                                std::vector<int32_t>* order_index) {
  std::vector<RefState> states;
  auto add = [&](const testkit::FamState& state, int32_t model, int32_t index) {
    RefState ref;
    for (const testkit::FamGaussian& g : state.gaussians) {
      RefGaussian r;
      r.constant = g.constant / std::ldexp(1.0, spec.output_shift);
      for (size_t i = 0; i < g.means.size(); ++i) {
        const int fs = spec.feature_shifts[i];
        r.mean.push_back(g.means[i] / std::ldexp(1.0, fs));
        r.inverse_variance.push_back(g.precisions[i] *
                                     std::ldexp(1.0, 2 * fs - spec.distance_shifts[i] - spec.score_shift));
      }
      ref.gaussians.push_back(r);
    }
    states.push_back(ref);
    order_models->push_back(model);
    order_index->push_back(index);
  };
  add(spec.garbage, -2, 0);
  add(spec.silence, -1, 0);
  for (size_t m = 0; m < spec.models.size(); ++m) {
    for (size_t j = 0; j < spec.models[m].size(); ++j) {
      add(spec.models[m][j], static_cast<int32_t>(m), static_cast<int32_t>(j));
    }
  }
  return states;
}

}  // namespace speech_test

#endif  // TESTS_SPEECH_PYTHON_REFERENCE_H_
