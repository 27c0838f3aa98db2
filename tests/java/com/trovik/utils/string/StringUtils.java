package com.trovik.utils.string;

/** The navigation application's string helpers: the list filter of libkj8. */
public final class StringUtils {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private StringUtils() {}

  /** True when `text` does not match `filter` (the entry is hidden). */
  public static native boolean searchFilter(String text, String filter, boolean prefixMode);
}
