package qeld.testing;

/**
 * Starts and stops what the navigation application's natives need of the
 * engine (platform layer, trace registry, memory manager) in the tests' own
 * build of libkj8, named by the system property "kj8.library".
 */
public final class EngineBase {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8test"));
  }

  private EngineBase() {}

  /** Starts the engine's base with a memory budget in megabytes. */
  public static native boolean start(int megabytes);

  /** Gives back what the natives hold, then stops the engine's base. */
  public static native void stop();

  /** Runs `body` with the engine's base started (16 MB), stopping it after. */
  public static void with(Assert.Action body) throws Throwable {
    Assert.assertTrue(start(16), "engine base did not start");
    try {
      body.run();
    } finally {
      stop();
    }
  }
}
