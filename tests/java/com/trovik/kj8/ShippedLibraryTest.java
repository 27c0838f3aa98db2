package com.trovik.kj8;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import com.trovik.soundplayer.SoundManager;
import com.trovik.utils.kj8sdk.Kj8SDK;
import com.trovik.utils.moca.Persistency;
import java.nio.charset.StandardCharsets;

/** The shipped libkj8 loads in a JVM and binds every class's natives by their names. */
public class ShippedLibraryTest {
  public void testNativesBind() {
    assertEquals(0x352441C2, Application.updateCrc("abc".getBytes(StandardCharsets.US_ASCII), 3, 0),
        "updateCrc");
    // Without the engine started, the checks that need engine memory fail.
    assertTrue(!Application.isValidFile("/nonexistent/map.epa"), "isValidFile");
    assertTrue(Application.finishWrite(), "finishWrite");
    assertTrue(Kj8SDK.ParseUrl("kj8://options/"), "ParseUrl");
    assertTrue(Kj8SDK.GetArguments().contains("\"command\":\"EShowApplicationSettings\""), "GetArguments");
    assertTrue(!Persistency.open("/nonexistent/t0", "/nonexistent/w0", "/nonexistent/t1", "/nonexistent/w1",
        new byte[1], 1, new int[1], 1, new long[1], 1), "Persistency.open without files");
    assertEquals(-1, Persistency.getSyncTime(), "getSyncTime while closed");
    assertTrue(!SoundManager.closeVoice(), "closeVoice");
  }
}
