package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryCountItem: holds its handle. */
public class CDbQueryTrailmarksCategoryCountItem {
  final long handle;

  public CDbQueryTrailmarksCategoryCountItem(long handle) {
    this.handle = handle;
  }
}
