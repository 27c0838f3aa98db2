// The JVM the kj8 benchmarks embed: the benchmark's classes
// (KJ8_BENCH_CLASSES) and the tests' build of libkj8
// (KJ8_BENCH_LIBRARY_DIR), both set by kj8_add_jvm_benchmark. Header only;
// the calling thread becomes the JVM's main thread.
#ifndef BENCH_KJ8_KJ8_JVM_H_
#define BENCH_KJ8_KJ8_JVM_H_

#include <jni.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

// The started JVM's environment; exits with a message when it cannot start.
inline JNIEnv* StartKj8Jvm() {
  JavaVMOption options[3];
  options[0].optionString = const_cast<char*>("-Djava.class.path=" KJ8_BENCH_CLASSES);
  options[1].optionString = const_cast<char*>("-Djava.library.path=" KJ8_BENCH_LIBRARY_DIR);
  options[2].optionString = const_cast<char*>("-Dkj8.library=kj8test");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 3;
  args.options = options;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    std::fprintf(stderr, "cannot create the JVM\n");
    std::exit(1);
  }
  return env;
}

}  // namespace bench

#endif  // BENCH_KJ8_KJ8_JVM_H_
