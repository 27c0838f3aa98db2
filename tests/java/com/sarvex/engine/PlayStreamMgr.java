package com.sarvex.engine;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

/** The prompt stream player; the test keeps every block it receives. */
public class PlayStreamMgr {
  static {
    System.loadLibrary("vocalbridge");
  }

  /** One delivered block: its tag and bytes. */
  public static class Block {
    public final int tag;
    public final byte[] pcm;

    Block(int tag, byte[] pcm) {
      this.tag = tag;
      this.pcm = pcm;
    }
  }

  public final List<Block> blocks = new ArrayList<>();
  public int stopAfterBlocks = -1;

  public native boolean init();
  public native boolean process(Object[] items);
  public native void stop();
  public native void release();
  public native boolean isProcessing();
  public native long getLinuxAddress(ByteBuffer buffer);
  public native byte[] translatesTo8kHz(byte[] pcm16k);

  public int runCallbackMethod(int tag, byte[] pcm, int length) {
    blocks.add(new Block(tag, java.util.Arrays.copyOf(pcm, length)));
    if (blocks.size() == stopAfterBlocks) stop();
    return 0;
  }

  public long runDataCallbackMethod(String name) {
    return 0;
  }
}
