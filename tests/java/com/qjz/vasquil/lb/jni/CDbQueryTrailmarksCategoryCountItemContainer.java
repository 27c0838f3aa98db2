package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksCategoryCountItemContainer: holds its handle. */
public class CDbQueryTrailmarksCategoryCountItemContainer {
  final long handle;

  public CDbQueryTrailmarksCategoryCountItemContainer(long handle) {
    this.handle = handle;
  }
}
