package com.sarvex.engine;

import java.nio.ByteBuffer;

/** The command recogniser natives; handles are the ints the library hands out. */
public class Vsr {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native int CreateRecognizer(int rate, int lexicon, Object[] l1, int count1,
      Object[] l2, int count2, Object[] l3, int count3, int maxLength);
  public static native int DestroyRecognizer(int h);
  public static native int AbortRecognition(int h);
  public static native int AbortSyncTrainer(int h);
  public static native int DelCommandByIDEx(int h, int id, int mask);
  public static native int GetNumCommandEx(int h, int mask);
  public static native int RemoveAllCommandEx(int h, int mask);
  public static native int SetAccuracyLevel(int h, int level);
  public static native int SetGrammar(int h, int grammar);
  public static native int SetRejectionLevel(int h, int level);
  public static native int StartRecognition(int h);
  public static native int AbortAdaptUttr(int h);
  public static native int CloseAdapt(int h);
  public static native int EndAdaptUttr(int h);
  public static native int GetAdaptModelSize(int h, int language);
  public static native int GetModelType(int h, int language);
  public static native int GetNumCompleteUttr(int h);
  public static native int SetActiveLanguage(int h, int first, int second);
  public static native int SetAdaptRejectLevel(int h, int level);
  public static native int SetLexMgr(int h, int lexicon);
  public static native int StartBargeIn(int h);
  public static native int StopBargeIn(int h);
  public static native int SetCPRejectionLevel(int h, int level);
  public static native int GetResultCPScore(int h);
  public static native int SetVerifyNBestPath(int h, int flag);
  public static native int SetTimeout(int h, int milliseconds);
  public static native int ResetAdaptUttr(int h, int value);
  public static native boolean CheckVoiceStart(int h);
  public static native int AddCommandEx(int h, String name, byte option, int id, int category);
  public static native int AddSample(int h, short[] samples, int count);
  public static native int AddAdaptSample(int h, short[] samples, int count);
  public static native int AddSyncTrainSample(int h, short[] samples, int count, short flag);
  public static native int[] AddSample_Nio(int h, ByteBuffer samples);
  public static native int[] AddAdaptSample_Nio(int h, ByteBuffer samples);
  public static native int[] AddSyncTrainSample_Nio(int h, ByteBuffer samples, short flag);
  public static native int AddSDCommand(int h, String name, int[] states, int count, int id,
      int category);
  public static native int CloseSyncTrainer(int h, int[] a, int[] b, int[] c, int[] d);
  public static native int DelCommandByNameEx(int h, String name, int mask);
  public static native int DelCommandEx(int h, String name, int id, int mask);
  public static native int GetAvailableLanguage(int h, int[] ids, int count);
  public static native int GetCommandByIndex(int h, int index, char[] name, int[] a, int[] b,
      int category);
  public static native int GetCommandIDByName(int h, String name, int[] pos, int category);
  public static native int GetCommandIDByNameNext(int h, int[] pos);
  public static native int GetCommandNameByID(int h, int id, char[] name, int[] pos, int category);
  public static native int GetCommandNameByIDCurr(int h, char[] name, int[] pos);
  public static native int GetCommandNameByIDNext(int h, char[] name, int[] pos);
  public static native int GetModelID(int h, int language, int[] ids);
  public static native int GetNBest(int h, int rank, char[] names, int[] a, int[] b, int category);
  public static native int GetNBestPath(int h, int rank, short[] path, char[] name1, char[] name2,
      char[] name3, int[] a, int[] b);
  public static native int GetResultEx(int h, char[] name1, char[] name2, char[] name3, int[] a,
      int[] b);
  public static native int GetResultHomonym(int h, char[] name1, int[] a1, int[] b1, int[] c1,
      char[] name2, int[] a2, int[] b2, int[] c2, char[] name3, int[] a3, int[] b3, int[] c3);
  public static native int GetSDCommandByID(int h, int id, char[] name, int[] a, int[] b, int[] c,
      int category);
  public static native int GetSDCommandByIDCurr(int h, char[] name, int[] a, int[] b, int[] c);
  public static native int GetSDCommandByIDNext(int h, char[] name, int[] a, int[] b, int[] c);
  public static native int GetSDCommandByName(int h, String name, int[] a, int[] b, int[] c,
      int category);
  public static native int GetSDCommandByNameCurr(int h, int[] a, int[] b, int[] c);
  public static native int GetSDCommandByNameNext(int h, int[] a, int[] b, int[] c);
  public static native int GetUttrAdaptFea(int h, char[] data, short size);
  public static native int SetUttrAdaptFea(int h, char[] data, int x, short y);
  public static native int InitAdapt(int h, int x, int y, int z, int[] a);
  public static native int InitSyncTrainerEx(int h, String name, int id, int category);
  public static native int StartAdaptUttr(int h, int id, String name);
  public static native int SetModel(int h, int type, String path);
  public static native int TrainAdapt(int h, int progress, int x, String path);
  /** The object whose ProgressCallbackMethod(int, int) receives training progress; null for none. */
  public static native void SetProgressObject(Object target);
  public static native int SaveCommandEx(int h, String path, int categories);
  public static native int LoadCommandEx(int h, String path, int categories);
  public static native int SaveCommandEx2(int h, String path, int categories);
  public static native int LoadCommandEx2(int h, String path, int categories);

  /** Where runDataCallbackMethod finds model files; null: it has none. */
  public static String dataSource;
  private static final java.util.List<ByteBuffer> held = new java.util.ArrayList<>();

  /** The application's model lookup: a direct buffer's address, or 0. */
  public static long runDataCallbackMethod(String name) {
    if (dataSource == null) return 0;
    try {
      byte[] bytes = java.nio.file.Files.readAllBytes(java.nio.file.Path.of(dataSource, name));
      ByteBuffer buffer = ByteBuffer.allocateDirect(bytes.length);
      buffer.put(bytes);
      held.add(buffer);  // the Java side owns the model for the process's life
      return VCUtil.getLinuxAddress(buffer);
    } catch (java.io.IOException e) {
      return 0;
    }
  }
}
