package com.sarvex.engine;

/** The GSM 06.10 coder of the voice-command application. */
public class GSMCodec {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native int create();
  public static native void destroy(int state);
  public static native byte[] encodeBuffer(int state, short[] samples, int offset, int count);
  public static native short[] decodeBuffer(int state, byte[] data, int offset, int count);
}
