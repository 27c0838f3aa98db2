// The natives of the query containers and their items: details, categories,
// trailmark lists with their sort indexes, and the nearby queries.
#include "trailmarkdb/jni/natives_macros.h"
#include "trailmarkdb/query_category.h"
#include "trailmarkdb/query_nearby.h"
#include "trailmarkdb/query_trailmark_detail.h"
#include "trailmarkdb/query_trailmark_list.h"

namespace trailmarkdb_jni {

namespace {

// The connect forms: no argument, a plain value, a String, an int[] of ids, a
// String[] of keywords. Java arguments are converted (and checked) only after
// the handle.
template <typename C, typename... Args>
jboolean Connect(JNIEnv* env, jlong handle, Args... args) {
  // C cannot be deduced from the arguments, so each caller names the container; Args follows from
  // the values passed. The pack may be empty, which calls Connect().
  C* self = ObjectOf<C>(env, handle);
  // The types in args choose the overload of Connect, so callers convert JNI values to the
  // intended C++ type first. JNI_FALSE stands both for a null container and for a Connect that
  // returned false.
  return self == nullptr ? JNI_FALSE : ToJBoolean(self->Connect(args...));
}

// Strings need a conversion that can fail, which the plain Connect template has no place for, so
// they get a template of their own.
template <typename C>
jboolean ConnectString(JNIEnv* env, jlong handle, jstring text) {
  C* self = ObjectOf<C>(env, handle);
  CBString value;
  // A null container ends the test before the string is converted. If the conversion fails,
  // Connect is not called and the container keeps its state.
  if (self == nullptr || !ToCBString(env, text, &value)) return JNI_FALSE;
  return ToJBoolean(self->Connect(value));
}

// Takes a Java int array as one list, so a single Connect covers all the ids and the array is
// converted once.
template <typename C>
jboolean ConnectIds(JNIEnv* env, jlong handle, jintArray ids) {
  C* self = ObjectOf<C>(env, handle);
  Vasquil::SPFidList list;
  // ToFidList fills list through the pointer; list is used only after it has returned true, since
  // a failed conversion may leave it without usable content.
  if (self == nullptr || !ToFidList(env, ids, &list)) return JNI_FALSE;
  return ToJBoolean(self->Connect(list));
}

// The counterpart of ConnectIds for String arrays. The two differ in the list type, and that type
// is what selects the Connect overload.
template <typename C>
jboolean ConnectKeywords(JNIEnv* env, jlong handle, jobjectArray keywords) {
  C* self = ObjectOf<C>(env, handle);
  Vasquil::SPKeywordList list;
  // As in the other converting templates, a failed conversion and a failed Connect look the same
  // to Java: both give JNI_FALSE.
  if (self == nullptr || !ToKeywordList(env, keywords, &list)) return JNI_FALSE;
  return ToJBoolean(self->Connect(list));
}

using Vasquil::CDbQueryTrailmarksCategoryCountItemContainer;
using Vasquil::CDbQueryTrailmarksCategoryItemContainer;
using Vasquil::CDbQueryTrailmarksCategoryNameItemContainer;
using Vasquil::CDbQueryTrailmarksTrailmarkDetailItemContainer;
using Vasquil::CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer;
using Vasquil::CDbQueryTrailmarksTrailmarkItemContainer;

}  // namespace

// --- Details ----------------------------------------------------------------

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksTrailmarkDetailItemContainer)

jboolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_0(JNIEnv* env, jclass,
                                                                        jlong handle, jobject) {
  // The overloads of Connect become separate natives, told apart by the number after __SWIG_. This
  // one passes no values, so the argument pack is empty.
  return Connect<CDbQueryTrailmarksTrailmarkDetailItemContainer>(env, handle);
}

jboolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_1(JNIEnv* env, jclass,
                                                                        jlong handle, jobject,
                                                                        jint id) {
  // The cast fixes the deduced type as int32_t, whatever type the platform's JNI header uses for
  // jint, so the id overload is chosen in the same way everywhere.
  return Connect<CDbQueryTrailmarksTrailmarkDetailItemContainer>(env, handle,
                                                                  static_cast<int32_t>(id));
}

jboolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2(JNIEnv* env, jclass,
                                                                        jlong handle, jobject,
                                                                        jintArray ids) {
  // Several ids go through ConnectIds, because the Java array must become a list before the
  // container can take it.
  return ConnectIds<CDbQueryTrailmarksTrailmarkDetailItemContainer>(env, handle, ids);
}

// The item natives work on handles such as those GetItem returns, and look them up with ItemOf.
// Each such handle is released through the delete native defined here, not through the
// container's.
TMJ_ITEM_DELETE(CDbQueryTrailmarksTrailmarkDetailItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetDataSource)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetId, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetUuid)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetHash)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetTel)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetAddr)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetComment)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetCreateTime, jlong)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetModifyTime, jlong)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetLatitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetLongitude, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetSite)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetRate, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetPicName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetAudioName)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetPublic, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailItem, GetExtra)

// The item's own category array, as a vector handle that Java does not delete.
jlong CDbQueryTrailmarksTrailmarkDetailItem_GetCategorys(JNIEnv* env, jclass, jlong handle,
                                                         jobject) {
  TMJ_SELF(Item, CDbQueryTrailmarksTrailmarkDetailItem, 0);
  // GetCategorys must return a reference, since its address is lent to Java. The vector natives
  // for this element class, defined below, then read the item's own array through that handle.
  return LendHandle(env, handle, &self->GetCategorys());
}

// Category entries are reached through the vector natives below and not through a container's
// GetItem, so this class has an item delete but no container natives.
TMJ_ITEM_DELETE(CDbQueryTrailmarksTrailmarkDetailCategoryItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailCategoryItem, GetKeyword)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkDetailCategoryItem, GetName)

TMJ_VECTOR_NATIVES(CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector,
                   CDbQueryTrailmarksTrailmarkDetailCategoryItem)

// --- Categories ---------------------------------------------------------------

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksCategoryNameItemContainer)
jboolean CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_0(JNIEnv* env, jclass,
                                                                     jlong handle, jobject,
                                                                     jstring keyword) {
  // A single keyword and an array of keywords are separate natives; this one passes the keyword as
  // a string and does not wrap it in a list.
  return ConnectString<CDbQueryTrailmarksCategoryNameItemContainer>(env, handle, keyword);
}

jboolean CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_1(JNIEnv* env, jclass,
                                                                     jlong handle, jobject,
                                                                     jobjectArray keywords) {
  // The array form converts all the keywords before it calls Connect, so a keyword that cannot be
  // converted stops the whole call and not just its own entry.
  return ConnectKeywords<CDbQueryTrailmarksCategoryNameItemContainer>(env, handle, keywords);
}

// GetReadonly is read as a jint here, while the category item of the KML import returns it as a
// String. The two getters share a name but not a Java type.
TMJ_ITEM_DELETE(CDbQueryTrailmarksCategoryNameItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryNameItem, GetDataSource)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryNameItem, GetKeyword)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryNameItem, GetName)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksCategoryNameItem, GetReadonly, jint)

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksCategoryItemContainer)
jboolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_0(JNIEnv* env, jclass,
                                                                 jlong handle, jobject) {
  // Without arguments the choice of categories is left to the container's own Connect().
  return Connect<CDbQueryTrailmarksCategoryItemContainer>(env, handle);
}

jboolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_1(JNIEnv* env, jclass,
                                                                 jlong handle, jobject,
                                                                 jboolean without_others) {
  // jboolean is an unsigned 8-bit integer in JNI. The comparison turns it into a real bool, so
  // that the pack deduces bool and the flag is not treated as a number; JNI_TRUE, which is 1,
  // becomes true, and JNI_FALSE, which is 0, becomes false.
  return Connect<CDbQueryTrailmarksCategoryItemContainer>(env, handle,
                                                          without_others != JNI_FALSE);
}

jboolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_2(JNIEnv* env, jclass,
                                                                 jlong handle, jobject,
                                                                 jstring keyword) {
  // The same container also accepts one keyword. The argument is a CBString by the time Connect
  // sees it, which keeps this form apart from the bool form above.
  return ConnectString<CDbQueryTrailmarksCategoryItemContainer>(env, handle, keyword);
}

jboolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_3(JNIEnv* env, jclass,
                                                                 jlong handle, jobject,
                                                                 jobjectArray keywords) {
  // With several keywords the container receives one list, as the category name container does.
  return ConnectKeywords<CDbQueryTrailmarksCategoryItemContainer>(env, handle, keywords);
}

// The same four getters as for the category name item, but a class of its own: a handle of one
// item class must not be passed to the natives of the other, because the lookup is by type.
TMJ_ITEM_DELETE(CDbQueryTrailmarksCategoryItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryItem, GetDataSource)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryItem, GetKeyword)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryItem, GetName)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksCategoryItem, GetReadonly, jint)

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksCategoryCountItemContainer)
jboolean CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_0(JNIEnv* env, jclass,
                                                                      jlong handle, jobject) {
  // The form without a flag calls Connect() and does not pass false itself, so any default is the
  // container's decision.
  return Connect<CDbQueryTrailmarksCategoryCountItemContainer>(env, handle);
}

jboolean CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_1(JNIEnv* env, jclass,
                                                                      jlong handle, jobject,
                                                                      jboolean non_empty_only) {
  // The flag is compared for the same reason as without_others: a jboolean passed as it is would
  // be deduced as an integer type and not as bool.
  return Connect<CDbQueryTrailmarksCategoryCountItemContainer>(env, handle,
                                                               non_empty_only != JNI_FALSE);
}

// GetCount here belongs to one item and is a value of that row; the native of the same name on the
// container gives the number of items.
TMJ_ITEM_DELETE(CDbQueryTrailmarksCategoryCountItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryCountItem, GetDataSource)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryCountItem, GetKeyword)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksCategoryCountItem, GetName)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksCategoryCountItem, GetCount, jint)

// --- Trailmark lists ------------------------------------------------------------

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksTrailmarkItemContainer)

jboolean CDbQueryTrailmarksTrailmarkItemContainer_Connect(JNIEnv* env, jclass, jlong handle,
                                                          jobject, jstring category) {
  // Connect has a single form in this container's natives, so the name carries no __SWIG_ number.
  // The category is passed as text and must convert before Connect is called.
  return ConnectString<CDbQueryTrailmarksTrailmarkItemContainer>(env, handle, category);
}

jint CDbQueryTrailmarksTrailmarkItemContainer_INDEX_TIME_get(JNIEnv*, jclass) {
  // The constant is read through a native, so Java takes the value from the C++ class and need not
  // repeat the number. No object is involved, so there is no handle to check.
  return Vasquil::CDbQueryTrailmarksTrailmarkItemContainer::INDEX_TIME;
}
jint CDbQueryTrailmarksTrailmarkItemContainer_INDEX_NAME_get(JNIEnv*, jclass) {
  // Java passes this value back as the type argument of GetIndex, so it should be fetched here and
  // not written out by hand.
  return Vasquil::CDbQueryTrailmarksTrailmarkItemContainer::INDEX_NAME;
}
jint CDbQueryTrailmarksTrailmarkItemContainer_INDEX_DISTANCE_get(JNIEnv*, jclass) {
  // Like the other two index constants, this one is independent of any container and can be read
  // before one is created.
  return Vasquil::CDbQueryTrailmarksTrailmarkItemContainer::INDEX_DISTANCE;
}

jintArray CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(JNIEnv* env, jclass,
                                                                    jlong handle, jobject,
                                                                    jint type) {
  TMJ_SELF(Object, CDbQueryTrailmarksTrailmarkItemContainer, nullptr);
  // The index leaves as a Java int array. type is passed on unchanged, so what happens for a value
  // that is none of the three constants is decided in GetIndex. A null container gives a null
  // array.
  return ToJIntArray(env, self->GetIndex(type));
}

jintArray CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_1(JNIEnv* env, jclass,
                                                                    jlong handle, jobject,
                                                                    jint type, jint latitude,
                                                                    jint longitude) {
  TMJ_SELF(Object, CDbQueryTrailmarksTrailmarkItemContainer, nullptr);
  // This overload adds a position, latitude first. The coordinates are handed over in the units
  // Java uses, with no conversion on the way.
  return ToJIntArray(env, self->GetIndex(type, latitude, longitude));
}

// GetDistance of this item takes no arguments and returns a value the item already has, so the
// macro can write it. The nearby item found by id has a GetDistance that needs a position and is
// written by hand.
TMJ_ITEM_DELETE(CDbQueryTrailmarksTrailmarkItem)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetDataSource)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetId, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetHash)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetPicName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetAudioName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetAddr)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetTel)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetSite)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetCreateTime, jlong)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetLatitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetLongitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkItem, GetDistance, jdouble)

// --- Nearby -----------------------------------------------------------------------

TMJ_CONTAINER_COMMON(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer)

jboolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_0(
    JNIEnv* env, jclass, jlong handle, jobject, jint id) {
  // One id is passed as a plain int32_t, so this native uses the Connect template and needs no
  // list.
  return Connect<CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer>(
      env, handle, static_cast<int32_t>(id));
}

jboolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_1(
    JNIEnv* env, jclass, jlong handle, jobject, jintArray ids) {
  // Several ids are converted into the same list type that the detail container takes.
  return ConnectIds<CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer>(env, handle, ids);
}

jboolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_ExistItemByFid(
    JNIEnv* env, jclass, jlong handle, jobject, jint id) {
  TMJ_SELF(Object, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer, JNI_FALSE);
  // JNI_FALSE means either that the container reported no item with this id or that there was no
  // container to ask.
  return ToJBoolean(self->ExistItemByFid(id));
}

jlong CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetItemByFid(JNIEnv* env, jclass,
                                                                           jlong handle, jobject,
                                                                           jint id) {
  TMJ_SELF(Object, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer, 0);
  // The lookup is by id and not by position, so id must not be confused with the index that
  // GetItem takes. The result goes through NewItemHandle just as in GetItem, so the handle is
  // released with the item's delete native.
  return NewItemHandle(env, self->GetItemByFid(id));
}

// IsValid is offered on the item itself, looked up with ItemOf. For the handle 0 it returns
// JNI_FALSE, so that case reads as not valid.
TMJ_ITEM_DELETE(CDbQueryTrailmarksTrailmarkInFidsForNearbyItem)
TMJ_BOOL_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, IsValid)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetDataSource)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetId, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetPicName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetAddress)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetLatitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, GetLongitude, jint)

jdouble CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetDistance(JNIEnv* env, jclass,
                                                                    jlong handle, jobject,
                                                                    jint latitude,
                                                                    jint longitude) {
  // Written by hand because TMJ_VALUE_GETTER can only call methods without arguments. A null item
  // returns 0, which Java cannot tell from a real distance of zero.
  TMJ_SELF(Item, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem, 0);
  return self->GetDistance(latitude, longitude);
}

// The macros add the namespace themselves, so this container works here without a using
// declaration; code that names it directly has to write Vasquil::.
TMJ_CONTAINER_COMMON(CDbQueryTrailmarksNearbyItemContainer)

jboolean CDbQueryTrailmarksNearbyItemContainer_Connect(JNIEnv* env, jclass, jlong handle, jobject,
                                                       jint latitude, jint longitude) {
  // Both values go through the argument pack, so Connect is called with two int32_t in the order
  // latitude, longitude. They have the same type, so swapping them would still compile.
  return Connect<Vasquil::CDbQueryTrailmarksNearbyItemContainer>(
      env, handle, static_cast<int32_t>(latitude), static_cast<int32_t>(longitude));
}

jdouble CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_DISTANCE_get(JNIEnv*, jclass) {
  // The default is a class constant and not the setting of a particular container; the current
  // setting is read with GetConditionDistance.
  return Vasquil::CDbQueryTrailmarksNearbyItemContainer::DEFAULT_CONDITION_DISTANCE;
}
jint CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_MAXCOUNT_get(JNIEnv*, jclass) {
  // The counterpart for the maximum count, returned as a jint where the distance is a jdouble.
  return Vasquil::CDbQueryTrailmarksNearbyItemContainer::DEFAULT_CONDITION_MAXCOUNT;
}
// The conditions are read from the container and not from its items. For the handle 0 both getters
// return 0 and not the defaults above.
TMJ_VALUE_GETTER(Object, CDbQueryTrailmarksNearbyItemContainer, GetConditionDistance, jdouble)
TMJ_VALUE_GETTER(Object, CDbQueryTrailmarksNearbyItemContainer, GetConditionMaxCount, jint)

jboolean CDbQueryTrailmarksNearbyItemContainer_SetConditionDistance(JNIEnv* env, jclass,
                                                                    jlong handle, jobject,
                                                                    jdouble km) {
  TMJ_SELF(Object, CDbQueryTrailmarksNearbyItemContainer, JNI_FALSE);
  // The container decides whether to accept the value, and its answer goes back to Java, so the
  // caller should look at the result. JNI_FALSE is also what a null container gives.
  return ToJBoolean(self->SetConditionDistance(km));
}

jboolean CDbQueryTrailmarksNearbyItemContainer_SetConditionMaxCount(JNIEnv* env, jclass,
                                                                    jlong handle, jobject,
                                                                    jint count) {
  TMJ_SELF(Object, CDbQueryTrailmarksNearbyItemContainer, JNI_FALSE);
  // The count is passed on without a check here, negative values and zero included; whether it is
  // accepted is told only by the returned flag.
  return ToJBoolean(self->SetConditionMaxCount(count));
}

// Here GetDistance takes no position, unlike on the item found by id, so the value getter can
// serve it. The distance keeps its fraction because it is read as a jdouble, while the coordinates
// are read as jint.
TMJ_ITEM_DELETE(CDbQueryTrailmarksNearbyItem)
TMJ_BOOL_GETTER(Item, CDbQueryTrailmarksNearbyItem, IsValid)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetDataSource)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetId, jint)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetPicName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetName)
TMJ_STRING_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetAddress)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetLatitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetLongitude, jint)
TMJ_VALUE_GETTER(Item, CDbQueryTrailmarksNearbyItem, GetDistance, jdouble)

}  // namespace trailmarkdb_jni
