package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

/**
 * The player with everything in place: a prompt file of speexenc packets, the real lexicon
 * manager, the real Chinese voice and a stand-in English voice (the fixture written by
 * vocalbridge_player_fixture).
 */
public class PlayerSpeechTest {
  private static PlayStreamMgr player() {
    String fixture = System.getProperty("fixture");
    VCUtil.setLibResDir(fixture + "/lib", fixture + "/data");
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
    PlayStreamMgr p = new PlayStreamMgr();
    assertTrue(p.init(), "prompt bank, lexicon, voices and GSM all present");
    return p;
  }

  private static int total(PlayStreamMgr p) {
    int sum = 0;
    for (PlayStreamMgr.Block b : p.blocks) sum += b.pcm.length;
    return sum;
  }

  // The longest run of zero bytes in everything delivered.
  private static int longestSilence(PlayStreamMgr p) {
    int longest = 0;
    int run = 0;
    for (PlayStreamMgr.Block b : p.blocks) {
      for (byte x : b.pcm) {
        run = x == 0 ? run + 1 : 0;
        longest = Math.max(longest, run);
      }
    }
    return longest;
  }

  public static void testThreeSecondPromptComesInFullBlocksAndAFlush() {
    PlayStreamMgr p = player();
    assertTrue(p.process(new Object[] {new int[] {0}, new int[] {1}}), "ran");
    // 150 frames of 320 samples: 96,000 bytes.
    assertEquals(38, p.blocks.size(), "blocks");
    for (int k = 0; k < 37; ++k) {
      assertEquals(0, p.blocks.get(k).tag, "prompt tag");
      assertEquals(2560, p.blocks.get(k).pcm.length, "full block");
    }
    assertEquals(9999, p.blocks.get(37).tag, "flush tag");
    assertEquals(1280, p.blocks.get(37).pcm.length, "flush");
    p.blocks.clear();
    assertTrue(p.process(new Object[] {new int[] {0}, new int[] {2}}), "an unknown key plays nothing");
    assertEquals(0, p.blocks.size(), "nothing");
    p.release();
  }

  public static void testMixedTextIsSpokenWithPauses() {
    PlayStreamMgr p = player();
    // Language number 1 ('B' - 'A'), mode 0.
    assertTrue(p.process(new Object[] {new int[] {1}, "BA\u4f60\u597dhello\u4f60\u597d"}), "ran");
    for (PlayStreamMgr.Block b : p.blocks) assertEquals(9999, b.tag, "speech tag");
    assertTrue(total(p) > 5 * 320, "spoken: " + total(p));
    assertTrue(longestSilence(p) >= 4800, "a pause at the change of voice");
    p.blocks.clear();
    // Too short to hold its two parameters: nothing to speak.
    assertTrue(p.process(new Object[] {new int[] {1}, "B"}), "ran");
    assertEquals(0, total(p), "nothing");
    p.release();
  }

  public static void testStopDuringTextSkipsTheFlush() {
    PlayStreamMgr p = player();
    String text = "BA\u4eca\u5929\u5929\u6c23\u5f88\u597d\u6211\u5011\u4e00\u8d77\u53bb\u516c\u5712";
    Object[] items = {new int[] {1}, text, new int[] {5}, new int[] {1000}};
    assertTrue(p.process(items), "the whole list");
    int whole = p.blocks.size();
    p.blocks.clear();
    p.stopAfterBlocks = 1;
    assertTrue(!p.process(items), "stopped");
    // The voice's chunk being handed over when the flag is set still
    // completes its full blocks; nothing shorter is flushed.
    assertTrue(p.blocks.size() < whole / 2, "stopped early: " + p.blocks.size() + " of " + whole);
    for (PlayStreamMgr.Block b : p.blocks) assertEquals(2560, b.pcm.length, "full blocks only");
    assertTrue(!p.isProcessing(), "idle again");
    p.release();
  }
}
