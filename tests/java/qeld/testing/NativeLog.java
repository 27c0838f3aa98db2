package qeld.testing;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The platform log's records as the tests' build of libkj8 captures them,
 * each "<priority letter>/<tag>: <text>" (for example "I/qeld: nativeDone()").
 */
public final class NativeLog {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8test"));
  }

  private NativeLog() {}

  /** Starts a fresh capture (the records so far are dropped). */
  public static native void startCapture();

  public static native String[] records();

  public static native void stopCapture();

  /** The records that start with `prefix` ("I/qeld: " and the like). */
  public static List<String> recordsStartingWith(String prefix) {
    List<String> selected = new ArrayList<>();
    for (String record : records()) {
      if (record.startsWith(prefix)) selected.add(record);
    }
    return selected;
  }

  /** Fails unless the captured records hold `expected` as consecutive records. */
  public static void assertContains(List<String> expected, String message) {
    List<String> all = Arrays.asList(records());
    Assert.assertTrue(java.util.Collections.indexOfSubList(all, expected) >= 0,
        message + ": " + expected + " not in " + all);
  }

  /** The error line (its three records' texts) that names `line` of `source`, or null. */
  public static String errorLine(String source, int line) {
    String[] all = records();
    String marker = "at \"" + source + "\":" + line + " in ";
    for (int k = 0; k + 2 < all.length; ++k) {
      if (all[k].contains(marker)) return text(all[k]) + text(all[k + 1]) + text(all[k + 2]);
    }
    return null;
  }

  /** The text of a record, without its priority and tag. */
  public static String text(String record) {
    return record.substring(record.indexOf(": ") + 2);
  }
}
