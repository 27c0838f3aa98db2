// libtrailmarkdb.so as a JVM loads it, with a small stand-in JNI environment:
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

namespace {

struct StandIn {
  bool answer_env = true;
  bool has_class = true;
  std::string found;
  std::vector<JNINativeMethod> registered;
};

StandIn* g_vm = nullptr;
int g_class_token = 0;

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  g_vm->found = name;
  return g_vm->has_class ? reinterpret_cast<jclass>(&g_class_token) : nullptr;
}

void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}
void JNICALL ExceptionClear(JNIEnv*) {}

jint JNICALL RegisterNatives(JNIEnv*, jclass type, const JNINativeMethod* methods, jint count) {
  EXPECT_EQ(reinterpret_cast<jclass>(&g_class_token), type);
  g_vm->registered.assign(methods, methods + count);
  return 0;
}

JNINativeInterface_ MakeEnvTable() {
  JNINativeInterface_ table{};
  table.FindClass = &FindClass;
  table.DeleteLocalRef = &DeleteLocalRef;
  table.ExceptionClear = &ExceptionClear;
  table.RegisterNatives = &RegisterNatives;
  return table;
}

const JNINativeInterface_ kEnvTable = MakeEnvTable();
JNIEnv g_env{&kEnvTable};

jint JNICALL GetEnv(JavaVM*, void** env, jint version) {
  if (!g_vm->answer_env || version != JNI_VERSION_1_4) return JNI_EVERSION;
  *env = &g_env;
  return JNI_OK;
}

JNIInvokeInterface_ MakeVmTable() {
  JNIInvokeInterface_ table{};
  table.GetEnv = &GetEnv;
  return table;
}

const JNIInvokeInterface_ kVmTable = MakeVmTable();
JavaVM g_java_vm{&kVmTable};

typedef jint (*OnLoad)(JavaVM*, void*);

class OnLoadTest : public testing::Test {
 protected:
  void SetUp() override {
    g_vm = &vm_;
    // Loaded once and never unloaded, like a JVM keeps it: the library's log
    // keeps its state in its own statics.
    static void* library = dlopen(TRAILMARKDB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    library_ = library;
    ASSERT_NE(nullptr, library_) << dlerror();
    on_load_ = reinterpret_cast<OnLoad>(dlsym(library_, "JNI_OnLoad"));
    ASSERT_NE(nullptr, on_load_);
  }
  void TearDown() override { g_vm = nullptr; }

  // Runs JNI_OnLoad with the library's log (standard error) captured.
  jint Load(std::string* log) {
    char path[] = "/tmp/trailmarkdb_onload_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    jint result = on_load_(&g_java_vm, nullptr);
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

  StandIn vm_;
  void* library_ = nullptr;
  OnLoad on_load_ = nullptr;
};

TEST_F(OnLoadTest, RegistersEveryExportedNative) {
  std::string log;
  ASSERT_EQ(JNI_VERSION_1_4, Load(&log));
  EXPECT_EQ("com/qjz/vasquil/lb/jni/libtrailmarkdbJNI", vm_.found);
  ASSERT_EQ(294u, vm_.registered.size());
  std::set<std::string> names;
  for (const JNINativeMethod& method : vm_.registered) {
    std::string name = method.name;
    EXPECT_TRUE(names.insert(name).second) << "registered twice: " << name;
    // The registered function is the one exported under the JNI name.
    std::string symbol = "Java_com_qjz_vasquil_lb_jni_libtrailmarkdbJNI_";
    for (char c : name) symbol += c == '_' ? std::string("_1") : std::string(1, c);
    EXPECT_EQ(dlsym(library_, symbol.c_str()), method.fnPtr) << name;
    EXPECT_EQ('(', method.signature[0]) << name;
  }
  EXPECT_EQ(1u, names.count("CKMLDocument_TTrailmarks_vector_get"));
  EXPECT_EQ(1u, names.count("CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2"));
}

TEST_F(OnLoadTest, RefusesWithoutTheClassOrTheEnvironment) {
  std::string log;
  vm_.has_class = false;
  EXPECT_EQ(-1, Load(&log));
  EXPECT_NE(std::string::npos,
            log.find("ERROR: Can't find class com/qjz/vasquil/lb/jni/libtrailmarkdbJNI\n"))
      << log;
  EXPECT_NE(std::string::npos, log.find("ERROR: register_libtrailmarkdbJNINativeMethods failed\n"))
      << log;
  EXPECT_TRUE(vm_.registered.empty());

  vm_.has_class = true;
  vm_.answer_env = false;
  EXPECT_EQ(-1, Load(&log));
  EXPECT_NE(std::string::npos, log.find("ERROR: GetEnv failed\n")) << log;
  EXPECT_TRUE(vm_.registered.empty());
}

}  // namespace
