// The module natives (reserved category keywords), the hash update and the
// coordinate helper CLatLongPoint.
#include "trailmarkdb/db_connection.h"
#include "trailmarkdb/jni/natives_macros.h"
#include "trailmarkdb/lat_long_point.h"
#include "trailmarkdb/update_trailmark_hash.h"

namespace trailmarkdb_jni {
namespace {

using Vasquil::CLatLongPoint;

// A CLatLongPoint reference argument; null with NullPointerException raised
// for the handle 0 or a handle that is not live.
const CLatLongPoint* PointOf(JNIEnv* env, jlong handle) {
  // The handle 0 is tested here because callers use the pointer as a C++ reference, which has no
  // null form. The other natives quietly return a fallback for 0, but a missing argument is
  // reported to Java as an exception.
  if (handle == 0) {
    ThrowException(env, kNullPointerException, "Vasquil::CLatLongPoint const & reference is null");
    return nullptr;
  }
  // For a handle other than 0 the exception comes from the lookup, so the callers only need to
  // test for null.
  return ObjectOf<CLatLongPoint>(env, handle);
}

}  // namespace

// The keyword natives belong to the module and not to an object, so they take no handle and have
// no fallback.
jstring GetCategoryKeywordAll(JNIEnv* env, jclass) {
  return ToJString(env, Vasquil::Database::Trailmarks::GetCategoryKeywordAll());
}
jstring GetCategoryKeywordFavorite(JNIEnv* env, jclass) {
  return ToJString(env, Vasquil::Database::Trailmarks::GetCategoryKeywordFavorite());
}
jstring GetCategoryKeywordOther(JNIEnv* env, jclass) {
  return ToJString(env, Vasquil::Database::Trailmarks::GetCategoryKeywordOther());
}

// --- Hash update ------------------------------------------------------------

TMJ_OBJECT_NEW_DELETE(CDbUpdateTrailmarksTrailmarkHash)
TMJ_BOOL_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, IsInited)
TMJ_STRING_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, GetDataSource)
TMJ_STRING_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, GetDbPath)
TMJ_VALUE_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, GetLastError, jint)
TMJ_STRING_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, GetLastErrorStr)
TMJ_BOOL_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, Deinit)
TMJ_BOOL_GETTER(Object, CDbUpdateTrailmarksTrailmarkHash, Update)

TMJ_INIT(CDbUpdateTrailmarksTrailmarkHash)

// --- Coordinates --------------------------------------------------------------

jlong new_CLatLongPoint(JNIEnv* env, jclass, jint latitude, jint longitude) {
  // Written by hand because the constructor takes the two coordinates, which TMJ_OBJECT_NEW_DELETE
  // cannot pass. They go in as whole numbers, with no scaling here.
  return NewObject<CLatLongPoint>(env, static_cast<int32_t>(latitude),
                                  static_cast<int32_t>(longitude));
}

// The matching half of the constructor above; it must name the same class.
void delete_CLatLongPoint(JNIEnv* env, jclass, jlong handle) {
  DeleteObject<CLatLongPoint>(env, handle);
}

jdouble CLatLongPoint_CalculateDistance__SWIG_0(JNIEnv* env, jclass, jlong a, jobject, jlong b,
                                                jobject) {
  const CLatLongPoint* first = PointOf(env, a);
  // An exception is already pending at this point, so the native must leave at once and not look
  // up the second point. Java sees the exception and not the 0.
  if (first == nullptr) return 0;
  const CLatLongPoint* second = PointOf(env, b);
  if (second == nullptr) return 0;
  // Both pointers are known to be non-null here, so they can be bound to the reference parameters.
  return CLatLongPoint::CalculateDistance(*first, *second);
}

jdouble CLatLongPoint_CalculateDistance__SWIG_1(JNIEnv*, jclass, jint lat1, jint lon1, jint lat2,
                                                jint lon2) {
  // This form works on the four numbers alone: it needs no point objects and cannot raise the null
  // reference exception. The order is latitude before longitude, first point before second.
  return CLatLongPoint::CalculateDistance(lat1, lon1, lat2, lon2);
}

jboolean CLatLongPoint_InRange__SWIG_0(JNIEnv* env, jclass, jlong a, jobject, jlong b, jobject,
                                       jint range) {
  const CLatLongPoint* first = PointOf(env, a);
  // JNI_FALSE only fills the return value while the exception is pending; it does not mean that
  // the points are out of range.
  if (first == nullptr) return JNI_FALSE;
  const CLatLongPoint* second = PointOf(env, b);
  if (second == nullptr) return JNI_FALSE;
  return ToJBoolean(CLatLongPoint::InRange(*first, *second, range));
}

jboolean CLatLongPoint_InRange__SWIG_1(JNIEnv*, jclass, jint lat1, jint lon1, jint lat2,
                                       jint lon2, jint range) {
  // The range goes last and is passed on unchanged, as in the form with two points.
  return ToJBoolean(CLatLongPoint::InRange(lat1, lon1, lat2, lon2, range));
}

// These getters use the ordinary fallback and not PointOf, so the handle 0 gives 0 and no null
// reference exception.
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLatitudeD, jint)
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLatitudeM, jint)
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLatitudeS, jint)
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLongitudeD, jint)
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLongitudeM, jint)
TMJ_VALUE_GETTER(Object, CLatLongPoint, GetLongitudeS, jint)

}  // namespace trailmarkdb_jni
