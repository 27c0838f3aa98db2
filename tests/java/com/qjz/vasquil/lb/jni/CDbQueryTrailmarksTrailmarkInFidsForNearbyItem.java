package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkInFidsForNearbyItem: holds its handle. */
public class CDbQueryTrailmarksTrailmarkInFidsForNearbyItem {
  final long handle;

  public CDbQueryTrailmarksTrailmarkInFidsForNearbyItem(long handle) {
    this.handle = handle;
  }
}
