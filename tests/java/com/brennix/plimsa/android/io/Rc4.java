package com.brennix.plimsa.android.io;

/**
 * The music application's RC4 class as far as its natives go. The natives are
 * bound by libplimsautil's JNI_OnLoad; a handle is -1 until setKey allocates
 * a state, and belongs to the caller until _release.
 */
public class Rc4 {
  static {
    System.loadLibrary("plimsautil");
  }

  static native long setKey(long handle, byte[] key);

  static native int _getNextOutput(long handle);

  static native void _skip(long handle, long count);

  static native void _crypt(long handle, byte[] in, int inOffset, byte[] out, int outOffset, int length);

  static native void _release(long handle);

  static native void _mark(long handle);

  static native void _restore(long handle);
}
