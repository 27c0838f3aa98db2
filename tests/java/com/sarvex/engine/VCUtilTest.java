package com.sarvex.engine;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.io.File;
import java.lang.reflect.Field;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/** VCUtil's natives as the application calls them. */
public class VCUtilTest {
  private static final short NONE = -1;

  public static void testSpecifyLanguageForms() {
    Object[][] cases = {
      {(byte) 9, (byte) 1, (short) 0x0409},
      {(byte) 4, (byte) 2, (short) 0x0804},
      {(byte) 0, (byte) 1, NONE},
      {(byte) -3, (byte) 1, NONE},
      {(byte) 0x7F, (byte) 0x3F, (short) 0xFC7F},
    };
    for (Object[] c : cases) {
      short result = VCUtil.specifyLanguage((Byte) c[0], (Byte) c[1]);
      assertEquals((short) c[2], result, "byte form " + c[0] + "," + c[1]);
      assertEquals((short) c[2], VCUtil.getSpecifiedLanguage(), "read back");
    }
    assertEquals(0x0C04, VCUtil.specifyLanguage((short) 0x0C04), "short form");
    assertEquals(0x0C04, VCUtil.getSpecifiedLanguage(), "short form read back");
    assertEquals(NONE, VCUtil.specifyLanguage((short) -1), "no language");
  }

  public static void testConvertLangVSR2OS() {
    int[][] cases = {{1, 0x0404}, {4, 0x0409}, {13, 0x0409}, {33, 0x080A}, {34, 0}, {35, 0x042A},
                     {0, 0}, {36, 0}};
    for (int[] c : cases) {
      assertEquals(c[1], VCUtil.convertLangVSR2OS(c[0]), "number " + c[0]);
    }
  }

  public static void testEngineSupportFollowsTheLibraryDirectory() throws Exception {
    Path with = Files.createTempDirectory("vocalbridge_jvm_");
    Path without = Files.createTempDirectory("vocalbridge_jvm_empty_");
    try {
      Files.copy(Path.of(System.getProperty("vocrel")), with.resolve("libvocrel.so"),
          StandardCopyOption.REPLACE_EXISTING);
      VCUtil.setLibResDir(without.toString(), null);
      assertEquals(0, VCUtil.get16kEngineSupported(), "no library");
      VCUtil.setLibResDir(with.toString(), null);
      assertEquals(1, VCUtil.get16kEngineSupported(), "libvocrel in the library directory");
      // A path holding U+0000 is refused; the directory stays.
      VCUtil.setLibResDir(without + "\u0000x", null);
      assertEquals(1, VCUtil.get16kEngineSupported(), "NUL path refused");
      VCUtil.setLibResDir(null, without.toString());
      assertEquals(1, VCUtil.get16kEngineSupported(), "null leaves the library directory");
    } finally {
      new File(with.toFile(), "libvocrel.so").delete();
      with.toFile().delete();
      without.toFile().delete();
    }
  }

  public static void testLinuxAddress() {
    assertEquals(0, VCUtil.getLinuxAddress(null), "null buffer");
    ByteBuffer buffer = ByteBuffer.allocateDirect(16);
    assertTrue(VCUtil.getLinuxAddress(buffer) > 0, "direct buffer address");
  }

  /** The answer depends on which platform class the test's class path holds. */
  public static void testBluetoothVoiceDialling() throws Exception {
    String variant = System.getProperty("bluetooth", "none");
    if (variant.equals("none")) {
      assertTrue(VCUtil.isBtRecogDisabled(), "no platform class: disabled");
    } else if (variant.equals("nofield")) {
      assertTrue(!VCUtil.isBtRecogDisabled(), "no field: enabled");
    } else {
      Class<?> headset = Class.forName("android.bluetooth.BluetoothHeadset");
      Field field = headset.getField("DISABLE_BT_VOICE_DIALING");
      for (boolean value : new boolean[] {true, false}) {
        field.setBoolean(null, value);
        assertEquals(value, VCUtil.isBtRecogDisabled(), "field " + value);
      }
    }
  }
}
