package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkDetailCategoryItem: holds its handle. */
public class CDbQueryTrailmarksTrailmarkDetailCategoryItem {
  final long handle;

  public CDbQueryTrailmarksTrailmarkDetailCategoryItem(long handle) {
    this.handle = handle;
  }
}
