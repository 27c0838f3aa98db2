package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkItemContainer: holds its handle. */
public class CDbQueryTrailmarksTrailmarkItemContainer {
  final long handle;

  public CDbQueryTrailmarksTrailmarkItemContainer(long handle) {
    this.handle = handle;
  }
}
