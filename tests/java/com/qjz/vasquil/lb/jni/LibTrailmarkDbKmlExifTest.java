package com.qjz.vasquil.lb.jni;

import static com.qjz.vasquil.lb.jni.PlaceLogFixture.APPLES;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.BEIJING;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.HORSE;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.HORSE_KEYWORD;
import static com.qjz.vasquil.lb.jni.PlaceLogFixture.q;
import static com.qjz.vasquil.lb.jni.libtrailmarkdbJNI.*;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import javax.imageio.ImageIO;

/**
 * The KML import and EXIF natives of libtrailmarkdb from the application's
 * class: a generated KML document imported into a generated database the way
 * the application does it, the vector natives, and geotags written into a
 * JPEG that the JDK's own decoder and exiftool read back.
 */
public class LibTrailmarkDbKmlExifTest {
  private static final String KML =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          + "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
          + "<name>" + HORSE + "</name><description>exported &amp; kept</description>\n"
          + "<ExtendedData>\n"
          + "<SchemaData schemaUrl=\"#TrailmarkCategoryTypeId\"><SimpleData name=\"Keyword\">"
          + "favorite</SimpleData><SimpleData name=\"Name\">Favorite</SimpleData>"
          + "<SimpleData name=\"Readonly\">1</SimpleData></SchemaData>\n"
          + "<SchemaData schemaUrl=\"#TrailmarkCategoryTypeId\"><SimpleData name=\"Keyword\">"
          + HORSE_KEYWORD + "</SimpleData><SimpleData name=\"Name\">" + HORSE + "</SimpleData>"
          + "<SimpleData name=\"Readonly\">0</SimpleData></SchemaData>\n"
          + "</ExtendedData>\n"
          + "<Placemark><name>" + APPLES + "</name><TimeStamp><when>2013-01-01</when></TimeStamp>"
          + "<address>Marienplatz</address><phoneNumber>+49 2</phoneNumber>"
          + "<description>d</description><Point><coordinates>11.58,48.14,0</coordinates></Point>"
          + "<ExtendedData><Data name=\"trailmarkid\"><value>hh</value></Data>"
          + "<Data name=\"uuid\"><value>uu</value></Data><Data name=\"rate\"><value>4</value></Data>"
          + "<Data name=\"create_time\"><value>1356998400123</value></Data>"
          + "<Data name=\"modify_time\"><value>1356998400999</value></Data>"
          + "<Data name=\"comment\"><value>c</value></Data><Data name=\"audio\"><value>a.3gp</value></Data>"
          + "<Data name=\"image\"><value>p.jpg</value></Data><Data name=\"website\"><value>w</value></Data>"
          + "<Data name=\"category\"><value>favorite</value></Data>"
          + "<Data name=\"public\"><value>1</value></Data><Data name=\"extra\"><value>e</value></Data>"
          + "<SchemaData schemaUrl=\"#TrailmarkCategoryKeywordId\">"
          + "<SimpleData name=\"Keyword\">favorite</SimpleData>"
          + "<SimpleData name=\"Keyword\">" + HORSE_KEYWORD + "</SimpleData></SchemaData>"
          + "</ExtendedData></Placemark>\n"
          + "<Folder><Folder><Placemark><name>" + BEIJING + "</name>"
          + "<Point><coordinates>116.4,39.9</coordinates></Point></Placemark></Folder></Folder>\n"
          + "<Placemark><name>no position</name></Placemark>\n"
          + "</Document></kml>\n";

  private static int millionths(String degrees) {
    return (int) Math.round(Double.parseDouble(degrees) * 1e6);
  }

  /** The application's import: the document's values into the database. */
  private static void importInto(PlaceLogFixture f, long doc) throws IOException {
    StringBuilder sql = new StringBuilder();
    long cats = CKMLDocument_GetCategorys(doc, null);
    for (int k = 0; k < CKMLDocument_TCategorys_vector_size(cats, null); ++k) {
      long c = CKMLDocument_TCategorys_vector_get(cats, null, k);
      sql.append("INSERT INTO category (keyword, name, readonly) VALUES (")
          .append(q(CKMLCategory_GetKeyword(c, null))).append(", ")
          .append(q(CKMLCategory_GetName(c, null))).append(", ")
          .append(Integer.parseInt(CKMLCategory_GetReadonly(c, null))).append(");\n");
      delete_CKMLCategory(c);
    }
    long places = CKMLDocument_GetTrailmarks(doc, null);
    for (int k = 0; k < CKMLDocument_TTrailmarks_vector_size(places, null); ++k) {
      long t = CKMLDocument_TTrailmarks_vector_get(places, null, k);
      String[] xy = CKMLTrailmark_GetCoordinate(t, null).split(",");
      String created = CKMLTrailmark_GetCreateTime(t, null);
      sql.append("INSERT INTO trailmark (_id, name, latitude, longitude, create_time) VALUES (")
          .append(k + 1).append(", ").append(q(CKMLTrailmark_GetName(t, null))).append(", ")
          .append(millionths(xy[1])).append(", ").append(millionths(xy[0])).append(", ")
          .append(created.isEmpty() ? "NULL" : Long.parseLong(created)).append(");\n");
      for (String keyword : CKMLTrailmark_GetCategorys(t, null)) {
        sql.append("INSERT INTO tag (fid, category) VALUES (").append(k + 1).append(", ")
            .append(q(keyword)).append(");\n");
      }
      delete_CKMLTrailmark(t);
    }
    f.sql(sql.toString());
  }

  public void testKmlImportsIntoTheDatabase() throws Exception {
    try (PlaceLogFixture f = new PlaceLogFixture()) {
      Path file = f.file("places.kml");
      Files.write(file, KML.getBytes(StandardCharsets.UTF_8));
      long doc = new_CKMLDocument();
      assertTrue(!CKMLDocument_IsParsed(doc, null), "fresh");
      assertTrue(CKMLDocument_Parse(doc, null, file.toString()), "parse");
      assertTrue(CKMLDocument_IsParsed(doc, null), "parsed");
      assertEquals(HORSE, CKMLDocument_GetDocName(doc, null), "doc name");
      assertEquals("exported & kept", CKMLDocument_GetDocDescription(doc, null), "description");

      long places = CKMLDocument_GetTrailmarks(doc, null);
      assertEquals(2L, CKMLDocument_TTrailmarks_vector_size(places, null), "places with a position");
      assertEquals(0L, CKMLDocument_TTrailmarks_vector_get(places, null, 2), "index == size");
      assertEquals(0L, CKMLDocument_TTrailmarks_vector_get(places, null, -1), "negative index");
      long t = CKMLDocument_TTrailmarks_vector_get(places, null, 0);
      String[][] fields = {
        {APPLES, CKMLTrailmark_GetName(t, null)}, {"2013-01-01", CKMLTrailmark_GetTimestamp(t, null)},
        {"Marienplatz", CKMLTrailmark_GetAddr(t, null)}, {"+49 2", CKMLTrailmark_GetTel(t, null)},
        {"d", CKMLTrailmark_GetDescription(t, null)}, {"11.58,48.14,0", CKMLTrailmark_GetCoordinate(t, null)},
        {"hh", CKMLTrailmark_GetHash(t, null)}, {"uu", CKMLTrailmark_GetUuid(t, null)},
        {"4", CKMLTrailmark_GetRate(t, null)}, {"1356998400123", CKMLTrailmark_GetCreateTime(t, null)},
        {"1356998400999", CKMLTrailmark_GetModifyTime(t, null)}, {"c", CKMLTrailmark_GetComment(t, null)},
        {"a.3gp", CKMLTrailmark_GetAudioName(t, null)}, {"p.jpg", CKMLTrailmark_GetPicName(t, null)},
        {"w", CKMLTrailmark_GetSite(t, null)}, {"favorite", CKMLTrailmark_GetCategory(t, null)},
        {"1", CKMLTrailmark_GetPublic(t, null)}, {"e", CKMLTrailmark_GetExtra(t, null)},
      };
      for (String[] field : fields) assertEquals(field[0], field[1], "field");
      assertEquals(Arrays.asList("favorite", HORSE_KEYWORD),
          Arrays.asList(CKMLTrailmark_GetCategorys(t, null)), "keywords");

      importInto(f, doc);

      // The document goes; the item handle still holds its place.
      delete_CKMLDocument(doc);
      assertEquals(APPLES, CKMLTrailmark_GetName(t, null), "outlives the document");
      delete_CKMLTrailmark(t);

      long c = new_CDbQueryTrailmarksTrailmarkDetailItemContainer();
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Init(c, null, "kml", f.db), "init");
      assertTrue(CDbQueryTrailmarksTrailmarkDetailItemContainer_Connect__SWIG_0(c, null), "connect");
      assertEquals(2, CDbQueryTrailmarksTrailmarkDetailItemContainer_GetCount(c, null), "imported");
      long apples = CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, null, 0);
      assertEquals(APPLES, CDbQueryTrailmarksTrailmarkDetailItem_GetName(apples, null), "name");
      assertEquals(48140000, CDbQueryTrailmarksTrailmarkDetailItem_GetLatitude(apples, null), "lat");
      assertEquals(11580000, CDbQueryTrailmarksTrailmarkDetailItem_GetLongitude(apples, null), "lon");
      assertEquals(1356998400123L, CDbQueryTrailmarksTrailmarkDetailItem_GetCreateTime(apples, null), "t");
      long v = CDbQueryTrailmarksTrailmarkDetailItem_GetCategorys(apples, null);
      long second = CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_get(v, null, 1);
      assertEquals(HORSE, CDbQueryTrailmarksTrailmarkDetailCategoryItem_GetName(second, null), "category");
      delete_CDbQueryTrailmarksTrailmarkDetailCategoryItem(second);
      delete_CDbQueryTrailmarksTrailmarkDetailItem(apples);
      long beijing = CDbQueryTrailmarksTrailmarkDetailItemContainer_GetItem(c, null, 1);
      assertEquals(39900000, CDbQueryTrailmarksTrailmarkDetailItem_GetLatitude(beijing, null), "lat");
      assertEquals(116400000, CDbQueryTrailmarksTrailmarkDetailItem_GetLongitude(beijing, null), "lon");
      delete_CDbQueryTrailmarksTrailmarkDetailItem(beijing);
      delete_CDbQueryTrailmarksTrailmarkDetailItemContainer(c);
    }
  }

  public void testKmlTextAndRefusals() throws Exception {
    try (PlaceLogFixture f = new PlaceLogFixture()) {
      long doc = new_CKMLDocument();
      assertTrue(CKMLDocument_ParseString(doc, null, KML), "text");
      long cats = CKMLDocument_GetCategorys(doc, null);
      assertEquals(2L, CKMLDocument_TCategorys_vector_size(cats, null), "categories");
      long horse = CKMLDocument_TCategorys_vector_get(cats, null, 1);
      assertEquals(HORSE_KEYWORD, CKMLCategory_GetKeyword(horse, null), "keyword");
      assertEquals(HORSE, CKMLCategory_GetName(horse, null), "name");
      assertEquals("0", CKMLCategory_GetReadonly(horse, null), "readonly");
      delete_CKMLCategory(horse);
      assertTrue(!CKMLDocument_ParseString(doc, null, ""), "empty text");
      assertTrue(CKMLDocument_IsParsed(doc, null), "previous result kept");

      Path bad = f.file("bad.kml");
      Files.write(bad, KML.substring(0, 200).getBytes(StandardCharsets.UTF_8));
      assertTrue(!CKMLDocument_Parse(doc, null, bad.toString()), "truncated");
      assertTrue(!CKMLDocument_IsParsed(doc, null), "cleared");
      assertEquals(0L, CKMLDocument_TCategorys_vector_size(cats, null), "no categories");
      assertTrue(!CKMLDocument_ParseString(doc, null, "<gpx/>"), "no kml element");
      assertTrue(!CKMLDocument_Parse(doc, null, f.file("missing.kml").toString()), "missing");
      Path good = f.file("good.kml");
      Files.write(good, KML.getBytes(StandardCharsets.UTF_8));
      assertTrue(!CKMLDocument_Parse(doc, null, good + "\u0000.other"), "zero inside the path");
      assertTrue(CKMLDocument_Parse(doc, null, good.toString()), "the file itself");

      // Paths that are not regular files: refused before any read, and
      // without the parser sizing a buffer from their bogus lengths.
      Path fifo = f.file("pipe.kml");
      assertEquals(0L, new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor(), "mkfifo");
      for (String path : new String[] {f.file("").toString(), fifo.toString(), "/dev/zero"}) {
        assertTrue(CKMLDocument_Parse(doc, null, good.toString()), "parsed before " + path);
        assertTrue(!CKMLDocument_Parse(doc, null, path), "refused: " + path);
        assertTrue(!CKMLDocument_IsParsed(doc, null), "cleared after " + path);
      }
      assertTrue(CKMLDocument_Parse(doc, null, good.toString()), "the file again");

      NullPointerException e = assertThrows(NullPointerException.class,
          () -> CKMLDocument_Parse(doc, null, null), "null path");
      assertEquals("null Bstrlib::CBString", e.getMessage(), "message");
      assertThrows(NullPointerException.class, () -> CKMLDocument_ParseString(doc, null, null), "null");
      CKMLDocument_Clear(doc, null);
      delete_CKMLDocument(doc);
    }
  }

  public void testVectorNatives() {
    long doc = new_CKMLDocument();
    assertTrue(CKMLDocument_ParseString(doc, null, KML), "text");
    long own = CKMLDocument_GetTrailmarks(doc, null);
    long apples = CKMLDocument_TTrailmarks_vector_get(own, null, 0);

    long v = new_CKMLDocument_TTrailmarks_vector__SWIG_0();
    assertTrue(CKMLDocument_TTrailmarks_vector_isEmpty(v, null), "empty");
    long sized = new_CKMLDocument_TTrailmarks_vector__SWIG_1(3);
    assertEquals(3L, CKMLDocument_TTrailmarks_vector_size(sized, null), "three");
    assertEquals(0L, CKMLDocument_TTrailmarks_vector_get(sized, null, 0), "empty element");
    CKMLDocument_TTrailmarks_vector_set(sized, null, 1, apples, null);
    CKMLDocument_TTrailmarks_vector_set(sized, null, 3, apples, null);  // outside: nothing
    assertEquals(3L, CKMLDocument_TTrailmarks_vector_size(sized, null), "still three");
    long got = CKMLDocument_TTrailmarks_vector_get(sized, null, 1);
    assertEquals(APPLES, CKMLTrailmark_GetName(got, null), "set element");
    delete_CKMLTrailmark(got);
    delete_CKMLDocument_TTrailmarks_vector(sized);

    CKMLDocument_TTrailmarks_vector_reserve(v, null, 40);
    assertTrue(CKMLDocument_TTrailmarks_vector_capacity(v, null) >= 40, "reserved");
    CKMLDocument_TTrailmarks_vector_add(v, null, apples, null);
    CKMLDocument_TTrailmarks_vector_add(v, null, 0, null);
    assertEquals(2L, CKMLDocument_TTrailmarks_vector_size(v, null), "two");
    assertEquals(0L, CKMLDocument_TTrailmarks_vector_get(v, null, 1), "empty element added");
    // The document and the first handle go; the vector still shares the item.
    delete_CKMLDocument(doc);
    delete_CKMLTrailmark(apples);
    long kept = CKMLDocument_TTrailmarks_vector_get(v, null, 0);
    assertEquals(Arrays.asList("favorite", HORSE_KEYWORD),
        Arrays.asList(CKMLTrailmark_GetCategorys(kept, null)), "shared item");
    delete_CKMLTrailmark(kept);
    CKMLDocument_TTrailmarks_vector_clear(v, null);
    assertTrue(CKMLDocument_TTrailmarks_vector_isEmpty(v, null), "cleared");

    assertThrows(IllegalArgumentException.class,
        () -> CKMLDocument_TTrailmarks_vector_reserve(v, null, -1), "negative reserve");
    assertThrows(IllegalArgumentException.class,
        () -> new_CKMLDocument_TCategorys_vector__SWIG_1(-5), "negative size");
    assertThrows(IllegalArgumentException.class,
        () -> new_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector__SWIG_1(1L << 40),
        "huge size");
    assertThrows(NullPointerException.class,
        () -> CKMLDocument_TTrailmarks_vector_size(0, null), "null vector");
    delete_CKMLDocument_TTrailmarks_vector(v);

    long cats = new_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector__SWIG_0();
    CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_add(cats, null, 0, null);
    assertTrue(!CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_isEmpty(cats, null), "one");
    assertEquals(1L, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_capacity(cats, null), "cap");
    CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_clear(cats, null);
    CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_reserve(cats, null, 2);
    CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_set(cats, null, 0, 0, null);
    assertEquals(0L, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_size(cats, null), "size");
    delete_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector(cats);
    long kmlCats = new_CKMLDocument_TCategorys_vector__SWIG_1(2);
    CKMLDocument_TCategorys_vector_add(kmlCats, null, 0, null);
    assertEquals(3L, CKMLDocument_TCategorys_vector_size(kmlCats, null), "grown");
    CKMLDocument_TCategorys_vector_set(kmlCats, null, 0, 0, null);
    CKMLDocument_TCategorys_vector_reserve(kmlCats, null, 8);
    assertTrue(CKMLDocument_TCategorys_vector_capacity(kmlCats, null) >= 8, "capacity");
    assertTrue(!CKMLDocument_TCategorys_vector_isEmpty(kmlCats, null), "not empty");
    CKMLDocument_TCategorys_vector_clear(kmlCats, null);
    delete_CKMLDocument_TCategorys_vector(kmlCats);
    long empty = new_CKMLDocument_TCategorys_vector__SWIG_0();
    delete_CKMLDocument_TCategorys_vector(empty);
    long emptyCats = new_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector__SWIG_1(0);
    assertEquals(0L, CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector_get(emptyCats, null, 0), "none");
    delete_CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector(emptyCats);
  }

  private static String run(String... command) throws IOException, InterruptedException {
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream stream = process.getInputStream()) {
      stream.transferTo(out);
    }
    assertEquals(0, process.waitFor(), "exit status of " + command[0]);
    return out.toString(StandardCharsets.UTF_8);
  }

  public void testExifGeotagsAndComments() throws Exception {
    try (PlaceLogFixture f = new PlaceLogFixture()) {
      Path photo = f.file("photo.jpg");
      assertTrue(ImageIO.write(new BufferedImage(32, 16, BufferedImage.TYPE_INT_RGB), "jpg",
          photo.toFile()), "JDK wrote the photo");
      Path tagged = f.file("tagged \u00E9.jpg");
      String comment = "Gr\u00FC\u00DFe " + HORSE;

      long exif = new_CJpegExif();
      assertEquals("QJZ Vasquil Browser", CJpegExif_GetCustomSoftware(exif, null), "software");
      CJpegExif_SetCustomSoftware(exif, null, "X");
      assertEquals("X", CJpegExif_GetCustomSoftware(exif, null), "custom");
      assertTrue(!CJpegExif_SetComment(exif, null, "closed"), "closed");
      assertTrue(!CJpegExif_SetLatLon(exif, null, 1, 2), "closed");
      assertTrue(CJpegExif_Open(exif, null, photo.toString()), "open");
      assertTrue(CJpegExif_IsOpened(exif, null), "opened");
      assertEquals("", CJpegExif_GetOrigComment(exif, null), "no comment yet");
      assertTrue(CJpegExif_SetLatLon(exif, null, 48137500, -11575000), "position");
      assertTrue(CJpegExif_SetComment(exif, null, comment), "comment");
      assertTrue(CJpegExif_Save(exif, null, tagged.toString()), "save");
      assertTrue(!CJpegExif_IsOpened(exif, null), "closed by save");

      assertTrue(CJpegExif_Open(exif, null, tagged.toString()), "reopen");
      assertEquals(comment, CJpegExif_GetOrigComment(exif, null), "comment read back");
      CJpegExif_Close(exif, null);
      assertEquals(32, ImageIO.read(tagged.toFile()).getWidth(), "still a JPEG");
      String gps = run(System.getProperty("exiftool", "exiftool"), "-n", "-s3", "-GPSLatitude",
          "-GPSLongitude", "-Software", tagged.toString());
      List<String> values = new ArrayList<>(Arrays.asList(gps.trim().split("\n")));
      assertEquals(3, values.size(), "exiftool output: " + gps);
      assertTrue(Math.abs(Double.parseDouble(values.get(0)) - 48.1375) < 1e-6, "latitude " + gps);
      assertTrue(Math.abs(Double.parseDouble(values.get(1)) + 11.575) < 1e-6, "longitude " + gps);
      assertEquals("QJZ Vasquil Browser", values.get(2), "software written");

      Path text = f.file("not.jpg");
      Files.write(text, "not a jpeg".getBytes(StandardCharsets.US_ASCII));
      assertTrue(!CJpegExif_Open(exif, null, text.toString()), "not a JPEG");
      assertTrue(!CJpegExif_IsOpened(exif, null), "left closed");
      assertThrows(NullPointerException.class, () -> CJpegExif_Open(exif, null, null), "null");
      assertTrue(CJpegExif_Open(exif, null, photo.toString()), "open");
      assertThrows(NullPointerException.class, () -> CJpegExif_Save(exif, null, null), "null");
      assertTrue(CJpegExif_IsOpened(exif, null), "still open after the refused save");
      delete_CJpegExif(exif);
    }
  }
}
