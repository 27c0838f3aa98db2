package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CJpegExif: holds its handle. */
public class CJpegExif {
  final long handle;

  public CJpegExif(long handle) {
    this.handle = handle;
  }
}
