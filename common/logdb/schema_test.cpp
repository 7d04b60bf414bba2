/*
 * Checks the log layout in two ways. The table list from logTables and findTable is inspected
 * directly. The statements from createSchemaStatements and insertInitialVariablesStatement are run
 * on an in-memory SQLite connection, whose constraints, counter, indexes and first Variables row
 * are then probed. Each fixture test starts from a fresh connection that SetUp builds and TearDown
 * closes.
 */
#include "schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

namespace sestral::logdb {
namespace {

// Besides the count and the two ends, the table names must be distinct, no table may have more
// than one Counter column, and every index must name a column of its own table.
TEST(LogSchema, HasTheThirtyFourTablesInOrderWithOneCounterEach) {
    const auto& tables = logTables();
    ASSERT_EQ(tables.size(), 34u);
    EXPECT_EQ(tables.front().name, "Stats");
    EXPECT_EQ(tables.back().name, "VisitsInPart");
    std::set<std::string_view> names;
    for (const auto& t : tables) {
        // insert reports false for a name already seen, so a duplicate table fails here with its
        // name.
        EXPECT_TRUE(names.insert(t.name).second) << t.name;
        int counters = 0;
        // A bool adds as 0 or 1, so this counts the Counter columns of the table.
        for (const auto& c : t.columns) counters += c.type == ColumnType::Counter;
        EXPECT_LE(counters, 1) << t.name;
        for (const auto& ix : t.indexes) EXPECT_NE(t.column(ix.column), nullptr) << t.name << "." << ix.column;
    }
    // The lowercase "variables" must be found, and an unknown name must give null.
    EXPECT_NE(findTable("variables"), nullptr);
    EXPECT_EQ(findTable("nope"), nullptr);
}

// The whole layout goes through a real SQLite connection: every statement is valid, and
// the constraints behave as the rest of the system expects.
class LogSchemaInSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        // A failing statement stops SetUp with the statement and SQLite's message, so no test body
        // runs on a half-built layout.
        for (const auto& s : createSchemaStatements()) ASSERT_EQ(exec(s), SQLITE_OK) << s << ": " << sqlite3_errmsg(m_db);
        ASSERT_EQ(exec(insertInitialVariablesStatement()), SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(m_db); }
    // Keeps no rows and no error text. Callers see only the primary result code and ask extended()
    // for the detail.
    int exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Extended code of the connection's latest failure, such as SQLITE_CONSTRAINT_UNIQUE where
    // exec returned only SQLITE_CONSTRAINT.
    int extended() { return sqlite3_extended_errcode(m_db); }
    sqlite3* m_db = nullptr;
};

// The cases share one connection and run in order, so the second insert of a pair meets the row
// the first left. The repeated IP breaks a unique index, and 'AGENT' clashes with 'Agent' because
// Client compares without case. The repeated Stats Date is allowed. printf('%.65c', 'x') builds 65
// x's, one over the 64 Realm accepts. An empty Domain passes where an empty URL fails its check.
TEST_F(LogSchemaInSqlite, ConstraintsFollowTheColumnRules) {
    struct Case {
        const char* sql;
        int code;  // extended result code, SQLITE_OK for success
    } cases[] = {
        {"INSERT INTO iDomain (Domain) VALUES ('')", SQLITE_OK},
        {"INSERT INTO iURL (URL) VALUES ('')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO iIP (IP) VALUES ('10.0.0.1')", SQLITE_OK},
        {"INSERT INTO iIP (IP) VALUES ('10.0.0.1')", SQLITE_CONSTRAINT_UNIQUE},
        {"INSERT INTO iClient (Client) VALUES ('Agent')", SQLITE_OK},
        {"INSERT INTO iClient (Client) VALUES ('AGENT')", SQLITE_CONSTRAINT_UNIQUE},
        {"INSERT INTO iRealm (Realm) VALUES (printf('%.65c', 'x'))", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO iRealm (Realm) VALUES (printf('%.64c', 'x'))", SQLITE_OK},
        {"INSERT INTO Org (Country) VALUES ('Nowhere')", SQLITE_CONSTRAINT_NOTNULL},
        {"INSERT INTO Org (Extension) VALUES ('abcd')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO Stats (Date) VALUES ('1997-05-03 14:05:09')", SQLITE_OK},
        {"INSERT INTO Stats (Date) VALUES ('1997-05-03 14:05:09')", SQLITE_OK},
        {"INSERT INTO LogFiles (FileName, FirstLine) VALUES ('x.log', '')", SQLITE_OK},
    };
    for (const auto& c : cases) {
        int rc = exec(c.sql);
        // A success is compared as SQLITE_OK; only a failure is read back as its extended code.
        EXPECT_EQ(rc == SQLITE_OK ? SQLITE_OK : extended(), c.code) << c.sql;
    }
}

TEST_F(LogSchemaInSqlite, CountersAreNeverReused) {
    ASSERT_EQ(exec("INSERT INTO Stats (Date) VALUES ('1997-05-03 00:00:00')"), SQLITE_OK);
    ASSERT_EQ(exec("INSERT INTO Stats (Date) VALUES ('1997-05-03 00:00:01')"), SQLITE_OK);
    // Trace: the rows get IDs 1 and 2, and 2 is deleted. A plain rowid key would hand out
    // max(ID)+1 = 2 again, but the counter remembers 2 and gives 3.
    ASSERT_EQ(exec("DELETE FROM Stats WHERE ID = 2"), SQLITE_OK);
    ASSERT_EQ(exec("INSERT INTO Stats (Date) VALUES ('1997-05-03 00:00:02')"), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(m_db, "SELECT max(ID) FROM Stats", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    sqlite3_finalize(st);
}

TEST_F(LogSchemaInSqlite, IndexesAreNamedByTableAndColumn) {
    std::map<std::string, bool> found;  // name -> unique
    sqlite3_stmt* st = nullptr;
    // origin 'c' keeps only indexes made by CREATE INDEX, leaving out those SQLite makes for
    // UNIQUE or PRIMARY KEY constraints. The second column records whether each index is unique.
    ASSERT_EQ(sqlite3_prepare_v2(m_db,
                                 "SELECT il.name, il.\"unique\" FROM sqlite_master m, pragma_index_list(m.name) il "
                                 "WHERE m.type = 'table' AND il.origin = 'c'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW)
        found[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = sqlite3_column_int(st, 1) != 0;
    sqlite3_finalize(st);
    EXPECT_EQ(found.count("Stats_IPID"), 1u);
    EXPECT_FALSE(found["Stats_IPID"]);
    EXPECT_TRUE(found["iIP_IP"]);
    EXPECT_TRUE(found["iDateInfo_Day"]);
    EXPECT_TRUE(found["iHour_Year_and_Hour"]);
    EXPECT_EQ(found.count("Stats_ID"), 0u);  // the counter's key is its unique index
    // Every layout index whose column is not the counter must exist, and no other created index
    // may, so the two counts must match exactly.
    size_t expected = 0;
    for (const auto& t : logTables())
        for (const auto& ix : t.indexes) expected += t.column(ix.column)->type != ColumnType::Counter;
    EXPECT_EQ(found.size(), expected);
}

// coalesce gives Null only when all nine columns are Null, so one check covers every column the
// new row leaves unset.
TEST_F(LogSchemaInSqlite, NewVariablesRowHoldsTheCreationValues) {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(m_db,
                                 "SELECT count(*), Version, UniqueID, SiteNameGroupsChanged, "
                                 "coalesce(LogUpdateTime, GroupsChanged, ObjectTypesChanged, BrowsersChanged, "
                                 "OperatingSystemsChanged, AppArgGroupsChanged, FirstDayOfWeekChanged, Flags, "
                                 "LastUpdateTime) FROM Variables",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 1);
    // Compared as float, since 2.71 has no exact binary value and the stored double and the
    // literal differ in their last bits.
    EXPECT_FLOAT_EQ(static_cast<float>(sqlite3_column_double(st, 1)), 2.71f);
    EXPECT_EQ(sqlite3_column_int(st, 2), 1);
    EXPECT_EQ(sqlite3_column_int(st, 3), -1);
    EXPECT_EQ(sqlite3_column_type(st, 4), SQLITE_NULL);
    sqlite3_finalize(st);
}

}  // namespace
}  // namespace sestral::logdb
