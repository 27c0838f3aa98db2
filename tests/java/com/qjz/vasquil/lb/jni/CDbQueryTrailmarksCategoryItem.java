package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryItem: holds its handle. */
public class CDbQueryTrailmarksCategoryItem {
  final long handle;

  public CDbQueryTrailmarksCategoryItem(long handle) {
    this.handle = handle;
  }
}
