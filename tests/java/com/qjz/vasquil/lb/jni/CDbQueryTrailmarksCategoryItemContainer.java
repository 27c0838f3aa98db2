package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryItemContainer: holds its handle. */
public class CDbQueryTrailmarksCategoryItemContainer {
  final long handle;

  public CDbQueryTrailmarksCategoryItemContainer(long handle) {
    this.handle = handle;
  }
}
