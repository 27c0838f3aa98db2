// The conversions and handle conventions shared by the natives of
// com.qjz.vasquil.lb.jni.libtrailmarkdbJNI.
//
// Handles are Java longs, issued by the library's handle table (a 64-bit
// address does not survive as a number Java may have mangled, freed or
// invented). An object made by a new_ native (query containers, the hash
// update, CKMLDocument, CJpegExif, CLatLongPoint, the vector classes) is
// registered under a handle that its delete_ native ends. An item travels as
// a separately allocated std::shared_ptr that shares it: every native
// returning an item registers a new holder, and the item's delete_ native
// frees that holder (the item dies with its last holder, so a container or
// another handle keeps it alive). A handle of 0 is no item; an instance
// native given 0, or a handle that was released, never issued or belongs to
// another class, raises NullPointerException instead of touching memory. A
// vector handle returned by GetCategorys or GetTrailmarks is lent by its
// owner's handle: Java does not delete it, and it ends with the owner's
// handle.
//
// Text crosses in both directions as UTF-16: Java strings are converted to
// standard UTF-8 (a character outside the BMP becomes one 4-byte sequence,
// not the two 3-byte sequences of modified UTF-8), and stored UTF-8 reaches
// Java through NewString, never through NewStringUTF on raw bytes. Malformed
// UTF-8 and unpaired surrogates become U+FFFD.
//
// Every Java array is checked for null and read within its real length.
// Errors raised here follow the exception table of the class (code -> Java
// class). The natives run on the calling Java thread and take no lock.
#ifndef TRAILMARKDB_JNI_JNI_SUPPORT_H_
#define TRAILMARKDB_JNI_JNI_SUPPORT_H_

#include <jni.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <vector>

#include "support/bstr/cbstring.h"
#include "support/jnihandle/handle_table.h"
#include "trailmarkdb/query_container.h"
#include "trailmarkdb/query_trailmark_list.h"

namespace trailmarkdb_jni {

using Bstrlib::CBString;

// The exception codes of the class's exception table.
enum JavaExceptionCode {
  kOutOfMemoryError = 1,
  kIOException = 2,
  kRuntimeException = 3,
  kIndexOutOfBoundsException = 4,
  kArithmeticException = 5,
  kIllegalArgumentException = 6,
  kNullPointerException = 7,
  kDirectorPureVirtual = 8,
  kUnknownError = 9,
};

// Clears any pending exception and throws the class of `code` with `message`.
void ThrowException(JNIEnv* env, int code, const char* message);

// Inside a catch handler: raises the Java exception for the C++ exception
// being handled (OutOfMemoryError for std::bad_alloc, RuntimeException for
// other standard exceptions, UnknownError otherwise).
void ThrowForCppException(JNIEnv* env);

// UTF-8 bytes to UTF-16 code units and back (see the header comment), as
// support/java_text converts them for every JNI layer.
std::vector<jchar> Utf8ToUtf16(const char* bytes, int length);
CBString Utf16ToUtf8(const jchar* units, jsize length);

// A Java string as UTF-8. A null string raises NullPointerException "null
// Bstrlib::CBString"; false then, or when the characters cannot be had (the
// JVM's exception stays pending).
bool ToCBString(JNIEnv* env, jstring text, CBString* out);
// Stored text as a Java string; null only with an exception pending.
jstring ToJString(JNIEnv* env, const CBString& text);

// int[] and String[] arguments as the shared lists the containers take. Null
// arrays raise NullPointerException ("array null", "object array null"); a
// null element of a String[] becomes the empty string.
bool ToFidList(JNIEnv* env, jintArray array, Vasquil::SPFidList* out);
bool ToKeywordList(JNIEnv* env, jobjectArray array, Vasquil::SPKeywordList* out);
// A sort index as int[]; null for a null index or when the array cannot be
// made.
jintArray ToJIntArray(JNIEnv* env, const Vasquil::SPIndex& index);
// Texts as String[]; null when the array cannot be made.
jobjectArray ToJStringArray(JNIEnv* env, const std::vector<CBString>& texts);

inline jboolean ToJBoolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

// --- Handles ---------------------------------------------------------------

// The library's one table of the handles Java holds.
jnihandle::HandleTable& Handles();

// What a handle that is not live (released, never issued, or of another
// class) raises: the exception of a null handle, with this message.
extern const char kStaleObjectHandle[];
extern const char kStaleItemHandle[];

// A new object for a new_ native; 0 with OutOfMemoryError when none can be
// made.
template <typename T, typename... Args>
jlong NewObject(JNIEnv* env, Args... args) {
  T* object = new (std::nothrow) T(args...);
  const jlong handle = object == nullptr ? 0 : Handles().Add(jnihandle::TypeTag<T>(), object);
  if (handle == 0) {
    delete object;
    ThrowException(env, kOutOfMemoryError, "no memory for a native object");
  }
  return handle;
}

// The delete_ native of an object: 0 is ignored, a handle that is not live
// raises NullPointerException and frees nothing.
template <typename T>
void DeleteObject(JNIEnv* env, jlong handle) {
  if (handle == 0) return;
  T* object = static_cast<T*>(Handles().Remove(handle, jnihandle::TypeTag<T>()));
  if (object == nullptr) {
    ThrowException(env, kNullPointerException, kStaleObjectHandle);
    return;
  }
  delete object;
}

// The object behind an instance native's handle, or null with
// NullPointerException raised for 0 or a handle that is not live.
template <typename T>
T* ObjectOf(JNIEnv* env, jlong handle) {
  if (handle == 0) {
    ThrowException(env, kNullPointerException, "null native object handle");
    return nullptr;
  }
  T* object = static_cast<T*>(Handles().Find(handle, jnihandle::TypeTag<T>()));
  if (object == nullptr) ThrowException(env, kNullPointerException, kStaleObjectHandle);
  return object;
}

// A handle for an array its owner keeps (the owner's handle is `owner`, live):
// Java does not delete it, and it ends with the owner's handle. 0 with
// OutOfMemoryError raised when the table cannot grow.
template <typename T>
jlong LendHandle(JNIEnv* env, jlong owner, T* object) {
  const jlong handle = Handles().Lend(owner, jnihandle::TypeTag<T>(), object);
  if (handle == 0) ThrowException(env, kOutOfMemoryError, "no memory for a native handle");
  return handle;
}

// A new holder sharing `item`; 0 for an empty pointer (or, with
// OutOfMemoryError raised, when no holder can be made).
template <typename T>
jlong NewItemHandle(JNIEnv* env, const std::shared_ptr<T>& item) {
  if (!item) return 0;
  auto* holder = new (std::nothrow) std::shared_ptr<T>(item);
  const jlong handle =
      holder == nullptr ? 0 : Handles().Add(jnihandle::TypeTag<std::shared_ptr<T>>(), holder);
  if (handle == 0) {
    delete holder;
    ThrowException(env, kOutOfMemoryError, "no memory for an item handle");
  }
  return handle;
}

// The delete_ native of an item class: frees this handle's holder; 0 is
// ignored, a handle that is not live raises NullPointerException.
template <typename T>
void DeleteItemHandle(JNIEnv* env, jlong handle) {
  if (handle == 0) return;
  auto* holder = static_cast<std::shared_ptr<T>*>(
      Handles().Remove(handle, jnihandle::TypeTag<std::shared_ptr<T>>()));
  if (holder == nullptr) {
    ThrowException(env, kNullPointerException, kStaleItemHandle);
    return;
  }
  delete holder;
}

// The shared pointer behind an item argument into `item`: empty for 0; false
// with NullPointerException raised for a handle that is not live.
template <typename T>
bool SharedItemOf(JNIEnv* env, jlong handle, std::shared_ptr<T>* item) {
  item->reset();
  if (handle == 0) return true;
  auto* holder = static_cast<std::shared_ptr<T>*>(
      Handles().Find(handle, jnihandle::TypeTag<std::shared_ptr<T>>()));
  if (holder == nullptr) {
    ThrowException(env, kNullPointerException, kStaleItemHandle);
    return false;
  }
  *item = *holder;
  return true;
}

// The item behind an instance native's handle, or null with
// NullPointerException raised for 0, an empty holder or a handle that is not
// live.
template <typename T>
T* ItemOf(JNIEnv* env, jlong handle) {
  if (handle == 0) {
    ThrowException(env, kNullPointerException, "null item handle");
    return nullptr;
  }
  auto* holder = static_cast<std::shared_ptr<T>*>(
      Handles().Find(handle, jnihandle::TypeTag<std::shared_ptr<T>>()));
  if (holder == nullptr) {
    ThrowException(env, kNullPointerException, kStaleItemHandle);
    return nullptr;
  }
  if (!*holder) ThrowException(env, kNullPointerException, "null item handle");
  return holder->get();
}

// --- Vectors of shared items ------------------------------------------------

// The largest element count a vector native accepts for a new vector or a
// reservation; larger or negative counts raise IllegalArgumentException.
constexpr jlong kMaxVectorCount = 1 << 24;

bool CheckVectorCount(JNIEnv* env, jlong count);

template <typename E>
struct VectorNatives {
  typedef std::vector<std::shared_ptr<E>> Vector;

  static jlong New(JNIEnv* env) { return NewObject<Vector>(env); }
  static jlong NewSized(JNIEnv* env, jlong count) {
    if (!CheckVectorCount(env, count)) return 0;
    return NewObject<Vector>(env, static_cast<size_t>(count));
  }
  static void Delete(JNIEnv* env, jlong handle) { DeleteObject<Vector>(env, handle); }
  static jlong Size(JNIEnv* env, jlong handle) {
    Vector* v = ObjectOf<Vector>(env, handle);
    return v == nullptr ? 0 : static_cast<jlong>(v->size());
  }
  static jlong Capacity(JNIEnv* env, jlong handle) {
    Vector* v = ObjectOf<Vector>(env, handle);
    return v == nullptr ? 0 : static_cast<jlong>(v->capacity());
  }
  static void Reserve(JNIEnv* env, jlong handle, jlong count) {
    Vector* v = ObjectOf<Vector>(env, handle);
    if (v != nullptr && CheckVectorCount(env, count)) v->reserve(static_cast<size_t>(count));
  }
  static jboolean IsEmpty(JNIEnv* env, jlong handle) {
    Vector* v = ObjectOf<Vector>(env, handle);
    return ToJBoolean(v != nullptr && v->empty());
  }
  static void Clear(JNIEnv* env, jlong handle) {
    Vector* v = ObjectOf<Vector>(env, handle);
    if (v != nullptr) v->clear();
  }
  static void Add(JNIEnv* env, jlong handle, jlong item) {
    Vector* v = ObjectOf<Vector>(env, handle);
    std::shared_ptr<E> element;
    if (v != nullptr && SharedItemOf(env, item, &element)) v->push_back(std::move(element));
  }
  // 0 for an index outside 0 .. size - 1 or an empty element.
  static jlong Get(JNIEnv* env, jlong handle, jint index) {
    Vector* v = ObjectOf<Vector>(env, handle);
    if (v == nullptr || index < 0 || static_cast<size_t>(index) >= v->size()) return 0;
    return NewItemHandle(env, (*v)[static_cast<size_t>(index)]);
  }
  // An index outside the vector changes nothing.
  static void Set(JNIEnv* env, jlong handle, jint index, jlong item) {
    Vector* v = ObjectOf<Vector>(env, handle);
    std::shared_ptr<E> element;
    if (v == nullptr || !SharedItemOf(env, item, &element)) return;
    if (index < 0 || static_cast<size_t>(index) >= v->size()) return;
    (*v)[static_cast<size_t>(index)] = std::move(element);
  }
};

}  // namespace trailmarkdb_jni

#endif  // TRAILMARKDB_JNI_JNI_SUPPORT_H_
