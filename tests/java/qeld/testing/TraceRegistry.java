package qeld.testing;

/** The engine's trace registry in the tests' build of libkj8. */
public final class TraceRegistry {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8test"));
  }

  private TraceRegistry() {}

  public static native boolean isEnabled(String channel);

  public static native int mode();

  /** A trace site on `channel`: logs `message` when the channel is on. */
  public static native void print(String channel, String message);
}
