// The SQLite extension against the real SQLite library: loaded from its
// path as `.load` does, and registered directly as a program that links
// SQLite would.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "diacase_sqlite.h"

namespace {

class Sqlite : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    if (GetParam()) {
      ASSERT_EQ(sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr),
                SQLITE_OK);
      char* error = nullptr;
      const int rc = sqlite3_load_extension(db_, DIACASE_SQLITE_MODULE, nullptr, &error);
      ASSERT_EQ(rc, SQLITE_OK) << (error != nullptr ? error : "");
      sqlite3_free(error);
    } else {
      ASSERT_EQ(diacase_sqlite_register(db_), SQLITE_OK);
    }
  }
  void TearDown() override { sqlite3_close(db_); }

  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // The first column of every row of `sql`, NULL as "<null>"; `arg` is
  // bound to the first parameter when given.
  std::vector<std::string> Column(const std::string& sql, const char* arg = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
      return out;
    }
    if (arg != nullptr) sqlite3_bind_text(stmt, 1, arg, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
};

// Names as Mac OS Roman bytes: Émile, émile, emile, Zoé.
const char* const kEmileCap = "\x83mile";
const char* const kEmileSmall = "\x8Emile";

TEST_P(Sqlite, UniqueColumnRejectsACaseVariant) {
  ASSERT_EQ(Exec("CREATE TABLE people(name TEXT COLLATE DIACASE UNIQUE)"), SQLITE_OK);
  ASSERT_EQ(Exec(std::string("INSERT INTO people VALUES('") + kEmileCap + "')"), SQLITE_OK);
  EXPECT_EQ(Exec(std::string("INSERT INTO people VALUES('") + kEmileSmall + "')"),
            SQLITE_CONSTRAINT);
  EXPECT_EQ(Exec("INSERT INTO people VALUES('emile')"), SQLITE_OK);  // accents count
  EXPECT_EQ(Column("SELECT count(*) FROM people WHERE name = ?", kEmileSmall),
            std::vector<std::string>{"1"});
}

TEST_P(Sqlite, OrderByGivesTheLibrarysOrder) {
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT COLLATE DIACASE)"), SQLITE_OK);
  for (const char* name : {"_x", "\x85sterberg", "b", "Zo\x8E", "A", "a", "\x8Emile", "emile"}) {
    ASSERT_EQ(Exec(std::string("INSERT INTO t VALUES('") + name + "')"), SQLITE_OK);
  }
  // Letters first, then [ \ ] ^ _ `, then the upper half; A and a are equal,
  // so rowid orders them.
  const std::vector<std::string> got = Column("SELECT name FROM t ORDER BY name, rowid");
  const std::vector<std::string> want = {"A",      "a",  "b",        "emile",
                                         "Zo\x8E", "_x", "\x8Emile", "\x85sterberg"};
  EXPECT_EQ(got, want);
}

TEST_P(Sqlite, IndexIsUsedForEquality) {
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT COLLATE DIACASE, n INTEGER)"), SQLITE_OK);
  ASSERT_EQ(Exec("CREATE INDEX t_name ON t(name)"), SQLITE_OK);
  const std::vector<std::string> plan = [&] {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> rows;
    sqlite3_prepare_v2(db_, "EXPLAIN QUERY PLAN SELECT n FROM t WHERE name = 'x'", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    }
    sqlite3_finalize(stmt);
    return rows;
  }();
  ASSERT_EQ(plan.size(), 1U);
  EXPECT_NE(plan[0].find("USING INDEX t_name (name=?)"), std::string::npos) << plan[0];
}

TEST_P(Sqlite, UpperAndLowerFunctions) {
  EXPECT_EQ(Column("SELECT diacase_upper(?)", "\x8Et\x8E abc"),
            std::vector<std::string>{"\x83T\x83 ABC"});
  EXPECT_EQ(Column("SELECT diacase_lower(?)", "\x83T\x83 ABC"),
            std::vector<std::string>{"\x8Et\x8E abc"});
  EXPECT_EQ(Column("SELECT diacase_upper(NULL)"), std::vector<std::string>{"<null>"});
  EXPECT_EQ(Column("SELECT diacase_lower(NULL)"), std::vector<std::string>{"<null>"});
  EXPECT_EQ(Column("SELECT diacase_upper('')"), std::vector<std::string>{""});
  // Deterministic, so an index on an expression may use them.
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT)"), SQLITE_OK);
  EXPECT_EQ(Exec("CREATE INDEX t_upper ON t(diacase_upper(name))"), SQLITE_OK)
      << sqlite3_errmsg(db_);
}

INSTANTIATE_TEST_SUITE_P(Loaded, Sqlite, testing::Values(true),
                         [](const testing::TestParamInfo<bool>&) { return "extension"; });
INSTANTIATE_TEST_SUITE_P(Registered, Sqlite, testing::Values(false),
                         [](const testing::TestParamInfo<bool>&) { return "static"; });

}  // namespace
