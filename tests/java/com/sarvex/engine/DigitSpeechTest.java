package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * Held-out espeak-ng Mandarin digit strings through the digit natives: the last block result
 * and every N-best record equal what the 8 kHz build gives directly (expected.txt of the
 * fixture), fed as arrays and as direct buffers.
 */
public class DigitSpeechTest {
  private static final String FIXTURE = System.getProperty("fixture");

  private static short[] utterance(int k) throws Exception {
    byte[] bytes = Files.readAllBytes(Path.of(FIXTURE, "utt_" + k + ".raw"));
    short[] samples = new short[bytes.length / 2];
    ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
    return samples;
  }

  private static void run(boolean direct) throws Exception {
    VCUtil.setLibResDir(FIXTURE + "/lib", FIXTURE + "/lib");
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
    Digit.SetDigitUse16kModel(0);
    List<String> expected = Files.readAllLines(Path.of(FIXTURE, "expected.txt"));
    for (int k = 0; k < expected.size(); ++k) {
      int r = Digit.CreateRecognizer(0, null, null);
      assertTrue(r != 0, "recogniser");
      assertEquals(0, Digit.StartRecognition(r), "start");
      short[] samples = utterance(k);
      int last = -14;
      for (int at = 0; at < samples.length; at += 800) {
        int n = Math.min(800, samples.length - at);
        if (direct) {
          ByteBuffer block = ByteBuffer.allocateDirect(2 * n).order(ByteOrder.nativeOrder());
          for (int i = 0; i < n; ++i) block.putShort(2 * i, samples[at + i]);
          last = Digit.AddSample_Nio(r, block)[0];
        } else {
          last = Digit.AddSample(r, java.util.Arrays.copyOfRange(samples, at, at + n), n);
        }
        if (last != -3 && last != -14) break;
      }
      short[] records = new short[380];
      int count = Digit.StopRecognition(r, records);
      String[] fields = expected.get(k).split(" ");
      StringBuilder line = new StringBuilder(k + " " + fields[1] + " " + last + " " + count);
      for (int i = 0, at = 0; i < count; ++i) {
        int n = records[at++];
        line.append(' ');
        for (int d = 0; d < n; ++d) line.append(records[at++]).append(d + 1 < n ? "," : "");
      }
      assertEquals(expected.get(k), line.toString(), "string " + k);
      assertEquals(0, Digit.DestroyRecognizer(r), "destroy");
    }
  }

  public static void testArraysGiveTheDirectResults() throws Exception {
    run(false);
  }

  public static void testDirectBuffersGiveTheDirectResults() throws Exception {
    run(true);
  }
}
