package com.qjz.vasquil.lb.jni;

/**
 * The place-log application's native class as libtrailmarkdb binds it: one
 * static native per constructor, destructor, method, constant and vector
 * operation of the library's classes. Instance natives take the object's
 * handle and its proxy first.
 */
public class libtrailmarkdbJNI {
  static {
    System.loadLibrary("trailmarkdb");
  }

  public static final native String GetCategoryKeywordAll();

  public static final native String GetCategoryKeywordFavorite();

  public static final native String GetCategoryKeywordOther();

  public static final native long new_CDbQueryTrailmarksTrailmarkDetailItemContainer();

  public static final native void delete_CDbQueryTrailmarksTrailmarkDetailItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_IsInited(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_IsConnected(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItemContainer_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItemContainer_GetDbPath(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItemContainer_GetLastError(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Init(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Deinit(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_0(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_1(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1, int a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1, int[] a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItemContainer_Disconnect(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItemContainer_GetCount(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(long a0, CDbQueryTrailmarksTrailmarkDetailItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksTrailmarkDetailItem(long a0);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItem_GetId(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetUuid(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetHash(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetName(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetTel(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetAddr(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetComment(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_GetCreateTime(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_GetModifyTime(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItem_GetLatitude(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItem_GetLongitude(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetSite(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItem_GetRate(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetPicName(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetAudioName(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkDetailItem_GetPublic(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailItem_GetExtra(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_GetCategorys(long a0, CDbQueryTrailmarksTrailmarkDetailItem a1);

  public static final native void delete_CDbQueryTrailmarksTrailmarkDetailCategoryItem(long a0);

  public static final native String CDbQueryTrailmarksTrailmarkDetailCategoryItem_GetKeyword(long a0, CDbQueryTrailmarksTrailmarkDetailCategoryItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkDetailCategoryItem_GetName(long a0, CDbQueryTrailmarksTrailmarkDetailCategoryItem a1);

  public static final native long new_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector__SWIG_0();

  public static final native long new_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector__SWIG_1(long a0);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_size(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_capacity(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1);

  public static final native void CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_reserve(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1, long a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_isEmpty(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1);

  public static final native void CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_clear(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1);

  public static final native void CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_add(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1, long a2, CDbQueryTrailmarksTrailmarkDetailCategoryItem a3);

  public static final native long CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_get(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1, int a2);

  public static final native void CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_set(long a0, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector a1, int a2, long a3, CDbQueryTrailmarksTrailmarkDetailCategoryItem a4);

  public static final native void delete_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector(long a0);

  public static final native long new_CDbQueryTrailmarksCategoryNameItemContainer();

  public static final native void delete_CDbQueryTrailmarksCategoryNameItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_IsInited(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_IsConnected(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryNameItemContainer_GetDataSource(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryNameItemContainer_GetDbPath(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryNameItemContainer_GetLastError(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryNameItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_Init(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_Deinit(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_0(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1, String a2);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_1(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1, String[] a2);

  public static final native boolean CDbQueryTrailmarksCategoryNameItemContainer_Disconnect(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryNameItemContainer_GetCount(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1);

  public static final native long CDbQueryTrailmarksCategoryNameItemContainer_GetItem(long a0, CDbQueryTrailmarksCategoryNameItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksCategoryNameItem(long a0);

  public static final native String CDbQueryTrailmarksCategoryNameItem_GetDataSource(long a0, CDbQueryTrailmarksCategoryNameItem a1);

  public static final native String CDbQueryTrailmarksCategoryNameItem_GetKeyword(long a0, CDbQueryTrailmarksCategoryNameItem a1);

  public static final native String CDbQueryTrailmarksCategoryNameItem_GetName(long a0, CDbQueryTrailmarksCategoryNameItem a1);

  public static final native int CDbQueryTrailmarksCategoryNameItem_GetReadonly(long a0, CDbQueryTrailmarksCategoryNameItem a1);

  public static final native long new_CDbQueryTrailmarksCategoryItemContainer();

  public static final native void delete_CDbQueryTrailmarksCategoryItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_IsInited(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_IsConnected(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryItemContainer_GetDataSource(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryItemContainer_GetDbPath(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryItemContainer_GetLastError(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Init(long a0, CDbQueryTrailmarksCategoryItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Deinit(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_0(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_1(long a0, CDbQueryTrailmarksCategoryItemContainer a1, boolean a2);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_2(long a0, CDbQueryTrailmarksCategoryItemContainer a1, String a2);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_3(long a0, CDbQueryTrailmarksCategoryItemContainer a1, String[] a2);

  public static final native boolean CDbQueryTrailmarksCategoryItemContainer_Disconnect(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryItemContainer_GetCount(long a0, CDbQueryTrailmarksCategoryItemContainer a1);

  public static final native long CDbQueryTrailmarksCategoryItemContainer_GetItem(long a0, CDbQueryTrailmarksCategoryItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksCategoryItem(long a0);

  public static final native String CDbQueryTrailmarksCategoryItem_GetDataSource(long a0, CDbQueryTrailmarksCategoryItem a1);

  public static final native String CDbQueryTrailmarksCategoryItem_GetKeyword(long a0, CDbQueryTrailmarksCategoryItem a1);

  public static final native String CDbQueryTrailmarksCategoryItem_GetName(long a0, CDbQueryTrailmarksCategoryItem a1);

  public static final native int CDbQueryTrailmarksCategoryItem_GetReadonly(long a0, CDbQueryTrailmarksCategoryItem a1);

  public static final native long new_CDbQueryTrailmarksCategoryCountItemContainer();

  public static final native void delete_CDbQueryTrailmarksCategoryCountItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_IsInited(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_IsConnected(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryCountItemContainer_GetDataSource(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryCountItemContainer_GetDbPath(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryCountItemContainer_GetLastError(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native String CDbQueryTrailmarksCategoryCountItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_Init(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_Deinit(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_0(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_1(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1, boolean a2);

  public static final native boolean CDbQueryTrailmarksCategoryCountItemContainer_Disconnect(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native int CDbQueryTrailmarksCategoryCountItemContainer_GetCount(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1);

  public static final native long CDbQueryTrailmarksCategoryCountItemContainer_GetItem(long a0, CDbQueryTrailmarksCategoryCountItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksCategoryCountItem(long a0);

  public static final native String CDbQueryTrailmarksCategoryCountItem_GetDataSource(long a0, CDbQueryTrailmarksCategoryCountItem a1);

  public static final native String CDbQueryTrailmarksCategoryCountItem_GetKeyword(long a0, CDbQueryTrailmarksCategoryCountItem a1);

  public static final native String CDbQueryTrailmarksCategoryCountItem_GetName(long a0, CDbQueryTrailmarksCategoryCountItem a1);

  public static final native int CDbQueryTrailmarksCategoryCountItem_GetCount(long a0, CDbQueryTrailmarksCategoryCountItem a1);

  public static final native long new_CDbQueryTrailmarksTrailmarkItemContainer();

  public static final native void delete_CDbQueryTrailmarksTrailmarkItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_IsInited(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_IsConnected(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkItemContainer_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkItemContainer_GetDbPath(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkItemContainer_GetLastError(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_Init(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_Deinit(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_Connect(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1, String a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkItemContainer_Disconnect(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkItemContainer_GetCount(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1);

  public static final native long CDbQueryTrailmarksTrailmarkItemContainer_GetItem(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1, int a2);

  public static final native int CDbQueryTrailmarksTrailmarkItemContainer_INDEX_TIME_get();

  public static final native int CDbQueryTrailmarksTrailmarkItemContainer_INDEX_NAME_get();

  public static final native int CDbQueryTrailmarksTrailmarkItemContainer_INDEX_DISTANCE_get();

  public static final native int[] CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1, int a2);

  public static final native int[] CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_1(long a0, CDbQueryTrailmarksTrailmarkItemContainer a1, int a2, int a3, int a4);

  public static final native void delete_CDbQueryTrailmarksTrailmarkItem(long a0);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkItem_GetId(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetHash(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetPicName(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetAudioName(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetName(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetAddr(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetTel(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkItem_GetSite(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native long CDbQueryTrailmarksTrailmarkItem_GetCreateTime(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkItem_GetLatitude(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkItem_GetLongitude(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native double CDbQueryTrailmarksTrailmarkItem_GetDistance(long a0, CDbQueryTrailmarksTrailmarkItem a1);

  public static final native long new_CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer();

  public static final native void delete_CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_IsInited(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_IsConnected(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetDbPath(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetLastError(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Init(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Deinit(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_0(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, int a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_1(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, int[] a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Disconnect(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native int CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetCount(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1);

  public static final native long CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetItem(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, int a2);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_ExistItemByFid(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, int a2);

  public static final native long CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetItemByFid(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksTrailmarkInFidsForNearbyItem(long a0);

  public static final native boolean CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_IsValid(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetDataSource(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetId(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetPicName(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetName(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native String CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetAddress(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetLatitude(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native int CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetLongitude(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1);

  public static final native double CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetDistance(long a0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem a1, int a2, int a3);

  public static final native long new_CDbQueryTrailmarksNearbyItemContainer();

  public static final native void delete_CDbQueryTrailmarksNearbyItemContainer(long a0);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_IsInited(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_IsConnected(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksNearbyItemContainer_GetDataSource(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksNearbyItemContainer_GetDbPath(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native int CDbQueryTrailmarksNearbyItemContainer_GetLastError(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native String CDbQueryTrailmarksNearbyItemContainer_GetLastErrorStr(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_Init(long a0, CDbQueryTrailmarksNearbyItemContainer a1, String a2, String a3);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_Deinit(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_Connect(long a0, CDbQueryTrailmarksNearbyItemContainer a1, int a2, int a3);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_Disconnect(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native int CDbQueryTrailmarksNearbyItemContainer_GetCount(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native long CDbQueryTrailmarksNearbyItemContainer_GetItem(long a0, CDbQueryTrailmarksNearbyItemContainer a1, int a2);

  public static final native double CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_DISTANCE_get();

  public static final native int CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_MAXCOUNT_get();

  public static final native double CDbQueryTrailmarksNearbyItemContainer_GetConditionDistance(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_SetConditionDistance(long a0, CDbQueryTrailmarksNearbyItemContainer a1, double a2);

  public static final native int CDbQueryTrailmarksNearbyItemContainer_GetConditionMaxCount(long a0, CDbQueryTrailmarksNearbyItemContainer a1);

  public static final native boolean CDbQueryTrailmarksNearbyItemContainer_SetConditionMaxCount(long a0, CDbQueryTrailmarksNearbyItemContainer a1, int a2);

  public static final native void delete_CDbQueryTrailmarksNearbyItem(long a0);

  public static final native boolean CDbQueryTrailmarksNearbyItem_IsValid(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native String CDbQueryTrailmarksNearbyItem_GetDataSource(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native int CDbQueryTrailmarksNearbyItem_GetId(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native String CDbQueryTrailmarksNearbyItem_GetPicName(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native String CDbQueryTrailmarksNearbyItem_GetName(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native String CDbQueryTrailmarksNearbyItem_GetAddress(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native int CDbQueryTrailmarksNearbyItem_GetLatitude(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native int CDbQueryTrailmarksNearbyItem_GetLongitude(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native double CDbQueryTrailmarksNearbyItem_GetDistance(long a0, CDbQueryTrailmarksNearbyItem a1);

  public static final native long new_CDbUpdateTrailmarksTrailmarkHash();

  public static final native void delete_CDbUpdateTrailmarksTrailmarkHash(long a0);

  public static final native boolean CDbUpdateTrailmarksTrailmarkHash_IsInited(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native String CDbUpdateTrailmarksTrailmarkHash_GetDataSource(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native String CDbUpdateTrailmarksTrailmarkHash_GetDbPath(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native int CDbUpdateTrailmarksTrailmarkHash_GetLastError(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native String CDbUpdateTrailmarksTrailmarkHash_GetLastErrorStr(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native boolean CDbUpdateTrailmarksTrailmarkHash_Init(long a0, CDbUpdateTrailmarksTrailmarkHash a1, String a2, String a3);

  public static final native boolean CDbUpdateTrailmarksTrailmarkHash_Deinit(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native boolean CDbUpdateTrailmarksTrailmarkHash_Update(long a0, CDbUpdateTrailmarksTrailmarkHash a1);

  public static final native long new_CKMLDocument();

  public static final native void delete_CKMLDocument(long a0);

  public static final native String CKMLDocument_GetDocName(long a0, CKMLDocument a1);

  public static final native String CKMLDocument_GetDocDescription(long a0, CKMLDocument a1);

  public static final native long CKMLDocument_GetCategorys(long a0, CKMLDocument a1);

  public static final native long CKMLDocument_GetTrailmarks(long a0, CKMLDocument a1);

  public static final native void CKMLDocument_Clear(long a0, CKMLDocument a1);

  public static final native boolean CKMLDocument_IsParsed(long a0, CKMLDocument a1);

  public static final native boolean CKMLDocument_Parse(long a0, CKMLDocument a1, String a2);

  public static final native boolean CKMLDocument_ParseString(long a0, CKMLDocument a1, String a2);

  public static final native long new_CKMLDocument_TCategorys_vector__SWIG_0();

  public static final native long new_CKMLDocument_TCategorys_vector__SWIG_1(long a0);

  public static final native long CKMLDocument_TCategorys_vector_size(long a0, CKMLDocument_TCategorys_vector a1);

  public static final native long CKMLDocument_TCategorys_vector_capacity(long a0, CKMLDocument_TCategorys_vector a1);

  public static final native void CKMLDocument_TCategorys_vector_reserve(long a0, CKMLDocument_TCategorys_vector a1, long a2);

  public static final native boolean CKMLDocument_TCategorys_vector_isEmpty(long a0, CKMLDocument_TCategorys_vector a1);

  public static final native void CKMLDocument_TCategorys_vector_clear(long a0, CKMLDocument_TCategorys_vector a1);

  public static final native void CKMLDocument_TCategorys_vector_add(long a0, CKMLDocument_TCategorys_vector a1, long a2, CKMLCategory a3);

  public static final native long CKMLDocument_TCategorys_vector_get(long a0, CKMLDocument_TCategorys_vector a1, int a2);

  public static final native void CKMLDocument_TCategorys_vector_set(long a0, CKMLDocument_TCategorys_vector a1, int a2, long a3, CKMLCategory a4);

  public static final native void delete_CKMLDocument_TCategorys_vector(long a0);

  public static final native long new_CKMLDocument_TTrailmarks_vector__SWIG_0();

  public static final native long new_CKMLDocument_TTrailmarks_vector__SWIG_1(long a0);

  public static final native long CKMLDocument_TTrailmarks_vector_size(long a0, CKMLDocument_TTrailmarks_vector a1);

  public static final native long CKMLDocument_TTrailmarks_vector_capacity(long a0, CKMLDocument_TTrailmarks_vector a1);

  public static final native void CKMLDocument_TTrailmarks_vector_reserve(long a0, CKMLDocument_TTrailmarks_vector a1, long a2);

  public static final native boolean CKMLDocument_TTrailmarks_vector_isEmpty(long a0, CKMLDocument_TTrailmarks_vector a1);

  public static final native void CKMLDocument_TTrailmarks_vector_clear(long a0, CKMLDocument_TTrailmarks_vector a1);

  public static final native void CKMLDocument_TTrailmarks_vector_add(long a0, CKMLDocument_TTrailmarks_vector a1, long a2, CKMLTrailmark a3);

  public static final native long CKMLDocument_TTrailmarks_vector_get(long a0, CKMLDocument_TTrailmarks_vector a1, int a2);

  public static final native void CKMLDocument_TTrailmarks_vector_set(long a0, CKMLDocument_TTrailmarks_vector a1, int a2, long a3, CKMLTrailmark a4);

  public static final native void delete_CKMLDocument_TTrailmarks_vector(long a0);

  public static final native void delete_CKMLCategory(long a0);

  public static final native String CKMLCategory_GetKeyword(long a0, CKMLCategory a1);

  public static final native String CKMLCategory_GetName(long a0, CKMLCategory a1);

  public static final native String CKMLCategory_GetReadonly(long a0, CKMLCategory a1);

  public static final native void delete_CKMLTrailmark(long a0);

  public static final native String CKMLTrailmark_GetTimestamp(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetDescription(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetUuid(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetHash(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetName(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetTel(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetAddr(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetComment(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetCreateTime(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetModifyTime(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetCoordinate(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetSite(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetRate(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetPicName(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetAudioName(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetCategory(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetPublic(long a0, CKMLTrailmark a1);

  public static final native String CKMLTrailmark_GetExtra(long a0, CKMLTrailmark a1);

  public static final native String[] CKMLTrailmark_GetCategorys(long a0, CKMLTrailmark a1);

  public static final native long new_CJpegExif();

  public static final native void delete_CJpegExif(long a0);

  public static final native String CJpegExif_GetCustomSoftware(long a0, CJpegExif a1);

  public static final native void CJpegExif_SetCustomSoftware(long a0, CJpegExif a1, String a2);

  public static final native boolean CJpegExif_Open(long a0, CJpegExif a1, String a2);

  public static final native boolean CJpegExif_Save(long a0, CJpegExif a1, String a2);

  public static final native boolean CJpegExif_IsOpened(long a0, CJpegExif a1);

  public static final native void CJpegExif_Close(long a0, CJpegExif a1);

  public static final native String CJpegExif_GetOrigComment(long a0, CJpegExif a1);

  public static final native boolean CJpegExif_SetLatLon(long a0, CJpegExif a1, int a2, int a3);

  public static final native boolean CJpegExif_SetComment(long a0, CJpegExif a1, String a2);

  public static final native long new_CLatLongPoint(int a0, int a1);

  public static final native void delete_CLatLongPoint(long a0);

  public static final native double CLatLongPoint_CalculateDistance__SWIG_0(long a0, CLatLongPoint a1, long a2, CLatLongPoint a3);

  public static final native double CLatLongPoint_CalculateDistance__SWIG_1(int a0, int a1, int a2, int a3);

  public static final native boolean CLatLongPoint_InRange__SWIG_0(long a0, CLatLongPoint a1, long a2, CLatLongPoint a3, int a4);

  public static final native boolean CLatLongPoint_InRange__SWIG_1(int a0, int a1, int a2, int a3, int a4);

  public static final native int CLatLongPoint_GetLatitudeD(long a0, CLatLongPoint a1);

  public static final native int CLatLongPoint_GetLatitudeM(long a0, CLatLongPoint a1);

  public static final native int CLatLongPoint_GetLatitudeS(long a0, CLatLongPoint a1);

  public static final native int CLatLongPoint_GetLongitudeD(long a0, CLatLongPoint a1);

  public static final native int CLatLongPoint_GetLongitudeM(long a0, CLatLongPoint a1);

  public static final native int CLatLongPoint_GetLongitudeS(long a0, CLatLongPoint a1);
}
