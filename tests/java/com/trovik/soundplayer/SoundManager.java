package com.trovik.soundplayer;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The navigation application's sound class, with the natives libkj8 serves
 * it. Its text-to-speech methods record what they are asked to speak.
 */
public final class SoundManager {
  static {
    System.loadLibrary(System.getProperty("kj8.library", "kj8"));
  }

  /** Every text speakTTS was given, in order. */
  public static final List<String> SPOKEN = Collections.synchronizedList(new ArrayList<>());

  private SoundManager() {}

  public static boolean speakTTS(String text) {
    SPOKEN.add(text);
    return true;
  }

  public static boolean abortTTS() {
    return true;
  }

  public static native boolean open(byte[] buffer, int size);

  public static native boolean close(byte[] buffer);

  public static native String navigationObserver(boolean imperial, boolean unused, boolean speak, String state);

  public static native String translateRoadBookEntry(String entry);

  public static native String translateCurrentNotification();

  public static native boolean openVoice(String path);

  public static native boolean closeVoice();

  public static native int fillPcmBuffer();

  public static native boolean setUseQjzHfmClient(boolean handsFree);
}
