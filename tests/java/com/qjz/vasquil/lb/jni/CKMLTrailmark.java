package com.qjz.vasquil.lb.jni;

/** Java proxy of the native CKMLTrailmark: holds its handle. */
public class CKMLTrailmark {
  final long handle;

  public CKMLTrailmark(long handle) {
    this.handle = handle;
  }
}
