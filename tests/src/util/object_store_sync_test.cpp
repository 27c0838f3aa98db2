/*
 * Follows a synchronization from the server's JSON into the local SQLite store and back out as a
 * request. ParseSyncResponse reads the text by a strict grammar; ApplySynchronizationResponse
 * changes the rows of moca_mib and the entries of meta_info in one transaction, so a response
 * takes effect in full or not at all. GenerateSynchronizationData goes the other way and lists
 * local changes. The store tests start from a template with one static anchor row, S7, and two
 * stored settings, sync_revision and last_sync.
 */
#include "src/util/object_store_sync.h"
#include "src/util/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/util/object_store.h"
#include "src/util/sqlite_statement.h"
#include "tools/testkit/app/object_store_template.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/app/sync_response_writer.h"

namespace kj8 {
namespace util {
namespace {

using testkit::SyncResponseWriter;

bool Parse(const std::string& text, SyncResponse* response, int* column) {
  return ParseSyncResponse(text.c_str(), text.size(), response, column);
}

// The column is the zero-based offset of the first byte that cannot continue the text. In
// {"operations" the parser has accepted the brace and the quote, and stops at offset 2 because
// sync_time has to come first.
struct ParseErrorCase {
  const char* name;
  std::string text;
  int column;
};

class ParseErrorTest : public ::testing::TestWithParam<ParseErrorCase> {};

TEST_P(ParseErrorTest, FailsAtTheFirstByteOutsideTheGrammar) {
  SyncResponse response;
  // Set to a value that no case expects, so a parser that fails without reporting a column is
  // noticed.
  int column = -1;
  EXPECT_FALSE(Parse(GetParam().text, &response, &column));
  EXPECT_EQ(GetParam().column, column);
}

// Keys are compared byte by byte: "SIX" fails at its X and "SI" at the closing quote, both offset
// 33. The overlong integer starts at 13; its first 19 digits are the largest signed 64-bit value,
// so the twentieth, at 32, is the one that overflows. A blank right after the comma that follows
// sync_time is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseErrorTest,
    ::testing::Values(
        ParseErrorCase{"reversed_keys", R"({"operations":[],"sync_time":1})", 2},
        ParseErrorCase{"blank_after_comma", R"({"sync_time":1, "operations":[]})", 15},
        ParseErrorCase{"unicode_escape", R"({"sync_time":1,"operations":[{"value":"a\u0041"}]})", 41},
        ParseErrorCase{"unknown_key", R"({"sync_time":1,"operations":[{"SIX":"a"}]})", 33},
        ParseErrorCase{"key_prefix_only", R"({"sync_time":1,"operations":[{"SI":"a"}]})", 33},
        ParseErrorCase{"trailing_comma", R"({"sync_time":1,"operations":[{"SID":"a",}]})", 40},
        ParseErrorCase{"string_for_number", R"({"sync_time":1,"operations":[{"RID":"1"}]})", 36},
        ParseErrorCase{"word_for_flag", R"({"sync_time":1,"operations":[{"static":yes}]})", 39},
        ParseErrorCase{"overlong_integer", R"({"sync_time":92233720368547758070,"operations":[]})", 32},
        ParseErrorCase{"bare_fraction", R"({"sync_time":1.,"operations":[]})", 15},
        ParseErrorCase{"text_after_end", R"({"sync_time":1,"operations":[]} x)", 32},
        ParseErrorCase{"empty", "", 0}),
    [](const ::testing::TestParamInfo<ParseErrorCase>& info) { return std::string(info.param.name); });

TEST(SyncResponseParserTest, ReadsMembersInAnyOrderAndUnescapesValues) {
  // Blanks and line breaks stand here in places where the grammar allows them, such as before that
  // comma, around colons and after the last brace.
  const std::string text =
      " {\n\"sync_time\" : 42 ,\"operations\" : [ {\"RID\":-5, \"operation\":\"accept_create\",\"SID\":\"s\\/1\","
      "\"value\":\"a\\\"b\\\\c\\nd\\/e\",\"timestamp\":4294967295,\"static\":true,\"RID\":6,\"PRID\":2.5,"
      "\"perpetual_id\":1e3} , {} ]\t}\r\n";
  SyncResponse response;
  int column = -1;
  ASSERT_TRUE(Parse(text, &response, &column)) << column;
  EXPECT_EQ(42, response.sync_time);
  ASSERT_EQ(2u, response.operations.size());
  const SyncOperation& op = response.operations[0];
  EXPECT_EQ("accept_create", op.operation);
  EXPECT_EQ(6, op.rid);                // the last of a repeated key wins
  EXPECT_EQ(0, op.prid);               // a fraction assigns nothing
  EXPECT_EQ(0, op.perpetual_id);       // nor does an exponent
  EXPECT_EQ("s\\/1", op.sid);          // texts other than the value stay as received
  EXPECT_EQ("a\"b\\c\nd/e", op.value);
  // The largest unsigned 32-bit number, which a signed field would turn negative.
  EXPECT_EQ(4294967295u, op.timestamp);
  EXPECT_TRUE(op.is_static);
  // An empty object still counts as an operation, with its fields at their defaults.
  EXPECT_EQ("", response.operations[1].operation);
}

TEST(SyncResponseParserTest, EveryTruncationFails) {
  SyncResponseWriter writer(9);
  writer.Add().Text("operation", "create").Text("SID", "a").Text("PSID", "").Number("perpetual_id", 3).Flag(
      "is_array", false);
  const std::string text = writer.Build();
  SyncResponse response;
  ASSERT_TRUE(Parse(text, &response, nullptr));
  // A prefix of a valid text is correct up to where it ends, so the reported column has to equal
  // its length. This also shows that no shorter prefix is taken for a complete response.
  for (size_t n = 0; n < text.size(); ++n) {
    int column = -1;
    EXPECT_FALSE(Parse(text.substr(0, n), &response, &column)) << n;
    EXPECT_EQ(static_cast<int>(n), column);
  }
}

TEST(SyncJsonTest, EscapesEveryControlByte) {
  std::string out;
  AppendJsonEscaped(std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", 14), &out);
  EXPECT_EQ("q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f", out);
}

class SyncApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ObjectStoreTemplate store;
    // The anchor has perpetual id 7. Rows below it refer to it by the negated id, -7, and not by
    // its ROWID.
    store.AddAnchor(7, "S7");
    store.SetSyncRevision("3");
    store.SetLastSync("100");
    ASSERT_TRUE(store.Write(dir_.File("t.db")));
    ASSERT_TRUE(store_.Open({dir_.File("t.db"), dir_.File("w0.db"), dir_.File("t.db"), dir_.File("w1.db")}, 16, 4,
                            4));
    db_ = store_.Working(true);
  }

  // Takes a text picture of ten columns of the object table and the whole of meta_info, in a fixed
  // order. Two equal pictures are how the tests show that nothing changed, or that two databases
  // agree.
  std::string Dump() {
    std::string out;
    SqliteStatement rows(db_,
                         "SELECT ROWID,parent_id,perpetual_id,value,last_change,sync_state,is_array,SID,PSID,static "
                         "FROM moca_mib ORDER BY ROWID");
    while (rows.Step() == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c) out += rows.Text(c) + (c < 9 ? "|" : "\n");
    }
    SqliteStatement meta(db_, "SELECT name, value FROM meta_info ORDER BY name");
    while (meta.Step() == SQLITE_ROW) out += meta.Text(0) + "=" + meta.Text(1) + "\n";
    return out;
  }

  // Columns are joined with a bar and rows end with a line break. No rows give an empty string.
  std::string Query(const std::string& sql) {
    SqliteStatement statement(db_, sql);
    std::string out;
    while (statement.Step() == SQLITE_ROW) {
      const int columns = sqlite3_column_count(statement.get());
      for (int c = 0; c < columns; ++c) out += statement.Text(c) + (c + 1 < columns ? "|" : "\n");
    }
    return out;
  }

  bool Apply(const std::string& json, int32_t last_sync = 200) {
    return ApplySynchronizationResponse(db_, json.c_str(), json.size(), last_sync);
  }

  // Members are destroyed in reverse order, so the store goes before the directory that holds its
  // files. db_ is borrowed from the store and is not closed here.
  harness::ScratchDir dir_{"kj8_sync_"};
  ObjectStore store_;
  sqlite3* db_ = nullptr;
};

TEST_F(SyncApplyTest, EmptyResponseSetsTheRevisionAndLastSyncOnly) {
  const std::string before = Query("SELECT * FROM moca_mib");
  ASSERT_TRUE(Apply(R"({"sync_time":7,"operations":[]})", 321));
  EXPECT_EQ(before, Query("SELECT * FROM moca_mib"));
  // The response's sync_time becomes sync_revision, replacing the template's 3, while last_sync
  // comes from the caller's argument.
  EXPECT_EQ("last_sync|321\nsync_revision|7\n",
            Query("SELECT name, value FROM meta_info WHERE name IN ('last_sync','sync_revision') ORDER BY name"));
}

TEST_F(SyncApplyTest, MalformedResponsesChangeNothing) {
  store_.CreateNewObject(0, 7, "local", 5, true);
  const std::string before = Dump();
  SyncResponseWriter writer(8);
  // The reset comes first on purpose. If operations were carried out while the text was still
  // being parsed, a cut after this one would already have emptied the table.
  writer.Add().Text("operation", "reset");
  writer.Add().Text("operation", "create").Text("SID", "n1").Text("PSID", "S7").Number("perpetual_id", 7);
  const std::string good = writer.Build();
  for (size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(Apply(good.substr(0, n))) << n;
    EXPECT_EQ(before, Dump()) << n;
  }
  EXPECT_FALSE(Apply(R"({"operations":[],"sync_time":1})"));
  EXPECT_EQ(before, Dump());
}

TEST_F(SyncApplyTest, ResetEmptiesTheTableInsideTheTransaction) {
  store_.CreateNewObject(0, 7, "local", 5, true);
  SyncResponseWriter writer(8);
  writer.Add().Text("operation", "reset");
  writer.Add().Text("operation", "create").Text("SID", "n1").Text("PSID", "S7").Number("perpetual_id", 7).Text(
      "value", "from server").Number("timestamp", 9);
  ASSERT_TRUE(Apply(writer.Build()));
  // The anchor went with the reset: the new row cannot be linked.
  EXPECT_EQ("0|7|from server|9|85|n1|S7\n",
            Query("SELECT parent_id, perpetual_id, value, last_change, sync_state, SID, PSID FROM moca_mib"));

  // A failing statement rolls the reset back with everything else.
  const std::string before = Dump();
  SyncResponseWriter failing(9);
  failing.Add().Text("operation", "reset");
  // The trigger lets the reset run and stops the later update of the revision. RAISE(ABORT) undoes
  // only its own statement, so the rows come back only if the surrounding transaction is rolled
  // back.
  ASSERT_TRUE(ExecuteSql(db_, "CREATE TRIGGER no_meta BEFORE UPDATE ON meta_info BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  EXPECT_FALSE(Apply(failing.Build()));
  ASSERT_TRUE(ExecuteSql(db_, "DROP TRIGGER no_meta;"));
  EXPECT_EQ(before, Dump());
}

TEST_F(SyncApplyTest, CreationsGoParentFirstAndAreLinked) {
  SyncResponseWriter writer(8);
  // The child comes first in the response; its PSID is the SID of the parent.
  writer.Add().Text("operation", "create").Text("SID", "child").Text("PSID", "parent").Number("perpetual_id", 20);
  writer.Add().Text("operation", "create").Text("SID", "parent").Text("PSID", "S7").Number("perpetual_id", 7);
  writer.Add().Text("operation", "create").Text("SID", "grandchild").Text("PSID", "child").Number("perpetual_id", 21);
  ASSERT_TRUE(Apply(writer.Build()));
  const std::string rows = Query("SELECT SID, perpetual_id FROM moca_mib WHERE static=0 ORDER BY ROWID");
  // ROWIDs show the order of insertion: the parent was written before the child although the
  // response lists them the other way round. A child needs its parent's ROWID, which does not
  // exist until the parent is stored.
  EXPECT_EQ("parent|7\nchild|20\ngrandchild|21\n", rows);
  // Below a static row the link is the negated perpetual id; the two checks that follow expect the
  // ROWID of an ordinary parent.
  EXPECT_EQ("-7\n", Query("SELECT parent_id FROM moca_mib WHERE SID='parent'"));
  EXPECT_EQ(Query("SELECT ROWID FROM moca_mib WHERE SID='parent'"),
            Query("SELECT parent_id FROM moca_mib WHERE SID='child'"));
  EXPECT_EQ(Query("SELECT ROWID FROM moca_mib WHERE SID='child'"),
            Query("SELECT parent_id FROM moca_mib WHERE SID='grandchild'"));
}

TEST_F(SyncApplyTest, HostileTextsAreStoredLiterallyAndEmptySidsAddressNothing) {
  // This row has no SID from the server. A modify or delete with an empty SID must not pick it up,
  // or unsent local work would be overwritten or lost.
  const int64_t local = store_.CreateNewObject(0, 7, "untouched", 5, true);
  const std::string sid = "x'; DELETE FROM moca_mib; --";
  const std::string psid = "p' OR '1'='1";
  const std::string value = "v'); DROP TABLE meta_info; --";
  SyncResponseWriter writer(8);
  writer.Add().Text("operation", "create").Text("SID", sid).Text("PSID", psid).Text("value", value).Number(
      "perpetual_id", 30);
  writer.Add().Text("operation", "modify").Text("SID", "").Text("value", "clobbered").Number("timestamp", 1);
  writer.Add().Text("operation", "delete").Text("SID", "");
  ASSERT_TRUE(Apply(writer.Build()));
  EXPECT_EQ(psid + "|" + value + "\n", Query("SELECT PSID, value FROM moca_mib WHERE SID='x''; DELETE FROM "
                                             "moca_mib; --'"));
  // 67 is the state of a locally created row. It must survive together with the value, or the row
  // would no longer be sent as a creation.
  EXPECT_EQ("untouched|67\n",
            Query("SELECT value, sync_state FROM moca_mib WHERE ROWID=" + std::to_string(local)));
  // The meta_info table is still there, so the DROP TABLE in the value was stored as text and not
  // run.
  EXPECT_EQ("1\n", Query("SELECT count(*) FROM meta_info WHERE name='sync_revision'"));
}

// Reusing prepared statements runs the plain way's statements: the same rows,
// the same failures.
TEST_F(SyncApplyTest, ReusedStatementsMatchPreparingEach) {
  // A second store from the same template, in working files of its own, so both runs start from
  // equal data.
  ObjectStore plain_store;
  ASSERT_TRUE(plain_store.Open({dir_.File("t.db"), dir_.File("p0.db"), dir_.File("t.db"), dir_.File("p1.db")}, 16,
                               4, 4));
  sqlite3* plain = plain_store.Working(true);
  for (ObjectStore* s : {&store_, &plain_store}) {
    for (int i = 0; i < 5; ++i) s->CreateNewObject(0, 7, ("local " + std::to_string(i)).c_str(), 5 + i, true);
    // Gives the local rows predictable names, such as L2 for ROWID 2, which the operations below
    // can address.
    ASSERT_TRUE(ExecuteSql(s->Working(true), "UPDATE moca_mib SET SID='L' || ROWID WHERE static=0"));
  }
  SyncResponseWriter writer(11);
  // A parent has a lower number than its child, which makes chains of several levels: n38 hangs
  // below n19, that below n9, and n9 below S7. Many creations in a row make one statement run
  // repeatedly, so values left over from the previous use would show. The quote in each value
  // tests the binding.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    writer.Add().Text("operation", "create").Text("SID", "n" + n).Text("PSID", i % 3 == 0 ? "S7" : "n" +
        std::to_string(i / 2)).Number("perpetual_id", 20 + i % 4).Text("value", "v'" + n).Number("timestamp", i);
  }
  // The remaining kinds of operation follow, so that their statements are compared between the two
  // ways as well.
  writer.Add().Text("operation", "accept_create").Number("RID", 3).Text("SID", "A3").Text("PSID", "S7");
  writer.Add().Text("operation", "modify").Text("SID", "L2").Text("value", "changed").Number("timestamp", 50);
  writer.Add().Text("operation", "accept_modify").Text("SID", "L4").Number("timestamp", 51);
  writer.Add().Text("operation", "move").Text("SID", "L5").Text("PSID", "n3").Number("timestamp", 52);
  writer.Add().Text("operation", "delete").Text("SID", "L6");
  writer.Add().Text("operation", "reject_create").Number("RID", 4);
  writer.Add().Text("operation", "reject_delete").Text("SID", "n1").Number("timestamp", 53);
  const std::string response = writer.Build();
  ASSERT_TRUE(ApplySynchronizationResponse(db_, response.c_str(), response.size(), 9, StatementReuse::kReusePrepared));
  ASSERT_TRUE(ApplySynchronizationResponse(plain, response.c_str(), response.size(), 9, StatementReuse::kPrepareEach));
  const std::string reused = Dump();
  // Dump reads from db_, so the second database is swapped in for the comparison and swapped back
  // afterwards.
  std::swap(db_, plain);
  EXPECT_EQ(reused, Dump());
  std::swap(db_, plain);

  // A statement that fails part-way fails both, and both roll back.
  for (sqlite3* db : {db_, plain}) {
    ASSERT_TRUE(ExecuteSql(db, "CREATE TRIGGER no_delete BEFORE DELETE ON moca_mib BEGIN SELECT RAISE(ABORT, 'no'); "
                               "END;"));
  }
  SyncResponseWriter failing(12);
  // This change must not survive the refused delete: the dump below has to match the earlier one,
  // without the value x.
  failing.Add().Text("operation", "modify").Text("SID", "L2").Text("value", "x");
  failing.Add().Text("operation", "delete").Text("SID", "L2");
  const std::string bad = failing.Build();
  EXPECT_FALSE(ApplySynchronizationResponse(db_, bad.c_str(), bad.size(), 9, StatementReuse::kReusePrepared));
  EXPECT_FALSE(ApplySynchronizationResponse(plain, bad.c_str(), bad.size(), 9, StatementReuse::kPrepareEach));
  EXPECT_EQ(reused, Dump());
}

TEST_F(SyncApplyTest, RequestListsLocalChangesOnly) {
  // Created with parent 0 and perpetual id 7, the row is linked to the anchor, which the request
  // shows as PRID -7 and PSID S7. Its text holds a tab, quotes and a slash to exercise the
  // escaping.
  const int64_t root = store_.CreateNewObject(0, 7, "tab\there \"q\" /", 5, true);
  ASSERT_TRUE(ExecuteSql(db_, "UPDATE moca_mib SET SID='s\"1' WHERE ROWID=" + std::to_string(root)));
  std::string json;
  ASSERT_TRUE(GenerateSynchronizationData(db_, &json));
  // The sync_time sent is the stored revision, 3, so the server can tell what this side already
  // has. RID carries the local ROWID, which lets an answer such as accept_create name the row. The
  // unchanged anchor is not listed.
  EXPECT_EQ("{\"sync_time\":3,\"operations\":[{\"operation\":\"create\",\"SID\":\"s\\\"1\",\"PSID\":\"S7\",\"RID\":" +
                std::to_string(root) +
                ",\"PRID\":-7,\"perpetual_id\":7,\"is_array\":false,\"static\":false,\"value\":\"tab\\there "
                "\\\"q\\\" \\/\",\"timestamp\":5}]}",
            json);
  // A static row is sent by its negated perpetual id.
  ASSERT_TRUE(ExecuteSql(db_, "UPDATE moca_mib SET sync_state=77 WHERE static=1"));
  // The created row is set to the state of a server row, and the anchor, now in state 77, has to
  // appear as a modify.
  ASSERT_TRUE(ExecuteSql(db_, "UPDATE moca_mib SET sync_state=85 WHERE static=0"));
  ASSERT_TRUE(GenerateSynchronizationData(db_, &json));
  EXPECT_NE(std::string::npos, json.find("\"operation\":\"modify\",\"SID\":\"S7\",\"PSID\":\"\",\"RID\":-7,"));
  // No revision, no request.
  ASSERT_TRUE(ExecuteSql(db_, "DELETE FROM meta_info WHERE name='sync_revision'"));
  EXPECT_FALSE(GenerateSynchronizationData(db_, &json));
}

}  // namespace
}  // namespace util
}  // namespace kj8
