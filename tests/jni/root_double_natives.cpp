// qeld.testing.RootDouble: what the JVM tests ask of the root object double
// (tests/libqeld/qeld/root_double.h) that their build of libkj8 carries in
// place of the real root.
#include "engine_base_natives.h"
#include "tests/libqeld/qeld/root_double.h"

namespace engine_base_jni {
namespace RootDouble {

// The data directory the last engine start handed the root ("(none)" when it
// had none).
jstring dataPath(JNIEnv* env, jclass) {
  return env->NewStringUTF(libqeld::testing::RootDataPath().c_str());
}

}  // namespace RootDouble
}  // namespace engine_base_jni
