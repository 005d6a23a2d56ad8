// diacase_instr() and diacase_like() of the SQLite module, loaded from its
// path and registered directly, in UTF-8 and UTF-16 databases: tables of
// cases, and agreement with SQLite's own instr() and LIKE on ASCII rows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>
#include <random>
#include <string>

#include "diacase_sqlite.h"

namespace {

struct Setup {
  bool loaded;
  const char* encoding;
};

// Named for gtest, which would otherwise print the struct's bytes, padding
// included.
void PrintTo(const Setup& setup, std::ostream* os) {
  *os << (setup.loaded ? "loaded" : "registered") << ", " << setup.encoding;
}

class SqliteSearchTest : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const std::string pragma = std::string("PRAGMA encoding = '") + GetParam().encoding + "'";
    ASSERT_EQ(sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    if (GetParam().loaded) {
      ASSERT_EQ(sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr),
                SQLITE_OK);
      char* error = nullptr;
      const int rc = sqlite3_load_extension(db_, DIACASE_SQLITE_MODULE, nullptr, &error);
      sqlite3_free(error);
      ASSERT_EQ(rc, SQLITE_OK);
    } else {
      ASSERT_EQ(diacase_sqlite_register(db_), SQLITE_OK);
    }
  }
  void TearDown() override { sqlite3_close(db_); }

  // The first column of the one row of `sql` as text ("NULL" for NULL), or
  // "error: <message>".
  std::string Eval(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string out;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out = sqlite3_column_type(stmt, 0) == SQLITE_NULL ? "NULL"
                                                        : reinterpret_cast<const char*>(text);
    } else {
      out = std::string("error: ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
};

struct Case {
  const char* sql;
  const char* want;
};

TEST_P(SqliteSearchTest, InstrCountsCharactersAndMatchesUnits) {
  const Case cases[] = {
      {"diacase_instr('Mon RÉSUMÉ 2024.txt', 'résumé')", "5"},
      {"diacase_instr('Zoé', 'ZOÉ')", "1"},
      {"diacase_instr('Zoé', 'zoe')", "0"},                       // accents count
      {"diacase_instr('cafe' || char(0x301) || 's', 'É')", "4"},  // é decomposed
      {"diacase_instr('cafe' || char(0x301) || 's', 'e')", "0"},  // e is not inside é
      {"diacase_instr('cafe' || char(0x301) || 's', 'S')", "6"},  // counts characters, as instr
      {"diacase_instr('łódź', 'ŁÓ')", "0"},  // ł is outside the set: not folded
      {"diacase_instr('łódź', 'ÓD')", "2"},
      {"diacase_instr('abc', '')", "1"},
      {"diacase_instr('', 'a')", "0"},
      {"diacase_instr(NULL, 'a')", "NULL"},
      {"diacase_instr('a', NULL)", "NULL"},
      {"diacase_instr(12345, 34)", "3"},         // numbers as their text
      {"diacase_instr(x'418E42', x'83')", "2"},  // BLOBs: Mac OS Roman bytes
      {"diacase_instr(x'41008E', x'0083')", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(std::string("SELECT ") + c.sql), c.want) << c.sql;
}

TEST_P(SqliteSearchTest, LikeMatchesByUnits) {
  const Case cases[] = {
      {"diacase_like('zoé%', 'ZOÉ Martin')", "1"},
      {"diacase_like('zoé%', 'Zoe Martin')", "0"},
      {"diacase_like('zo_', 'Zoé')", "1"},
      {"diacase_like('zo_', 'Zoe' || char(0x301))", "1"},  // _ takes e + U+0301 whole
      {"diacase_like('zo__', 'Zoe' || char(0x301))", "0"},
      {"diacase_like('zoe_', 'Zoe' || char(0x301))", "0"},  // e is not inside é
      {"diacase_like('%É%', 'cafe' || char(0x301) || 's')", "1"},
      {"diacase_like('%e%', 'cafe' || char(0x301) || 's')", "0"},
      {"diacase_like('ł%', 'Łódź')", "0"},  // not folded outside the set
      {"diacase_like('%dupont%', 'Marie DUPONT-Lefèvre')", "1"},
      {"diacase_like('%a%b%c', 'xAyBzC')", "1"},
      {"diacase_like('%a%b%c', 'xAyBzCd')", "0"},
      {"diacase_like('', '')", "1"},
      {"diacase_like('%', '')", "1"},
      {"diacase_like('_', '')", "0"},
      {"diacase_like('100!%', '100%', '!')", "1"},
      {"diacase_like('100!%', '1000', '!')", "0"},
      {"diacase_like('a!_c', 'a_c', '!')", "1"},
      {"diacase_like('a!_c', 'abc', '!')", "0"},
      {"diacase_like('a!!', 'a!', '!')", "1"},
      {"diacase_like('a!', 'a!', '!')", "0"},    // an escape with nothing after it
      {"diacase_like('xéy', 'XÉY', 'é')", "0"},  // é escapes y
      {"diacase_like('xééy', 'XÉY', 'é')", "1"},
      {"diacase_like('a%', 'abc', 'é' )", "1"},
      {"diacase_like('a%', 'abc', 'e' || char(0x301))", "1"},  // one unit: a single character
      {"diacase_like('a%', 'abc', 'ab')", "error: ESCAPE expression must be a single character"},
      {"diacase_like('a%', 'abc', '')", "error: ESCAPE expression must be a single character"},
      {"diacase_like(NULL, 'a')", "NULL"},
      {"diacase_like('a', NULL)", "NULL"},
      {"diacase_like('a', 'a', NULL)", "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(std::string("SELECT ") + c.sql), c.want) << c.sql;
}

// On ASCII, diacase's folding is SQLite's LIKE folding, and instr() of the
// capitals is diacase_instr().
TEST_P(SqliteSearchTest, AgreesWithSqliteOnAscii) {
  std::mt19937 rng(3);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  const std::string alphabet = "aAbB%_!";
  const auto random = [&](std::size_t max) {
    std::string s;
    for (std::size_t i = rng() % max; i > 0; --i) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 1500; ++round) {
    const std::string text = random(8);
    const std::string pattern = random(6);
    const std::string args = "'" + pattern + "', '" + text + "'";
    EXPECT_EQ(Eval("SELECT diacase_like(" + args + ")"),
              Eval("SELECT '" + text + "' LIKE '" + pattern + "'"))
        << args;
    EXPECT_EQ(Eval("SELECT diacase_like(" + args + ", '!')"),
              Eval("SELECT '" + text + "' LIKE '" + pattern + "' ESCAPE '!'"))
        << args;
    EXPECT_EQ(Eval("SELECT diacase_instr('" + text + "', '" + pattern + "')"),
              Eval("SELECT instr(upper('" + text + "'), upper('" + pattern + "'))"))
        << args;
  }
}

TEST_P(SqliteSearchTest, LikePatternsAreHeldToSqlitesLimit) {
  sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 10);
  EXPECT_EQ(Eval("SELECT diacase_like('%%%%%%%%%%%', 'a')"),
            "error: LIKE or GLOB pattern too complex");
  EXPECT_EQ(Eval("SELECT diacase_like('%%%%%%%%%%', 'a')"), "1");
}

INSTANTIATE_TEST_SUITE_P(Setups, SqliteSearchTest,
                         testing::Values(Setup{true, "UTF-8"}, Setup{true, "UTF-16le"},
                                         Setup{false, "UTF-8"}, Setup{false, "UTF-16le"}),
                         [](const testing::TestParamInfo<Setup>& param) {
                           std::string name = param.param.loaded ? "extension_" : "static_";
                           for (const char* c = param.param.encoding; *c != '\0'; ++c) {
                             if (*c != '-') name += *c;
                           }
                           return name;
                         });

}  // namespace
