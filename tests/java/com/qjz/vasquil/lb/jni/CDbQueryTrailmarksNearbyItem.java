package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksNearbyItem: holds its handle. */
public class CDbQueryTrailmarksNearbyItem {
  final long handle;

  public CDbQueryTrailmarksNearbyItem(long handle) {
    this.handle = handle;
  }
}
