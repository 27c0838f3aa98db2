package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CKMLDocument_TTrailmarks_vector: holds its handle. */
public class CKMLDocument_TTrailmarks_vector {
  final long handle;

  public CKMLDocument_TTrailmarks_vector(long handle) {
    this.handle = handle;
  }
}
