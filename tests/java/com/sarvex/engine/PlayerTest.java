package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.io.FileOutputStream;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** The prompt stream player from Java: blocks, tags, item types and stop. */
public class PlayerTest {
  private static int total(PlayStreamMgr p) {
    int sum = 0;
    for (PlayStreamMgr.Block b : p.blocks) sum += b.pcm.length;
    return sum;
  }

  private static PlayStreamMgr player() {
    PlayStreamMgr p = new PlayStreamMgr();
    assertTrue(!p.init(), "no voices here: init is partial");
    assertTrue(!p.isProcessing(), "idle");
    return p;
  }

  public static void testSilenceAndOddLists() {
    PlayStreamMgr p = player();
    assertTrue(p.process(new Object[] {new int[] {5}, new int[] {10}, new int[] {5}}), "ran");
    assertEquals(1, p.blocks.size(), "one flush");
    assertEquals(9999, p.blocks.get(0).tag, "flush tag");
    assertEquals(320, p.blocks.get(0).pcm.length, "10 ms");
    for (byte b : p.blocks.get(0).pcm) assertEquals(0, b, "zeros");
    p.release();
  }

  public static void testRawPcmAndWrongItems() {
    PlayStreamMgr p = player();
    short[] zeroFirst = new short[100];
    zeroFirst[5] = 7;
    short[] voiced = new short[100];
    voiced[0] = 3;
    Object[] items = {new int[] {4}, zeroFirst, new int[] {4}, voiced, "not a type", new int[] {5},
                      new int[] {4}, "not samples", new int[] {42}, new int[] {1}};
    assertTrue(p.process(items), "ran");
    assertEquals(200 + 400, total(p), "raw PCM once and doubled");
    p.release();
  }

  public static void testGsmBlocks() {
    PlayStreamMgr p = player();
    int gsm = GSMCodec.create();
    byte[] frames = GSMCodec.encodeBuffer(gsm, new short[7 * 160], 0, 7 * 160);
    GSMCodec.destroy(gsm);
    assertTrue(p.process(new Object[] {new int[] {2}, frames}), "ran");
    assertEquals(2, p.blocks.size(), "a full block and the flush");
    assertEquals(9998, p.blocks.get(0).tag, "GSM tag");
    assertEquals(2560, p.blocks.get(0).pcm.length, "full block");
    assertEquals(7 * 160 * 4 - 2560, p.blocks.get(1).pcm.length, "flush");
    p.release();
  }

  private static File wave(int rate, int samples) throws Exception {
    File f = File.createTempFile("vocalbridge_", ".wav");
    f.deleteOnExit();
    ByteBuffer b = ByteBuffer.allocate(44 + 2 * samples).order(ByteOrder.LITTLE_ENDIAN);
    b.put("RIFF".getBytes()).putInt(36 + 2 * samples).put("WAVEfmt ".getBytes()).putInt(16);
    b.putShort((short) 1).putShort((short) 1).putInt(rate).putInt(rate * 2).putShort((short) 2);
    b.putShort((short) 16).put("data".getBytes()).putInt(2 * samples);
    for (int k = 0; k < samples; ++k) b.putShort((short) (k % 100));
    try (FileOutputStream out = new FileOutputStream(f)) {
      out.write(b.array());
    }
    return f;
  }

  public static void testWaveFiles() throws Exception {
    int[][] cases = {{16000, 3000, 6000}, {8000, 3000, 12000}, {11025, 3000, 0}};
    for (int[] c : cases) {
      PlayStreamMgr p = player();
      assertTrue(p.process(new Object[] {new int[] {3}, wave(c[0], c[1]).getPath()}), "ran");
      assertEquals(c[2], total(p), "rate " + c[0]);
      p.release();
    }
  }

  public static void testStopSkipsTheFlush() {
    PlayStreamMgr p = player();
    p.stopAfterBlocks = 2;
    assertTrue(!p.process(new Object[] {new int[] {5}, new int[] {100000}}), "stopped");
    // The block being handed over when the flag is set still completes.
    assertTrue(p.blocks.size() <= 3, "stopped within the current block: " + p.blocks.size());
    for (PlayStreamMgr.Block b : p.blocks) assertEquals(0, b.tag, "no flush");
    p.stopAfterBlocks = -1;
    p.blocks.clear();
    assertTrue(p.process(new Object[] {new int[] {5}, new int[] {10}}), "the next list runs");
    assertEquals(320, total(p), "after a stop");
    p.release();
  }
}
