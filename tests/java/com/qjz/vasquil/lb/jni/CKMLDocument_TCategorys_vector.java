package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CKMLDocument_TCategorys_vector: holds its handle. */
public class CKMLDocument_TCategorys_vector {
  final long handle;

  public CKMLDocument_TCategorys_vector(long handle) {
    this.handle = handle;
  }
}
