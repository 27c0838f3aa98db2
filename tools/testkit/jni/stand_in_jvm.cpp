/*
 * Answers JNI calls from plain C++ containers, so that native code can run against it and a test
 * can look at what it did. A call arrives through a function table shared by all instances, and
 * the static function behind it finds its instance through the owner stored next to the JNIEnv or
 * JavaVM. Class and array handles are simply addresses of elements in two deques that only grow.
 * Failures are recorded as a class name in `pending`, which stays until it is cleared or replaced
 * by a later one.
 */
#include "tools/testkit/jni/stand_in_jvm.h"

#include <cstdint>
#include <cstring>

namespace testkit {
namespace jni {

StandInJvm::StandInJvm() {
  // Made once, on first use, so a StandInJvm never sees a table that is not
  // filled yet.
  static const JNINativeInterface_ env_table = MakeEnvTable();
  static const JNIInvokeInterface_ vm_table = MakeVmTable();
  env_slot_.env.functions = &env_table;
  // The tables are shared, so this pointer is what tells one instance's calls from another's.
  env_slot_.owner = this;
  vm_slot_.vm.functions = &vm_table;
  vm_slot_.owner = this;
}

// The handle is the address of the new element. Appending to a deque leaves its other elements in
// place, so earlier handles stay valid; a vector could move them.
jbyteArray StandInJvm::NewByteArray(const std::vector<jbyte>& bytes) {
  arrays_.push_back(Array{bytes});
  return reinterpret_cast<jbyteArray>(&arrays_.back());
}

std::vector<jbyte>& StandInJvm::Bytes(jarray array) { return ArrayOf(array).bytes; }

int StandInJvm::Pinned(jarray array) { return ArrayOf(array).pinned; }

std::vector<std::string> StandInJvm::RegisteredNames() const {
  std::vector<std::string> names;
  for (const Registration& entry : registered) names.push_back(entry.name);
  return names;
}

std::vector<std::string> StandInJvm::RegisteredSignatures() const {
  std::vector<std::string> signatures;
  for (const Registration& entry : registered) signatures.push_back(entry.signature);
  return signatures;
}

// The class is not compared, and the first match wins: for overloaded natives, or one name in two
// classes, this gives the one registered earliest.
void* StandInJvm::RegisteredFunction(const std::string& name) const {
  for (const Registration& entry : registered) {
    if (entry.name == name) return entry.function;
  }
  return nullptr;
}

StandInJvm& StandInJvm::Of(JNIEnv* env) { return *reinterpret_cast<EnvSlot*>(env)->owner; }

StandInJvm& StandInJvm::Of(JavaVM* vm) { return *reinterpret_cast<VmSlot*>(vm)->owner; }

StandInJvm::Array& StandInJvm::ArrayOf(jarray array) { return *reinterpret_cast<Array*>(array); }

// Compares addresses and does not read through the handle, so null or a foreign handle just finds
// no match.
std::string StandInJvm::ClassName(jclass type) const {
  for (const std::string& name : classes_) {
    if (static_cast<const void*>(&name) == static_cast<const void*>(type)) return name;
  }
  return "";
}

// The sum is made in 64 bits, so a large start plus length cannot wrap. For an array of 3 bytes,
// start 3 with length 0 passes, while start 2 with length 2 fails.
bool StandInJvm::RangeOk(jarray array, jsize start, jsize length) {
  const int64_t size = static_cast<int64_t>(ArrayOf(array).bytes.size());
  if (start < 0 || length < 0 || int64_t{start} + length > size) {
    pending = "java/lang/ArrayIndexOutOfBoundsException";
    return false;
  }
  return true;
}

// The version must equal `env_version` exactly; a lower one is refused too. On refusal `*env` is
// left as it was.
jint JNICALL StandInJvm::GetEnv(JavaVM* vm, void** env, jint version) {
  StandInJvm& jvm = Of(vm);
  if (!jvm.answer_env || version != jvm.env_version) return JNI_EVERSION;
  *env = jvm.Env();
  return JNI_OK;
}

// The name is recorded before the missing check, so failed lookups are listed too. Each success
// adds a new element: looking up one name twice gives two different handles, which IsSameObject
// reports as different.
jclass JNICALL StandInJvm::FindClass(JNIEnv* env, const char* name) {
  StandInJvm& jvm = Of(env);
  jvm.found_classes.push_back(name);
  if (jvm.missing_classes.count(name) != 0) {
    jvm.pending = "java/lang/NoClassDefFoundError";
    return nullptr;
  }
  jvm.classes_.push_back(name);
  return reinterpret_cast<jclass>(&jvm.classes_.back());
}

// Keeps the class name only and drops the message. `type` must come from FindClass, since the
// empty name of an unknown handle means that nothing is pending.
jint JNICALL StandInJvm::ThrowNew(JNIEnv* env, jclass type, const char*) {
  StandInJvm& jvm = Of(env);
  jvm.pending = jvm.ClassName(type);
  return 0;
}

jboolean JNICALL StandInJvm::ExceptionCheck(JNIEnv* env) {
  return Of(env).pending.empty() ? JNI_FALSE : JNI_TRUE;
}

void JNICALL StandInJvm::ExceptionClear(JNIEnv* env) { Of(env).pending.clear(); }

void JNICALL StandInJvm::DeleteLocalRef(JNIEnv*, jobject) {}

jboolean JNICALL StandInJvm::IsSameObject(JNIEnv*, jobject a, jobject b) {
  return a == b ? JNI_TRUE : JNI_FALSE;
}

jsize JNICALL StandInJvm::GetArrayLength(JNIEnv*, jarray array) {
  return static_cast<jsize>(ArrayOf(array).bytes.size());
}

void JNICALL StandInJvm::GetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                            jsize length, jbyte* to) {
  if (Of(env).RangeOk(array, start, length)) {
    std::memcpy(to, ArrayOf(array).bytes.data() + start, static_cast<size_t>(length));
  }
}

void JNICALL StandInJvm::SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                            jsize length, const jbyte* from) {
  if (Of(env).RangeOk(array, start, length)) {
    std::memcpy(ArrayOf(array).bytes.data() + start, from, static_cast<size_t>(length));
  }
}

// Hands out the array's own storage, so writes show in Bytes() at once. The vector must not be
// resized while the pointer is in use.
void* JNICALL StandInJvm::GetPrimitiveArrayCritical(JNIEnv*, jarray array, jboolean* is_copy) {
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  ++ArrayOf(array).pinned;
  return ArrayOf(array).bytes.data();
}

// There is no copy to write back, so the mode makes no difference: even with JNI_ABORT, changes
// made through the pointer remain.
void JNICALL StandInJvm::ReleasePrimitiveArrayCritical(JNIEnv*, jarray array, void*, jint) {
  --ArrayOf(array).pinned;
}

// The new array is zero-filled. `length` must not be negative, as the cast would turn it into a
// huge size.
jbyteArray JNICALL StandInJvm::NewByteArrayOfLength(JNIEnv* env, jsize length) {
  return Of(env).NewByteArray(std::vector<jbyte>(static_cast<size_t>(length)));
}

// The strings are copied, so the library's method table may be temporary. Repeated calls append
// and do not replace earlier entries.
jint JNICALL StandInJvm::RegisterNatives(JNIEnv* env, jclass type, const JNINativeMethod* methods,
                                         jint count) {
  StandInJvm& jvm = Of(env);
  const std::string class_name = jvm.ClassName(type);
  for (jint k = 0; k < count; ++k) {
    jvm.registered.push_back(
        Registration{class_name, methods[k].name, methods[k].signature, methods[k].fnPtr});
  }
  return 0;
}

// The empty braces set every slot to null before the supported ones are filled in.
JNINativeInterface_ StandInJvm::MakeEnvTable() {
  JNINativeInterface_ table{};
  table.FindClass = &FindClass;
  table.ThrowNew = &ThrowNew;
  table.ExceptionCheck = &ExceptionCheck;
  table.ExceptionClear = &ExceptionClear;
  table.DeleteLocalRef = &DeleteLocalRef;
  table.IsSameObject = &IsSameObject;
  table.GetArrayLength = &GetArrayLength;
  table.GetByteArrayRegion = &GetByteArrayRegion;
  table.SetByteArrayRegion = &SetByteArrayRegion;
  table.GetPrimitiveArrayCritical = &GetPrimitiveArrayCritical;
  table.ReleasePrimitiveArrayCritical = &ReleasePrimitiveArrayCritical;
  table.NewByteArray = &NewByteArrayOfLength;
  table.RegisterNatives = &RegisterNatives;
  return table;
}

JNIInvokeInterface_ StandInJvm::MakeVmTable() {
  JNIInvokeInterface_ table{};
  table.GetEnv = &GetEnv;
  return table;
}

}  // namespace jni
}  // namespace testkit
