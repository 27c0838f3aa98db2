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

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace speech_test

#endif  // TESTS_SPEECH_PYTHON_REFERENCE_H_
