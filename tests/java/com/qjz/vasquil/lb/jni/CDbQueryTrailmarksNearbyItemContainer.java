package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksNearbyItemContainer: holds its handle. */
public class CDbQueryTrailmarksNearbyItemContainer {
  final long handle;

  public CDbQueryTrailmarksNearbyItemContainer(long handle) {
    this.handle = handle;
  }
}
