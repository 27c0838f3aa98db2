package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CLatLongPoint: holds its handle. */
public class CLatLongPoint {
  final long handle;

  public CLatLongPoint(long handle) {
    this.handle = handle;
  }
}
