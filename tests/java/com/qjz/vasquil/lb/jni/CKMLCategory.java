package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CKMLCategory: holds its handle. */
public class CKMLCategory {
  final long handle;

  public CKMLCategory(long handle) {
    this.handle = handle;
  }
}
