package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

/** GSMCodec and the 16 kHz halving from Java. */
public class CodecTest {
  private static short[] tone(int count) {
    short[] samples = new short[count];
    for (int k = 0; k < count; ++k) samples[k] = (short) (6000 * Math.sin(k * 0.05));
    return samples;
  }

  public static void testGsmSizesAndRanges() {
    int state = GSMCodec.create();
    assertTrue(state != 0, "state");
    byte[] frames = GSMCodec.encodeBuffer(state, tone(300), 0, 300);
    assertEquals(33, frames.length, "300 samples: one frame");
    assertEquals(0, GSMCodec.encodeBuffer(state, tone(159), 0, 159).length, "no whole frame");
    assertEquals(null, GSMCodec.encodeBuffer(state, tone(300), 200, 160), "range past the end");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> GSMCodec.encodeBuffer(state, tone(300), -1, 160), "negative offset");
    short[] back = GSMCodec.decodeBuffer(state, frames, 0, 33);
    assertEquals(160, back.length, "one frame back");
    assertEquals(null, GSMCodec.decodeBuffer(state, frames, 1, 33), "decode range past the end");
    GSMCodec.destroy(state);
    assertEquals(null, GSMCodec.encodeBuffer(state, tone(160), 0, 160), "destroyed state");
    GSMCodec.destroy(state);  // a second destroy reaches nothing
  }

  public static void testHalving() {
    PlayStreamMgr player = new PlayStreamMgr();
    assertEquals(320, player.translatesTo8kHz(new byte[640]).length, "640 bytes");
    assertEquals(2, player.translatesTo8kHz(new byte[6]).length, "6 bytes");
    assertEquals(null, player.translatesTo8kHz(null), "null");
    assertEquals(null, player.translatesTo8kHz(new byte[1]), "one byte");
    byte[] zeros = player.translatesTo8kHz(new byte[640]);
    for (byte b : zeros) assertEquals(0, b, "silence stays silent");
  }
}
