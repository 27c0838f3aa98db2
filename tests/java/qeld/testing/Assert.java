package qeld.testing;

import java.util.Arrays;

/** The checks the JVM tests use; each throws AssertionError on failure. */
public final class Assert {
  private Assert() {}

  /** Code that is expected to throw. */
  public interface Action {
    void run() throws Throwable;
  }

  public static void fail(String message) {
    throw new AssertionError(message);
  }

  public static void assertTrue(boolean condition, String message) {
    if (!condition) fail(message);
  }

  public static void assertEquals(long expected, long actual, String message) {
    if (expected != actual) fail(message + ": expected " + expected + ", got " + actual);
  }

  public static void assertEquals(Object expected, Object actual, String message) {
    if (expected == null ? actual != null : !expected.equals(actual)) {
      fail(message + ": expected " + expected + ", got " + actual);
    }
  }

  public static void assertArrayEquals(byte[] expected, byte[] actual, String message) {
    if (!Arrays.equals(expected, actual)) {
      fail(message + ":\n  expected " + hex(expected) + "\n  got      " + hex(actual));
    }
  }

  /** Runs `action` and returns what it threw, which must be a `type`. */
  public static <T extends Throwable> T assertThrows(Class<T> type, Action action, String message) {
    try {
      action.run();
    } catch (Throwable thrown) {
      if (type.isInstance(thrown)) return type.cast(thrown);
      throw new AssertionError(message + ": expected " + type.getName() + ", got " + thrown, thrown);
    }
    throw new AssertionError(message + ": expected " + type.getName() + ", nothing thrown");
  }

  /** Lower-case hex with no separators; "null" for null. */
  public static String hex(byte[] bytes) {
    if (bytes == null) return "null";
    StringBuilder text = new StringBuilder(bytes.length * 2);
    for (byte b : bytes) text.append(String.format("%02x", b & 0xff));
    return text.toString();
  }

  /** Bytes from hex digits; spaces are ignored. */
  public static byte[] fromHex(String hex) {
    String digits = hex.replace(" ", "");
    byte[] bytes = new byte[digits.length() / 2];
    for (int k = 0; k < bytes.length; ++k) {
      bytes[k] = (byte) Integer.parseInt(digits.substring(2 * k, 2 * k + 2), 16);
    }
    return bytes;
  }
}
