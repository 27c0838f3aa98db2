// The list filter as the application reaches it: StringUtils.searchFilter
// called through JNI in an embedded JVM (the tests' build of libkj8, whose
// harness starts the engine memory the filter allocates from), against the
// filter the Java test writes with Java's own Unicode tables
// (StringUtilsTest.javaFilter), on the same texts in the same run. Reports
// calls per second of each and `vs_java` = Java time / native time.
#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/kj8/kj8_jvm.h"
#include "bench/rate_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Jvm {
  JNIEnv* env = nullptr;
  jclass utils = nullptr;
  jclass test = nullptr;
  jmethodID native_filter = nullptr;
  jmethodID java_filter = nullptr;
  // Pairs of text and filter, as global references.
  std::vector<jstring> texts;
  std::vector<jstring> filters;
};

jclass GlobalClass(JNIEnv* env, const char* name) {
  jclass local = env->FindClass(name);
  return local != nullptr ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
}

Jvm& TheJvm() {
  static Jvm jvm = [] {
    Jvm made;
    made.env = bench::StartKj8Jvm();
    JNIEnv* env = made.env;
    jclass base = env->FindClass("qeld/testing/EngineBase");
    jmethodID start = base != nullptr ? env->GetStaticMethodID(base, "start", "(I)Z") : nullptr;
    made.utils = GlobalClass(env, "com/trovik/utils/string/StringUtils");
    made.test = GlobalClass(env, "com/trovik/utils/string/StringUtilsTest");
    if (made.utils != nullptr && made.test != nullptr) {
      made.native_filter =
          env->GetStaticMethodID(made.utils, "searchFilter", "(Ljava/lang/String;Ljava/lang/String;Z)Z");
      made.java_filter = env->GetStaticMethodID(made.test, "javaFilter", "(Ljava/lang/String;Ljava/lang/String;Z)Z");
    }
    if (env->ExceptionCheck() || start == nullptr || made.native_filter == nullptr || made.java_filter == nullptr ||
        !env->CallStaticBooleanMethod(base, start, 16)) {
      if (env->ExceptionCheck()) env->ExceptionDescribe();
      std::fprintf(stderr, "cannot reach the filter classes\n");
      std::exit(1);
    }
    // Street names and what a user types to find them.
    const char* pairs[][2] = {
        {"Rua Augusta", "aug r"},
        {"Avenida da Liberdade", "av lib"},
        {"Pra\xC3\xA7" "a do Com\xC3\xA9rcio", "PRACA COM"},
        {"Carrer de la Uni\xC3\xB3", "union"},
        {"Boulevard des Moulins", "bd moul"},
        {"Rue Grimaldi", "grim rue x"},
        {"Avinguda Meritxell", "meritxell"},
        {"Carretera General d'Arinsal", "cg ar"},
    };
    for (const auto& pair : pairs) {
      made.texts.push_back(static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF(pair[0]))));
      made.filters.push_back(static_cast<jstring>(env->NewGlobalRef(env->NewStringUTF(pair[1]))));
    }
    return made;
  }();
  return jvm;
}

// Seconds for `rounds` passes over every pair through `method` of `owner`.
double Run(jclass owner, jmethodID method, int64_t rounds, bool prefix_mode) {
  Jvm& jvm = TheJvm();
  const Clock::time_point start = Clock::now();
  for (int64_t round = 0; round < rounds; ++round) {
    for (size_t k = 0; k < jvm.texts.size(); ++k) {
      benchmark::DoNotOptimize(jvm.env->CallStaticBooleanMethod(owner, method, jvm.texts[k], jvm.filters[k],
                                                                 prefix_mode ? JNI_TRUE : JNI_FALSE));
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SearchFilterFromJava(benchmark::State& state) {
  Jvm& jvm = TheJvm();
  const bool prefix_mode = state.range(0) != 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    Run(jvm.utils, jvm.native_filter, 1, prefix_mode);
    ++rounds;
  }
  const double native_seconds = Run(jvm.utils, jvm.native_filter, rounds, prefix_mode);
  const double java_seconds = Run(jvm.test, jvm.java_filter, rounds, prefix_mode);
  const double calls = static_cast<double>(rounds) * static_cast<double>(jvm.texts.size());
  state.counters["native_calls_per_s"] = calls / native_seconds;
  state.counters["java_calls_per_s"] = calls / java_seconds;
  state.counters["vs_java"] = java_seconds / native_seconds;
  state.SetItemsProcessed(static_cast<int64_t>(calls));
}

}  // namespace

BENCHMARK(BM_SearchFilterFromJava)->Arg(1)->Arg(0);

// The peer's ratio is the run's own "vs_java" counter, printed after the runs.
int main(int argc, char** argv) {
  return bench::RunWithCounterLines(argc, argv, "vs_java",
                                    {{"BM_SearchFilterFromJava/1", "prefix mode: Java filter time / native filter time"},
                                     {"BM_SearchFilterFromJava/0", "word mode: Java filter time / native filter time"}});
}
