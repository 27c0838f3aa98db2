package com.trovik.kj8;

/** The navigation application's class, with the natives libkj8 serves it. */
public final class Application {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  private Application() {}

  public static native boolean isEPAValid(String path, String sku, long crc, long size);

  public static native boolean epaNeedsUpdate(String path, String sku, long crc, long size);

  public static native boolean epaIsIncompleteAndShouldResume(String path, String sku, long crc, long size);

  public static native boolean isValidFile(String path);

  public static native boolean isValidFileSize(String path);

  public static native boolean isValidFileCrc(String path);

  public static native boolean isValidFileSeal(String path);

  public static native boolean prepareWrite(String path, boolean append, boolean verify);

  public static native int write(byte[] data, int length);

  public static native int writeWithCrcCheck(byte[] data, int length, int crc);

  public static native int updateCrc(byte[] data, int length, int crc);

  public static native boolean finishWrite();
}
