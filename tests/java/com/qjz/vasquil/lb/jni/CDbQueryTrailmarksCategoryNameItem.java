package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryNameItem: holds its handle. */
public class CDbQueryTrailmarksCategoryNameItem {
  final long handle;

  public CDbQueryTrailmarksCategoryNameItem(long handle) {
    this.handle = handle;
  }
}
