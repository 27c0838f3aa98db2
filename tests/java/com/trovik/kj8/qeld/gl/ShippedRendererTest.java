package com.trovik.kj8.qeld.gl;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import qeld.testing.Kj8TestData;
import qeld.testing.PortHolders;

/**
 * The renderer natives of the shipped libkj8: the engine starts, stops and
 * starts again in one process. The shipped library logs to stderr, so the
 * calls run in a child JVM (main below) whose output is read here.
 */
public class ShippedRendererTest {
  /** The child: start, stop, start again, stop. */
  public static void main(String[] args) {
    System.out.println("init " + QeldGLRenderer.nativeInit(args[0], 16));
    QeldGLRenderer.nativeDone();
    System.out.println("init " + QeldGLRenderer.nativeInit(args[0], 16));
    QeldGLRenderer.nativeDone();
    System.out.flush();
  }

  public void testStartsAndStopsTwice() throws Exception {
    Path dir = Kj8TestData.tempDir("kj8_shipped");
    List<String> command = new ArrayList<>(Arrays.asList(
        System.getProperty("java.home") + File.separator + "bin" + File.separator + "java", "-Xcheck:jni",
        "-Dkj8.library=" + System.getProperty("kj8.library", "kj8"),
        "-Djava.library.path=" + System.getProperty("java.library.path"),
        "-cp", System.getProperty("java.class.path"), ShippedRendererTest.class.getName(), dir.toString()));
    // The child keeps this JVM's environment (an instrumented build's
    // preloaded sanitizer runtime included).
    Process child = new ProcessBuilder(command).redirectErrorStream(true).start();
    String output = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(child.waitFor(120, TimeUnit.SECONDS), "child finished");
    // The engine listens on the fixed port 42000: a failed start names
    // whoever else holds it (the child has ended by now).
    String port = output.contains("init false") ? PortHolders.takenNote(42000) + "\n" : "";
    assertEquals(0, child.exitValue(), "child exit: " + port + output);
    assertTrue(!output.contains("WARNING in native method") && !output.contains("FATAL ERROR in native method"),
        "CheckJNI: " + output);

    // Both starts: loading, then success with no error line between; then
    // nativeDone.
    String start = "I/qeld: QeldInitialize - loading\n";
    String success = "I/qeld: QeldInitialize - success\n";
    int from = 0;
    for (int round = 0; round < 2; ++round) {
      int loading = output.indexOf(start, from);
      int end = output.indexOf(success, loading);
      assertTrue(loading >= 0 && end > loading, "round " + round + " logged: " + port + output);
      String trail = output.substring(loading, end);
      assertTrue(!trail.contains("Error ["), "round " + round + " started cleanly: " + port + trail);
      int done = output.indexOf("I/qeld: nativeDone()\n", end);
      assertTrue(done > end, "round " + round + " nativeDone: " + output);
      from = done;
    }
    assertEquals(2, output.split("init true\n", -1).length - 1, "both starts true: " + port + output);
    assertTrue(!output.contains("init false"), "no start failed: " + port + output);
  }
}
