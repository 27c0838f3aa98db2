package com.trovik.kj8.qeld.gl;

/** The navigation application's GL renderer class: the engine's life cycle natives of libkj8. */
public final class QeldGLRenderer {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private QeldGLRenderer() {}

  public static native boolean nativeInit(String dataPath, int memoryMegabytes);

  public static native void nativeDone();

  public static native boolean nativeInitGraphics();

  public static native boolean nativeReleaseGraphics();

  public static native void nativeRender();
}
