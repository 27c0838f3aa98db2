package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector: holds its handle. */
public class CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector {
  final long handle;

  public CDbQueryTrailmarksTrailmarkDetailItem_TContainerCategorys_vector(long handle) {
    this.handle = handle;
  }
}
