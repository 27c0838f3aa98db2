// The JNI face of libplimsautil: JNI_OnLoad binds the natives of the music
// application's class "com/brennix/plimsa/android/io/Rc4" to the RC4 states of
// rc4_state.h. A handle is the number the library's handle table issued for a
// state (the table knows every state it handed out, so a released or made-up
// handle is refused instead of followed into freed memory); 0 and -1 stand
// for "no state yet".
//
// Every offset, length and array the Java side passes is checked before any
// memory is touched; a bad one leaves the matching Java exception pending.
// The natives keep no shared state: a handle belongs to one thread at a time.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/visibility.h"
#include "plimsautil/rc4_state.h"
#include "plimsautil/text_scrambler.h"
#include "support/jnihandle/handle_table.h"

namespace plimsautil {
namespace {

constexpr char kRc4ClassName[] = "com/brennix/plimsa/android/io/Rc4";
constexpr jlong kNoState = -1;

void Throw(JNIEnv* env, const char* class_name, const char* message) {
  jclass type = env->FindClass(class_name);
  if (type == nullptr) return;  // FindClass left its own error pending.
  env->ThrowNew(type, message);
  env->DeleteLocalRef(type);
}

jnihandle::HandleTable& States() {
  static jnihandle::HandleTable table;
  return table;
}

bool IsNoState(jlong handle) { return handle == 0 || handle == kNoState; }

void ThrowStale(JNIEnv* env) {
  Throw(env, "java/lang/IllegalStateException", "RC4 handle was released or never issued");
}

// The state behind `handle`, or null with IllegalStateException pending when
// the handle stands for no state or is not one the table issued and still
// holds (a dereference of it would bring down the VM).
Rc4State* StateOf(JNIEnv* env, jlong handle) {
  if (IsNoState(handle)) {
    Throw(env, "java/lang/IllegalStateException", "RC4 state has no key");
    return nullptr;
  }
  auto* state = static_cast<Rc4State*>(States().Find(handle, jnihandle::TypeTag<Rc4State>()));
  if (state == nullptr) ThrowStale(env);
  return state;
}

// True when [offset, offset + length) lies within `array`; otherwise throws
// (NullPointerException for a null array, ArrayIndexOutOfBoundsException for a
// range outside it).
bool CheckRange(JNIEnv* env, jbyteArray array, jint offset, jint length) {
  if (array == nullptr) {
    Throw(env, "java/lang/NullPointerException", "byte array is null");
    return false;
  }
  const int64_t size = env->GetArrayLength(array);
  if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > size) {
    Throw(env, "java/lang/ArrayIndexOutOfBoundsException", "range outside the byte array");
    return false;
  }
  return true;
}

// A heap buffer of `length` bytes, or null with OutOfMemoryError pending.
std::unique_ptr<uint8_t[]> NewBuffer(JNIEnv* env, size_t length) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
  if (!buffer) Throw(env, "java/lang/OutOfMemoryError", "no memory for the RC4 buffer");
  return buffer;
}

// Clears key bytes in a way the compiler does not drop as a dead store.
void Wipe(void* data, size_t length) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (length-- != 0) *p++ = 0;
}

jlong JNICALL SetKey(JNIEnv* env, jclass, jlong handle, jbyteArray key) {
  if (key == nullptr) {
    Throw(env, "java/lang/NullPointerException", "RC4 key is null");
    return kNoState;
  }
  const jsize key_length = env->GetArrayLength(key);
  // The key schedule repeats the key modulo its length.
  if (key_length <= 0) {
    Throw(env, "java/lang/IllegalArgumentException", "RC4 key is empty");
    return kNoState;
  }
  uint8_t key_bytes[Rc4State::kMaxKeyLength];
  const jsize used = key_length < static_cast<jsize>(Rc4State::kMaxKeyLength)
                         ? key_length
                         : static_cast<jsize>(Rc4State::kMaxKeyLength);
  env->GetByteArrayRegion(key, 0, used, reinterpret_cast<jbyte*>(key_bytes));
  Rc4State* state;
  if (IsNoState(handle)) {
    state = new (std::nothrow) Rc4State();
    handle = state == nullptr ? 0 : States().Add(jnihandle::TypeTag<Rc4State>(), state);
    if (handle == 0) {
      delete state;
      Wipe(key_bytes, sizeof(key_bytes));
      Throw(env, "java/lang/OutOfMemoryError", "no memory for an RC4 state");
      return kNoState;
    }
  } else {
    state = StateOf(env, handle);
    if (state == nullptr) {
      Wipe(key_bytes, sizeof(key_bytes));
      return kNoState;
    }
  }
  state->SetKey(key_bytes, static_cast<size_t>(used));
  Wipe(key_bytes, sizeof(key_bytes));
  return handle;
}

jint JNICALL GetNextOutput(JNIEnv* env, jclass, jlong handle) {
  Rc4State* state = StateOf(env, handle);
  if (state == nullptr) return -1;
  return state->NextOutput();
}

// Only the low 32 bits of the count are used.
void JNICALL Skip(JNIEnv* env, jclass, jlong handle, jlong count) {
  Rc4State* state = StateOf(env, handle);
  if (state != nullptr) state->Skip(static_cast<uint32_t>(count));
}

void JNICALL Crypt(JNIEnv* env, jclass, jlong handle, jbyteArray in, jint in_offset,
                   jbyteArray out, jint out_offset, jint length) {
  Rc4State* state = StateOf(env, handle);
  if (state == nullptr || !CheckRange(env, in, in_offset, length) ||
      !CheckRange(env, out, out_offset, length) || length == 0) {
    return;
  }
  if (in_offset == out_offset && env->IsSameObject(in, out)) {
    // In place: no copy, the cipher runs over the pinned array.
    auto* bytes = static_cast<uint8_t*>(env->GetPrimitiveArrayCritical(in, nullptr));
    if (bytes == nullptr) return;  // OutOfMemoryError is pending.
    state->Crypt(bytes + in_offset, bytes + in_offset, static_cast<size_t>(length));
    env->ReleasePrimitiveArrayCritical(in, bytes, 0);
    return;
  }
  // Between ranges (possibly overlapping ranges of one array): through a copy.
  std::unique_ptr<uint8_t[]> buffer = NewBuffer(env, static_cast<size_t>(length));
  if (!buffer) return;
  env->GetByteArrayRegion(in, in_offset, length, reinterpret_cast<jbyte*>(buffer.get()));
  state->Crypt(buffer.get(), buffer.get(), static_cast<size_t>(length));
  env->SetByteArrayRegion(out, out_offset, length, reinterpret_cast<const jbyte*>(buffer.get()));
}

// A handle released before, or never issued, frees nothing and throws.
void JNICALL Release(JNIEnv* env, jclass, jlong handle) {
  if (IsNoState(handle)) return;
  auto* state = static_cast<Rc4State*>(States().Remove(handle, jnihandle::TypeTag<Rc4State>()));
  if (state == nullptr) {
    ThrowStale(env);
    return;
  }
  delete state;
}

void JNICALL Mark(JNIEnv* env, jclass, jlong handle) {
  Rc4State* state = StateOf(env, handle);
  if (state != nullptr) state->Mark();
}

void JNICALL Restore(JNIEnv* env, jclass, jlong handle) {
  Rc4State* state = StateOf(env, handle);
  if (state != nullptr) state->Restore();
}

// The text scrambler's rows of the table. The library does not register them;
// they stay in the table with the signatures the Java side would use.
using ScrambleFunction = void (*)(const uint8_t*, uint8_t*, size_t);

jbyteArray ScrambleArray(JNIEnv* env, jbyteArray text, ScrambleFunction function) {
  if (text == nullptr) {
    Throw(env, "java/lang/NullPointerException", "text is null");
    return nullptr;
  }
  const jsize length = env->GetArrayLength(text);
  std::unique_ptr<uint8_t[]> buffer = NewBuffer(env, static_cast<size_t>(length));
  if (!buffer) return nullptr;
  env->GetByteArrayRegion(text, 0, length, reinterpret_cast<jbyte*>(buffer.get()));
  function(buffer.get(), buffer.get(), static_cast<size_t>(length));
  jbyteArray result = env->NewByteArray(length);
  if (result == nullptr) return nullptr;
  env->SetByteArrayRegion(result, 0, length, reinterpret_cast<const jbyte*>(buffer.get()));
  return result;
}

jbyteArray JNICALL ScrambleText(JNIEnv* env, jclass, jbyteArray text) {
  return ScrambleArray(env, text, &Scramble);
}

jbyteArray JNICALL UnscrambleText(JNIEnv* env, jclass, jbyteArray text) {
  return ScrambleArray(env, text, &Unscramble);
}

// Scrambles the first `length` bytes of `text` in place from the packed state
// `state`; returns the packed state to continue with.
jint JNICALL ActText(JNIEnv* env, jclass, jbyteArray text, jint length, jint state) {
  if (!CheckRange(env, text, 0, length)) return state;
  std::unique_ptr<uint8_t[]> buffer = NewBuffer(env, static_cast<size_t>(length));
  if (!buffer) return state;
  env->GetByteArrayRegion(text, 0, length, reinterpret_cast<jbyte*>(buffer.get()));
  const uint32_t next = ScrambleContinue(buffer.get(), buffer.get(), static_cast<size_t>(length),
                                         static_cast<uint32_t>(state));
  env->SetByteArrayRegion(text, 0, length, reinterpret_cast<const jbyte*>(buffer.get()));
  return static_cast<jint>(next);
}

#define NATIVE(name, signature, function) \
  { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function) }

const JNINativeMethod kNatives[] = {
    NATIVE("setKey", "(J[B)J", &SetKey),
    NATIVE("_getNextOutput", "(J)I", &GetNextOutput),
    NATIVE("_skip", "(JJ)V", &Skip),
    NATIVE("_crypt", "(J[BI[BII)V", &Crypt),
    NATIVE("_release", "(J)V", &Release),
    NATIVE("_mark", "(J)V", &Mark),
    NATIVE("_restore", "(J)V", &Restore),
    NATIVE("crypt", "([B)[B", &ScrambleText),
    NATIVE("decrypt", "([B)[B", &UnscrambleText),
    NATIVE("act", "([BII)I", &ActText),
};

#undef NATIVE

// Only the RC4 rows are bound to the Java class.
constexpr jint kRegisteredNatives = 7;
static_assert(sizeof(kNatives) / sizeof(kNatives[0]) == 10, "the table has ten rows");

}  // namespace
}  // namespace plimsautil

extern "C" PLATFORM_EXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK || env == nullptr) {
    return -1;
  }
  jclass rc4 = env->FindClass(plimsautil::kRc4ClassName);
  if (rc4 == nullptr) return -1;
  const jint registered =
      env->RegisterNatives(rc4, plimsautil::kNatives, plimsautil::kRegisteredNatives);
  env->DeleteLocalRef(rc4);
  return registered == 0 ? JNI_VERSION_1_4 : -1;
}
