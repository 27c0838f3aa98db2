// Macros that write the many natives of one shape: the common container
// natives, getters of objects and items, and the vector natives. Each expands
// to a definition in namespace trailmarkdb_jni whose name and parameter types
// the generated declarations of trailmarkdb_jni_natives.h fix; a mismatch
// fails to compile or link. Internal to trailmarkdb/jni.
#ifndef TRAILMARKDB_JNI_NATIVES_MACROS_H_
#define TRAILMARKDB_JNI_NATIVES_MACROS_H_

#include "trailmarkdb/jni/jni_support.h"
#include "trailmarkdb_jni_natives.h"

// `self` for an instance native of an object (ObjectOf) or an item (ItemOf);
// returns `fallback` when the handle is 0.
#define TMJ_SELF(Kind, Class, fallback)                  \
  Vasquil::Class* self = Kind##Of<Vasquil::Class>(env, handle); \
  if (self == nullptr) return fallback

// Defines a native that returns a String from a method without arguments. Kind is pasted to Of, so
// Object selects ObjectOf and Item selects ItemOf; Class is given without Vasquil::, which
// TMJ_SELF adds. TMJ_STRING_GETTER(Item, CKMLCategory, GetName) defines CKMLCategory_GetName,
// which calls GetName on the item. The one Method argument gives both names, so the native and the
// C++ method must be called the same. A null self returns a null String, not an empty one. The
// result is converted in the same expression, so a temporary string lives long enough.
#define TMJ_STRING_GETTER(Kind, Class, Method)                                        \
  jstring Class##_##Method(JNIEnv* env, jclass, jlong handle, jobject) {              \
    TMJ_SELF(Kind, Class, nullptr);                                                   \
    return ToJString(env, self->Method());                                            \
  }

// Defines a getter for a number, with JType as the Java-side type: jint for ids and counts, jlong
// for times, jdouble for distances. The cast is explicit, so a value wider than JType is narrowed
// without a compiler error; choose JType to hold the method's whole range. The fallback is a plain
// 0, which converts to each of these types. Java therefore cannot tell a null self from a real
// zero: GetCount gives 0 both for an empty container and for the handle 0.
#define TMJ_VALUE_GETTER(Kind, Class, Method, JType)                    \
  JType Class##_##Method(JNIEnv* env, jclass, jlong handle, jobject) { \
    TMJ_SELF(Kind, Class, 0);                                           \
    return static_cast<JType>(self->Method());                          \
  }

// Defines a native for a method without arguments whose result is a truth value. It is used for
// plain queries such as IsOpened, but also for methods that act and report success, such as
// Deinit, Disconnect and Update, so a native made here may change the object. A null self returns
// JNI_FALSE without calling the method. For the acting methods, false thus means either that the
// method reported failure or that it was not run at all. ToJBoolean keeps the result to the JNI
// boolean type.
#define TMJ_BOOL_GETTER(Kind, Class, Method)                               \
  jboolean Class##_##Method(JNIEnv* env, jclass, jlong handle, jobject) { \
    TMJ_SELF(Kind, Class, JNI_FALSE);                                      \
    return ToJBoolean(self->Method());                                     \
  }

// The delete_ native of an item class: frees the holder of this handle.
#define TMJ_ITEM_DELETE(Class) \
  void delete_##Class(JNIEnv* env, jclass, jlong handle) { DeleteItemHandle<Vasquil::Class>(env, handle); }

// Defines the pair that starts and ends the life of an object owned by Java. Both halves name the
// same Class, so the handle is released as the type it was made for. The constructor is called
// without arguments; a class that needs some, such as CLatLongPoint, writes the pair by hand.
// Items must use TMJ_ITEM_DELETE instead, since their handles lead to a holder and not to the
// object itself. Neither half takes the extra jobject that the instance natives have. For
// CJpegExif the names are new_CJpegExif and delete_CJpegExif.
#define TMJ_OBJECT_NEW_DELETE(Class)                                                       \
  jlong new_##Class(JNIEnv* env, jclass) { return NewObject<Vasquil::Class>(env); }       \
  void delete_##Class(JNIEnv* env, jclass, jlong handle) { DeleteObject<Vasquil::Class>(env, handle); }

// Init (data source, database path) of a query container or the hash update.
#define TMJ_INIT(Class)                                                                  \
  jboolean Class##_Init(JNIEnv* env, jclass, jlong handle, jobject, jstring data_source, \
                        jstring db_path) {                                               \
    TMJ_SELF(Object, Class, JNI_FALSE);                                                  \
    CBString source, path;                                                               \
    if (!ToCBString(env, data_source, &source) || !ToCBString(env, db_path, &path)) {    \
      return JNI_FALSE;                                                                  \
    }                                                                                    \
    return ToJBoolean(self->Init(source, path));                                         \
  }

// The thirteen natives every query container has.
#define TMJ_CONTAINER_COMMON(Class)                                                      \
  TMJ_OBJECT_NEW_DELETE(Class)                                                           \
  TMJ_BOOL_GETTER(Object, Class, IsInited)                                               \
  TMJ_BOOL_GETTER(Object, Class, IsConnected)                                            \
  TMJ_STRING_GETTER(Object, Class, GetDataSource)                                        \
  TMJ_STRING_GETTER(Object, Class, GetDbPath)                                            \
  TMJ_VALUE_GETTER(Object, Class, GetLastError, jint)                                    \
  TMJ_STRING_GETTER(Object, Class, GetLastErrorStr)                                      \
  TMJ_BOOL_GETTER(Object, Class, Deinit)                                                 \
  TMJ_BOOL_GETTER(Object, Class, Disconnect)                                             \
  TMJ_VALUE_GETTER(Object, Class, GetCount, jint)                                        \
  TMJ_INIT(Class)                                                                        \
  jlong Class##_GetItem(JNIEnv* env, jclass, jlong handle, jobject, jint index) {        \
    TMJ_SELF(Object, Class, 0);                                                          \
    return NewItemHandle(env, self->GetItem(index));                                     \
  }

// The eleven natives of a vector class `Vector` of shared `Element` items.
#define TMJ_VECTOR_NATIVES(Vector, Element)                                               \
  jlong new_##Vector##__SWIG_0(JNIEnv* env, jclass) {                                     \
    return VectorNatives<Vasquil::Element>::New(env);                                     \
  }                                                                                       \
  jlong new_##Vector##__SWIG_1(JNIEnv* env, jclass, jlong count) {                        \
    return VectorNatives<Vasquil::Element>::NewSized(env, count);                         \
  }                                                                                       \
  void delete_##Vector(JNIEnv* env, jclass, jlong handle) {                               \
    VectorNatives<Vasquil::Element>::Delete(env, handle);                                 \
  }                                                                                       \
  jlong Vector##_size(JNIEnv* env, jclass, jlong handle, jobject) {                       \
    return VectorNatives<Vasquil::Element>::Size(env, handle);                            \
  }                                                                                       \
  jlong Vector##_capacity(JNIEnv* env, jclass, jlong handle, jobject) {                   \
    return VectorNatives<Vasquil::Element>::Capacity(env, handle);                        \
  }                                                                                       \
  void Vector##_reserve(JNIEnv* env, jclass, jlong handle, jobject, jlong count) {        \
    VectorNatives<Vasquil::Element>::Reserve(env, handle, count);                         \
  }                                                                                       \
  jboolean Vector##_isEmpty(JNIEnv* env, jclass, jlong handle, jobject) {                 \
    return VectorNatives<Vasquil::Element>::IsEmpty(env, handle);                         \
  }                                                                                       \
  void Vector##_clear(JNIEnv* env, jclass, jlong handle, jobject) {                       \
    VectorNatives<Vasquil::Element>::Clear(env, handle);                                  \
  }                                                                                       \
  void Vector##_add(JNIEnv* env, jclass, jlong handle, jobject, jlong item, jobject) {    \
    VectorNatives<Vasquil::Element>::Add(env, handle, item);                              \
  }                                                                                       \
  jlong Vector##_get(JNIEnv* env, jclass, jlong handle, jobject, jint index) {            \
    return VectorNatives<Vasquil::Element>::Get(env, handle, index);                      \
  }                                                                                       \
  void Vector##_set(JNIEnv* env, jclass, jlong handle, jobject, jint index, jlong item,   \
                    jobject) {                                                            \
    VectorNatives<Vasquil::Element>::Set(env, handle, index, item);                       \
  }

#endif  // TRAILMARKDB_JNI_NATIVES_MACROS_H_
