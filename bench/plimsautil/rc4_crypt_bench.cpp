// Throughput of the RC4 natives as the music application reaches them: the
// Java class's _crypt called through JNI in an embedded JVM, in place and
// between two arrays, on 1 KB, 64 KB and 1 MB. Each JNI case also times
// OpenSSL's RC4 over the same buffer size and iteration count and reports
// `vs_openssl` = OpenSSL time / JNI time (1.0 or more: no slower than OpenSSL).
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/rate_reporter.h"
#include "plimsautil/rc4_state.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/rc4.h>

namespace {

// Measures RC4 by three routes, keyed alike with these 16 bytes. The JNI runs share one JVM, made
// by TheJvm on first use, and go through JniCrypt, which gets a cipher handle from setKey, times
// the _crypt calls and then releases the handle. The JNI and Rc4State runs afterwards pass their
// final iteration count to OpenSslSeconds for their own counter, while BM_OpenSslRc4 is the
// separate peer that main compares them with.
const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

using Clock = std::chrono::steady_clock;

// Sets the key and fills the buffer before the clock starts, so the result holds just the cipher
// loop. The key stream runs on from one pass to the next, since RC4 updates its state in key.
double OpenSslSeconds(size_t size, int64_t iterations) {
  RC4_KEY key;
  RC4_set_key(&key, sizeof(kKey), kKey);
  std::vector<unsigned char> buffer(size, 0x5a);
  const Clock::time_point start = Clock::now();
  for (int64_t k = 0; k < iterations; ++k) {
    RC4(&key, size, buffer.data(), buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}
#pragma GCC diagnostic pop

// The JVM with the application's class; created once, on the thread that runs
// the benchmarks.
struct Jvm {
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  jclass rc4 = nullptr;
  jmethodID set_key = nullptr;
  jmethodID crypt = nullptr;
  jmethodID release = nullptr;
};

Jvm& TheJvm() {
  // The lambda runs on the first call and later calls return the same JVM. Benchmark functions are
  // entered more than once, and a second JNI_CreateJavaVM in the process would fail.
  static Jvm jvm = [] {
    Jvm made;
    JavaVMOption options[2];
    // The macros are joined to the option text by literal concatenation, so the build must define
    // them as quoted strings.
    options[0].optionString = const_cast<char*>("-Djava.class.path=" PLIMSAUTIL_BENCH_CLASSES);
    options[1].optionString = const_cast<char*>("-Djava.library.path=" PLIMSAUTIL_BENCH_LIBRARY_DIR);
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = 2;
    args.options = options;
    if (JNI_CreateJavaVM(&made.vm, reinterpret_cast<void**>(&made.env), &args) != JNI_OK) {
      std::fprintf(stderr, "cannot create the JVM\n");
      std::exit(1);
    }
    jclass local = made.env->FindClass("com/brennix/plimsa/android/io/Rc4");
    if (local != nullptr) {
      // FindClass gives a local reference; the global one keeps the class loaded, and the method
      // IDs are valid only as long as it is.
      made.rc4 = static_cast<jclass>(made.env->NewGlobalRef(local));
      made.set_key = made.env->GetStaticMethodID(made.rc4, "setKey", "(J[B)J");
      made.crypt = made.env->GetStaticMethodID(made.rc4, "_crypt", "(J[BI[BII)V");
      made.release = made.env->GetStaticMethodID(made.rc4, "_release", "(J)V");
    }
    if (made.env->ExceptionCheck() || made.crypt == nullptr) {
      made.env->ExceptionDescribe();
      std::exit(1);
    }
    return made;
  }();
  return jvm;
}

void JniCrypt(benchmark::State& state, bool in_place) {
  Jvm& jvm = TheJvm();
  JNIEnv* env = jvm.env;
  const jint size = static_cast<jint>(state.range(0));
  // The local references made here are deleted by hand at the end: this thread does not return to
  // Java, which would free them, so they would pile up over repeated runs.
  jbyteArray key = env->NewByteArray(sizeof(kKey));
  env->SetByteArrayRegion(key, 0, sizeof(kKey), reinterpret_cast<const jbyte*>(kKey));
  const jlong handle = env->CallStaticLongMethod(jvm.rc4, jvm.set_key, jlong{-1}, key);
  jbyteArray in = env->NewByteArray(size);
  // In place, out is a second name for the same reference, hence the guarded delete below.
  jbyteArray out = in_place ? in : env->NewByteArray(size);

  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    env->CallStaticVoidMethod(jvm.rc4, jvm.crypt, handle, in, 0, out, 0, size);
  }
  const double jni_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    state.SkipWithError("_crypt threw");
  }
  state.SetBytesProcessed(state.iterations() * size);
  // The timed loop is over, so the OpenSSL pass does not count towards this run's time. With 2 s
  // for OpenSSL and 4 s for JNI the counter is 0.5.
  state.counters["vs_openssl"] = OpenSslSeconds(size, state.iterations()) / jni_seconds;

  env->CallStaticVoidMethod(jvm.rc4, jvm.release, handle);
  if (!in_place) env->DeleteLocalRef(out);
  env->DeleteLocalRef(in);
  env->DeleteLocalRef(key);
}

void BM_JniCryptInPlace(benchmark::State& state) { JniCrypt(state, true); }
void BM_JniCryptCopy(benchmark::State& state) { JniCrypt(state, false); }

// The cipher core alone, without JNI.
void BM_Rc4StateCrypt(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  plimsautil::Rc4State rc4;
  rc4.SetKey(kKey, sizeof(kKey));
  std::vector<uint8_t> buffer(size, 0x5a);
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    rc4.Crypt(buffer.data(), buffer.data(), size);
    benchmark::DoNotOptimize(buffer.data());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.counters["vs_openssl"] = OpenSslSeconds(size, state.iterations()) / seconds;
}

void BM_OpenSslRc4(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  RC4_KEY key;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  RC4_set_key(&key, sizeof(kKey), kKey);
  std::vector<unsigned char> buffer(size, 0x5a);
  for (auto _ : state) {
    RC4(&key, size, buffer.data(), buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
#pragma GCC diagnostic pop
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

// Each Arg is appended to the run's name: 64 << 10 gives BM_JniCryptInPlace/65536. The names in
// main must change with the sizes.
#define SIZES Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)
BENCHMARK(BM_JniCryptInPlace)->SIZES;
BENCHMARK(BM_JniCryptCopy)->SIZES;
BENCHMARK(BM_Rc4StateCrypt)->SIZES;
BENCHMARK(BM_OpenSslRc4)->SIZES;

}  // namespace

int main(int argc, char** argv) {
  // These ratios are the inverse of vs_openssl: time over OpenSSL's time, so below 1 means faster
  // than OpenSSL.
  return bench::RunWithTimeRatios(
      argc, argv,
      {{"BM_JniCryptInPlace/1024", "BM_OpenSslRc4/1024", "1 KB: JNI in place time / OpenSSL RC4 time"},
       {"BM_JniCryptInPlace/65536", "BM_OpenSslRc4/65536", "64 KB: JNI in place time / OpenSSL RC4 time"},
       {"BM_JniCryptInPlace/1048576", "BM_OpenSslRc4/1048576", "1 MB: JNI in place time / OpenSSL RC4 time"},
       {"BM_JniCryptCopy/1048576", "BM_OpenSslRc4/1048576", "1 MB: JNI copy time / OpenSSL RC4 time"},
       {"BM_Rc4StateCrypt/1024", "BM_OpenSslRc4/1024", "1 KB: Rc4State time / OpenSSL RC4 time"},
       {"BM_Rc4StateCrypt/1048576", "BM_OpenSslRc4/1048576", "1 MB: Rc4State time / OpenSSL RC4 time"}});
}
