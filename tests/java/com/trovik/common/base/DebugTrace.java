package com.trovik.common.base;

/** The navigation application's debug-trace class: enables the engine's trace channels. */
public final class DebugTrace {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private DebugTrace() {}

  public static native boolean registerNativeTokens(String tokens, int mode);
}
