package com.trovik.utils.kj8sdk;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import qeld.testing.Kj8TestData;

/** Deep links from Java; the argument JSON read back by python's json module. */
public class Kj8SDKTest {
  private static String python(String json, String check) throws Exception {
    Process process = Kj8TestData.tool(Arrays.asList("python3", "-c",
        "import sys, json; d = json.loads(sys.stdin.buffer.read().decode('utf-8')); " + check)).start();
    process.getOutputStream().write(json.getBytes(StandardCharsets.UTF_8));
    process.getOutputStream().close();
    String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
    assertEquals(0, process.waitFor(), "python on " + json);
    return out;
  }

  // Methods run in name order: the fresh record is seen by the first.
  public void test1MapLinkOnAFreshRecord() {
    assertTrue(Kj8SDK.ParseUrl("kj8://map/?lat=38,72&lon=-9.14&scale=5000"), "ParseUrl");
    assertEquals("{\"city\":\"\",\"name\":\"\",\"uniqueId\":\"\",\"title\":\"\",\"command\":\"EShowMap\","
        + "\"lat\":\"38.720001\",\"lon\":\"-9.140000\",\"scale\":\"5000.000000\"}", Kj8SDK.GetArguments(),
        "arguments");
  }

  public void test2DecodedTitlesAndRedirects() throws Exception {
    assertTrue(Kj8SDK.ParseUrl("kj8://map?title=Caf%C3%A9+Lisboa"), "ParseUrl");
    assertEquals("Café Lisboa", python(Kj8SDK.GetArguments(), "print(d['title'])"), "title");
    assertTrue(!Kj8SDK.ParseUrl("kj8://maps"), "unknown command");
    assertTrue(!Kj8SDK.ParseUrl("lat="), "a query key is no command");
    assertTrue(!Kj8SDK.ParseUrl(null), "null link");
    String json = Kj8SDK.ParseUrlRedirect("https://example.org/x?name=Ana&lat=1");
    assertEquals("EShowMap|Ana|1.000000", python(json, "print(d['command'] + '|' + d['name'] + '|' + d['lat'])"),
        "redirect keeps the command");
  }

  public void test3HostileTitlesLoadAsJson() throws Exception {
    String[] titles = {"%22", "%5C", "%00", "%C3", "x%22%2C%22command%22%3A%22EShowMap", "%5C%22%0A"};
    for (String title : titles) {
      assertTrue(Kj8SDK.ParseUrl("kj8://search/form?title=" + title), title);
      assertEquals("8 EShowSearchForm", python(Kj8SDK.GetArguments(), "print(len(d), d['command'])"), title);
    }
  }
}
