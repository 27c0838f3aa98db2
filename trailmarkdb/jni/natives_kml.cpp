// The natives of the KML import: the document, its two vector classes and the
// category and place items.
#include "trailmarkdb/jni/natives_macros.h"
#include "trailmarkdb/kml_document.h"

namespace trailmarkdb_jni {
namespace {


// Parse and ParseString take the same C++ argument type, so one body serves both; only the member
// given as Method decides whether the text is treated as a path or as the document itself. A
// member with another signature does not fit the template.
template <bool (Vasquil::CKMLDocument::*Method)(const CBString&)>
jboolean ParseWith(JNIEnv* env, jlong handle, jstring text) {
  Vasquil::CKMLDocument* self = ObjectOf<Vasquil::CKMLDocument>(env, handle);
  CBString value;
  // value is filled only when the object was found, and Method runs only when the conversion also
  // succeeded, so a failure here leaves the document untouched.
  if (self == nullptr || !ToCBString(env, text, &value)) return JNI_FALSE;
  return ToJBoolean((self->*Method)(value));
}

}  // namespace

// These natives look the handle up with ObjectOf, since the document is created and deleted by
// Java through the pair that this line defines.
TMJ_OBJECT_NEW_DELETE(CKMLDocument)
TMJ_STRING_GETTER(Object, CKMLDocument, GetDocName)
TMJ_STRING_GETTER(Object, CKMLDocument, GetDocDescription)
TMJ_BOOL_GETTER(Object, CKMLDocument, IsParsed)

// The document's own lists, as vector handles that Java does not delete.
jlong CKMLDocument_GetCategorys(JNIEnv* env, jclass, jlong handle, jobject) {
  TMJ_SELF(Object, CKMLDocument, 0);
  // The address is taken of what GetCategorys returns, so it must return a reference; a list
  // returned by value would not compile here. Java therefore works on the document's own list, not
  // on a copy.
  return LendHandle(env, handle, &self->GetCategorys());
}

jlong CKMLDocument_GetTrailmarks(JNIEnv* env, jclass, jlong handle, jobject) {
  TMJ_SELF(Object, CKMLDocument, 0);
  // The document's handle is passed along with the list's address, as for the categories. The list
  // is a part of the document, so it cannot outlive it.
  return LendHandle(env, handle, &self->GetTrailmarks());
}

void CKMLDocument_Clear(JNIEnv* env, jclass, jlong handle, jobject) {
  Vasquil::CKMLDocument* self = ObjectOf<Vasquil::CKMLDocument>(env, handle);
  // With a null object there is nothing to empty, and the call returns without telling Java.
  if (self != nullptr) self->Clear();
}

jboolean CKMLDocument_Parse(JNIEnv* env, jclass, jlong handle, jobject, jstring path) {
  return ParseWith<&Vasquil::CKMLDocument::Parse>(env, handle, path);
}

jboolean CKMLDocument_ParseString(JNIEnv* env, jclass, jlong handle, jobject, jstring text) {
  return ParseWith<&Vasquil::CKMLDocument::ParseString>(env, handle, text);
}

// The second argument is the element class without its namespace, which the macro adds. It must
// match the element type of the list lent under this vector's name, because the natives read the
// handle as a vector of that element.
TMJ_VECTOR_NATIVES(CKMLDocument_TCategorys_vector, CKMLCategory)
TMJ_VECTOR_NATIVES(CKMLDocument_TTrailmarks_vector, CKMLTrailmark)

TMJ_ITEM_DELETE(CKMLCategory)
TMJ_STRING_GETTER(Item, CKMLCategory, GetKeyword)
TMJ_STRING_GETTER(Item, CKMLCategory, GetName)
TMJ_STRING_GETTER(Item, CKMLCategory, GetReadonly)

TMJ_ITEM_DELETE(CKMLTrailmark)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetTimestamp)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetDescription)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetUuid)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetHash)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetName)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetTel)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetAddr)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetComment)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetCreateTime)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetModifyTime)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetCoordinate)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetSite)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetRate)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetPicName)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetAudioName)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetCategory)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetPublic)
TMJ_STRING_GETTER(Item, CKMLTrailmark, GetExtra)

jobjectArray CKMLTrailmark_GetCategorys(JNIEnv* env, jclass, jlong handle, jobject) {
  // A place is an item, so its handle goes through ItemOf and not ObjectOf. A null item gives a
  // null array, which differs from an empty one.
  TMJ_SELF(Item, CKMLTrailmark, nullptr);
  // Unlike the document's lists, these categories leave as a Java String array, so Java gets no
  // handle that depends on the item.
  return ToJStringArray(env, self->GetCategorys());
}

}  // namespace trailmarkdb_jni
