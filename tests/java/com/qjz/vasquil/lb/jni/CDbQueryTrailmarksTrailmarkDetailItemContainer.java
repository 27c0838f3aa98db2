package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkDetailItemContainer: holds its handle. */
public class CDbQueryTrailmarksTrailmarkDetailItemContainer {
  final long handle;

  public CDbQueryTrailmarksTrailmarkDetailItemContainer(long handle) {
    this.handle = handle;
  }
}
