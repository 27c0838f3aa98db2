package com.trovik.kj8.qeld.gl;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import com.trovik.common.base.DebugTrace;
import com.trovik.utils.string.StringUtils;
import java.io.File;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import qeld.testing.EglContext;
import qeld.testing.Kj8TestData;
import qeld.testing.NativeLog;
import qeld.testing.PortHolders;
import qeld.testing.RootDouble;
import qeld.testing.TraceRegistry;

/**
 * The engine's life cycle from the Java renderer class, on the tests' build
 * of libkj8 (the real memory manager, data cache, GLES2 engine and font
 * server; the root object a double that draws a known scene). Every renderer
 * call runs on the thread that made the GL context current, as the
 * application's GL thread does.
 */
public class QeldGLRendererTest {
  private static final int SIZE = 32;
  // The double's scene: background and the triangle over the lower left half.
  private static final int BACKGROUND = 0x14283CFF;
  private static final int TRIANGLE = 0xC81E1EFF;

  private static void assertScene(String context) {
    assertEquals(TRIANGLE, EglContext.pixel(SIZE / 4, SIZE / 4), context + ": triangle pixel");
    assertEquals(BACKGROUND, EglContext.pixel(3 * SIZE / 4, 3 * SIZE / 4),
        context + ": background pixel");
  }

  private static void assertInfo(String text, String context) {
    assertTrue(NativeLog.recordsStartingWith("I/qeld: " + text).size() > 0,
        context + ": \"" + text + "\" not logged: " + Arrays.asList(NativeLog.records()));
  }

  /**
   * A start that must succeed; the engine listens on the fixed port 42000, so
   * a failed start names whoever else holds it.
   */
  private static void assertStarted(boolean started, String context) {
    if (!started) assertTrue(false, context + " failed " + PortHolders.takenNote(42000));
  }

  /** The entry points' error line for `item` at `line` of libqeld/qeld. */
  private static String errorLine(String item, int line, String function) {
    return "Error [" + item + "] at \"libqeld/qeld\":" + line + " in " + function + "\n";
  }

  private static String lastErrorLine() {
    List<String> records = Arrays.asList(NativeLog.records());
    int n = records.size();
    if (n < 3) return "";
    return NativeLog.text(records.get(n - 3)) + NativeLog.text(records.get(n - 2))
        + NativeLog.text(records.get(n - 1));
  }

  public void testLifeCycle() throws Exception {
    Path dir = Kj8TestData.tempDir("kj8_renderer");
    assertEquals("", EglContext.open(SIZE, SIZE), "EGL context");
    NativeLog.startCapture();
    try {
      assertTrue(DebugTrace.registerNativeTokens("EARLY", 1), "token before the engine");
      assertStarted(QeldGLRenderer.nativeInit(dir.toString(), 16), "nativeInit");
      NativeLog.assertContains(Arrays.asList("I/qeld: QeldInitialize - loading\n"), "loading");
      assertInfo("QeldInitialize - success\n", "nativeInit");
      assertTrue(TraceRegistry.isEnabled("EARLY"), "token registered before nativeInit still on");
      try (Socket client = new Socket()) {
        client.connect(new InetSocketAddress("127.0.0.1", 42000), 5000);
        assertTrue(client.isConnected(), "client on 127.0.0.1:42000 " + PortHolders.takenNote(42000));
      }

      NativeLog.startCapture();
      assertTrue(QeldGLRenderer.nativeInitGraphics(), "nativeInitGraphics");
      assertInfo("nativeInitGraphics()", "nativeInitGraphics");
      for (int frame = 0; frame < 3; ++frame) QeldGLRenderer.nativeRender();
      assertScene("first context");
      File png = new File(System.getProperty("java.io.tmpdir"), "kj8_renderer_frame.png");
      assertTrue(EglContext.writePng(png.getPath()), "PNG written");
      System.out.println("frame kept for a person: " + png);

      NativeLog.startCapture();
      assertTrue(!QeldGLRenderer.nativeInitGraphics(), "second nativeInitGraphics");
      assertEquals(errorLine("\"Duplicated call to QeldInitGraphics\\n\"", 55, "QeldInitGraphics"), lastErrorLine(),
          "duplicate init line");

      assertTrue(QeldGLRenderer.nativeReleaseGraphics(), "nativeReleaseGraphics");
      assertInfo("nativeReleaseGraphics()", "nativeReleaseGraphics");
      assertTrue(!QeldGLRenderer.nativeReleaseGraphics(), "second nativeReleaseGraphics");
      NativeLog.startCapture();
      QeldGLRenderer.nativeRender();
      assertEquals(errorLine("\"QeldRender called without a prior call to QeldInitGraphics\\n\"", 109, "QeldRender"),
          lastErrorLine(), "render without graphics");
      // The engine still runs: the filter has its memory.
      assertTrue(!StringUtils.searchFilter("Rua Augusta", "aug", true), "engine running");

      // A new surface: a new context and the scene again.
      EglContext.drop();
      assertEquals("", EglContext.open(SIZE, SIZE), "second EGL context");
      assertTrue(QeldGLRenderer.nativeInitGraphics(), "nativeInitGraphics on the new context");
      QeldGLRenderer.nativeRender();
      assertScene("second context");

      NativeLog.startCapture();
      QeldGLRenderer.nativeDone();
      NativeLog.assertContains(Arrays.asList("I/qeld: nativeDone()"), "nativeDone");
      assertStarted(QeldGLRenderer.nativeInit(dir.toString(), 16), "nativeInit after nativeDone");
      NativeLog.startCapture();
      assertTrue(!QeldGLRenderer.nativeInit(dir.toString(), 16), "nativeInit twice");
      assertEquals(errorLine("error_ck", 124, "QeldInternalInitialize"), NativeLog.errorLine("libqeld/qeld", 124),
          "second start");
      assertInfo("QeldInitialize - failed\n", "second start");
      QeldGLRenderer.nativeDone();
    } finally {
      NativeLog.stopCapture();
      QeldGLRenderer.nativeDone();
      EglContext.drop();
    }
  }

  /** nativeDone before any nativeInit only logs. */
  public void testDoneBeforeInit() {
    NativeLog.startCapture();
    try {
      QeldGLRenderer.nativeDone();
      NativeLog.assertContains(Arrays.asList("I/qeld: nativeDone()"), "nativeDone");
    } finally {
      NativeLog.stopCapture();
    }
  }

  /** Three start and stop rounds in one JVM, with a frame each. */
  public void testRounds() throws Exception {
    Path dir = Kj8TestData.tempDir("kj8_rounds");
    assertEquals("", EglContext.open(SIZE, SIZE), "EGL context");
    try {
      for (int round = 0; round < 3; ++round) {
        assertStarted(QeldGLRenderer.nativeInit(dir.toString(), 16), "nativeInit round " + round);
        assertTrue(QeldGLRenderer.nativeInitGraphics(), "nativeInitGraphics round " + round);
        QeldGLRenderer.nativeRender();
        assertScene("round " + round);
        QeldGLRenderer.nativeDone();
      }
    } finally {
      QeldGLRenderer.nativeDone();
      EglContext.drop();
    }
  }

  /**
   * The directory reaches the engine as UTF-8; one that cannot be had (null,
   * or with an embedded U+0000 that would name another directory) starts
   * the engine without one.
   */
  public void testDataDirectory() {
    String[][] cases = {
      {"/tmp/kj8 Ça/\u5730\u56FE", "/tmp/kj8 Ça/\u5730\u56FE"},
      {null, "(none)"},
      {"/tmp/a\u0000b", "(none)"},
    };
    for (String[] row : cases) {
      assertStarted(QeldGLRenderer.nativeInit(row[0], 16), "nativeInit(" + row[0] + ")");
      assertEquals(row[1], RootDouble.dataPath(), "data directory of " + row[0]);
      QeldGLRenderer.nativeDone();
    }
  }
}
