package qeld.testing;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** Test data of the navigation application's natives, made at test time. */
public final class Kj8TestData {
  private Kj8TestData() {}

  /** A fresh temporary directory. */
  public static Path tempDir(String prefix) throws IOException {
    Path dir = Files.createTempDirectory(prefix);
    dir.toFile().deleteOnExit();
    return dir;
  }

  /**
   * A process builder for an outside tool. The sanitizer runtime that an
   * instrumented test build preloads into the JVM is not passed on: the
   * tools are not built with it (some hang under it).
   */
  public static ProcessBuilder tool(List<String> command) {
    ProcessBuilder builder = new ProcessBuilder(command);
    builder.environment().remove("LD_PRELOAD");
    builder.environment().remove("ASAN_OPTIONS");
    return builder;
  }

  /** Runs a program and fails the test unless it exits with 0. */
  public static String run(List<String> command) throws IOException, InterruptedException {
    Process process = tool(command).redirectErrorStream(true).redirectInput(ProcessBuilder.Redirect.from(
        new java.io.File("/dev/null"))).start();
    String output = new String(process.getInputStream().readAllBytes(), "UTF-8");
    if (!process.waitFor(120, TimeUnit.SECONDS)) {
      process.destroyForcibly();
      Assert.fail("timed out: " + command);
    }
    Assert.assertEquals(0, process.exitValue(), command + " failed: " + output);
    return output;
  }

  /**
   * Writes an EPA data package with the test kit's writer: `name` is its SKU,
   * each argument "entry=size" (pattern bytes), "entry=@file" or "-p",
   * "property=value".
   */
  public static void writePackage(Path out, String name, String... arguments)
      throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add(System.getProperty("kj8.testdata"));
    command.add("package");
    command.add(out.toString());
    command.add(name);
    command.addAll(Arrays.asList(arguments));
    run(command);
  }

  /** The 32-bit little-endian value at `offset`, as an unsigned long. */
  public static long uint32(byte[] bytes, int offset) {
    return (bytes[offset] & 0xFFL) | (bytes[offset + 1] & 0xFFL) << 8 | (bytes[offset + 2] & 0xFFL) << 16
        | (bytes[offset + 3] & 0xFFL) << 24;
  }

  /** Writes an object store template database (options of kj8testdata store-template). */
  public static void writeStoreTemplate(Path out, String... options) throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add(System.getProperty("kj8.testdata"));
    command.add("store-template");
    command.add(out.toString());
    command.addAll(Arrays.asList(options));
    run(command);
  }

  /** Runs SQL through the sqlite3 shell ("|" between columns, one line per row), trimmed. */
  public static String sqlite(Path db, String sql) throws IOException, InterruptedException {
    return run(Arrays.asList("sqlite3", db.toString(), sql)).trim();
  }

  /** Fails unless the sqlite3 shell finds the database intact. */
  public static void assertIntact(Path db, String context) throws IOException, InterruptedException {
    Assert.assertEquals("ok", sqlite(db, "PRAGMA integrity_check"), context + ": integrity_check of " + db);
  }
}
