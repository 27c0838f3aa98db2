// libplimsautil.so as a JVM loads it, with a minimal JNI environment of our
// own standing in for the JVM: JNI_OnLoad's registration, and the registered
// natives on real handles. This runs wherever the library is built (also the
// 32-bit ARM build under qemu-arm, where a handle is a widened 32-bit address).
#include <dlfcn.h>
#include <jni.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plimsautil {
namespace {

// --- The stand-in JVM -------------------------------------------------------

struct FakeArray {
  std::vector<jbyte> bytes;
  int pinned = 0;
};

struct FakeJvm {
  bool answer_env = true;
  bool has_rc4_class = true;
  std::deque<std::string> class_names;  // a jclass points at one of these
  std::vector<JNINativeMethod> registered;
  std::vector<std::string> registered_names, registered_signatures;
  std::string pending;  // class name of the pending exception, "" for none
  std::deque<FakeArray> arrays;

  jbyteArray NewArray(const std::vector<jbyte>& bytes) {
    arrays.push_back(FakeArray{bytes});
    return reinterpret_cast<jbyteArray>(&arrays.back());
  }
};

FakeJvm* g_jvm = nullptr;

FakeArray& ArrayOf(jarray array) { return *reinterpret_cast<FakeArray*>(array); }

jclass JNICALL FindClass(JNIEnv*, const char* name) {
  if (std::strcmp(name, "com/brennix/plimsa/android/io/Rc4") == 0 && !g_jvm->has_rc4_class) {
    g_jvm->pending = "java/lang/NoClassDefFoundError";
    return nullptr;
  }
  g_jvm->class_names.push_back(name);
  return reinterpret_cast<jclass>(&g_jvm->class_names.back());
}

jint JNICALL ThrowNew(JNIEnv*, jclass type, const char*) {
  g_jvm->pending = *reinterpret_cast<std::string*>(type);
  return 0;
}

jboolean JNICALL ExceptionCheck(JNIEnv*) { return g_jvm->pending.empty() ? JNI_FALSE : JNI_TRUE; }

void JNICALL DeleteLocalRef(JNIEnv*, jobject) {}

jboolean JNICALL IsSameObject(JNIEnv*, jobject a, jobject b) { return a == b ? JNI_TRUE : JNI_FALSE; }

jsize JNICALL GetArrayLength(JNIEnv*, jarray array) {
  return static_cast<jsize>(ArrayOf(array).bytes.size());
}

// Like the JVM: a range outside the array throws instead of copying.
bool RangeOk(jarray array, jsize start, jsize length) {
  const int64_t size = static_cast<int64_t>(ArrayOf(array).bytes.size());
  if (start < 0 || length < 0 || int64_t{start} + length > size) {
    g_jvm->pending = "java/lang/ArrayIndexOutOfBoundsException";
    return false;
  }
  return true;
}

void JNICALL GetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length, jbyte* to) {
  if (RangeOk(array, start, length)) {
    std::memcpy(to, ArrayOf(array).bytes.data() + start, static_cast<size_t>(length));
  }
}

void JNICALL SetByteArrayRegion(JNIEnv*, jbyteArray array, jsize start, jsize length,
                                const jbyte* from) {
  if (RangeOk(array, start, length)) {
    std::memcpy(ArrayOf(array).bytes.data() + start, from, static_cast<size_t>(length));
  }
}

void* JNICALL GetPrimitiveArrayCritical(JNIEnv*, jarray array, jboolean* is_copy) {
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  ++ArrayOf(array).pinned;
  return ArrayOf(array).bytes.data();
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv*, jarray array, void*, jint) {
  --ArrayOf(array).pinned;
}

jbyteArray JNICALL NewByteArray(JNIEnv*, jsize length) {
  return g_jvm->NewArray(std::vector<jbyte>(static_cast<size_t>(length)));
}

jint JNICALL RegisterNatives(JNIEnv*, jclass type, const JNINativeMethod* methods, jint count) {
  EXPECT_EQ(*reinterpret_cast<std::string*>(type), "com/brennix/plimsa/android/io/Rc4");
  for (jint k = 0; k < count; ++k) {
    g_jvm->registered.push_back(methods[k]);
    g_jvm->registered_names.push_back(methods[k].name);
    g_jvm->registered_signatures.push_back(methods[k].signature);
  }
  return 0;
}

JNINativeInterface_ MakeEnvTable() {
  JNINativeInterface_ table{};
  table.FindClass = &FindClass;
  table.ThrowNew = &ThrowNew;
  table.ExceptionCheck = &ExceptionCheck;
  table.DeleteLocalRef = &DeleteLocalRef;
  table.IsSameObject = &IsSameObject;
  table.GetArrayLength = &GetArrayLength;
  table.GetByteArrayRegion = &GetByteArrayRegion;
  table.SetByteArrayRegion = &SetByteArrayRegion;
  table.GetPrimitiveArrayCritical = &GetPrimitiveArrayCritical;
  table.ReleasePrimitiveArrayCritical = &ReleasePrimitiveArrayCritical;
  table.NewByteArray = &NewByteArray;
  table.RegisterNatives = &RegisterNatives;
  return table;
}

const JNINativeInterface_ kEnvTable = MakeEnvTable();
JNIEnv g_env{&kEnvTable};

jint JNICALL GetEnv(JavaVM*, void** env, jint version) {
  if (!g_jvm->answer_env || version != JNI_VERSION_1_4) return JNI_EVERSION;
  *env = &g_env;
  return JNI_OK;
}

JNIInvokeInterface_ MakeVmTable() {
  JNIInvokeInterface_ table{};
  table.GetEnv = &GetEnv;
  return table;
}

const JNIInvokeInterface_ kVmTable = MakeVmTable();
JavaVM g_vm{&kVmTable};

// --- The tests --------------------------------------------------------------

using OnLoad = jint (*)(JavaVM*, void*);
using SetKeyFn = jlong (*)(JNIEnv*, jclass, jlong, jbyteArray);
using HandleToIntFn = jint (*)(JNIEnv*, jclass, jlong);
using SkipFn = void (*)(JNIEnv*, jclass, jlong, jlong);
using CryptFn = void (*)(JNIEnv*, jclass, jlong, jbyteArray, jint, jbyteArray, jint, jint);
using HandleFn = void (*)(JNIEnv*, jclass, jlong);

class Rc4LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_jvm = &jvm_;
    library_ = ::dlopen(PLIMSAUTIL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    on_load_ = reinterpret_cast<OnLoad>(::dlsym(library_, "JNI_OnLoad"));
    ASSERT_NE(on_load_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) ::dlclose(library_);
    g_jvm = nullptr;
  }

  // Loads and returns the registered native `name`.
  template <typename Fn>
  Fn Native(const char* name) {
    if (jvm_.registered.empty()) {
      EXPECT_EQ(on_load_(&g_vm, nullptr), JNI_VERSION_1_4);
    }
    for (const JNINativeMethod& method : jvm_.registered) {
      if (std::strcmp(method.name, name) == 0) return reinterpret_cast<Fn>(method.fnPtr);
    }
    ADD_FAILURE() << name << " not registered";
    return nullptr;
  }

  std::vector<jbyte> Bytes(const std::vector<int>& values) {
    return std::vector<jbyte>(values.begin(), values.end());
  }

  FakeJvm jvm_;
  void* library_ = nullptr;
  OnLoad on_load_ = nullptr;
};

TEST_F(Rc4LibraryTest, OnLoadRegistersTheSevenRc4Natives) {
  EXPECT_EQ(on_load_(&g_vm, nullptr), 0x10004);
  EXPECT_EQ(jvm_.registered_names,
            (std::vector<std::string>{"setKey", "_getNextOutput", "_skip", "_crypt", "_release",
                                      "_mark", "_restore"}));
  EXPECT_EQ(jvm_.registered_signatures,
            (std::vector<std::string>{"(J[B)J", "(J)I", "(JJ)V", "(J[BI[BII)V", "(J)V", "(J)V",
                                      "(J)V"}));
}

TEST_F(Rc4LibraryTest, OnLoadFailsWithoutEnvironmentOrClass) {
  jvm_.answer_env = false;
  EXPECT_EQ(on_load_(&g_vm, nullptr), -1);
  jvm_.answer_env = true;
  jvm_.has_rc4_class = false;
  EXPECT_EQ(on_load_(&g_vm, nullptr), -1);
  EXPECT_TRUE(jvm_.registered.empty());
}

TEST_F(Rc4LibraryTest, NativesOnARealHandle) {
  auto set_key = Native<SetKeyFn>("setKey");
  auto next = Native<HandleToIntFn>("_getNextOutput");
  auto skip = Native<SkipFn>("_skip");
  auto crypt = Native<CryptFn>("_crypt");
  auto release = Native<HandleFn>("_release");
  auto mark = Native<HandleFn>("_mark");
  auto restore = Native<HandleFn>("_restore");
  ASSERT_TRUE(set_key && next && skip && crypt && release && mark && restore);

  jbyteArray key = jvm_.NewArray(Bytes({1, 2, 3, 4, 5}));
  const jlong handle = set_key(&g_env, nullptr, -1, key);
  ASSERT_NE(handle, -1);
  ASSERT_NE(handle, 0);
  // RFC 6229, 40-bit key: b2 39 63 05 at offset 0, ff 25 b5 89 at 4096.
  EXPECT_EQ(next(&g_env, nullptr, handle), 0xb2);
  skip(&g_env, nullptr, handle, 1);
  EXPECT_EQ(next(&g_env, nullptr, handle), 0x63);
  EXPECT_EQ(set_key(&g_env, nullptr, handle, key), handle);
  skip(&g_env, nullptr, handle, 4096);
  EXPECT_EQ(next(&g_env, nullptr, handle), 0xff);

  // In place (pinned) and copied agree; mark and restore repeat the output.
  set_key(&g_env, nullptr, handle, key);
  mark(&g_env, nullptr, handle);
  jbyteArray data = jvm_.NewArray(std::vector<jbyte>(40, 7));
  crypt(&g_env, nullptr, handle, data, 2, data, 2, 37);
  EXPECT_EQ(ArrayOf(data).pinned, 0);
  restore(&g_env, nullptr, handle);
  jbyteArray source = jvm_.NewArray(std::vector<jbyte>(40, 7));
  jbyteArray copy = jvm_.NewArray(std::vector<jbyte>(40, 0));
  crypt(&g_env, nullptr, handle, source, 2, copy, 1, 37);
  EXPECT_TRUE(std::equal(ArrayOf(data).bytes.begin() + 2, ArrayOf(data).bytes.begin() + 39,
                         ArrayOf(copy).bytes.begin() + 1));
  EXPECT_EQ(ArrayOf(data).bytes[2], static_cast<jbyte>(7 ^ 0xb2));
  EXPECT_TRUE(jvm_.pending.empty());

  // A range past the end throws and leaves the output alone.
  const std::vector<jbyte> before = ArrayOf(copy).bytes;
  crypt(&g_env, nullptr, handle, source, 0, copy, 30, 11);
  EXPECT_EQ(jvm_.pending, "java/lang/ArrayIndexOutOfBoundsException");
  EXPECT_EQ(ArrayOf(copy).bytes, before);
  jvm_.pending.clear();

  // An empty key is refused.
  EXPECT_EQ(set_key(&g_env, nullptr, -1, jvm_.NewArray({})), -1);
  EXPECT_EQ(jvm_.pending, "java/lang/IllegalArgumentException");
  jvm_.pending.clear();

  release(&g_env, nullptr, handle);
  release(&g_env, nullptr, -1);
  release(&g_env, nullptr, 0);
}

}  // namespace
}  // namespace plimsautil
