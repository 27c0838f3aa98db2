package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbUpdateTrailmarksTrailmarkHash: holds its handle. */
public class CDbUpdateTrailmarksTrailmarkHash {
  final long handle;

  public CDbUpdateTrailmarksTrailmarkHash(long handle) {
    this.handle = handle;
  }
}
