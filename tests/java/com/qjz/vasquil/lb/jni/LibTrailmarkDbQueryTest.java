package com.qjz.vasquil.lb.jni;

import static com.qjz.vasquil.lb.jni.PlaceLogFixture.APPLES;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.BEIJING;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.CAFE;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.HORSE;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.HORSE_KEYWORD;
import static com.qjz.vasquil.lb.jni.libtrailmarkdbJNI.*;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The query, category, list, nearby, hash-update and coordinate natives of
 * libtrailmarkdb, driven through the application's class on a database the
 * sqlite3 shell generated for each test.
 */
public class LibTrailmarkDbQueryTest {
  private static final String NULL_STRING = "null Bstrlib::CBString";

  private static String ints(int[] values) {
    return Arrays.toString(values);
  }

  public void testEveryNativeIsBoundWithItsSignature() {
    int natives = 0;
    for (Method method : libtrailmarkdbJNI.class.getDeclaredMethods()) {
      if (Modifier.isNative(method.getModifiers())) natives++;
    }
    assertEquals(294, natives, "natives declared");
    // Loading ran JNI_OnLoad, whose RegisterNatives refuses a table entry the
    // class lacks; a native the table lacked would fail when called below.
    assertEquals("all", GetCategoryKeywordAll(), "all");
    assertEquals("favorite", GetCategoryKeywordFavorite(), "favorite");
    assertEquals("other", GetCategoryKeywordOther(), "other");
  }

  public void testDetailsWithCategoriesAndNonBmpText() throws Exception {
    try (PlaceLogFixture f = PlaceLogFixture.standard()) {
      long c = new_CDbQueryTrailmarksTrailmarkDetailItemContainer();
      CDbQueryTrailmarksTrailmarkDetailItemContainer proxy =
          new CDbQueryTrailmarksTrailmarkDetailItemContainer(c);
      assertTrue(!CDbQueryTrailmarksTrailmarkDetailItemContainer_IsInited(c, proxy), "fresh");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Init(c, proxy, "src", f.db), "init");
      assertEquals(f.db, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetDbPath(c, proxy), "path");
      assertEquals("src", CDbQueryTrailmarksTrailmarkDetailItemContainer_GetDataSource(c, proxy), "src");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_0(c, proxy), "all");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_IsConnected(c, proxy), "connected");
      assertEquals(4, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetCount(c, proxy), "count");
      List<String> names = new ArrayList<>();
      for (int k = 0; k < 4; ++k) {
        long item = CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, proxy, k);
        names.add(CDbQueryTrailmarksTrailmarkDetailItem_GetName(item, null));
        delete_CDbQueryTrailmarksTrailmarkDetailItem(item);
      }
      assertEquals(Arrays.asList(APPLES, "Berg", "Zoo", BEIJING), names, "localized name order");
      assertEquals(0L, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, proxy, -1), "below");
      assertEquals(0L, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, proxy, 4), "above");

      long zoo = CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, proxy, 2);
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Disconnect(c, proxy), "disconnect");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Deinit(c, proxy), "deinit");
      delete_CDbQueryTrailmarksTrailmarkDetailItemContainer(c);
      // The handle keeps the item alive after its container is gone.
      assertEquals(1, CDbQueryTrailmarksTrailmarkDetailItem_GetId(zoo, null), "id");
      assertEquals("src", CDbQueryTrailmarksTrailmarkDetailItem_GetDataSource(zoo, null), "ds");
      assertEquals("u1", CDbQueryTrailmarksTrailmarkDetailItem_GetUuid(zoo, null), "uuid");
      assertEquals("h1", CDbQueryTrailmarksTrailmarkDetailItem_GetHash(zoo, null), "hash");
      assertEquals("+49 1", CDbQueryTrailmarksTrailmarkDetailItem_GetTel(zoo, null), "tel");
      assertEquals("Tierpark", CDbQueryTrailmarksTrailmarkDetailItem_GetAddr(zoo, null), "addr");
      assertEquals("nice", CDbQueryTrailmarksTrailmarkDetailItem_GetComment(zoo, null), "comment");
      assertEquals(1000L, CDbQueryTrailmarksTrailmarkDetailItem_GetCreateTime(zoo, null), "ctime");
      assertEquals(1001L, CDbQueryTrailmarksTrailmarkDetailItem_GetModifyTime(zoo, null), "mtime");
      assertEquals(48137500, CDbQueryTrailmarksTrailmarkDetailItem_GetLatitude(zoo, null), "lat");
      assertEquals(11575000, CDbQueryTrailmarksTrailmarkDetailItem_GetLongitude(zoo, null), "lon");
      assertEquals("http://zoo", CDbQueryTrailmarksTrailmarkDetailItem_GetSite(zoo, null), "site");
      assertEquals(5, CDbQueryTrailmarksTrailmarkDetailItem_GetRate(zoo, null), "rate");
      assertEquals("zoo.jpg", CDbQueryTrailmarksTrailmarkDetailItem_GetPicName(zoo, null), "pic");
      assertEquals("zoo.3gp", CDbQueryTrailmarksTrailmarkDetailItem_GetAudioName(zoo, null), "audio");
      assertEquals(1, CDbQueryTrailmarksTrailmarkDetailItem_GetPublic(zoo, null), "public");
      assertEquals("x1", CDbQueryTrailmarksTrailmarkDetailItem_GetExtra(zoo, null), "extra");

      // The item's own category vector: favourite first, then by name.
      long v = CDbQueryTrailmarksTrailmarkDetailItem_GetCategorys(zoo, null);
      assertEquals(3L, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_size(v, null), "n");
      String[] expected = {"favorite", "Favorite", "food", CAFE, HORSE_KEYWORD, HORSE};
      for (int k = 0; k < 3; ++k) {
        long cat = CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_get(v, null, k);
        assertEquals(expected[2 * k],
            CDbQueryTrailmarksTrailmarkDetailCategoryItem_GetKeyword(cat, null), "keyword " + k);
        assertEquals(expected[2 * k + 1],
            CDbQueryTrailmarksTrailmarkDetailCategoryItem_GetName(cat, null), "name " + k);
        delete_CDbQueryTrailmarksTrailmarkDetailCategoryItem(cat);
      }
      delete_CDbQueryTrailmarksTrailmarkDetailItem(zoo);

      // By id and by a list of ids.
      long d = new_CDbQueryTrailmarksTrailmarkDetailItemContainer();
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Init(d, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_1(d, null, 4), "id");
      long one = CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(d, null, 0);
      assertEquals(BEIJING, CDbQueryTrailmarksTrailmarkDetailItem_GetName(one, null), "by id");
      delete_CDbQueryTrailmarksTrailmarkDetailItem(one);
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Disconnect(d, null), "disc");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2(d, null,
          new int[] {3, 2, 77}), "ids");
      assertEquals(2, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetCount(d, null), "two");
      delete_CDbQueryTrailmarksTrailmarkDetailItemContainer(d);  // while connected
    }
  }

  public void testLifeCycleFailuresKeepTheirErrors() throws Exception {
    long c = new_CDbQueryTrailmarksCategoryItemContainer();
    assertTrue(!CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_0(c, null), "before init");
    assertTrue(!CDbQueryTrailmarksCategoryItemContainer_Init(c, null, "s", ""), "empty path");
    assertEquals(-1, CDbQueryTrailmarksCategoryItemContainer_GetLastError(c, null), "code");
    assertEquals("Db path invalid", CDbQueryTrailmarksCategoryItemContainer_GetLastErrorStr(c, null), "text");
    assertTrue(!CDbQueryTrailmarksCategoryItemContainer_Init(c, null, "s", "/nonexistent/x.db"), "open");
    assertEquals(14, CDbQueryTrailmarksCategoryItemContainer_GetLastError(c, null), "cannot open");
    assertEquals("", CDbQueryTrailmarksCategoryItemContainer_GetDbPath(c, null), "no path");
    delete_CDbQueryTrailmarksCategoryItemContainer(c);
  }

  public void testCategoryContainers() throws Exception {
    try (PlaceLogFixture f = PlaceLogFixture.standard()) {
      long c = new_CDbQueryTrailmarksCategoryItemContainer();
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Init(c, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_0(c, null), "list");
      assertEquals(Arrays.asList("favorite", "food", HORSE_KEYWORD, "other"), categoryKeywords(c), "order");
      long food = CDbQueryTrailmarksCategoryItemContainer_GetItem(c, null, 1);
      assertEquals(CAFE, CDbQueryTrailmarksCategoryItem_GetName(food, null), "name");
      assertEquals(0, CDbQueryTrailmarksCategoryItem_GetReadonly(food, null), "readonly");
      assertEquals("s", CDbQueryTrailmarksCategoryItem_GetDataSource(food, null), "ds");
      delete_CDbQueryTrailmarksCategoryItem(food);
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Disconnect(c, null), "disc");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_1(c, null, true), "no other");
      assertEquals(Arrays.asList("favorite", "food", HORSE_KEYWORD), categoryKeywords(c), "without");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Disconnect(c, null), "disc");
      // A keyword outside the BMP reaches SQL as standard UTF-8.
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_2(c, null, HORSE_KEYWORD), "kw");
      assertEquals(Arrays.asList(HORSE_KEYWORD), categoryKeywords(c), "one");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Disconnect(c, null), "disc");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_3(c, null,
          new String[] {"other", null, "food", "x' OR '1'='1"}), "kws");
      assertEquals(Arrays.asList("food", "other"), categoryKeywords(c), "in list");
      delete_CDbQueryTrailmarksCategoryItemContainer(c);

      long n = new_CDbQueryTrailmarksCategoryNameItemContainer();
      assertTrue(CDbQueryTrailmarksCategoryNameItemContainer_Init(n, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_0(n, null, HORSE_KEYWORD), "kw");
      long horse = CDbQueryTrailmarksCategoryNameItemContainer_GetItem(n, null, 0);
      assertEquals(HORSE, CDbQueryTrailmarksCategoryNameItem_GetName(horse, null), "horse");
      assertEquals(HORSE_KEYWORD, CDbQueryTrailmarksCategoryNameItem_GetKeyword(horse, null), "kw");
      assertEquals(0, CDbQueryTrailmarksCategoryNameItem_GetReadonly(horse, null), "ro");
      assertEquals("s", CDbQueryTrailmarksCategoryNameItem_GetDataSource(horse, null), "ds");
      delete_CDbQueryTrailmarksCategoryNameItem(horse);
      assertTrue(CDbQueryTrailmarksCategoryNameItemContainer_Disconnect(n, null), "disc");
      assertTrue(CDbQueryTrailmarksCategoryNameItemContainer_Connect__SWIG_1(n, null, new String[0]), "none");
      assertEquals(0, CDbQueryTrailmarksCategoryNameItemContainer_GetCount(n, null), "empty");
      delete_CDbQueryTrailmarksCategoryNameItemContainer(n);

      long counts = new_CDbQueryTrailmarksCategoryCountItemContainer();
      assertTrue(CDbQueryTrailmarksCategoryCountItemContainer_Init(counts, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_0(counts, null), "counts");
      assertEquals("all=4 favorite=1 food=2 " + HORSE_KEYWORD + "=1 other=2", countText(counts), "all");
      assertTrue(CDbQueryTrailmarksCategoryCountItemContainer_Disconnect(counts, null), "disc");
      f.sql("DELETE FROM tag WHERE category='favorite';");
      assertTrue(CDbQueryTrailmarksCategoryCountItemContainer_Connect__SWIG_1(counts, null, true), "nonempty");
      assertEquals("all=4 food=2 " + HORSE_KEYWORD + "=1 other=2", countText(counts), "non-empty");
      delete_CDbQueryTrailmarksCategoryCountItemContainer(counts);
    }
  }

  private static List<String> categoryKeywords(long c) {
    List<String> keywords = new ArrayList<>();
    for (int k = 0; k < CDbQueryTrailmarksCategoryItemContainer_GetCount(c, null); ++k) {
      long item = CDbQueryTrailmarksCategoryItemContainer_GetItem(c, null, k);
      keywords.add(CDbQueryTrailmarksCategoryItem_GetKeyword(item, null));
      delete_CDbQueryTrailmarksCategoryItem(item);
    }
    return keywords;
  }

  private static String countText(long c) {
    StringBuilder text = new StringBuilder();
    for (int k = 0; k < CDbQueryTrailmarksCategoryCountItemContainer_GetCount(c, null); ++k) {
      long item = CDbQueryTrailmarksCategoryCountItemContainer_GetItem(c, null, k);
      if (k > 0) text.append(' ');
      text.append(CDbQueryTrailmarksCategoryCountItem_GetKeyword(item, null)).append('=')
          .append(CDbQueryTrailmarksCategoryCountItem_GetCount(item, null));
      assertEquals("s", CDbQueryTrailmarksCategoryCountItem_GetDataSource(item, null), "ds");
      assertTrue(!CDbQueryTrailmarksCategoryCountItem_GetName(item, null).isEmpty(), "name");
      delete_CDbQueryTrailmarksCategoryCountItem(item);
    }
    return text.toString();
  }

  public void testTrailmarkListsAndSortIndexes() throws Exception {
    try (PlaceLogFixture f = PlaceLogFixture.standard()) {
      long c = new_CDbQueryTrailmarksTrailmarkItemContainer();
      assertEquals(0, CDbQueryTrailmarksTrailmarkItemContainer_INDEX_TIME_get(), "time");
      assertEquals(1, CDbQueryTrailmarksTrailmarkItemContainer_INDEX_NAME_get(), "name");
      assertEquals(2, CDbQueryTrailmarksTrailmarkItemContainer_INDEX_DISTANCE_get(), "distance");
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Init(c, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Connect(c, null, "all"), "all");
      assertEquals(4, CDbQueryTrailmarksTrailmarkItemContainer_GetCount(c, null), "count");
      // Newest first; the two places created at 2000 in descending position.
      assertEquals("[1, 3, 2, 0]", ints(CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(c, null, 0)), "time");
      assertEquals("[1, 2, 0, 3]", ints(CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(c, null, 1)), "name");
      assertEquals("[]", ints(CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(c, null, 2)), "no point");
      assertEquals("[0, 1, 2, 3]", ints(CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_1(
          c, null, 2, 48137500, 11575000)), "distance");
      long apples = CDbQueryTrailmarksTrailmarkItemContainer_GetItem(c, null, 1);
      assertEquals(APPLES, CDbQueryTrailmarksTrailmarkItem_GetName(apples, null), "name");
      assertEquals(CAFE, CDbQueryTrailmarksTrailmarkItem_GetAddr(apples, null), "addr");
      assertEquals("", CDbQueryTrailmarksTrailmarkItem_GetTel(apples, null), "NULL tel");
      assertEquals("", CDbQueryTrailmarksTrailmarkItem_GetSite(apples, null), "NULL site");
      assertEquals("", CDbQueryTrailmarksTrailmarkItem_GetPicName(apples, null), "NULL pic");
      assertEquals("", CDbQueryTrailmarksTrailmarkItem_GetAudioName(apples, null), "NULL audio");
      assertEquals("h2", CDbQueryTrailmarksTrailmarkItem_GetHash(apples, null), "hash");
      assertEquals("s", CDbQueryTrailmarksTrailmarkItem_GetDataSource(apples, null), "ds");
      assertEquals(2, CDbQueryTrailmarksTrailmarkItem_GetId(apples, null), "id");
      assertEquals(3000L, CDbQueryTrailmarksTrailmarkItem_GetCreateTime(apples, null), "ctime");
      assertEquals(48140000, CDbQueryTrailmarksTrailmarkItem_GetLatitude(apples, null), "lat");
      assertEquals(11580000, CDbQueryTrailmarksTrailmarkItem_GetLongitude(apples, null), "lon");
      double km = CDbQueryTrailmarksTrailmarkItem_GetDistance(apples, null);
      assertEquals(km, CLatLongPoint_CalculateDistance__SWIG_1(48137500, 11575000, 48140000, 11580000),
          "distance from the point");
      delete_CDbQueryTrailmarksTrailmarkItem(apples);
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Disconnect(c, null), "disc");
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Connect(c, null, HORSE_KEYWORD), "tag");
      assertEquals(1, CDbQueryTrailmarksTrailmarkItemContainer_GetCount(c, null), "tagged");
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Disconnect(c, null), "disc");
      assertTrue(CDbQueryTrailmarksTrailmarkItemContainer_Connect(c, null, "nothing"), "none");
      assertEquals("[]", ints(CDbQueryTrailmarksTrailmarkItemContainer_GetIndex__SWIG_0(c, null, 0)), "empty");
      delete_CDbQueryTrailmarksTrailmarkItemContainer(c);
    }
  }

  public void testNearbyQueries() throws Exception {
    try (PlaceLogFixture f = PlaceLogFixture.standard()) {
      long c = new_CDbQueryTrailmarksNearbyItemContainer();
      assertEquals(10.0, CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_DISTANCE_get(), "km");
      assertEquals(100, CDbQueryTrailmarksNearbyItemContainer_DEFAULT_CONDITION_MAXCOUNT_get(), "max");
      assertEquals(10.0, CDbQueryTrailmarksNearbyItemContainer_GetConditionDistance(c, null), "km");
      assertTrue(!CDbQueryTrailmarksNearbyItemContainer_SetConditionDistance(c, null, -1), "negative");
      assertTrue(!CDbQueryTrailmarksNearbyItemContainer_SetConditionMaxCount(c, null, -1), "negative");
      assertEquals(100, CDbQueryTrailmarksNearbyItemContainer_GetConditionMaxCount(c, null), "kept");
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_Init(c, null, "s", f.db), "init");
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_Connect(c, null, 48137500, 11575000), "near");
      assertEquals(2, CDbQueryTrailmarksNearbyItemContainer_GetCount(c, null), "within 10 km");
      long second = CDbQueryTrailmarksNearbyItemContainer_GetItem(c, null, 1);
      assertTrue(CDbQueryTrailmarksNearbyItem_IsValid(second, null), "valid");
      assertEquals(2, CDbQueryTrailmarksNearbyItem_GetId(second, null), "id");
      assertEquals(APPLES, CDbQueryTrailmarksNearbyItem_GetName(second, null), "name");
      assertEquals(CAFE, CDbQueryTrailmarksNearbyItem_GetAddress(second, null), "address");
      assertEquals("", CDbQueryTrailmarksNearbyItem_GetPicName(second, null), "pic");
      assertEquals("s", CDbQueryTrailmarksNearbyItem_GetDataSource(second, null), "ds");
      assertEquals(48140000, CDbQueryTrailmarksNearbyItem_GetLatitude(second, null), "lat");
      assertEquals(11580000, CDbQueryTrailmarksNearbyItem_GetLongitude(second, null), "lon");
      assertEquals(CLatLongPoint_CalculateDistance__SWIG_1(48137500, 11575000, 48140000, 11580000),
          CDbQueryTrailmarksNearbyItem_GetDistance(second, null), "distance");
      delete_CDbQueryTrailmarksNearbyItem(second);
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_Disconnect(c, null), "disc");
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_SetConditionDistance(c, null, 0), "any");
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_SetConditionMaxCount(c, null, 3), "three");
      assertTrue(CDbQueryTrailmarksNearbyItemContainer_Connect(c, null, 48137500, 11575000), "near");
      assertEquals(3, CDbQueryTrailmarksNearbyItemContainer_GetCount(c, null), "limited");
      delete_CDbQueryTrailmarksNearbyItemContainer(c);

      long ids = new_CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer();
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Init(ids, null, "s", f.db), "init");
      assertTrue(!CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_1(ids, null, new int[0]), "empty");
      assertEquals("Invalid arguments",
          CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetLastErrorStr(ids, null), "text");
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_1(ids, null,
          new int[] {4, 1, 99}), "ids");
      assertEquals(2, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetCount(ids, null), "two");
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_ExistItemByFid(ids, null, 4), "4");
      assertTrue(!CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_ExistItemByFid(ids, null, 2), "2");
      assertEquals(0L, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetItemByFid(ids, null, 2), "none");
      long beijing = CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetItemByFid(ids, null, 4);
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_IsValid(beijing, null), "valid");
      assertEquals(4, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetId(beijing, null), "id");
      assertEquals(BEIJING, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetName(beijing, null), "name");
      assertEquals("", CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetAddress(beijing, null), "addr");
      assertEquals("", CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetPicName(beijing, null), "pic");
      assertEquals("s", CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetDataSource(beijing, null), "ds");
      assertEquals(39900000, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetLatitude(beijing, null), "lat");
      assertEquals(116400000, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetLongitude(beijing, null), "lon");
      assertEquals(0.0, CDbQueryTrailmarksTrailmarkInFidsForNearbyItem_GetDistance(beijing, null,
          39900000, 116400000), "zero distance");
      delete_CDbQueryTrailmarksTrailmarkInFidsForNearbyItem(beijing);
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Disconnect(ids, null), "disc");
      assertTrue(CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_Connect__SWIG_0(ids, null, 3), "one");
      assertEquals(1, CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer_GetCount(ids, null), "one");
      delete_CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer(ids);
    }
  }

  public void testHashUpdateWritesTheMd5OfTheCreationTime() throws Exception {
    try (PlaceLogFixture f = PlaceLogFixture.standard()) {
      long u = new_CDbUpdateTrailmarksTrailmarkHash();
      assertTrue(!CDbUpdateTrailmarksTrailmarkHash_Update(u, null), "before init");
      assertTrue(CDbUpdateTrailmarksTrailmarkHash_Init(u, null, "src", f.db), "init");
      assertTrue(CDbUpdateTrailmarksTrailmarkHash_IsInited(u, null), "inited");
      assertEquals("src", CDbUpdateTrailmarksTrailmarkHash_GetDataSource(u, null), "ds");
      assertEquals(f.db, CDbUpdateTrailmarksTrailmarkHash_GetDbPath(u, null), "path");
      assertTrue(CDbUpdateTrailmarksTrailmarkHash_Update(u, null), "update");
      assertEquals(0, CDbUpdateTrailmarksTrailmarkHash_GetLastError(u, null), "code");
      assertEquals("", CDbUpdateTrailmarksTrailmarkHash_GetLastErrorStr(u, null), "text");
      assertTrue(CDbUpdateTrailmarksTrailmarkHash_Deinit(u, null), "deinit");
      delete_CDbUpdateTrailmarksTrailmarkHash(u);
      MessageDigest md5 = MessageDigest.getInstance("MD5");
      String expected = "";
      for (String time : new String[] {"1000", "3000", "2000", "2000"}) {
        byte[] digest = md5.digest(time.getBytes(StandardCharsets.US_ASCII));
        expected += String.format("%032x", new BigInteger(1, digest)) + "\n";
      }
      assertEquals(expected, f.sql("SELECT hash FROM trailmark ORDER BY _id;"), "hashes");
    }
  }

  public void testCoordinates() {
    long p = new_CLatLongPoint(-1500000, 11575000);
    long q = new_CLatLongPoint(0, 0);
    assertEquals(-1, CLatLongPoint_GetLatitudeD(p, null), "lat d");
    assertEquals(-30, CLatLongPoint_GetLatitudeM(p, null), "lat m");
    assertEquals(0, CLatLongPoint_GetLatitudeS(p, null), "lat s");
    assertEquals(11, CLatLongPoint_GetLongitudeD(p, null), "lon d");
    assertEquals(34, CLatLongPoint_GetLongitudeM(p, null), "lon m");
    assertEquals(30, CLatLongPoint_GetLongitudeS(p, null), "lon s");
    double members = CLatLongPoint_CalculateDistance__SWIG_0(p, null, q, null);
    assertEquals(CLatLongPoint_CalculateDistance__SWIG_1(-1500000, 11575000, 0, 0), members, "forms");
    double equator = CLatLongPoint_CalculateDistance__SWIG_1(0, 0, 0, 1000000);
    assertTrue(Math.abs(equator - 6371 * 3.14159 / 180) < 1e-9, "one degree: " + equator);
    assertTrue(CLatLongPoint_InRange__SWIG_1(0, 0, 0, 0, 0), "same point");
    assertTrue(!CLatLongPoint_InRange__SWIG_1(0, 0, 0, 2000000, 100), "two degrees apart");
    assertTrue(CLatLongPoint_InRange__SWIG_0(q, null, q, null, 0), "member form");
    delete_CLatLongPoint(p);
    delete_CLatLongPoint(q);
  }

  public void testNullArgumentsRaiseNullPointerException() throws Exception {
    try (PlaceLogFixture f = new PlaceLogFixture()) {
      long c = new_CDbQueryTrailmarksCategoryItemContainer();
      NullPointerException e = assertThrows(NullPointerException.class,
          () -> CDbQueryTrailmarksCategoryItemContainer_Init(c, null, "s", null), "init");
      assertEquals(NULL_STRING, e.getMessage(), "message");
      assertTrue(!CDbQueryTrailmarksCategoryItemContainer_IsInited(c, null), "not inited");
      assertTrue(CDbQueryTrailmarksCategoryItemContainer_Init(c, null, "s", f.db), "init");
      e = assertThrows(NullPointerException.class,
          () -> CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_2(c, null, null), "connect");
      assertEquals(NULL_STRING, e.getMessage(), "message");
      e = assertThrows(NullPointerException.class,
          () -> CDbQueryTrailmarksCategoryItemContainer_Connect__SWIG_3(c, null, null), "keywords");
      assertEquals("object array null", e.getMessage(), "message");
      assertTrue(!CDbQueryTrailmarksCategoryItemContainer_IsConnected(c, null), "not connected");
      delete_CDbQueryTrailmarksCategoryItemContainer(c);

      long d = new_CDbQueryTrailmarksTrailmarkDetailItemContainer();
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Init(d, null, "s", f.db), "init");
      e = assertThrows(NullPointerException.class,
          () -> CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_2(d, null, null), "ids");
      assertEquals("array null", e.getMessage(), "message");
      delete_CDbQueryTrailmarksTrailmarkDetailItemContainer(d);

      e = assertThrows(NullPointerException.class,
          () -> CDbUpdateTrailmarksTrailmarkHash_Init(0, null, "s", f.db), "null handle");
      e = assertThrows(NullPointerException.class,
          () -> CDbQueryTrailmarksNearbyItem_GetName(0, null), "null item");
      long p = new_CLatLongPoint(1, 2);
      e = assertThrows(NullPointerException.class,
          () -> CLatLongPoint_CalculateDistance__SWIG_0(p, null, 0, null), "point");
      assertEquals("Vasquil::CLatLongPoint const & reference is null", e.getMessage(), "message");
      e = assertThrows(NullPointerException.class,
          () -> CLatLongPoint_InRange__SWIG_0(0, null, p, null, 1), "point");
      delete_CLatLongPoint(p);
    }
  }
}
