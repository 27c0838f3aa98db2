package com.trovik.common.base;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.util.Arrays;
import java.util.List;
import qeld.testing.NativeLog;
import qeld.testing.TraceRegistry;

/** Trace channels enabled from Java, seen in the engine's registry and its lines. */
public class DebugTraceTest {
  public void testChannelsAddUpAndTheModeIsReplaced() {
    assertTrue(DebugTrace.registerNativeTokens("A,B", 1), "first list");
    assertEquals(1, TraceRegistry.mode(), "long lines");
    NativeLog.startCapture();
    try {
      TraceRegistry.print("A", "long");
      List<String> lines = NativeLog.recordsStartingWith("D/qeld: [");
      assertEquals(1, lines.size(), "one trace line: " + lines);
      assertTrue(lines.get(0).matches("D/qeld: \\[native_log_natives:print:\\d+\\]-\\[A: long\\]\n"),
          "long line: " + lines.get(0));

      assertTrue(DebugTrace.registerNativeTokens("C", 0), "second list");
      for (String channel : Arrays.asList("A", "B", "C")) {
        assertTrue(TraceRegistry.isEnabled(channel), channel + " on");
      }
      assertTrue(!TraceRegistry.isEnabled("D"), "D off");
      assertEquals(0, TraceRegistry.mode(), "short lines");
      NativeLog.startCapture();
      TraceRegistry.print("C", "short");
      TraceRegistry.print("A", "short too");
      TraceRegistry.print("D", "never");
      assertEquals(Arrays.asList("D/qeld: [C: short]\n", "D/qeld: [A: short too]\n"),
          NativeLog.recordsStartingWith("D/qeld: ["), "short lines");
    } finally {
      NativeLog.stopCapture();
    }
  }

  /** A list that cannot be had changes nothing. */
  public void testNullListChangesNothing() {
    assertTrue(DebugTrace.registerNativeTokens("E", 1), "E");
    assertTrue(!DebugTrace.registerNativeTokens(null, 7), "null list");
    assertEquals(1, TraceRegistry.mode(), "mode kept");
    assertTrue(!TraceRegistry.isEnabled("null"), "no channel \"null\"");
  }

  /** Many names, blanks around them, a name of non-ASCII letters. */
  public void testListForms() {
    assertTrue(DebugTrace.registerNativeTokens(" render , nav\t,,Straße", 2), "list");
    for (String channel : Arrays.asList("render", "nav", "Straße")) {
      assertTrue(TraceRegistry.isEnabled(channel), channel + " on");
    }
    assertEquals(2, TraceRegistry.mode(), "any other mode");
    assertTrue(DebugTrace.registerNativeTokens("x y", 1), "a name without a comma is taken whole");
    assertTrue(TraceRegistry.isEnabled("x y"), "\"x y\" on");
  }
}
