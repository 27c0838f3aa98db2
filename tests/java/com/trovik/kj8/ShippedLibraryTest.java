package com.trovik.kj8;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.charset.StandardCharsets;

/** The shipped libkj8 loads in a JVM and binds the application's natives by their names. */
public class ShippedLibraryTest {
  public void testNativesBind() {
    assertEquals(0x352441C2, Application.updateCrc("abc".getBytes(StandardCharsets.US_ASCII), 3, 0),
        "updateCrc");
    // Without the engine started, the checks that need engine memory fail.
    assertTrue(!Application.isValidFile("/nonexistent/map.epa"), "isValidFile");
    assertTrue(Application.finishWrite(), "finishWrite");
  }
}
