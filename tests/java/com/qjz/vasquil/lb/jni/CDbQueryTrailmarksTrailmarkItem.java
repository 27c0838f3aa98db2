package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkItem: holds its handle. */
public class CDbQueryTrailmarksTrailmarkItem {
  final long handle;

  public CDbQueryTrailmarksTrailmarkItem(long handle) {
    this.handle = handle;
  }
}
