// StandInJvm: a JavaVM and a JNIEnv of our own, for C-level tests of a JNI
// library's JNI_OnLoad and of its natives without a real JVM. This is what
// lets those tests run wherever the library is built, also the 32-bit ARM
// build under qemu-arm, where no JVM can load the target's libraries.
//
//   testkit::jni::StandInJvm jvm;
//   jint version = on_load(jvm.Vm(), nullptr);   // the library's JNI_OnLoad
//   ... jvm.registered, jvm.found_classes, jvm.pending ...
//   jbyteArray data = jvm.NewByteArray({1, 2, 3});
//   some_native(jvm.Env(), nullptr, data);       // a registered native
//
// What it answers, the way a JVM does:
//   GetEnv                  the environment for `env_version` while
//                           `answer_env` holds, JNI_EVERSION otherwise;
//   FindClass               a class handle for every name not in
//                           `missing_classes`; a missing one gives null with
//                           java/lang/NoClassDefFoundError pending;
//   ThrowNew / ExceptionCheck / ExceptionClear
//                           the pending exception is the class name in
//                           `pending` ("" for none);
//   RegisterNatives         appends to `registered`, with the name of the
//                           class the natives went to;
//   byte arrays             NewByteArray, GetArrayLength, Get/SetByteArrayRegion
//                           (a range outside the array throws
//                           java/lang/ArrayIndexOutOfBoundsException and copies
//                           nothing), Get/ReleasePrimitiveArrayCritical (counted
//                           in Pinned);
//   DeleteLocalRef, IsSameObject.
// Any other function of the tables is null: a library that calls one needs
// it added here.
//
// Handles live as long as the StandInJvm. Test-kit class: one thread at a
// time; natives and JNI_OnLoad are called on the test's thread.
#ifndef TOOLS_TESTKIT_JNI_STAND_IN_JVM_H_
#define TOOLS_TESTKIT_JNI_STAND_IN_JVM_H_

#include <jni.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace testkit {
namespace jni {

class StandInJvm {
 public:
  // One RegisterNatives entry, copied out of the library's table.
  struct Registration {
    std::string class_name;
    std::string name;
    std::string signature;
    void* function;
  };

  StandInJvm();
  StandInJvm(const StandInJvm&) = delete;
  StandInJvm& operator=(const StandInJvm&) = delete;

  JavaVM* Vm() { return &vm_slot_.vm; }
  JNIEnv* Env() { return &env_slot_.env; }

  // A new byte array holding `bytes`.
  jbyteArray NewByteArray(const std::vector<jbyte>& bytes);
  // The contents of an array made here (by the test or by the library).
  std::vector<jbyte>& Bytes(jarray array);
  // How many critical pins of the array are not released.
  int Pinned(jarray array);

  // The registered names and signatures, in registration order.
  std::vector<std::string> RegisteredNames() const;
  std::vector<std::string> RegisteredSignatures() const;
  // The function registered under `name`; null when none was.
  void* RegisteredFunction(const std::string& name) const;

  // What the JVM answers.
  bool answer_env = true;
  jint env_version = JNI_VERSION_1_4;
  std::set<std::string> missing_classes;

  // What the library did.
  std::vector<std::string> found_classes;  // every name FindClass was asked for
  std::vector<Registration> registered;
  std::string pending;  // class name of the pending exception, "" for none

 private:
  // The environment and the VM as handed to the library, each with the way
  // back to this object: the JNI structure is the first member, so the
  // pointer the library passes back is also a pointer to its slot.
  struct EnvSlot {
    JNIEnv env;
    StandInJvm* owner;
  };
  struct VmSlot {
    JavaVM vm;
    StandInJvm* owner;
  };
  struct Array {
    std::vector<jbyte> bytes;
    int pinned = 0;
  };

  static StandInJvm& Of(JNIEnv* env);
  static StandInJvm& Of(JavaVM* vm);
  static Array& ArrayOf(jarray array);
  // The name of a class handle made by FindClass; "" for anything else.
  std::string ClassName(jclass type) const;
  // False, with the exception pending, when [start, start + length) is not
  // inside the array.
  bool RangeOk(jarray array, jsize start, jsize length);

  static jint JNICALL GetEnv(JavaVM* vm, void** env, jint version);
  static jclass JNICALL FindClass(JNIEnv* env, const char* name);
  static jint JNICALL ThrowNew(JNIEnv* env, jclass type, const char* message);
  static jboolean JNICALL ExceptionCheck(JNIEnv* env);
  static void JNICALL ExceptionClear(JNIEnv* env);
  static void JNICALL DeleteLocalRef(JNIEnv* env, jobject object);
  static jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b);
  static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array);
  static void JNICALL GetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                         jsize length, jbyte* to);
  static void JNICALL SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                         jsize length, const jbyte* from);
  static void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* is_copy);
  static void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* data,
                                                    jint mode);
  static jbyteArray JNICALL NewByteArrayOfLength(JNIEnv* env, jsize length);
  static jint JNICALL RegisterNatives(JNIEnv* env, jclass type, const JNINativeMethod* methods,
                                      jint count);

  static JNINativeInterface_ MakeEnvTable();
  static JNIInvokeInterface_ MakeVmTable();

  EnvSlot env_slot_;
  VmSlot vm_slot_;
  std::deque<std::string> classes_;  // a jclass points at one of these
  std::deque<Array> arrays_;         // a jbyteArray points at one of these
};

}  // namespace jni
}  // namespace testkit

#endif  // TOOLS_TESTKIT_JNI_STAND_IN_JVM_H_
