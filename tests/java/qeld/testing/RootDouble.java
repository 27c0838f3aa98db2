package qeld.testing;

/** The API root object of the tests' build of libkj8 (a double). */
public final class RootDouble {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8test"));
  }

  private RootDouble() {}

  /** The data directory the last engine start handed the root, "(none)" for none. */
  public static native String dataPath();
}
