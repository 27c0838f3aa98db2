package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertThrows;
import static qeld.testing.Assert.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;

/** The digit natives whose output blocks are sized before the engine writes them. */
public class DigitTest {
  private static int adapter() throws Exception {
    Path libraries = Files.createTempDirectory("vocalbridge_digit_jvm_");
    Files.copy(Path.of(System.getProperty("numvoice8k")), libraries.resolve("libnumvoice8k.0409.so"));
    for (File f : libraries.toFile().listFiles()) f.deleteOnExit();
    libraries.toFile().deleteOnExit();
    VCUtil.setLibResDir(libraries.toString(), libraries.toString());
    assertEquals(0x0409, VCUtil.specifyLanguage((short) 0x0409), "language");
    int h = Digit.OpenAdaptation(0, null, null);
    assertTrue(h != 0, "adapter over the built-in model");
    return h;
  }

  public static void testModelAndFeatureBlocksFitTheirArrays() throws Exception {
    int h = adapter();
    int size = 0;
    byte[] model = new byte[1];
    // Too short for the model: refused before the engine copies into it.
    assertThrows(ArrayIndexOutOfBoundsException.class, () -> Digit.SaveSAModel(h, null, model), "model");
    for (int n = 1 << 10; size == 0; n *= 2) {
      try {
        assertEquals(0, Digit.SaveSAModel(h, null, new byte[n]), "model copied");
        size = n;
      } catch (ArrayIndexOutOfBoundsException e) {
        if (n > (1 << 26)) throw e;
      }
    }
    // An empty slot has no feature block: the engine's error, no exception.
    assertTrue(Digit.GetAdaptFeature(h, 0, new byte[1]) < 0, "empty slot");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Digit.SetAdaptFeature(h, 0, 9, new byte[8]), "length beyond the array");
    assertThrows(ArrayIndexOutOfBoundsException.class,
        () -> Digit.StopRecognition(h, new short[379]), "380 result units");
    assertEquals(0, Digit.CloseAdaptation(h), "closed");
  }
}
