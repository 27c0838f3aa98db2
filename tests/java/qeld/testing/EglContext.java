package qeld.testing;

/**
 * A GL context for the renderer natives in the tests' build of libkj8: a
 * surfaceless Mesa display, an ES 2 context and a pbuffer, made current on
 * the calling thread. Every call on that thread.
 */
public final class EglContext {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8test"));
  }

  private EglContext() {}

  /** Opens a width x height context; empty on success, else what failed. */
  public static native String open(int width, int height);

  /** The pixel at (x, y), y from the bottom, as 0xRRGGBBAA (0 without a context). */
  public static native int pixel(int x, int y);

  /** Writes the frame (top row first) as an RGBA PNG. */
  public static native boolean writePng(String path);

  /** Drops the context, as a lost surface does. */
  public static native void drop();
}
