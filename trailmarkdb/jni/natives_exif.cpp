// The natives of CJpegExif: geotags and comments written into JPEG photos.
#include "trailmarkdb/exif_jpeg.h"
#include "trailmarkdb/jni/natives_macros.h"

namespace trailmarkdb_jni {
namespace {

using Vasquil::CJpegExif;

// Open, Save and SetComment: one String argument, converted after the handle
// is checked.
template <bool (CJpegExif::*Method)(const CBString&)>
jboolean WithText(JNIEnv* env, jlong handle, jstring path) {
  // The native methods take a jlong because Java keeps the C++ object as a number; ObjectOf turns
  // it back into a typed pointer, or null, which the test below has to cover before any use.
  CJpegExif* self = ObjectOf<CJpegExif>(env, handle);
  CBString value;
  // The order of the two tests matters: when self is null, || stops there and the Java string is
  // never converted. Either failure returns JNI_FALSE, the same value as a false result from the
  // method.
  if (self == nullptr || !ToCBString(env, path, &value)) return JNI_FALSE;
  // Method is a compile-time constant, so each instantiation calls one fixed member, which must
  // have exactly the signature bool(const CBString&).
  return ToJBoolean((self->*Method)(value));
}

}  // namespace

// The macros paste the native's name from their arguments: the GetOrigComment line defines
// CJpegExif_GetOrigComment, which calls GetOrigComment on the object.
TMJ_OBJECT_NEW_DELETE(CJpegExif)
TMJ_STRING_GETTER(Object, CJpegExif, GetCustomSoftware)
TMJ_STRING_GETTER(Object, CJpegExif, GetOrigComment)
TMJ_BOOL_GETTER(Object, CJpegExif, IsOpened)

void CJpegExif_SetCustomSoftware(JNIEnv* env, jclass, jlong handle, jobject, jstring text) {
  CJpegExif* self = ObjectOf<CJpegExif>(env, handle);
  CBString value;
  // The setter has no result to hand to Java, so it cannot use WithText. On a null object or a
  // failed conversion the call is skipped and the software text stays as it was.
  if (self != nullptr && ToCBString(env, text, &value)) self->SetCustomSoftware(value);
}

jboolean CJpegExif_Open(JNIEnv* env, jclass, jlong handle, jobject, jstring path) {
  return WithText<&CJpegExif::Open>(env, handle, path);
}

jboolean CJpegExif_Save(JNIEnv* env, jclass, jlong handle, jobject, jstring path) {
  return WithText<&CJpegExif::Save>(env, handle, path);
}

jboolean CJpegExif_SetComment(JNIEnv* env, jclass, jlong handle, jobject, jstring text) {
  return WithText<&CJpegExif::SetComment>(env, handle, text);
}

void CJpegExif_Close(JNIEnv* env, jclass, jlong handle, jobject) {
  CJpegExif* self = ObjectOf<CJpegExif>(env, handle);
  if (self != nullptr) self->Close();
}

jboolean CJpegExif_SetLatLon(JNIEnv* env, jclass, jlong handle, jobject, jint latitude,
                             jint longitude) {
  TMJ_SELF(Object, CJpegExif, JNI_FALSE);
  return ToJBoolean(self->SetLatLon(latitude, longitude));
}

}  // namespace trailmarkdb_jni
