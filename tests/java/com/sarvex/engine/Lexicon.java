package com.sarvex.engine;

/** The pronunciation lexicon natives. */
public class Lexicon {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native int Create(Object owner, int[] unused);
  public static native int Destroy(int handle);
  public static native int GetAvailableLanguage(int handle, int[] ids, int maximum);
  public static native int GetPron(int handle, int lexicon, String word, byte[] phones,
      byte[] tones, byte[] segmentation, byte option, byte boundary);
  public static native int LoadConvertFile(int handle, String path);
}
