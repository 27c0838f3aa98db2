package com.brennix.plimsa.android.io;

import static qeld.testing.Assert.assertArrayEquals;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;
import static qeld.testing.Assert.fromHex;
import static qeld.testing.Assert.hex;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.util.Arrays;
import java.util.Random;

/** The RC4 natives of libplimsautil, driven the way the music application drives them. */
public class Rc4Test {
  /** Keys 0x01 0x02 ... of the given bit length, as in the published vectors. */
  private static byte[] countingKey(int bits) {
    byte[] key = new byte[bits / 8];
    for (int k = 0; k < key.length; ++k) key[k] = (byte) (k + 1);
    return key;
  }

  private static byte[] next(long handle, int count) {
    byte[] bytes = new byte[count];
    for (int k = 0; k < count; ++k) {
      int value = Rc4._getNextOutput(handle);
      assertTrue(value >= 0 && value <= 255, "keystream byte out of range: " + value);
      bytes[k] = (byte) value;
    }
    return bytes;
  }

  private static byte[] keystream(byte[] key, int count) {
    long handle = Rc4.setKey(-1, key);
    try {
      return next(handle, count);
    } finally {
      Rc4._release(handle);
    }
  }

  private static byte[] randomBytes(long seed, int count) {
    byte[] bytes = new byte[count];
    new Random(seed).nextBytes(bytes);
    return bytes;
  }

  // RFC 6229: key bits, keystream offset, the 16 bytes found there.
  private static final Object[][] VECTORS = {
    {40, 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {40, 16, "6982944f18fc82d589c403a47a0d0919"},
    {40, 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {40, 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {40, 496, "42b7d0cdd918a8a33dd51781c81f4041"},
    {40, 512, "6459844432a7da923cfb3eb4980661f6"},
    {40, 752, "ec10327bde2beefd18f9277680457e22"},
    {40, 768, "eb62638d4f0ba1fe9fca20e05bf8ff2b"},
    {40, 1008, "45129048e6a0ed0b56b490338f078da5"},
    {40, 1024, "30abbcc7c20b01609f23ee2d5f6bb7df"},
    {40, 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {40, 1536, "d8729db41882259bee4f825325f5a130"},
    {40, 2032, "1eb14a0c13b3bf47fa2a0ba93ad45b8b"},
    {40, 2048, "cc582f8ba9f265e2b1be9112e975d2d7"},
    {40, 3056, "f2e30f9bd102ecbf75aaade9bc35c43c"},
    {40, 3072, "ec0e11c479dc329dc8da7968fe965681"},
    {40, 4080, "068326a2118416d21f9d04b2cd1ca050"},
    {40, 4096, "ff25b58995996707e51fbdf08b34d875"},
    {56, 0, "293f02d47f37c9b633f2af5285feb46b"},
    {56, 240, "914f02531c9218810df60f67e338154c"},
    {56, 4096, "e74b0b9731227fd37c0ec08a47ddd8b8"},
    {64, 0, "97ab8a1bf0afb96132f2f67258da15a8"},
    {64, 1008, "273c9c4b27f322e4e716ef53a47de7a4"},
    {80, 0, "ede3b04643e586cc907dc21851709902"},
    {80, 256, "48532b21fb6079c9114c0ffd9c04a1ad"},
    {128, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {128, 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {128, 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {192, 0, "0595e57fe5f0bb3c706edac8a4b2db11"},
    {192, 1008, "2753cc83988afa3e1688a1d3b42c9a02"},
    {256, 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {256, 240, "114ae344ded71b35f2e60febad727fd8"},
    {256, 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
  };

  public void testPublishedVectorsThroughSkip() {
    for (Object[] vector : VECTORS) {
      int bits = (Integer) vector[0];
      int offset = (Integer) vector[1];
      byte[] expected = fromHex((String) vector[2]);
      String where = bits + "-bit key at " + offset;
      long handle = Rc4.setKey(-1, countingKey(bits));
      assertTrue(handle != -1 && handle != 0, where + ": no handle");
      Rc4._skip(handle, offset);
      assertArrayEquals(expected, next(handle, 16), where + " (one skip)");
      Rc4._release(handle);

      // The same place in pieces that use every block size of the skip.
      if (offset >= 7) {
        handle = Rc4.setKey(-1, countingKey(bits));
        Rc4._skip(handle, offset - 7);
        Rc4._skip(handle, 7);
        assertArrayEquals(expected, next(handle, 16), where + " (two skips)");
        Rc4._release(handle);
      }
    }
  }

  public void testSkipOneThenNextGivesTheSecondByte() {
    byte[] key = countingKey(128);
    byte[] stream = keystream(key, 2);
    long handle = Rc4.setKey(-1, key);
    Rc4._skip(handle, 1);
    assertEquals(stream[1] & 0xff, Rc4._getNextOutput(handle), "second keystream byte");
    Rc4._release(handle);
  }

  public void testSkipUsesTheLowThirtyTwoBitsOfTheCount() {
    byte[] key = countingKey(64);
    long handle = Rc4.setKey(-1, key);
    Rc4._skip(handle, (1L << 32) + 3);
    byte[] expected = Arrays.copyOfRange(keystream(key, 4), 3, 4);
    assertArrayEquals(expected, next(handle, 1), "count 2^32 + 3 skips 3");
    Rc4._release(handle);
  }

  public void testKeyLongerThan256BytesUsesItsFirst256() {
    byte[] key = randomBytes(7, 300);
    key[255] = (byte) (key[0] ^ 1);  // so a 255-byte key (which wraps to key[0]) differs
    byte[] stream = keystream(key, 64);
    assertArrayEquals(keystream(Arrays.copyOf(key, 256), 64), stream, "first 256 bytes");
    assertTrue(!Arrays.equals(keystream(Arrays.copyOf(key, 255), 64), stream),
        "the 256th key byte takes part");
  }

  public void testMarkCryptRestoreCryptRepeatsTheOutput() {
    long handle = Rc4.setKey(-1, countingKey(80));
    Rc4._skip(handle, 37);
    byte[] data = randomBytes(11, 100);
    byte[] first = new byte[100];
    byte[] second = new byte[100];
    Rc4._mark(handle);
    Rc4._crypt(handle, data, 0, first, 0, 100);
    Rc4._restore(handle);
    Rc4._crypt(handle, data, 0, second, 0, 100);
    assertArrayEquals(first, second, "output after restore");
    assertTrue(!Arrays.equals(first, data), "the data was encrypted");
    // The mark stays: a second restore goes back to the same place.
    Rc4._restore(handle);
    byte[] third = new byte[100];
    Rc4._crypt(handle, data, 0, third, 0, 100);
    assertArrayEquals(first, third, "output after a second restore");
    Rc4._release(handle);
  }

  public void testSetKeyOnAnExistingHandleRestartsTheKeystream() {
    byte[] oldKey = countingKey(40);
    byte[] newKey = countingKey(128);
    long handle = Rc4.setKey(-1, oldKey);
    Rc4._skip(handle, 10);
    Rc4._mark(handle);
    next(handle, 5);
    assertEquals(handle, Rc4.setKey(handle, newKey), "rekeyed handle");
    assertArrayEquals(keystream(newKey, 32), next(handle, 32), "keystream after rekeying");
    // Rekeying keeps the saved copy: restore goes back into the old stream.
    Rc4._restore(handle);
    assertArrayEquals(Arrays.copyOfRange(keystream(oldKey, 26), 10, 26), next(handle, 16),
        "restored old position");
    Rc4._release(handle);
  }

  public void testCryptInPlaceAndBetweenArraysAgree() {
    byte[] key = countingKey(192);
    byte[] data = randomBytes(3, 1000);
    for (int length : new int[] {0, 1, 15, 16, 17, 33, 997}) {
      String where = "length " + length;
      byte[] inPlace = data.clone();
      long a = Rc4.setKey(-1, key);
      Rc4._crypt(a, inPlace, 3, inPlace, 3, length);

      byte[] copied = new byte[1010];
      long b = Rc4.setKey(-1, key);
      Rc4._crypt(b, data, 3, copied, 5, length);
      assertArrayEquals(Arrays.copyOfRange(inPlace, 3, 3 + length),
          Arrays.copyOfRange(copied, 5, 5 + length), where);
      assertArrayEquals(Arrays.copyOfRange(data, 0, 3), Arrays.copyOfRange(inPlace, 0, 3),
          where + ": bytes before the range");
      assertArrayEquals(Arrays.copyOfRange(data, 3 + length, 1000),
          Arrays.copyOfRange(inPlace, 3 + length, 1000), where + ": bytes after the range");
      assertArrayEquals(new byte[5], Arrays.copyOf(copied, 5), where + ": output before the range");

      // Overlapping ranges of one array behave like a copy.
      byte[] shifted = Arrays.copyOf(data, 1010);
      long c = Rc4.setKey(-1, key);
      Rc4._crypt(c, shifted, 3, shifted, 5, length);
      assertArrayEquals(Arrays.copyOfRange(copied, 5, 5 + length),
          Arrays.copyOfRange(shifted, 5, 5 + length), where + ": overlapping ranges");

      // The streams moved on by the same amount.
      assertEquals(Rc4._getNextOutput(a), Rc4._getNextOutput(b), where + ": next byte");
      Rc4._release(a);
      Rc4._release(b);
      Rc4._release(c);
    }
  }

  public void testDecryptingRestoresTheData() {
    byte[] key = randomBytes(5, 16);
    byte[] data = randomBytes(6, 4099);
    byte[] cipher = new byte[data.length];
    long handle = Rc4.setKey(-1, key);
    Rc4._crypt(handle, data, 0, cipher, 0, data.length);
    Rc4.setKey(handle, key);
    Rc4._crypt(handle, cipher, 0, cipher, 0, cipher.length);
    assertArrayEquals(data, cipher, "decrypted");
    Rc4._release(handle);
  }

  public void testOutputEqualsOpenSsl() throws Exception {
    byte[] key = randomBytes(21, 16);  // openssl enc -rc4 takes 128-bit keys
    byte[] data = randomBytes(22, 5000);
    String openssl = System.getProperty("openssl", "openssl");
    Process process = new ProcessBuilder(openssl, "enc", "-rc4", "-nosalt", "-K", hex(key),
        "-provider", "legacy", "-provider", "default").start();
    try (OutputStream stdin = process.getOutputStream()) {
      stdin.write(data);
    }
    ByteArrayOutputStream expected = new ByteArrayOutputStream();
    try (InputStream stdout = process.getInputStream()) {
      stdout.transferTo(expected);
    }
    String errors = new String(process.getErrorStream().readAllBytes(), "UTF-8");
    assertEquals(0, process.waitFor(), "openssl exit status (" + errors + ")");

    long handle = Rc4.setKey(-1, key);
    byte[] actual = data.clone();
    // In uneven pieces, in place and copied, so the stream carries across calls.
    Rc4._crypt(handle, actual, 0, actual, 0, 1000);
    Rc4._crypt(handle, actual, 1000, actual, 1000, 7);
    byte[] rest = new byte[data.length];
    Rc4._crypt(handle, actual, 1007, rest, 0, data.length - 1007);
    System.arraycopy(rest, 0, actual, 1007, data.length - 1007);
    assertArrayEquals(expected.toByteArray(), actual, "openssl enc -rc4");
    Rc4._release(handle);
  }

  public void testCryptRangesOutsideTheArraysThrowAndTouchNothing() {
    byte[] key = countingKey(128);
    int[][] cases = {
      // in offset, out offset, length (arrays of 16 bytes)
      {-1, 0, 4}, {0, -1, 4}, {0, 0, -1}, {13, 0, 4}, {0, 13, 4}, {17, 0, 0},
      {0, 0, 17}, {Integer.MAX_VALUE, 0, 2}, {0, 2, Integer.MAX_VALUE},
    };
    byte[] expectedNext = keystream(key, 1);
    for (int[] c : cases) {
      String where = "in " + c[0] + " out " + c[1] + " length " + c[2];
      long handle = Rc4.setKey(-1, key);
      byte[] in = randomBytes(1, 16);
      byte[] out = randomBytes(2, 16);
      byte[] outBefore = out.clone();
      assertThrows(ArrayIndexOutOfBoundsException.class,
          () -> Rc4._crypt(handle, in, c[0], out, c[1], c[2]), where);
      assertArrayEquals(outBefore, out, where + ": output untouched");
      // Same array, same offset: the in-place path checks as well.
      if (c[0] < 0 || c[2] < 0 || (long) c[0] + c[2] > 16) {
        byte[] same = in.clone();
        assertThrows(ArrayIndexOutOfBoundsException.class,
            () -> Rc4._crypt(handle, same, c[0], same, c[0], c[2]), where + " in place");
        assertArrayEquals(in, same, where + ": in-place array untouched");
      }
      assertArrayEquals(expectedNext, next(handle, 1), where + ": keystream not advanced");
      Rc4._release(handle);
    }
    long handle = Rc4.setKey(-1, key);
    assertThrows(NullPointerException.class,
        () -> Rc4._crypt(handle, null, 0, new byte[4], 0, 4), "null input");
    assertThrows(NullPointerException.class,
        () -> Rc4._crypt(handle, new byte[4], 0, null, 0, 4), "null output");
    Rc4._release(handle);
  }

  public void testEmptyOrMissingKeyIsRefused() {
    assertThrows(IllegalArgumentException.class, () -> Rc4.setKey(-1, new byte[0]), "empty key");
    assertThrows(NullPointerException.class, () -> Rc4.setKey(-1, null), "null key");
    // An existing state is left as it was.
    byte[] key = countingKey(56);
    long handle = Rc4.setKey(-1, key);
    assertThrows(IllegalArgumentException.class, () -> Rc4.setKey(handle, new byte[0]),
        "empty key on a handle");
    assertArrayEquals(keystream(key, 8), next(handle, 8), "state after the refused key");
    Rc4._release(handle);
  }

  public void testHandlesWithoutStateAreRefused() {
    for (long none : new long[] {-1, 0}) {
      assertCipherNativesRefuse(none);
      Rc4._release(none);  // nothing to free
    }
    // A zero handle, like -1, asks setKey for a new state.
    long handle = Rc4.setKey(0, countingKey(40));
    assertTrue(handle != 0 && handle != -1, "new state from handle 0");
    assertArrayEquals(fromHex("b2396305f03dc027"), next(handle, 8), "keystream");
    Rc4._release(handle);
  }

  /** Handles released, released twice, or never issued: refused, nothing is touched. */
  public void testReleasedOrMadeUpHandlesAreRefused() {
    long live = Rc4.setKey(-1, countingKey(40));
    long released = Rc4.setKey(-1, countingKey(40));
    Rc4._release(released);
    long[] bad = {released, live + 1, live ^ (1L << 40), 12345L, Long.MIN_VALUE, Long.MAX_VALUE};
    for (long h : bad) {
      assertCipherNativesRefuse(h);
      String what = " of " + Long.toHexString(h);
      assertThrows(IllegalStateException.class, () -> Rc4.setKey(h, countingKey(8)), "rekey" + what);
      assertThrows(IllegalStateException.class, () -> Rc4._release(h), "release" + what);
    }
    // The live state was not disturbed by any of it.
    assertArrayEquals(fromHex("b2396305f03dc027"), next(live, 8), "keystream of the live handle");
    Rc4._release(live);
    assertThrows(IllegalStateException.class, () -> Rc4._release(live), "released twice");
    // A new state may take the freed place; the old handle still does not reach it.
    long fresh = Rc4.setKey(-1, countingKey(40));
    assertThrows(IllegalStateException.class, () -> Rc4._getNextOutput(live), "old handle after a new state");
    assertArrayEquals(fromHex("b2396305f03dc027"), next(fresh, 8), "the new state is its own");
    Rc4._release(fresh);
  }

  /** Every keystream native refuses `handle` with IllegalStateException. */
  private static void assertCipherNativesRefuse(long handle) {
    String what = " of " + Long.toHexString(handle);
    assertThrows(IllegalStateException.class, () -> Rc4._getNextOutput(handle), "next" + what);
    assertThrows(IllegalStateException.class, () -> Rc4._skip(handle, 1), "skip" + what);
    assertThrows(IllegalStateException.class,
        () -> Rc4._crypt(handle, new byte[1], 0, new byte[1], 0, 1), "crypt" + what);
    assertThrows(IllegalStateException.class, () -> Rc4._mark(handle), "mark" + what);
    assertThrows(IllegalStateException.class, () -> Rc4._restore(handle), "restore" + what);
  }
}
