package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

import java.io.File;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The recogniser and lexicon natives from Java, with stand-in general recognisers (they answer
 * 3 to every block and 7 to every command) and the real lexicon manager.
 */
public class VsrTest {
  private static Path libraries;

  private static Path libraryDirectory() throws Exception {
    if (libraries == null) {
      libraries = Files.createTempDirectory("vocalbridge_vsr_jvm_");
      Files.copy(Path.of(System.getProperty("fake8k")), libraries.resolve("libVSR8k.0409.so"));
      Files.copy(Path.of(System.getProperty("fake16k")), libraries.resolve("libVSR16k.0409.so"));
      Files.copy(Path.of(System.getProperty("lexbank")), libraries.resolve("liblexbank.0409.so"));
      for (File f : libraries.toFile().listFiles()) f.deleteOnExit();
      libraries.toFile().deleteOnExit();
    }
    return libraries;
  }

  private static void configure() throws Exception {
    VCUtil.setLibResDir(libraryDirectory().toString(), libraryDirectory().toString());
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
  }

  private static Object[] commands(int count) {
    Object[] list = new Object[count];
    for (int k = 0; k < count; ++k) list[k] = new VsrCommand("command" + k, k + 1);
    return list;
  }

  private static ByteBuffer block(int bytes, short value) {
    ByteBuffer buffer = ByteBuffer.allocateDirect(bytes).order(ByteOrder.nativeOrder());
    for (int k = 0; k + 1 < bytes; k += 2) buffer.putShort(k, value);
    return buffer;
  }

  public static void testBlocksAndVolumePerRate() throws Exception {
    configure();
    int h8 = Vsr.CreateRecognizer(8000, 0, commands(20), 20, null, 0, null, 0, 3000);
    int h16 = Vsr.CreateRecognizer(16000, 0, null, 0, null, 0, null, 0, 0);
    assertTrue(h8 != 0 && h16 != 0 && h8 != h16, "two recognisers");
    assertEquals(3, Vsr.AddSample(h8, new short[320], 320), "array block");
    int[] result = Vsr.AddSample_Nio(h8, block(320, (short) 0));
    assertEquals(3, result[0], "buffer block");
    assertEquals(0, result[1], "silence");
    assertEquals(100, Vsr.AddSample_Nio(h8, block(12, (short) 32767))[1], "clipping at 8 kHz");
    assertEquals(50, Vsr.AddSample_Nio(h16, block(12, (short) 32767))[1], "every second at 16 kHz");
    assertEquals(7, Vsr.AddCommandEx(h8, "go", (byte) 200, 1, 1), "command");
    assertEquals(0, Vsr.DestroyRecognizer(h8), "destroy 8 kHz");
    assertEquals(-7, Vsr.DestroyRecognizer(h8), "destroyed handle is null");
    assertEquals(0, Vsr.DestroyRecognizer(h16), "destroy 16 kHz");
  }

  public static void testThousandCommandsAndCountsBeyondTheList() throws Exception {
    configure();
    int h = Vsr.CreateRecognizer(8000, 0, commands(1000), 1000, null, 0, null, 0, 0);
    assertTrue(h != 0, "1000 commands");
    Object[] mixed = {new VsrCommand("a", 1), "not a command", null, new VsrCommand("", 4)};
    int h2 = Vsr.CreateRecognizer(8000, 0, mixed, 4, null, 0, null, 0, 0);
    assertTrue(h2 != 0, "odd items skipped");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.CreateRecognizer(8000, 0, commands(2), 3, null, 0, null, 0, 0), "count beyond");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.AddSample(h, new short[10], 11), "samples beyond");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetResultEx(h, new char[8], new char[8], new char[8], new int[2], new int[3]),
        "three results need three elements");
    assertEquals(0, Vsr.DestroyRecognizer(h2), "destroy");
    assertEquals(0, Vsr.DestroyRecognizer(h), "destroy");
  }

  public static void testUnknownHandlesReachNoMemory() {
    for (int h : new int[] {0, 1, -5, 0x12345, Integer.MAX_VALUE}) {
      assertEquals(-7, Vsr.DestroyRecognizer(h), "destroy " + h);
      assertEquals(-7, Vsr.AddSample(h, new short[4], 4), "sample " + h);
      assertEquals(-1, Vsr.StartRecognition(h), "start " + h);
      assertEquals(-7, Vsr.AddSample_Nio(h, block(4, (short) 1))[0], "nio " + h);
    }
    assertEquals(0, Vsr.CreateRecognizer(11025, 0, null, 0, null, 0, null, 0, 0), "11025 Hz");
  }

  public static void testLexiconFixesTheLanguageWhileOpen() throws Exception {
    configure();
    int lexicon = Lexicon.Create(null, null);
    assertTrue(lexicon != 0, "lexicon from liblexbank.0409.so");
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0804), "refused while open");
    assertEquals(-1, Lexicon.LoadConvertFile(lexicon, ""), "empty path");
    int[] ids = new int[4];
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Lexicon.GetAvailableLanguage(lexicon, ids, 5), "maximum beyond");
    assertTrue(Lexicon.GetAvailableLanguage(lexicon, ids, 4) >= 0, "languages");
    int h = Vsr.CreateRecognizer(8000, lexicon, commands(1), 1, null, 0, null, 0, 0);
    assertTrue(h != 0, "recogniser with the lexicon");
    assertEquals(0, Vsr.DestroyRecognizer(h), "destroy recogniser");
    assertEquals(0, Lexicon.Destroy(lexicon), "destroy lexicon");
    assertEquals(0x0804, VCUtil.specifyLanguage((short) 0x0804), "free again");
    assertEquals(-1, Lexicon.LoadConvertFile(lexicon, "x"), "closed: no entry point");
    VCUtil.specifyLanguage((short) 0x0409);
  }

  public static void testStateListsAndBlobsFitTheirArrays() throws Exception {
    configure();
    int h = Vsr.CreateRecognizer(8000, 0, null, 0, null, 0, null, 0, 0);
    int[] id = new int[1];
    int[] states = new int[6];
    int[] count = {6};
    assertEquals(0, Vsr.GetSDCommandByNameCurr(h, id, states, count), "the whole list fits");
    assertEquals(9, id[0], "identifier");
    assertEquals(6, count[0], "five states and the tag");
    assertEquals(7000001, states[5], "tag");
    int[] three = {3};
    assertEquals(0, Vsr.GetSDCommandByNameCurr(h, id, new int[3], three), "three asked");
    assertEquals(5, three[0], "the list's length");
    int[][] refused = {{7}, {-1}};
    for (int[] c : refused) {
      assertThrows(ArrayIndexOutOfBoundsException.class,
          () -> Vsr.GetSDCommandByNameCurr(h, id, states, c), "count " + c[0]);
    }
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetSDCommandByNameCurr(h, id, states, new int[0]), "no count element");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetSDCommandByNameCurr(h, new int[0], null, null), "no identifier element");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetSDCommandByIDCurr(h, new char[4], new int[1], states, new int[] {9}),
        "the same rule by identifier");

    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetNBest(h, 0, new char[8], new int[1], new int[0], 1), "N-best identifier");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetCommandNameByID(h, 1, new char[8], new int[0], 1), "name length");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.CloseSyncTrainer(h, new int[1], new int[1], new int[0], new int[1]), "training span");

    char[] blob = new char[5];
    assertEquals(10, Vsr.GetUttrAdaptFea(h, blob, (short) 2), "ten bytes in five chars");
    assertTrue(blob[0] != 0 && blob[4] != 0, "written");
    assertEquals(10, Vsr.GetUttrAdaptFea(h, null, (short) 2), "size only");
    assertEquals(-210, Vsr.GetUttrAdaptFea(h, new char[1], (short) 3), "engine error, no throw");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.GetUttrAdaptFea(h, new char[4], (short) 2), "blob beyond the array");
    assertEquals(2, Vsr.SetUttrAdaptFea(h, new char[5], 10, (short) 2), "blob read whole");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Vsr.SetUttrAdaptFea(h, new char[5], 11, (short) 2), "blob size beyond the array");
    assertEquals(0, Vsr.DestroyRecognizer(h), "destroy");
  }

  public static void testPronunciationArraysAreSizedFirst() throws Exception {
    configure();
    int lexicon = Lexicon.Create(null, null);
    String word = "\u4f60\u597d";
    int bytes = Lexicon.GetPron(lexicon, 0, word, null, null, null, (byte) 0, (byte) 1);
    assertTrue(bytes > 0, "pronunciation bytes " + bytes);
    byte[] phones = new byte[bytes];
    byte[] tones = new byte[bytes];
    byte[] segmentation = new byte[2];
    assertEquals(bytes, Lexicon.GetPron(lexicon, 0, word, phones, tones, segmentation, (byte) 0, (byte) 1),
        "exact arrays");
    assertEquals(2, segmentation[0], "one word of two characters");
    assertEquals(0, phones[0], "boundary phone");
    Object[][] shortOnes = {
        {new byte[bytes - 1], tones, segmentation}, {phones, new byte[bytes - 1], segmentation},
        {phones, tones, new byte[1]}};
    for (Object[] c : shortOnes) {
      assertThrows(ArrayIndexOutOfBoundsException.class,
          () -> Lexicon.GetPron(lexicon, 0, word, (byte[]) c[0], (byte[]) c[1], (byte[]) c[2], (byte) 0,
              (byte) 1), "short array");
    }
    byte[] one = new byte[1];
    assertEquals(0, Lexicon.GetPron(lexicon, 0, word, one, one, one, (byte) 0, (byte) 0), "word test");
    assertEquals(-1, Lexicon.GetPron(lexicon, 0, "\u4f60\u597d\u4f60\u597d\u4f60", one, one, one,
        (byte) 0, (byte) 0), "not one word");
    assertEquals(0, Lexicon.Destroy(lexicon), "destroy lexicon");
  }

  /** Receives training progress through its own instance method. */
  static class ProgressRecorder {
    final List<String> calls = new ArrayList<>();
    int throwAt = -1;

    public void ProgressCallbackMethod(int user, int percent) {
      calls.add(user + ":" + percent);
      if (percent == throwAt) throw new IllegalStateException("stop at " + percent);
    }
  }

  /** Has the method only as a static one: not a receiver of progress. */
  static class StaticOnly {
    static int calls;

    public static void ProgressCallbackMethod(int user, int percent) {
      ++calls;
    }
  }

  public static void testTrainingProgressReachesTheRegisteredObject() throws Exception {
    configure();
    int h = Vsr.CreateRecognizer(8000, 0, null, 0, null, 0, null, 0, 0);
    try {
      ProgressRecorder recorder = new ProgressRecorder();
      Vsr.SetProgressObject(recorder);
      assertEquals(21, Vsr.TrainAdapt(h, 1, 77, "adapted.bin"), "training result");
      assertEquals(List.of("77:10", "77:50", "77:100"), recorder.calls, "every step on the object");
      assertEquals(-207, Vsr.TrainAdapt(h, 1, 77, null), "engine error passed on");

      // Progress 0 hands the engine no callback.
      ProgressRecorder quiet = new ProgressRecorder();
      Vsr.SetProgressObject(quiet);
      assertEquals(21, Vsr.TrainAdapt(h, 0, 5, "adapted.bin"), "without progress");
      assertEquals(List.of(), quiet.calls, "no call without progress");

      // No receiver, or one whose class has no such instance method: the
      // training runs and Java is not called.
      Object[] others = {null, "a string", new StaticOnly()};
      for (Object other : others) {
        Vsr.SetProgressObject(other);
        assertEquals(21, Vsr.TrainAdapt(h, 1, 5, "adapted.bin"), "receiver " + other);
      }
      assertEquals(0, StaticOnly.calls, "a static method is not the receiver");
      assertEquals(List.of(), quiet.calls, "replaced receiver not called");

      // A receiver that throws stops the reports; Java sees its exception.
      ProgressRecorder thrower = new ProgressRecorder();
      thrower.throwAt = 50;
      Vsr.SetProgressObject(thrower);
      IllegalStateException e = assertThrows(IllegalStateException.class,
          () -> Vsr.TrainAdapt(h, 1, 3, "adapted.bin"), "exception of the receiver");
      assertEquals("stop at 50", e.getMessage(), "its message");
      assertEquals(List.of("3:10", "3:50"), thrower.calls, "no report after the exception");
    } finally {
      Vsr.SetProgressObject(null);
      assertEquals(0, Vsr.DestroyRecognizer(h), "destroy");
    }
  }
}
