package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer: holds its handle. */
public class CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer {
  final long handle;

  public CDbQueryTrailmarksTrailmarkInFidsForNearbyItemContainer(long handle) {
    this.handle = handle;
  }
}
