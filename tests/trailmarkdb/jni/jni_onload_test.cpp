// libtrailmarkdb.so as a JVM loads it, with the test kit's stand-in JVM:
// JNI_OnLoad registers exactly the exported natives, and refuses (-1, with
// its error lines) when GetEnv fails or the class cannot be found. Runs
// wherever the library is built, also under qemu-arm.
#include <dlfcn.h>
#include <fcntl.h>
#include <jni.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testkit/jni/stand_in_jvm.h"

namespace {

const char kClassName[] = "com/qjz/vasquil/lb/jni/libtrailmarkdbJNI";

typedef jint (*OnLoad)(JavaVM*, void*);

class OnLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Loaded once and never unloaded, like a JVM keeps it: the library's log
    // keeps its state in its own statics.
    static void* library = dlopen(TRAILMARKDB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    library_ = library;
    ASSERT_NE(nullptr, library_) << dlerror();
    on_load_ = reinterpret_cast<OnLoad>(dlsym(library_, "JNI_OnLoad"));
    ASSERT_NE(nullptr, on_load_);
  }

  // Runs JNI_OnLoad with the library's log (standard error) captured.
  jint Load(std::string* log) {
    char path[] = "/tmp/trailmarkdb_onload_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    jint result = on_load_(jvm_.Vm(), nullptr);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    *log = text.str();
    unlink(path);
    return result;
  }

  testkit::jni::StandInJvm jvm_;
  void* library_ = nullptr;
  OnLoad on_load_ = nullptr;
};

TEST_F(OnLoadTest, RegistersEveryExportedNative) {
  std::string log;
  ASSERT_EQ(JNI_VERSION_1_4, Load(&log));
  ASSERT_FALSE(jvm_.found_classes.empty());
  EXPECT_EQ(kClassName, jvm_.found_classes.back());
  ASSERT_EQ(294u, jvm_.registered.size());
  std::set<std::string> names;
  for (const auto& method : jvm_.registered) {
    const std::string& name = method.name;
    EXPECT_EQ(kClassName, method.class_name) << name;
    EXPECT_TRUE(names.insert(name).second) << "registered twice: " << name;
    // The registered function is the one exported under the JNI name.
    std::string symbol = "Java_com_qjz_vasquil_lb_jni_libtrailmarkdbJNI_";
    for (char c : name) symbol += c == '_' ? std::string("_1") : std::string(1, c);
    EXPECT_EQ(dlsym(library_, symbol.c_str()), method.function) << name;
    EXPECT_EQ('(', method.signature[0]) << name;
  }
  EXPECT_EQ(1u, names.count("CKMLDocument_TTrailmarks_vector_get"));
  EXPECT_EQ(1u, names.count("CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2"));
}

TEST_F(OnLoadTest, RefusesWithoutTheClassOrTheEnvironment) {
  std::string log;
  jvm_.missing_classes.insert(kClassName);
  EXPECT_EQ(-1, Load(&log));
  EXPECT_NE(std::string::npos,
            log.find("ERROR: Can't find class com/qjz/vasquil/lb/jni/libtrailmarkdbJNI\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("ERROR: register_libtrailmarkdbJNINativeMethods failed\n"))
      << log;
  EXPECT_TRUE(jvm_.registered.empty());

  jvm_.missing_classes.clear();
  jvm_.answer_env = false;
  EXPECT_EQ(-1, Load(&log));
  EXPECT_NE(std::string::npos, log.find("ERROR: GetEnv failed\n")) << log;
  EXPECT_TRUE(jvm_.registered.empty());
}

}  // namespace
