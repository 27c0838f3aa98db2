package com.trovik.utils.moca;

import static qeld.testing.Assert.assertEquals;
import static qeld.testing.Assert.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import qeld.testing.Kj8TestData;

/** The object store from Java on real database files, read back with the sqlite3 shell. */
public class PersistencyTest {
  private static final int C = 'C';
  private static final int M = 'M';
  private static final int X = 'X';
  private static final int D = 'D';
  private static final int U = 'U';
  private static final String COLUMNS =
      "(parent_id, perpetual_id, value, last_change, sync_state, is_array, SID, PSID, static)";

  private Path dir;
  private Path template0;
  private Path working0;
  private Path template1;
  private Path working1;
  private final byte[] values = new byte[64];
  private final int[] offsets = new int[8];
  private final long[] oids = new long[8];

  private void templates(String... options) throws Exception {
    dir = Kj8TestData.tempDir("kj8-store");
    template0 = dir.resolve("template0.db");
    working0 = dir.resolve("work/working0.db");
    template1 = dir.resolve("template1.db");
    working1 = dir.resolve("working1.db");
    Files.createDirectories(working0.getParent());
    String[] all = new String[options.length + 4];
    all[0] = "--anchor";
    all[1] = "7:S7";
    all[2] = "--anchor";
    all[3] = "164:S164";
    System.arraycopy(options, 0, all, 4, options.length);
    Kj8TestData.writeStoreTemplate(template0, all);
    Kj8TestData.writeStoreTemplate(template1, all);
  }

  private boolean openStore() {
    return Persistency.open(template0.toString(), working0.toString(), template1.toString(), working1.toString(),
        values, values.length, offsets, offsets.length, oids, oids.length);
  }

  private void closeStore() throws Exception {
    assertTrue(Persistency.close(values, offsets, oids), "close");
    Kj8TestData.assertIntact(working0, "after close");
    Kj8TestData.assertIntact(working1, "after close");
  }

  private String q(String sql) throws Exception {
    return Kj8TestData.sqlite(working0, sql);
  }

  /** Inserts a row into working 0; its ROWID. */
  private long row(long parent, int id, String value, int time, int state, int isArray, String sid, String psid)
      throws Exception {
    String v = value == null ? "NULL" : "'" + value + "'";
    assertTrue(Persistency.executeQuery("INSERT INTO moca_mib " + COLUMNS + " VALUES (" + parent + "," + id + ","
        + v + "," + time + "," + state + "," + isArray + ",'" + sid + "','" + psid + "',0)", false), "insert");
    return Long.parseLong(q("SELECT max(ROWID) FROM moca_mib"));
  }

  private interface Setter {
    boolean set(long parent, int id) throws Exception;
  }

  public void testSettersFollowTheSyncStates() throws Exception {
    templates();
    assertTrue(openStore(), "open");
    long owner = row(-164, 164, null, 5, U, 0, "SP", "S164");
    Object[][] setters = {
      {"string", (Setter) (p, id) -> Persistency.setStringProperty(p, id, "new", 99, false), "new"},
      {"integer", (Setter) (p, id) -> Persistency.setIntegerProperty(p, id, 42, 99, false), "42"},
      {"float", (Setter) (p, id) -> Persistency.setFloatProperty(p, id, 1.5f, 99, false), "1.500000"},
      {"boolean", (Setter) (p, id) -> Persistency.setBooleanProperty(p, id, true, 99, false), "true"},
    };
    // state before -> state after (D rows stay untouched)
    int[][] states = {{C, C}, {X, X}, {U, M}, {M, M}, {D, D}};
    int id = 1000;
    for (Object[] setter : setters) {
      for (int[] state : states) {
        ++id;
        row(owner, id, "old", 5, state[0], 0, "", "SP");
        String name = setter[0] + " on " + (char) state[0];
        assertTrue(((Setter) setter[1]).set(owner, id), name + ": reports success");
        String expected = state[0] == D ? "old|68|5" : setter[2] + "|" + state[1] + "|99";
        assertEquals(expected, q("SELECT value, sync_state, last_change FROM moca_mib WHERE perpetual_id=" + id),
            name);
        Kj8TestData.assertIntact(working0, name);
      }
    }
    // Parent 0 addresses the attribute wherever it hangs (static anchors' attributes).
    row(-7, 2000, "a", 1, U, 0, "", "S7");
    assertTrue(Persistency.setIntegerProperty(0, 2000, 9, 3, false), "parent 0");
    assertEquals("9|77", q("SELECT value, sync_state FROM moca_mib WHERE perpetual_id=2000"), "parent 0");
    // A null string is the empty text.
    assertTrue(Persistency.setStringProperty(0, 2000, null, 4, false), "null string");
    assertEquals("|77", q("SELECT value, sync_state FROM moca_mib WHERE perpetual_id=2000"), "null string");
    closeStore();
  }

  public void testCreateDeleteAndQueries() throws Exception {
    templates("--last-sync", "1234");
    assertTrue(openStore(), "open");
    assertEquals(1234, Persistency.getSyncTime(), "getSyncTime");

    // A root object below the static anchor of its class.
    long root = Persistency.createNewObject(0, 7, "root", 10, false);
    assertTrue(root > 0, "createNewObject");
    assertEquals("-7|7|root|10|67|S7", q("SELECT parent_id, perpetual_id, value, last_change, sync_state, PSID "
        + "FROM moca_mib WHERE ROWID=" + root), "root row");
    // Injection-shaped values are stored as written; the PSID is the parent's SID.
    assertTrue(Persistency.executeQuery("UPDATE moca_mib SET SID='SROOT' WHERE ROWID=" + root, false), "sid");
    String hostile = "x'); DROP TABLE moca_mib; --";
    long child = Persistency.createNewObject(root, 0x100000000L + 1028, hostile, 11, false);
    assertEquals(hostile + "|1028|SROOT", q("SELECT value, perpetual_id, PSID FROM moca_mib WHERE ROWID=" + child),
        "literal value, low 32 bits of the id");

    // Attributes from the buffers, written by Java after open.
    byte[] text = "[]a[]plain".getBytes(StandardCharsets.UTF_8);
    System.arraycopy(text, 0, values, 0, text.length);
    int[] bounds = {0, 2, 5, 10};
    System.arraycopy(bounds, 0, offsets, 0, bounds.length);
    long[] ids = {3001, 3002, 3003, 0};
    System.arraycopy(ids, 0, oids, 0, ids.length);
    assertTrue(Persistency.createObjectAttributes(root, 12, false), "createObjectAttributes");
    assertEquals("3001|[]|0|67\n3002|a[]|1|67\n3003|plain|0|67", q("SELECT perpetual_id, value, is_array, "
        + "sync_state FROM moca_mib WHERE parent_id=" + root + " AND perpetual_id > 3000 ORDER BY perpetual_id"),
        "attributes");
    Kj8TestData.assertIntact(working0, "createObjectAttributes");

    // loadAttributes: requested ids in the offset buffer, values back to back.
    assertEquals(0, Persistency.loadAttributes(false, root, 0, false), "count 0");
    offsets[0] = 3003;
    offsets[1] = 3001;
    assertEquals(2, Persistency.loadAttributes(false, root, 2, false), "two attributes");
    assertEquals("[]plain", new String(values, 0, offsets[2], StandardCharsets.UTF_8), "values");
    assertEquals("0,2,7", offsets[0] + "," + offsets[1] + "," + offsets[2], "offsets");
    assertEquals(-1, Persistency.loadAttributes(false, root, offsets.length + 1, false), "count beyond the buffer");

    assertEquals(4, Persistency.getRoleChildCount(root, 0, false), "children");
    assertEquals(1, Persistency.loadRoleChildOids(root, 3002, 0, false), "role children");
    assertEquals(Persistency.getOid(root, 3002, false), oids[0], "role child oid");
    assertEquals(root, Persistency.getOidForAttributeValue(3002, "a[]", false), "owner by value");
    assertEquals(root, oids[0], "owner in the oid buffer");
    assertEquals(10, Persistency.getObjectChangeTime(root, false), "change time");
    assertTrue(Persistency.updateObjectChangeTime(root, 20, false), "update time");
    assertEquals("20|67", q("SELECT last_change, sync_state FROM moca_mib WHERE ROWID=" + root), "C stays C");

    // An array below an owner: element attribute -> element, owner.
    long owner = row(-164, 164, null, 1, U, 0, "SO", "S164");
    long array = row(owner, 50, null, 1, U, 1, "SA", "SO");
    long element = row(array, 51, null, 1, U, 0, "SE", "SA");
    row(element, 4000, "find-me", 1, U, 0, "", "SE");
    assertEquals(1, Persistency.getOidAndParentOidForArrayByAttributeValue(4000, "find-me", false), "found");
    assertEquals(element + "," + owner, oids[0] + "," + oids[1], "element and the array's owner");

    // Re-parenting: U becomes X, PSID follows the new parent.
    assertTrue(Persistency.updateObjectParent(owner, -7, false), "to the anchor");
    assertEquals("-7|S7|88", q("SELECT parent_id, PSID, sync_state FROM moca_mib WHERE ROWID=" + owner), "moved");

    // Delete with mark only: the array's elements first, then the array, then the object.
    assertTrue(Persistency.deleteObject(owner, 77, true, false), "mark owner");
    assertEquals("68|77\n68|77\n68|77\n68|77", q("SELECT sync_state, last_change FROM moca_mib WHERE ROWID IN ("
        + owner + "," + array + "," + element + ") OR parent_id=" + element), "marked D");
    assertEquals(0, Persistency.getRoleChildCount(owner, 0, false), "D rows are invisible");
    // Rows the server never saw go at once.
    assertTrue(Persistency.deleteObject(root, 78, true, false), "mark root");
    assertEquals("0", q("SELECT count(*) FROM moca_mib WHERE ROWID=" + root + " OR parent_id=" + root),
        "C rows removed");
    // Delete for good; a parent loop between arrays ends.
    long a = row(0, 60, null, 1, U, 1, "", "");
    long b = row(a, 61, null, 1, U, 1, "", "");
    assertTrue(Persistency.executeQuery("UPDATE moca_mib SET parent_id=" + b + " WHERE ROWID=" + a, false), "loop");
    assertTrue(Persistency.deleteObject(a, 1, false, false), "delete loop");
    assertEquals("0", q("SELECT count(*) FROM moca_mib WHERE ROWID IN (" + a + "," + b + ")"), "loop deleted");
    closeStore();
  }

  public void testOpeningAndMigration() throws Exception {
    // A working database of an older structure and without a version row.
    templates("--hash", "h2", "--version", "3", "--last-sync", "500", "--anchor", "9:S9");
    Kj8TestData.writeStoreTemplate(working0, "--hash", "h1", "--version", "", "--last-sync", "500",
        "--sync-revision", "", "--anchor", "164:S164",
        "--sql", "INSERT INTO moca_mib " + COLUMNS + " VALUES (-164,164,NULL,555,85,0,'SO','S164',0)");
    assertTrue(openStore(), "open");
    long object = Long.parseLong(q("SELECT ROWID FROM moca_mib WHERE perpetual_id=164 AND static=0"));
    assertEquals(object + "|1028|555|67", q("SELECT parent_id, perpetual_id, value, sync_state FROM moca_mib "
        + "WHERE perpetual_id=1028"), "class 164 gains 1028 in state C");
    assertEquals("database_version|3\nstructure_hash|h2\nsync_revision|500", q("SELECT name, value FROM meta_info "
        + "WHERE name IN ('database_version','structure_hash','sync_revision') ORDER BY name"), "meta");
    assertEquals("1", q("SELECT count(*) FROM moca_mib WHERE perpetual_id=9"), "anchor 9 added");
    assertTrue(!openStore(), "second open while open");
    closeStore();
    assertTrue(!Persistency.close(values, offsets, oids), "close while closed");

    // A corrupt working file is replaced by a copy of the template.
    Files.write(working1, "this is not a database, just bytes ".repeat(200).getBytes(StandardCharsets.US_ASCII));
    assertTrue(openStore(), "open over a corrupt working file");
    assertEquals("S7,S9,S164", Kj8TestData.sqlite(working1, "SELECT group_concat(SID) FROM "
        + "(SELECT SID FROM moca_mib WHERE static=1 ORDER BY perpetual_id)"), "template copy");
    closeStore();

    // A second store that cannot open leaves nothing open; sizes beyond the arrays are refused.
    Path keep = template1;
    template1 = dir.resolve("missing.db");
    assertTrue(!openStore(), "missing second template");
    template1 = keep;
    assertTrue(!Persistency.open(template0.toString(), working0.toString(), template1.toString(),
        working1.toString(), values, values.length + 1, offsets, offsets.length, oids, oids.length),
        "value size beyond the array");
    assertTrue(!Persistency.open(template0.toString(), working0.toString(), template1.toString(),
        working1.toString(), values, values.length, offsets, -1, oids, oids.length), "negative count");
    assertTrue(openStore(), "open after the failures");
    assertEquals(500, Persistency.getSyncTime(), "last_sync of the second store");
    closeStore();
  }

  /** Runs a program with `input` on its standard input; its standard output. */
  private static String pipe(String input, String... command) throws Exception {
    Process process = Kj8TestData.tool(java.util.Arrays.asList(command))
        .redirectError(ProcessBuilder.Redirect.INHERIT).start();
    process.getOutputStream().write(input.getBytes(StandardCharsets.UTF_8));
    process.getOutputStream().close();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, process.waitFor(), String.join(" ", command) + " on " + input);
    return output;
  }

  private static void assertJson(String json) throws Exception {
    pipe(json, "python3", "-m", "json.tool");
  }

  public void testSynchronisationRoundTrip() throws Exception {
    templates("--sync-revision", "4", "--last-sync", "0");
    assertTrue(openStore(), "open");
    String server = System.getProperty("kj8.syncserver");
    // Local changes in the second store: a root, a child with a hostile value,
    // a modified anchor attribute.
    long root = Persistency.createNewObject(0, 7, "root \"quoted\" \\ /", 10, true);
    long child = Persistency.createNewObject(root, 8, "line\nbreak\u0001", 11, true);
    assertTrue(root > 0 && child > 0, "created");
    String request = Persistency.generateSynchronizationData();
    assertJson(request);
    assertTrue(request.startsWith("{\"sync_time\":4,\"operations\":[{\"operation\":\"create\""), request);
    String response = pipe(request, "python3", server);
    assertTrue(Persistency.applySynchronizationResponse(response, 900), "apply " + response);
    Kj8TestData.assertIntact(working1, "after apply");
    assertEquals("srv-" + root + "|S7|85\nsrv-" + child + "|srv-" + root + "|85",
        Kj8TestData.sqlite(working1, "SELECT SID, PSID, sync_state FROM moca_mib WHERE static=0 ORDER BY ROWID"),
        "rows synchronised");
    assertEquals(900, Persistency.getSyncTime(), "last sync");
    assertEquals("{\"sync_time\":5,\"operations\":[]}", Persistency.generateSynchronizationData(),
        "nothing left to send");

    // A modification, a move and a deletion go the same way.
    assertTrue(Persistency.setStringProperty(root, 8, "changed", 12, true), "modify");
    long other = Persistency.createNewObject(0, 7, "other", 13, true);
    String second = Persistency.generateSynchronizationData();
    assertJson(second);
    assertTrue(Persistency.applySynchronizationResponse(pipe(second, "python3", server), 901), "apply 2");
    assertTrue(Persistency.updateObjectParent(child, other, true), "move");
    assertTrue(Persistency.deleteObject(root, 14, true, true), "delete");
    String third = Persistency.generateSynchronizationData();
    assertJson(third);
    assertTrue(third.contains("\"operation\":\"move\"") && third.contains("\"operation\":\"delete\""), third);
    assertTrue(Persistency.applySynchronizationResponse(pipe(third, "python3", server), 902), "apply 3");
    assertEquals("{\"sync_time\":7,\"operations\":[]}", Persistency.generateSynchronizationData(), "settled");
    assertEquals("srv-" + child + "|srv-" + other + "|" + other, Kj8TestData.sqlite(working1,
        "SELECT SID, PSID, parent_id FROM moca_mib WHERE ROWID=" + child), "moved child");
    assertEquals("0", Kj8TestData.sqlite(working1, "SELECT count(*) FROM moca_mib WHERE ROWID=" + root),
        "deleted root");

    // Malformed answers change nothing.
    String dump = Kj8TestData.sqlite(working1, "SELECT * FROM moca_mib ORDER BY ROWID");
    String[] malformed = {"{\"operations\":[],\"sync_time\":1}", "{\"sync_time\":1,\"operations\":[{\"SID\":\"\\u0041\"}]}",
        "{\"sync_time\":1,\"operations\":[{\"operation\":\"reset\"}", ""};
    for (String bad : malformed) {
      assertTrue(!Persistency.applySynchronizationResponse(bad, 1), "malformed " + bad);
      assertEquals(dump, Kj8TestData.sqlite(working1, "SELECT * FROM moca_mib ORDER BY ROWID"), bad);
    }
    closeStore();
    assertEquals(null, Persistency.generateSynchronizationData(), "closed store");
  }
}
