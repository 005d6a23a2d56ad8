// The SQLite functions when the std::string that builds their result cannot
// be allocated: each reports SQLITE_NOMEM and works again afterwards.
//
// This program replaces the global operator new so that it can be made to
// fail, which is why it is apart from sqlite_test: memory checkers that
// intercept operator new themselves (valgrind) see the replacement's memory
// and the C++ library's mixed, so do not run it under them.  It registers the
// functions statically; the loaded module is the same code.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <new>
#include <string>

#include "diacase_sqlite.h"

namespace {
bool fail_operator_new = false;  // NOLINT(*-avoid-non-const-global-variables)
}  // namespace

// Every call throws std::bad_alloc while `fail_operator_new` is set.
void* operator new(std::size_t n) {
  if (!fail_operator_new) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;  // NOLINT(*-no-malloc, *-owning-memory)
  }
  throw std::bad_alloc();
}
// Memory from the operator new above goes back to free(); GCC cannot see
// that the two replacements belong together.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }  // NOLINT(*-no-malloc, *-owning-memory)
void operator delete(void* p, std::size_t /*size*/) noexcept {
  std::free(p);  // NOLINT(*-no-malloc, *-owning-memory)
}
#pragma GCC diagnostic pop

namespace {

class SqliteNomem : public testing::TestWithParam<const char*> {};

TEST_P(SqliteNomem, FailedStringAllocationIsNomem) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string pragma = std::string("PRAGMA encoding = '") + GetParam() + "'";
  ASSERT_EQ(sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(diacase_sqlite_register(db), SQLITE_OK);
  struct Case {
    const char* sql;
    int rc;  // when the allocation succeeds
  };
  // Results longer than a short string's inline buffer.
  const Case cases[] = {
      {"SELECT diacase_upper('Zoé et Émile, Ångström et Ørsted')", SQLITE_ROW},
      {"SELECT diacase_lower(x'83838383838383838383838383838383')", SQLITE_ROW},
      {"SELECT diacase_key('Zoé et Émile, Ångström et Ørsted')", SQLITE_ROW},
      {"SELECT macroman_to_utf8(x'8E8E8E8E8E8E8E8E8E8E8E8E8E8E8E8E')", SQLITE_ROW},
      {"SELECT utf8_to_macroman('Zoé et Émile, Ångström et Ørsted')", SQLITE_ROW},
      {"SELECT utf8_to_macroman('ł')", SQLITE_ERROR},  // the message is a string too
  };
  for (const Case& c : cases) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, c.sql, -1, &stmt, nullptr), SQLITE_OK);
    fail_operator_new = true;
    const int failing = sqlite3_step(stmt);
    fail_operator_new = false;
    sqlite3_reset(stmt);
    const int working = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    EXPECT_EQ(failing, SQLITE_NOMEM) << c.sql;
    EXPECT_EQ(working, c.rc) << c.sql;
  }
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SqliteNomem, testing::Values("UTF-8", "UTF-16le"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                           return param_info.param[4] == '8' ? std::string("UTF8")
                                                             : std::string("UTF16le");
                         });

}  // namespace
