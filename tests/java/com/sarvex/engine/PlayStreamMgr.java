package com.sarvex.engine;

/** The prompt stream player's natives (the rate halving so far). */
public class PlayStreamMgr {
  static {
    System.loadLibrary("vocalbridge");
  }

  public static native byte[] translatesTo8kHz(byte[] pcm16k);
}
