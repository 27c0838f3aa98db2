package com.trovik.utils.kj8sdk;

/** The navigation application's deep-link class, with the natives libkj8 serves it. */
public final class Kj8SDK {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private Kj8SDK() {}

  public static native boolean ParseUrl(String link);

  public static native String GetArguments();

  public static native String ParseUrlRedirect(String link);
}
