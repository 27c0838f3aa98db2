package com.qjz.vasquil.lb.jni;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;

/**
 * A place-log database generated for one test through the sqlite3 shell (the
 * same tool an independent reader would use), in a scratch directory that the
 * test removes with close(). Names carry accented Latin, CJK and characters
 * outside the BMP.
 */
final class PlaceLogFixture implements AutoCloseable {
  static final String HORSE = "Pferd \uD83D\uDC0E";            // U+1F40E
  static final String HORSE_KEYWORD = "pferd\uD83D\uDC0E";
  static final String APPLES = "\u00C4pfel \uD83C\uDF4E";       // U+1F34E
  static final String CAFE = "Caf\u00E9 \u6771\u4EAC";
  static final String BEIJING = "\u5317\u4EAC";

  static final String SCHEMA =
      "CREATE TABLE android_metadata (locale TEXT);"
          + "CREATE TABLE trailmark (_id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, hash TEXT,"
          + " name TEXT, tel TEXT, addr TEXT, comment TEXT, create_time INTEGER,"
          + " modify_time INTEGER, latitude INTEGER, longitude INTEGER, site TEXT, rate INTEGER,"
          + " pic_name TEXT, audio_name TEXT, public INTEGER, extra TEXT);"
          + "CREATE TABLE category (_id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT UNIQUE,"
          + " name TEXT, readonly INTEGER);"
          + "CREATE TABLE tag (_id INTEGER PRIMARY KEY AUTOINCREMENT, fid INTEGER, category TEXT);";

  final Path dir;
  final String db;

  /** An empty database with the place-log tables and the locale en_US. */
  PlaceLogFixture() throws IOException {
    dir = Files.createTempDirectory("trailmarkdb_jvm");
    db = dir.resolve("places.db").toString();
    sql(SCHEMA + "INSERT INTO android_metadata VALUES ('en_US');");
  }

  /**
   * The standard data: four places (ids 1 to 4), the reserved categories, a
   * CJK-named category and one whose keyword and name lie outside the BMP.
   */
  static PlaceLogFixture standard() throws IOException {
    PlaceLogFixture f = new PlaceLogFixture();
    f.sql("INSERT INTO category (keyword, name, readonly) VALUES ('favorite', 'Favorite', 1),"
        + " ('other', 'Other', 1), ('all', 'All', 1), ('food', " + q(CAFE) + ", 0),"
        + " (" + q(HORSE_KEYWORD) + ", " + q(HORSE) + ", 0);"
        + "INSERT INTO trailmark (uuid, hash, name, tel, addr, comment, create_time, modify_time,"
        + " latitude, longitude, site, rate, pic_name, audio_name, public, extra) VALUES"
        + " ('u1', 'h1', 'Zoo', '+49 1', 'Tierpark', 'nice', 1000, 1001, 48137500, 11575000,"
        + "  'http://zoo', 5, 'zoo.jpg', 'zoo.3gp', 1, 'x1'),"
        + " ('u2', 'h2', " + q(APPLES) + ", NULL, " + q(CAFE) + ", NULL, 3000, 3001, 48140000,"
        + "  11580000, NULL, 3, NULL, NULL, 0, NULL),"
        + " ('u3', 'h3', 'Berg', NULL, NULL, NULL, 2000, 2001, 47000000, 11000000, NULL, 0,"
        + "  NULL, NULL, 0, NULL),"
        + " ('u4', 'h4', " + q(BEIJING) + ", NULL, NULL, NULL, 2000, 2002, 39900000, 116400000,"
        + "  NULL, 0, NULL, NULL, 0, NULL);"
        + "INSERT INTO tag (fid, category) VALUES (1, 'favorite'), (1, 'food'),"
        + " (1, " + q(HORSE_KEYWORD) + "), (2, 'food');");
    return f;
  }

  /** An SQL string literal. */
  static String q(String text) {
    return "'" + text.replace("'", "''") + "'";
  }

  /** Runs SQL in the sqlite3 shell; returns its output ("|"-separated rows). */
  String sql(String sql) throws IOException {
    String shell = System.getProperty("sqlite3", "sqlite3");
    Process process = new ProcessBuilder(shell, "-batch", db).redirectErrorStream(true).start();
    try (OutputStream in = process.getOutputStream()) {
      in.write(sql.getBytes(StandardCharsets.UTF_8));
    }
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (InputStream stream = process.getInputStream()) {
      stream.transferTo(out);
    }
    try {
      if (process.waitFor() != 0) {
        throw new IOException("sqlite3 failed: " + out.toString(StandardCharsets.UTF_8));
      }
    } catch (InterruptedException e) {
      throw new IOException(e);
    }
    return out.toString(StandardCharsets.UTF_8);
  }

  Path file(String name) {
    return dir.resolve(name);
  }

  @Override
  public void close() throws IOException {
    try (Stream<Path> paths = Files.walk(dir)) {
      for (Path p : (Iterable<Path>) paths.sorted(Comparator.reverseOrder())::iterator) {
        Files.delete(p);
      }
    }
  }
}
