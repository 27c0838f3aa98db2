// libkj8.so's load hook with the test kit's stand-in JVM: the version it
// answers, its log lines, and that it registers nothing (natives are bound by
// their exported names). Runs wherever the library is built.
#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tools/testkit/jni/stand_in_jvm.h"
#include "tools/harness/scratch_dir.h"

namespace kj8_jni {
namespace {

using OnLoad = jint (*)(JavaVM*, void*);

// What `body` writes to standard error (where the host log records go).
template <typename Body>
std::string CaptureStderr(const std::string& path, Body body) {
  std::fflush(stderr);
  const int saved = dup(2);
  FILE* file = std::fopen(path.c_str(), "w");
  dup2(fileno(file), 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(file);
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Kj8OnLoadTest, AnswersVersionOnePointFourAndRegistersNothing) {
  void* library = dlopen(KJ8_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  OnLoad on_load = reinterpret_cast<OnLoad>(dlsym(library, "JNI_OnLoad"));
  ASSERT_NE(nullptr, on_load);
  harness::ScratchDir dir("kj8_onload_");

  testkit::jni::StandInJvm jvm;
  jint version = 0;
  std::string log = CaptureStderr(dir.File("ok.log"), [&] { version = on_load(jvm.Vm(), nullptr); });
  EXPECT_EQ(0x10004, version);
  EXPECT_NE(std::string::npos, log.find("KJ8_OnLoad ( armv7 )- OK")) << log;
  EXPECT_TRUE(jvm.registered.empty());

  testkit::jni::StandInJvm refusing;
  refusing.answer_env = false;
  log = CaptureStderr(dir.File("failed.log"), [&] { version = on_load(refusing.Vm(), nullptr); });
  EXPECT_EQ(-1, version);
  EXPECT_NE(std::string::npos, log.find("JNI_OnLoad FAILED!")) << log;
  dlclose(library);
}

}  // namespace
}  // namespace kj8_jni
