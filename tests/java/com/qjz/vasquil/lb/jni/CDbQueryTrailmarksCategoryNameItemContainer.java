package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryNameItemContainer: holds its handle. */
public class CDbQueryTrailmarksCategoryNameItemContainer {
  final long handle;

  public CDbQueryTrailmarksCategoryNameItemContainer(long handle) {
    this.handle = handle;
  }
}
