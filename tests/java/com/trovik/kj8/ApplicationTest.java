package com.trovik.kj8;

import static qeld.testing.Assert.assertArrayEquals;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import java.util.zip.CRC32;
import qeld.testing.EngineBase;
import qeld.testing.Kj8TestData;

/** Data-package checks and verified file writing, on packages the test kit writes. */
public class ApplicationTest {
  private static final String SKU = "SKU-MAP-PT-1";

  /** One row of the check table: arguments and the expected answer of every check. */
  private static final class Case {
    final String name;
    final Path path;
    final String sku;
    final long crc;
    final long size;
    final boolean valid;
    final boolean needsUpdate;
    final boolean resume;
    // isValidFile, isValidFileSize, isValidFileCrc, isValidFileSeal
    final boolean[] file;

    Case(String name, Path path, String sku, long crc, long size, boolean valid, boolean needsUpdate,
        boolean resume, boolean... file) {
      this.name = name;
      this.path = path;
      this.sku = sku;
      this.crc = crc;
      this.size = size;
      this.valid = valid;
      this.needsUpdate = needsUpdate;
      this.resume = resume;
      this.file = file;
    }
  }

  private static long crc32(byte[] bytes, int length) {
    CRC32 crc = new CRC32();
    crc.update(bytes, 0, length);
    return crc.getValue();
  }

  public void testPackageChecks() throws Throwable {
    Path dir = Kj8TestData.tempDir("kj8-packages");
    Path intact = dir.resolve("map.epa");
    Kj8TestData.writePackage(intact, SKU, "-p", "product_type=map", "roads=40000", "names=9000");
    byte[] bytes = Files.readAllBytes(intact);
    final long size = Kj8TestData.uint32(bytes, 6);
    final long crc = Kj8TestData.uint32(bytes, 10);
    assertEquals(bytes.length, size, "header size");
    assertEquals(crc32(Arrays.copyOfRange(bytes, 14, bytes.length), bytes.length - 14), crc, "header crc");

    Path half = dir.resolve("half.epa");
    Files.write(half, Arrays.copyOf(bytes, bytes.length / 2));
    Path unnamed = dir.resolve("unnamed.epa");
    Kj8TestData.writePackage(unnamed, "", "roads=100");
    byte[] unnamedBytes = Files.readAllBytes(unnamed);
    Path missing = dir.resolve("missing.epa");

    Case[] cases = {
      new Case("intact", intact, SKU, crc, size, true, false, false, true, true, true, true),
      new Case("other sku", intact, "SKU-MAP-ES-1", crc, size, false, false, false, true, true, true, true),
      new Case("null sku", intact, null, crc, size, false, false, false, true, true, true, true),
      new Case("null sku, unnamed package", unnamed, null, Kj8TestData.uint32(unnamedBytes, 10),
          unnamedBytes.length, true, false, false, true, true, true, true),
      new Case("other crc", intact, SKU, crc ^ 1, size, false, true, false, true, true, true, true),
      new Case("other size", intact, SKU, crc, size + 1, false, true, false, true, true, true, true),
      new Case("cut at half", half, SKU, crc, size, false, false, true, false, false, false, true),
      new Case("complete, crc beyond 32 bits", intact, SKU, crc + (1L << 32), size, true, false, false,
          true, true, true, true),
      new Case("missing file", missing, SKU, crc, size, false, false, false, false, false, false, false),
    };
    EngineBase.with(() -> {
      for (Case c : cases) {
        String p = c.path.toString();
        assertEquals(c.valid, Application.isEPAValid(p, c.sku, c.crc, c.size), c.name + ": isEPAValid");
        assertEquals(c.needsUpdate, Application.epaNeedsUpdate(p, c.sku, c.crc, c.size),
            c.name + ": epaNeedsUpdate");
        assertEquals(c.resume, Application.epaIsIncompleteAndShouldResume(p, c.sku, c.crc, c.size),
            c.name + ": epaIsIncompleteAndShouldResume");
        boolean[] file = {Application.isValidFile(p), Application.isValidFileSize(p),
            Application.isValidFileCrc(p), Application.isValidFileSeal(p)};
        assertEquals(Arrays.toString(c.file), Arrays.toString(file), c.name + ": file validations");
      }
    });
  }

  public void testCorruptedByteFailsOnlyTheChecksum() throws Throwable {
    Path dir = Kj8TestData.tempDir("kj8-corrupt");
    Path path = dir.resolve("map.epa");
    Kj8TestData.writePackage(path, SKU, "roads=5000");
    byte[] bytes = Files.readAllBytes(path);
    long size = Kj8TestData.uint32(bytes, 6);
    long crc = Kj8TestData.uint32(bytes, 10);
    bytes[bytes.length - 10] ^= 0x40;
    Files.write(path, bytes);
    EngineBase.with(() -> {
      String p = path.toString();
      assertTrue(!Application.isValidFile(p), "isValidFile on a corrupted entry");
      assertTrue(Application.isValidFileSize(p) && Application.isValidFileSeal(p), "size and seal stay valid");
      assertTrue(!Application.isValidFileCrc(p), "isValidFileCrc");
      // The identity check trusts the header: the corruption is for the CRC check to find.
      assertTrue(Application.isEPAValid(p, SKU, crc, size), "isEPAValid");
    });
  }

  public void testChecksFailBeforeTheEngineStarts() throws Throwable {
    Path dir = Kj8TestData.tempDir("kj8-early");
    Path path = dir.resolve("map.epa");
    Kj8TestData.writePackage(path, SKU, "roads=100");
    assertTrue(!Application.isValidFile(path.toString()), "isValidFile without a memory manager");
    assertTrue(!Application.prepareWrite(dir.resolve("out.bin").toString(), false, true),
        "prepareWrite without a memory manager");
    assertEquals(0, Application.write(new byte[] {1, 2}, 2), "write without an open file");
    assertEquals(-1, Application.writeWithCrcCheck(new byte[] {1, 2}, 2, 0), "writeWithCrcCheck without a file");
    assertTrue(Application.finishWrite(), "finishWrite");
  }

  public void testUpdateCrc() {
    byte[] abc = "abc".getBytes(StandardCharsets.US_ASCII);
    assertEquals(0x352441C2, Application.updateCrc(abc, 3, 0), "abc from 0");
    assertEquals(0x1234, Application.updateCrc(abc, 0, 0x1234), "length 0");
    assertEquals(0x1234, Application.updateCrc(null, 3, 0x1234), "null array");
    assertEquals(0x1234, Application.updateCrc(abc, 4, 0x1234), "length beyond the array");
    assertEquals(0x1234, Application.updateCrc(abc, -1, 0x1234), "negative length");
    int first = Application.updateCrc(abc, 2, 0);
    assertEquals((int) crc32(abc, 3), Application.updateCrc(new byte[] {'c'}, 1, first), "continued");
  }

  public void testWriteWithCrcCheckFollowsTheFile() throws Throwable {
    Path dir = Kj8TestData.tempDir("kj8-write");
    Path path = dir.resolve("sub/dir/download.bin");
    int[] chunks = {1, 7, 4096, 65537, 1 << 20, 3, 1000};
    Random random = new Random(35);
    EngineBase.with(() -> {
      assertTrue(Application.prepareWrite(path.toString(), false, true), "prepareWrite");
      CRC32 expected = new CRC32();
      int crc = 0;
      java.io.ByteArrayOutputStream all = new java.io.ByteArrayOutputStream();
      for (int n : chunks) {
        byte[] chunk = new byte[n];
        random.nextBytes(chunk);
        // The length argument is not used: the whole array is written.
        crc = Application.writeWithCrcCheck(chunk, 0, crc);
        expected.update(chunk);
        all.write(chunk);
        assertEquals((int) expected.getValue(), crc, "crc after a chunk of " + n);
      }
      assertTrue(Application.finishWrite(), "finishWrite");
      assertArrayEquals(all.toByteArray(), Files.readAllBytes(path), "file contents");
    });
  }

  public void testWriteAndAppend() throws Throwable {
    Path dir = Kj8TestData.tempDir("kj8-append");
    Path path = dir.resolve("download.bin");
    byte[] head = "0123456789".getBytes(StandardCharsets.US_ASCII);
    byte[] tail = "abcdef".getBytes(StandardCharsets.US_ASCII);
    EngineBase.with(() -> {
      assertTrue(Application.prepareWrite(path.toString(), false, false), "prepareWrite");
      assertEquals(4, Application.write(head, 4), "write 4");
      assertEquals(0, Application.write(head, 11), "length beyond the array writes nothing");
      assertEquals(0, Application.write(head, -1), "negative length writes nothing");
      assertEquals(0, Application.write(null, 1), "null array");
      assertEquals(6, Application.write(Arrays.copyOfRange(head, 4, 10), 6), "write 6");
      assertTrue(Application.finishWrite(), "finishWrite");
      assertArrayEquals(head, Files.readAllBytes(path), "written");

      // Appending reads back from the file's first byte: the value is the
      // CRC-32 of as many bytes of the file's start as were appended.
      assertTrue(Application.prepareWrite(path.toString(), true, true), "prepareWrite append");
      assertEquals((int) crc32(head, tail.length), Application.writeWithCrcCheck(tail, tail.length, 0),
          "append read-back");
      assertTrue(Application.finishWrite(), "finishWrite");
      byte[] both = Arrays.copyOf(head, head.length + tail.length);
      System.arraycopy(tail, 0, both, head.length, tail.length);
      assertArrayEquals(both, Files.readAllBytes(path), "appended");
    });
  }
}
