package com.sarvex.engine;

import java.nio.ByteBuffer;

/** The application's language and library utilities of the voice-command natives. */
public class VCUtil {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native short specifyLanguage(short id);

  public static native short specifyLanguage(byte primary, byte subLanguage);

  public static native short getSpecifiedLanguage();

  public static native short convertLangVSR2OS(int number);

  public static native int get16kEngineSupported();

  public static native boolean isBtRecogDisabled();

  public static native void setLibResDir(String libraryDirectory, String dataDirectory);

  public static native long getLinuxAddress(ByteBuffer buffer);
}
