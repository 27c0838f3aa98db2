// libplimsautil.so as a JVM loads it, with the test kit's stand-in JVM:
// JNI_OnLoad's registration, and the registered natives on real handles. This runs wherever the library is built (also the
// 32-bit ARM build under qemu-arm, where a pointer is half as wide as a handle).
#include <dlfcn.h>
#include <jni.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/testkit/jni/stand_in_jvm.h"

namespace plimsautil {
namespace {

using OnLoad = jint (*)(JavaVM*, void*);
using SetKeyFn = jlong (*)(JNIEnv*, jclass, jlong, jbyteArray);
using HandleToIntFn = jint (*)(JNIEnv*, jclass, jlong);
using SkipFn = void (*)(JNIEnv*, jclass, jlong, jlong);
using CryptFn = void (*)(JNIEnv*, jclass, jlong, jbyteArray, jint, jbyteArray, jint, jint);
using HandleFn = void (*)(JNIEnv*, jclass, jlong);

class Rc4LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = ::dlopen(PLIMSAUTIL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
    on_load_ = reinterpret_cast<OnLoad>(::dlsym(library_, "JNI_OnLoad"));
    ASSERT_NE(on_load_, nullptr);
  }
  void TearDown() override {
    if (library_ != nullptr) ::dlclose(library_);
  }

  // Loads and returns the registered native `name`.
  template <typename Fn>
  Fn Native(const char* name) {
    if (jvm_.registered.empty()) {
      EXPECT_EQ(on_load_(jvm_.Vm(), nullptr), JNI_VERSION_1_4);
    }
    void* function = jvm_.RegisteredFunction(name);
    if (function == nullptr) ADD_FAILURE() << name << " not registered";
    return reinterpret_cast<Fn>(function);
  }

  std::vector<jbyte> Bytes(const std::vector<int>& values) {
    return std::vector<jbyte>(values.begin(), values.end());
  }

  testkit::jni::StandInJvm jvm_;
  void* library_ = nullptr;
  OnLoad on_load_ = nullptr;
};

TEST_F(Rc4LibraryTest, OnLoadRegistersTheSevenRc4Natives) {
  EXPECT_EQ(on_load_(jvm_.Vm(), nullptr), 0x10004);
  EXPECT_EQ(jvm_.RegisteredNames(),
            (std::vector<std::string>{"setKey", "_getNextOutput", "_skip", "_crypt", "_release",
                                      "_mark", "_restore"}));
  EXPECT_EQ(jvm_.RegisteredSignatures(),
            (std::vector<std::string>{"(J[B)J", "(J)I", "(JJ)V", "(J[BI[BII)V", "(J)V", "(J)V",
                                      "(J)V"}));
  for (const auto& entry : jvm_.registered) {
    EXPECT_EQ(entry.class_name, "com/brennix/plimsa/android/io/Rc4") << entry.name;
  }
}

TEST_F(Rc4LibraryTest, OnLoadFailsWithoutEnvironmentOrClass) {
  jvm_.answer_env = false;
  EXPECT_EQ(on_load_(jvm_.Vm(), nullptr), -1);
  jvm_.answer_env = true;
  jvm_.missing_classes.insert("com/brennix/plimsa/android/io/Rc4");
  EXPECT_EQ(on_load_(jvm_.Vm(), nullptr), -1);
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
  JNIEnv* env = jvm_.Env();

  jbyteArray key = jvm_.NewByteArray(Bytes({1, 2, 3, 4, 5}));
  const jlong handle = set_key(env, nullptr, -1, key);
  ASSERT_NE(handle, -1);
  ASSERT_NE(handle, 0);
  // RFC 6229, 40-bit key: b2 39 63 05 at offset 0, ff 25 b5 89 at 4096.
  EXPECT_EQ(next(env, nullptr, handle), 0xb2);
  skip(env, nullptr, handle, 1);
  EXPECT_EQ(next(env, nullptr, handle), 0x63);
  EXPECT_EQ(set_key(env, nullptr, handle, key), handle);
  skip(env, nullptr, handle, 4096);
  EXPECT_EQ(next(env, nullptr, handle), 0xff);

  // In place (pinned) and copied agree; mark and restore repeat the output.
  set_key(env, nullptr, handle, key);
  mark(env, nullptr, handle);
  jbyteArray data = jvm_.NewByteArray(std::vector<jbyte>(40, 7));
  crypt(env, nullptr, handle, data, 2, data, 2, 37);
  EXPECT_EQ(jvm_.Pinned(data), 0);
  restore(env, nullptr, handle);
  jbyteArray source = jvm_.NewByteArray(std::vector<jbyte>(40, 7));
  jbyteArray copy = jvm_.NewByteArray(std::vector<jbyte>(40, 0));
  crypt(env, nullptr, handle, source, 2, copy, 1, 37);
  EXPECT_TRUE(std::equal(jvm_.Bytes(data).begin() + 2, jvm_.Bytes(data).begin() + 39,
                         jvm_.Bytes(copy).begin() + 1));
  EXPECT_EQ(jvm_.Bytes(data)[2], static_cast<jbyte>(7 ^ 0xb2));
  EXPECT_TRUE(jvm_.pending.empty());

  // A range past the end throws and leaves the output alone.
  const std::vector<jbyte> before = jvm_.Bytes(copy);
  crypt(env, nullptr, handle, source, 0, copy, 30, 11);
  EXPECT_EQ(jvm_.pending, "java/lang/ArrayIndexOutOfBoundsException");
  EXPECT_EQ(jvm_.Bytes(copy), before);
  jvm_.pending.clear();

  // An empty key is refused.
  EXPECT_EQ(set_key(env, nullptr, -1, jvm_.NewByteArray({})), -1);
  EXPECT_EQ(jvm_.pending, "java/lang/IllegalArgumentException");
  jvm_.pending.clear();

  release(env, nullptr, handle);
  release(env, nullptr, -1);
  release(env, nullptr, 0);
  EXPECT_EQ(jvm_.pending, "");

  // A released handle, used or released again, throws and touches nothing.
  EXPECT_EQ(next(env, nullptr, handle), -1);
  EXPECT_EQ(jvm_.pending, "java/lang/IllegalStateException");
  jvm_.pending.clear();
  release(env, nullptr, handle);
  EXPECT_EQ(jvm_.pending, "java/lang/IllegalStateException");
  jvm_.pending.clear();
  EXPECT_EQ(set_key(env, nullptr, handle, key), -1);
  EXPECT_EQ(jvm_.pending, "java/lang/IllegalStateException");
  jvm_.pending.clear();
}

}  // namespace
}  // namespace plimsautil
