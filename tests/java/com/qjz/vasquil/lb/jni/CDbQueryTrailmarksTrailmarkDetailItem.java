package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkDetailItem: holds its handle. */
public class CDbQueryTrailmarksTrailmarkDetailItem {
  final long handle;

  public CDbQueryTrailmarksTrailmarkDetailItem(long handle) {
    this.handle = handle;
  }
}
