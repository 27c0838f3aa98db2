// Natives of com.trovik.utils.moca.Persistency: the object store
// (src/util/object_store) and its synchronisation.
//
// The three Java arrays given at open are kept as global references until
// close. HotSpot hands out copies for Get<T>ArrayElements, so pinned
// pointers would not see the other side's writes: each native instead copies
// what it reads from the arrays into the store's buffers
// (Get<T>ArrayRegion) and what it writes back (Set<T>ArrayRegion). The sizes
// given at open must fit the arrays.
#include <algorithm>
#include <string>
#include <vector>

#include "jni/jni_support.h"
#include "kj8_jni_natives.h"
#include "src/util/object_store.h"
#include "src/util/object_store_sync.h"

namespace kj8_jni {
namespace Persistency {
namespace {

using kj8::util::ObjectStore;

// Global references to the arrays given at open. Once open() or DropJavaBuffers has run, either
// all three are set or all are null.
struct JavaBuffers {
  jbyteArray values = nullptr;
  jintArray offsets = nullptr;
  jlongArray oids = nullptr;
};

JavaBuffers g_java;

ObjectStore* Store() { return ObjectStore::ProcessStore(); }

// Resetting the struct makes a second call harmless, as a global reference must not be deleted
// twice. The single null tests also let open() call this when only some of the references were
// made.
void DropJavaBuffers(JNIEnv* env) {
  if (g_java.values != nullptr) env->DeleteGlobalRef(g_java.values);
  if (g_java.offsets != nullptr) env->DeleteGlobalRef(g_java.offsets);
  if (g_java.oids != nullptr) env->DeleteGlobalRef(g_java.oids);
  g_java = JavaBuffers();
}

// Which buffers a native reads from Java or writes back.
enum BufferSet { kValues = 1, kOffsets = 2, kOids = 4 };

// The first `count` entries (all when negative) of the chosen buffers from
// the Java arrays; false when the store is not open or the copy fails.
bool FromJava(JNIEnv* env, int which, jsize offset_count = -1) {
  // Testing `values` is enough for all three arrays, because open() keeps all of them or none.
  if (!Store()->IsOpen() || g_java.values == nullptr) return false;
  // A reference, not a copy: the regions below are read straight into the vectors the store works
  // on.
  ObjectStore::Buffers& b = Store()->buffers();
  if ((which & kValues) != 0 && !b.values.empty()) {
    env->GetByteArrayRegion(g_java.values, 0, static_cast<jsize>(b.values.size()),
                            reinterpret_cast<jbyte*>(b.values.data()));
  }
  if ((which & kOffsets) != 0) {
    // The count limits the offsets alone; values and oids are copied whole. With a count of 3 only
    // entries 0 to 2 are refreshed, and with 0 nothing is.
    const jsize n = offset_count < 0 ? static_cast<jsize>(b.offsets.size()) : offset_count;
    if (n > 0) env->GetIntArrayRegion(g_java.offsets, 0, n, reinterpret_cast<jint*>(b.offsets.data()));
  }
  if ((which & kOids) != 0 && !b.oids.empty()) {
    env->GetLongArrayRegion(g_java.oids, 0, static_cast<jsize>(b.oids.size()),
                            reinterpret_cast<jlong*>(b.oids.data()));
  }
  return !ClearException(env);
}

// Entries [0, count) of the chosen buffer back to Java.
void ValuesToJava(JNIEnv* env, size_t count) {
  // As in the two functions below, `count` must not exceed the store's vector, which is read
  // unchecked. A count beyond the Java array raises an exception there instead, and the calling
  // native has to clear it.
  if (count > 0) {
    env->SetByteArrayRegion(g_java.values, 0, static_cast<jsize>(count),
                            reinterpret_cast<const jbyte*>(Store()->buffers().values.data()));
  }
}
void OffsetsToJava(JNIEnv* env, size_t count) {
  if (count > 0) {
    env->SetIntArrayRegion(g_java.offsets, 0, static_cast<jsize>(count),
                           reinterpret_cast<const jint*>(Store()->buffers().offsets.data()));
  }
}
void OidsToJava(JNIEnv* env, size_t count) {
  if (count > 0) {
    env->SetLongArrayRegion(g_java.oids, 0, static_cast<jsize>(count),
                            reinterpret_cast<const jlong*>(Store()->buffers().oids.data()));
  }
}

// The null test comes first because GetArrayLength needs a real array. A size below the array's
// length is fine: 4 fits an array of 10, 11 does not. Refusing negative sizes matters because
// open() casts them to size_t, where -1 would become a huge number.
bool FitsArray(JNIEnv* env, jarray array, jint size) {
  return array != nullptr && size >= 0 && size <= env->GetArrayLength(array);
}

}  // namespace

// Checks all arguments before it touches the store, then opens the store and last takes the
// references, so only a failed reference needs undoing.
jboolean open(JNIEnv* env, jclass, jstring template0, jstring working0, jstring template1, jstring working1,
              jbyteArray values, jint value_size, jintArray offsets, jint offset_count, jlongArray oids,
              jint oid_count) {
  // Refused before anything changes, so the running store keeps its arrays.
  if (Store()->IsOpen()) return JNI_FALSE;
  JavaUtf8 t0(env, template0), w0(env, working0), t1(env, template1), w1(env, working1);
  if (!t0.ok() || !w0.ok() || !t1.ok() || !w1.ok()) return JNI_FALSE;
  if (!FitsArray(env, values, value_size) || !FitsArray(env, offsets, offset_count) ||
      !FitsArray(env, oids, oid_count)) {
    return JNI_FALSE;
  }
  const ObjectStore::Paths paths{t0.text(), w0.text(), t1.text(), w1.text()};
  if (!Store()->Open(paths, static_cast<size_t>(value_size), static_cast<size_t>(offset_count),
                     static_cast<size_t>(oid_count))) {
    return JNI_FALSE;
  }
  // References still held from an earlier open would leak if they were simply overwritten.
  DropJavaBuffers(env);
  // The arguments are local references that end with this call, while later natives need the
  // arrays until close.
  g_java.values = static_cast<jbyteArray>(env->NewGlobalRef(values));
  g_java.offsets = static_cast<jintArray>(env->NewGlobalRef(offsets));
  g_java.oids = static_cast<jlongArray>(env->NewGlobalRef(oids));
  // NewGlobalRef gives null when memory runs out. The references already made and the open store
  // are both given back, so Java can try open again.
  if (g_java.values == nullptr || g_java.offsets == nullptr || g_java.oids == nullptr) {
    ClearException(env);
    DropJavaBuffers(env);
    Store()->Close();
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

jboolean close(JNIEnv* env, jclass, jbyteArray values, jintArray offsets, jlongArray oids) {
  // If the store does not close, the references stay, since the natives may still need them.
  if (!Store()->Close()) return JNI_FALSE;
  DropJavaBuffers(env);
  // The arguments are only tested for null; nothing is copied into them. With a null among them
  // the answer is false although the store is closed by now.
  return ToJBoolean(values != nullptr && offsets != nullptr && oids != nullptr);
}

jboolean setFloatProperty(JNIEnv*, jclass, jlong parent, jint id, jfloat value, jint time, jboolean second) {
  // IsOpen stands first in the setters, so a closed store answers false without being called. The
  // time keeps its bits as unsigned: -1 becomes 4294967295.
  return ToJBoolean(Store()->IsOpen() &&
                    Store()->SetFloatProperty(parent, id, value, static_cast<uint32_t>(time), second != JNI_FALSE));
}

jboolean setBooleanProperty(JNIEnv*, jclass, jlong parent, jint id, jboolean value, jint time, jboolean second) {
  return ToJBoolean(Store()->IsOpen() && Store()->SetBooleanProperty(parent, id, value != JNI_FALSE,
                                                                     static_cast<uint32_t>(time), second != JNI_FALSE));
}

jboolean setIntegerProperty(JNIEnv*, jclass, jlong parent, jint id, jint value, jint time, jboolean second) {
  return ToJBoolean(Store()->IsOpen() &&
                    Store()->SetIntegerProperty(parent, id, value, static_cast<uint32_t>(time), second != JNI_FALSE));
}

jboolean setStringProperty(JNIEnv* env, jclass, jlong parent, jint id, jstring value, jint time, jboolean second) {
  if (!Store()->IsOpen()) return JNI_FALSE;
  JavaUtf8 text(env, value);
  // A null value is allowed and reaches the store as a null pointer; only a string whose
  // characters could not be read is refused.
  if (value != nullptr && !text.ok()) return JNI_FALSE;
  return ToJBoolean(
      Store()->SetStringProperty(parent, id, text.c_str(), static_cast<uint32_t>(time), second != JNI_FALSE));
}

// Takes `count` offsets from Java, lets the store fill its buffers, then copies the used part of
// values and offsets back. A result of -1 also covers a closed store, a bad count and a failed
// copy.
jint loadAttributes(JNIEnv* env, jclass, jboolean from_template, jlong parent, jint count, jboolean second) {
  if (!Store()->IsOpen() || count < 0 || static_cast<size_t>(count) > Store()->buffers().offsets.size()) return -1;
  if (!FromJava(env, kOffsets, count)) return -1;
  const jint n = Store()->LoadAttributes(from_template != JNI_FALSE, parent, count, second != JNI_FALSE);
  // A negative result must leave here, before `n` serves as an index and a size.
  if (n < 0) return n;
  const ObjectStore::Buffers& b = Store()->buffers();
  // Entry `n` of the offsets holds the number of value bytes, so one more offset than `n` goes
  // back. With n = 2 and offsets[2] = 9, Java gets 9 value bytes and 3 offsets.
  ValuesToJava(env, static_cast<size_t>(b.offsets[static_cast<size_t>(n)]));
  OffsetsToJava(env, static_cast<size_t>(n) + 1);
  return ClearException(env) ? -1 : n;
}

jboolean executeQuery(JNIEnv* env, jclass, jstring sql, jboolean second) {
  JavaUtf8 text(env, sql);
  return ToJBoolean(Store()->IsOpen() && text.ok() && Store()->ExecuteQuery(text.c_str(), second != JNI_FALSE));
}

jlong insertNewObject(JNIEnv* env, jclass, jstring sql, jboolean second) {
  JavaUtf8 text(env, sql);
  if (!Store()->IsOpen() || !text.ok()) return 0;
  return Store()->InsertNewObject(text.c_str(), second != JNI_FALSE);
}

jlong createNewObject(JNIEnv* env, jclass, jlong parent, jlong id, jstring value, jint time, jboolean second) {
  JavaUtf8 text(env, value);
  // Failure is -1 here, while insertNewObject answers 0.
  if (!Store()->IsOpen() || !text.ok()) return -1;
  // Only the low 32 bits of the Java long count, read as signed: 0x100000005 becomes 5 and
  // 0xFFFFFFFF becomes -1.
  return Store()->CreateNewObject(parent, static_cast<int32_t>(id & 0xFFFFFFFF), text.c_str(),
                                  static_cast<uint32_t>(time), second != JNI_FALSE);
}

jboolean createObjectAttributes(JNIEnv* env, jclass, jlong parent, jint time, jboolean second) {
  // All three arrays are input here and none is written back. FromJava also makes the check for an
  // open store.
  if (!FromJava(env, kValues | kOffsets | kOids)) return JNI_FALSE;
  return ToJBoolean(Store()->CreateObjectAttributes(parent, static_cast<uint32_t>(time), second != JNI_FALSE));
}

jboolean deleteObject(JNIEnv*, jclass, jlong oid, jint time, jboolean mark_only, jboolean second) {
  return ToJBoolean(Store()->IsOpen() && Store()->DeleteObject(oid, static_cast<uint32_t>(time),
                                                               mark_only != JNI_FALSE, second != JNI_FALSE));
}

// The unnamed int from Java is not used.
jint getRoleChildCount(JNIEnv*, jclass, jlong oid, jint, jboolean second) {
  return Store()->IsOpen() ? Store()->GetRoleChildCount(oid, second != JNI_FALSE) : 0;
}

jint loadRoleChildOids(JNIEnv* env, jclass, jlong oid, jlong role, jlong offset, jboolean second) {
  if (!Store()->IsOpen()) return 0;
  // Role and offset are cut to their low 32 bits, like the id in createNewObject.
  const jint n = Store()->LoadRoleChildOids(oid, static_cast<int32_t>(role & 0xFFFFFFFF),
                                            static_cast<int32_t>(offset & 0xFFFFFFFF), second != JNI_FALSE);
  OidsToJava(env, static_cast<size_t>(n));
  // The oids travel in the array, so a failed copy answers 0 and Java does not take old entries
  // for results.
  return ClearException(env) ? 0 : n;
}

jlong getOid(JNIEnv*, jclass, jlong parent, jint id, jboolean second) {
  return Store()->IsOpen() ? Store()->GetOid(parent, id, second != JNI_FALSE) : 0;
}

jint getObjectChangeTime(JNIEnv*, jclass, jlong oid, jboolean second) {
  return Store()->IsOpen() ? Store()->GetObjectChangeTime(oid, second != JNI_FALSE) : 0;
}

jboolean updateObjectChangeTime(JNIEnv*, jclass, jlong oid, jint time, jboolean second) {
  return ToJBoolean(Store()->IsOpen() &&
                    Store()->UpdateObjectChangeTime(oid, static_cast<uint32_t>(time), second != JNI_FALSE));
}

jlong getOidForAttributeValue(JNIEnv* env, jclass, jint id, jstring value, jboolean second) {
  JavaUtf8 text(env, value);
  if (!Store()->IsOpen() || !text.ok()) return 0;
  const jlong oid = Store()->GetOidForAttributeValue(id, text.c_str(), second != JNI_FALSE);
  // At most one oid goes back, and none when the store was opened without room for oids.
  OidsToJava(env, std::min<size_t>(1, Store()->buffers().oids.size()));
  // The result is kept even if the copy failed, because the oid is also the return value.
  ClearException(env);
  return oid;
}

jint getOidAndParentOidForArrayByAttributeValue(JNIEnv* env, jclass, jint id, jstring value, jboolean second) {
  JavaUtf8 text(env, value);
  if (!Store()->IsOpen() || !text.ok()) return 0;
  const jint found = Store()->GetOidAndParentOidForArrayByAttributeValue(id, text.c_str(), second != JNI_FALSE);
  // Up to two oids go back. The int result cannot carry them, so here a failed copy does turn the
  // answer into 0.
  OidsToJava(env, std::min<size_t>(2, Store()->buffers().oids.size()));
  return ClearException(env) ? 0 : found;
}

jboolean updateObjectParent(JNIEnv*, jclass, jlong oid, jlong new_parent, jboolean second) {
  return ToJBoolean(Store()->IsOpen() && Store()->UpdateObjectParent(oid, new_parent, second != JNI_FALSE));
}

jint getSyncTime(JNIEnv*, jclass) { return Store()->IsOpen() ? Store()->GetSyncTime() : -1; }

jstring generateSynchronizationData(JNIEnv* env, jclass) {
  std::string json;
  // Null stands both for a closed store and for data that could not be generated.
  if (!Store()->IsOpen() || !kj8::util::GenerateSynchronizationData(Store()->Working(true), &json)) return nullptr;
  return NewJavaString(env, json);
}

jboolean applySynchronizationResponse(JNIEnv* env, jclass, jstring response, jint last_sync) {
  JavaUtf8 text(env, response);
  if (!Store()->IsOpen() || !text.ok()) return JNI_FALSE;
  // The size is that of the UTF-8 text in bytes, not the Java length: a single é counts as 2. The
  // response goes to the same Working(true) that generateSynchronizationData reads.
  return ToJBoolean(kj8::util::ApplySynchronizationResponse(Store()->Working(true), text.c_str(), text.text().size(),
                                                            last_sync));
}

}  // namespace Persistency
}  // namespace kj8_jni
