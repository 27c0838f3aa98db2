package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CKMLDocument: holds its handle. */
public class CKMLDocument {
  final long handle;

  public CKMLDocument(long handle) {
    this.handle = handle;
  }
}
