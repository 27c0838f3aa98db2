package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * Held-out espeak-ng command words through the recogniser natives: the outcome of every
 * utterance (status, result, N-best list) equals what libvocrel gives directly on the same
 * lexicon, models and blocks (expected.txt of the fixture), fed as arrays, as direct buffers,
 * and with the models handed over by runDataCallbackMethod.
 */
public class SpeechTest {
  private static final String FIXTURE = System.getProperty("fixture");
  private static final int CONTINUE = -3;
  private static final int NO_FRAME = -31;
  private static final int NO_RANK = -14;

  private static Object[] commands() throws Exception {
    List<String> words = Files.readAllLines(Path.of(FIXTURE, "commands.txt"));
    Object[] list = new Object[words.size()];
    for (int k = 0; k < list.length; ++k) list[k] = new VsrCommand(words.get(k), k);
    return list;
  }

  private static short[] utterance(int k) throws Exception {
    byte[] bytes = Files.readAllBytes(Path.of(FIXTURE, "utt_" + k + ".raw"));
    short[] samples = new short[bytes.length / 2];
    ByteBuffer.wrap(bytes).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);
    return samples;
  }

  private static String name(char[] units) {
    int n = 0;
    while (n < units.length && units[n] != 0) ++n;
    return new String(units, 0, n);
  }

  private static String outcome(int h, short[] samples, boolean direct) {
    int status = Vsr.StartRecognition(h);
    ByteBuffer block = ByteBuffer.allocateDirect(320).order(ByteOrder.nativeOrder());
    for (int at = 0; (status == 0 || status == CONTINUE || status == NO_FRAME) && at < samples.length;
        at += 160) {
      int n = Math.min(160, samples.length - at);
      if (direct && n == 160) {
        block.clear();
        for (int i = 0; i < n; ++i) block.putShort(2 * i, samples[at + i]);
        status = Vsr.AddSample_Nio(h, block)[0];
      } else {
        short[] part = java.util.Arrays.copyOfRange(samples, at, at + n);
        status = Vsr.AddSample(h, part, n);
      }
    }
    StringBuilder out = new StringBuilder("status " + (status == NO_FRAME ? CONTINUE : status));
    char[] prefix = new char[128], main = new char[128], suffix = new char[128];
    int[] lengths = {128, 128, 128};
    int[] ids = {-1, -1, -1};
    if (status == 0 && Vsr.GetResultEx(h, prefix, main, suffix, lengths, ids) == 0) {
      out.append(" result ").append(ids[1]).append(' ').append(name(main));
    }
    for (int rank = 0; rank < 16; ++rank) {
      int[] length = {128};
      int[] id = {-1};
      int score = Vsr.GetNBest(h, rank, new char[128], length, id, 1);
      if (score == NO_RANK) break;
      out.append(" nbest ").append(id[0]).append('@').append(score);
    }
    return out.toString();
  }

  private static void run(String dataDirectory, boolean direct) throws Exception {
    VCUtil.setLibResDir(FIXTURE + "/lib", dataDirectory);
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
    int lexicon = Lexicon.Create(null, null);
    assertTrue(lexicon != 0, "lexicon");
    Object[] commands = commands();
    List<String> expected = Files.readAllLines(Path.of(FIXTURE, "expected.txt"));
    int recognised = 0;
    for (int k = 0; k < expected.size(); ++k) {
      int h = Vsr.CreateRecognizer(8000, lexicon, commands, commands.length, null, 0, null, 0, 0);
      assertTrue(h != 0, "recogniser with the models");
      String word = expected.get(k).split(" ")[1];
      String got = k + " " + word + " " + outcome(h, utterance(k), direct);
      assertEquals(expected.get(k), got, "utterance " + k);
      if (got.contains(" result ") && got.split(" ")[6].equals(word)) ++recognised;
      assertEquals(0, Vsr.DestroyRecognizer(h), "destroy");
    }
    assertTrue(recognised > expected.size() / 2, "most words recognised: " + recognised + " of " + expected.size());
    assertEquals(0, Lexicon.Destroy(lexicon), "destroy lexicon");
  }

  public static void testArraysGiveTheDirectResults() throws Exception {
    run(FIXTURE + "/data", false);
  }

  public static void testDirectBuffersGiveTheDirectResults() throws Exception {
    run(FIXTURE + "/data", true);
  }

  public static void testModelsFromTheJavaSideGiveTheDirectResults() throws Exception {
    Vsr.dataSource = FIXTURE + "/data";
    try {
      run(FIXTURE + "/lib", false);  // no model files where the bridge looks
    } finally {
      Vsr.dataSource = null;
    }
  }

  /** The first result of `samples` (8000 Hz) fed in blocks of 160, or -1. */
  private static int firstResult(int h, short[] samples) {
    int status = Vsr.StartRecognition(h);
    for (int at = 0; (status == 0 || status == CONTINUE || status == NO_FRAME) && at < samples.length;
        at += 160) {
      int n = Math.min(160, samples.length - at);
      status = Vsr.AddSample(h, java.util.Arrays.copyOfRange(samples, at, at + n), n);
    }
    int[] ids = {-1, -1, -1};
    if (status == 0
        && Vsr.GetResultEx(h, new char[128], new char[128], new char[128], new int[] {128, 128, 128}, ids)
            == 0) {
      return ids[1];
    }
    int[] id = {-1};
    return Vsr.GetNBest(h, 0, new char[128], new int[] {128}, id, 1) == NO_RANK ? -1 : id[0];
  }

  public static void testPlayedPromptHalvedGivesTheSoxPathsFirstResult() throws Exception {
    VCUtil.setLibResDir(FIXTURE + "/lib", FIXTURE + "/data");
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
    PlayStreamMgr player = new PlayStreamMgr();
    player.init();  // no voices here: the prompt file is what counts
    assertTrue(player.process(new Object[] {new int[] {0}, new int[] {1}}), "played");
    java.io.ByteArrayOutputStream played = new java.io.ByteArrayOutputStream();
    for (PlayStreamMgr.Block b : player.blocks) played.write(b.pcm);
    byte[] halved = player.translatesTo8kHz(played.toByteArray());
    player.release();
    assertEquals(played.size() / 2, halved.length, "half the bytes");
    short[] samples = new short[halved.length / 2];
    ByteBuffer.wrap(halved).order(ByteOrder.LITTLE_ENDIAN).asShortBuffer().get(samples);

    String[] expected = Files.readAllLines(Path.of(FIXTURE, "prompt_expected.txt")).get(0).split(" ");
    int lexicon = Lexicon.Create(null, null);
    Object[] commands = commands();
    int h = Vsr.CreateRecognizer(8000, lexicon, commands, commands.length, null, 0, null, 0, 0);
    assertTrue(h != 0, "recogniser");
    int first = firstResult(h, samples);
    assertEquals(Integer.parseInt(expected[1]), first, "first result of the sox path, word " + expected[0]);
    assertEquals(0, Vsr.DestroyRecognizer(h), "destroy");
    assertEquals(0, Lexicon.Destroy(lexicon), "destroy lexicon");
  }
}
