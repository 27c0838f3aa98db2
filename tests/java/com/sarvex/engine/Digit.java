package com.sarvex.engine;

import java.nio.ByteBuffer;

/** The digit recogniser natives. */
public class Digit {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native int CreateRecognizer(int language, String path, byte[] data);
  public static native int OpenAdaptation(int language, String path, byte[] data);
  public static native int DestroyRecognizer(int h);
  public static native int CloseAdaptation(int h);
  public static native int AdaptTrain(int h);
  public static native int StartRecognition(int h);
  public static native int AddSample(int h, short[] samples, int count);
  public static native int SetAdaptData(int h, short[] samples, int count);
  public static native int[] AddSample_Nio(int h, ByteBuffer buffer);
  public static native int[] SetAdaptData_Nio(int h, ByteBuffer buffer);
  public static native int StopRecognition(int h, short[] result);
  public static native int StartSetAdaptData(int h, int sentence);
  public static native int StartSetAdaptDataAuto(int h, String script);
  public static native int StopSetAdaptData(int h, int keep);
  public static native int DelAdaptFeature(int h, int slot);
  public static native int SetGarbagePenalty(int h, int x, int y);
  public static native int SetNBestOption(int h, int count, byte[] options);
  public static native int GetAdaptFeature(int h, int slot, byte[] out);
  public static native int SetAdaptFeature(int h, int slot, int length, byte[] in);
  public static native int SaveSAModel(int h, String path, byte[] data);
  public static native int GetModelCheckSum(int h, int x, short language, String path, int[] out);
  public static native int GetScript(int h, int sentence, char[] text);
  public static native int GetSupportLang(short[] out);
  public static native boolean SetDigitUse16kModel(int flag);
}
