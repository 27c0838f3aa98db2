package com.trovik.soundplayer;

import static qeld.testing.Assert.assertArrayEquals;
import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qeld.testing.EngineBase;
import qeld.testing.Kj8TestData;

/** The navigation voice from Java, on voice packages made at test time with espeak-ng, sox and oggenc. */
public class SoundManagerTest {
  private static final String[] WORDS = {"turn", "right", "now"};
  private static final String NOW = "{route_instruction:\"Three\",speed:20,distance_to_instruction:80}";

  private final byte[] pcm = new byte[1024];
  private Path dir;

  /** Spoken words as WAV files; the voice package of `format` over them, with the prompt tables. */
  private Path voice(String format) throws Exception {
    dir = Kj8TestData.tempDir("kj8-voice");
    List<String> args = new ArrayList<>(Arrays.asList("-p", "audio_format=" + format,
        "-t", "Three=3:turn right now;2:turn right now;1:Turn right now",
        "-t", "Two=3:now turn",
        "-t", "Bad=3:broken now",
        "-t", "D400=5:in four hundred metres",
        "-t", "Chaining=3:then"));
    for (String word : WORDS) {
      Path wav = dir.resolve(word + ".wav");
      Kj8TestData.run(Arrays.asList("espeak-ng", "-w", wav.toString(), word));
      Path entry = wav;
      if (format.equals("ogg")) {
        entry = dir.resolve(word + ".ogg");
        Kj8TestData.run(Arrays.asList("oggenc", "-Q", "-o", entry.toString(), wav.toString()));
      }
      args.add(word + "=@" + entry);
    }
    args.add("broken=100");
    Path pkg = dir.resolve("voice-" + format + ".epa");
    Kj8TestData.writePackage(pkg, "SKU-VOICE", args.toArray(new String[0]));
    return pkg;
  }

  /** The raw PCM sox reads from a word's file. */
  private byte[] soxData(String word, String extension) throws Exception {
    Path raw = dir.resolve(word + "." + extension + ".raw");
    Kj8TestData.run(Arrays.asList("sox", dir.resolve(word + "." + extension).toString(), "-t", "raw", "-b", "16",
        "-e", "signed-integer", "-L", raw.toString()));
    return Files.readAllBytes(raw);
  }

  /** Calls fillPcmBuffer until -1; the bytes delivered. */
  private byte[] drain() {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (int guard = 0; guard < 100000; ++guard) {
      int n = SoundManager.fillPcmBuffer();
      if (n == -1) return out.toByteArray();
      assertTrue(n > 0 && n <= pcm.length, "chunk size " + n);
      out.write(pcm, 0, n);
    }
    throw new AssertionError("no end of prompt");
  }

  private static byte[] concat(byte[]... parts) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (byte[] part : parts) out.write(part, 0, part.length);
    return out.toByteArray();
  }

  public void testWavPromptWordByWordThenBlocks() throws Throwable {
    Path pkg = voice("wav");
    EngineBase.with(() -> {
      assertTrue(SoundManager.open(pcm, pcm.length), "open");
      assertTrue(SoundManager.openVoice(pkg.toString()), "openVoice");
      SoundManager.navigationObserver(false, false, true, NOW);
      byte[] expected = concat(soxData("turn", "wav"), soxData("right", "wav"), soxData("now", "wav"));
      assertArrayEquals(expected, drain(), "PCM of the three words");

      // Nothing queued: the audio thread blocks until the next hand-over.
      int[] result = {0};
      Thread audio = new Thread(() -> result[0] = SoundManager.fillPcmBuffer());
      audio.start();
      audio.join(300);
      assertTrue(audio.isAlive(), "fillPcmBuffer returned without a prompt");
      SoundManager.navigationObserver(false, false, true, NOW);
      audio.join();
      assertTrue(result[0] > 0, "a chunk after the hand-over");
      drain();

      // A hand-over mid-prompt: the word playing finishes, the new words follow.
      SoundManager.navigationObserver(false, false, true, NOW);
      int first = SoundManager.fillPcmBuffer();
      assertTrue(first > 0, "first chunk");
      byte[] head = Arrays.copyOf(pcm, first);
      SoundManager.navigationObserver(false, false, true, "{route_instruction:\"Two\",distance_to_instruction:80}");
      byte[] rest = drain();
      assertArrayEquals(concat(soxData("turn", "wav"), soxData("now", "wav"), soxData("turn", "wav")),
          concat(head, rest), "turn, then the new prompt");

      // A word whose entry is no WAV is skipped.
      SoundManager.navigationObserver(false, false, true, "{route_instruction:\"Bad\",distance_to_instruction:80}");
      assertArrayEquals(soxData("now", "wav"), drain(), "broken word skipped");
      assertTrue(SoundManager.close(pcm), "close");
      assertTrue(!SoundManager.close(pcm), "close twice");
    });
  }

  public void testOggPromptHasSoxSampleCounts() throws Throwable {
    Path pkg = voice("ogg");
    EngineBase.with(() -> {
      assertTrue(SoundManager.open(pcm, pcm.length), "open");
      assertTrue(SoundManager.openVoice(pkg.toString()), "openVoice");
      SoundManager.navigationObserver(false, false, true, NOW);
      byte[] decoded = drain();
      long samples = 0;
      for (String word : WORDS) samples += soxData(word, "ogg").length / 2;
      // Tremor and libvorbis (behind sox) agree on the length of each stream.
      assertEquals(samples, decoded.length / 2, "samples");
      assertTrue(SoundManager.close(pcm), "close");
    });
  }

  public void testHandsFreeTextGoesToSpeakTts() throws Throwable {
    Path pkg = voice("wav");
    EngineBase.with(() -> {
      SoundManager.SPOKEN.clear();
      assertTrue(SoundManager.open(pcm, pcm.length), "open");
      assertTrue(SoundManager.openVoice(pkg.toString()), "openVoice");
      assertTrue(SoundManager.setUseQjzHfmClient(true), "hands-free");
      SoundManager.navigationObserver(false, false, true, NOW);
      assertEquals("[turn right now]", SoundManager.SPOKEN.toString(), "spoken");
      // Not fed to the audio thread: it blocks.
      Thread audio = new Thread(SoundManager::fillPcmBuffer);
      audio.setDaemon(true);
      audio.start();
      audio.join(300);
      assertTrue(audio.isAlive(), "hands-free text reached fillPcmBuffer");
      assertTrue(SoundManager.setUseQjzHfmClient(false), "hands-free off");
      SoundManager.navigationObserver(false, false, true, NOW);
      audio.join();
      drain();
      assertTrue(SoundManager.close(pcm), "close");
    });
  }

  public void testCurrentNotificationFollowsTheLastPrompt() throws Throwable {
    Path pkg = voice("wav");
    EngineBase.with(() -> {
      assertTrue(SoundManager.open(pcm, pcm.length), "open");
      assertTrue(SoundManager.openVoice(pkg.toString()), "openVoice");
      // 20 m/s, 430 m ahead: the 400 m announcement (not spoken here), with
      // the next instruction 100 m behind this one.
      String next = "instruction_1:\"Two\",instruction_visibility_count:2,instruction_distance_1:100";
      SoundManager.navigationObserver(false, false, false,
          "{route_instruction:\"Three\",speed:20,distance_to_instruction:430," + next + "}");
      assertEquals("in four hundred metres Turn right now then now turn", SoundManager.translateCurrentNotification(),
          "after the distance announcement");
      // Four seconds ahead: the "now" announcement has no distance.
      SoundManager.navigationObserver(false, false, false, "{distance_to_instruction:80}");
      assertEquals("Turn right now then now turn", SoundManager.translateCurrentNotification(),
          "after the now announcement");
      // Nothing announced: the instruction alone.
      SoundManager.navigationObserver(false, false, false, "{distance_to_instruction:70}");
      assertEquals("Turn right now", SoundManager.translateCurrentNotification(), "nothing announced");
      assertTrue(SoundManager.close(pcm), "close");
    });
  }

  public void testVoiceFormatsAndTranslations() throws Throwable {
    Path pkg = voice("mp3");
    assertTrue(!SoundManager.openVoice(pkg.toString()), "openVoice before the engine starts");
    EngineBase.with(() -> {
      assertTrue(SoundManager.open(pcm, pcm.length), "open");
      assertTrue(!SoundManager.open(pcm, pcm.length + 1), "size beyond the array");
      assertTrue(!SoundManager.openVoice(pkg.toString()), "audio_format mp3");
      // Not ready: the state is not even parsed.
      SoundManager.navigationObserver(false, false, true, NOW);
      assertTrue(!SoundManager.closeVoice(), "closeVoice");
      assertEquals("Turn right now", SoundManager.translateRoadBookEntry("{route_instruction:\"Three\"}"),
          "roadbook");
      assertEquals("Unknown", SoundManager.translateRoadBookEntry("{route_instruction:\"Unknown\"}"),
          "roadbook without a table");
      assertEquals("", SoundManager.translateCurrentNotification(), "no current instruction");
      SoundManager.close(pcm);
    });
  }
}
