// The SQLite extension against the real SQLite library: loaded from its
// path as `.load` does, and registered directly as a program that links
// SQLite would; each in a UTF-8 and in a UTF-16 database, where SQLite
// converts the text it hands to the extension.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "diacase.hpp"
#include "diacase_sqlite.h"
#include "guarded_buffer.h"
#include "utf8_collation.h"

namespace {

// One SQL value as the tests see it: its type and its bytes (TEXT as UTF-8).
struct Value {
  int type = SQLITE_NULL;
  std::string bytes;
};

bool operator==(const Value& a, const Value& b) { return a.type == b.type && a.bytes == b.bytes; }

Value Text(std::string s) { return {SQLITE_TEXT, std::move(s)}; }
Value Blob(std::string s) { return {SQLITE_BLOB, std::move(s)}; }
Value Int(long long n) { return {SQLITE_INTEGER, std::to_string(n)}; }
const Value kNull{};

void PrintTo(const Value& v, std::ostream* os) {
  static const char* const kTypes[] = {"?", "INTEGER", "FLOAT", "TEXT", "BLOB", "NULL"};
  *os << kTypes[v.type >= 1 && v.type <= 5 ? v.type : 0];
  if (v.type == SQLITE_NULL) return;
  *os << " x'";
  for (const char c : v.bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *os << "0123456789ABCDEF"[byte >> 4] << "0123456789ABCDEF"[byte & 0xF];
  }
  *os << "'";
}

struct Setup {
  bool loaded;           // through sqlite3_load_extension(), else diacase_sqlite_register()
  const char* encoding;  // PRAGMA encoding of the database
};

void PrintTo(const Setup& setup, std::ostream* os) {
  *os << (setup.loaded ? "loaded" : "registered") << ", " << setup.encoding;
}

const Setup kSetups[] = {
    {true, "UTF-8"},
    {true, "UTF-16le"},
    {false, "UTF-8"},
    {false, "UTF-16le"},
};

// extension_UTF8, static_UTF16le, ...
std::string SetupName(const testing::TestParamInfo<Setup>& param_info) {
  std::string name = param_info.param.loaded ? "extension_" : "static_";
  for (const char* c = param_info.param.encoding; *c != '\0'; ++c) {
    if (*c != '-') name += *c;
  }
  return name;
}

// Opens an in-memory database in `encoding` with the extension added as
// `loaded` says, and without lookaside memory when `lookaside` is false;
// returns nullptr (after a failure) when that fails.
sqlite3* OpenDatabase(const Setup& setup, bool lookaside = true) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    ADD_FAILURE() << "sqlite3_open failed";
    sqlite3_close(db);
    return nullptr;
  }
  int rc = SQLITE_OK;
  if (!lookaside) rc = sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
  const std::string pragma = std::string("PRAGMA encoding = '") + setup.encoding + "'";
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK && setup.loaded) {
    rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
    char* error = nullptr;
    if (rc == SQLITE_OK) rc = sqlite3_load_extension(db, DIACASE_SQLITE_MODULE, nullptr, &error);
    if (rc != SQLITE_OK) ADD_FAILURE() << (error != nullptr ? error : sqlite3_errmsg(db));
    sqlite3_free(error);
  } else if (rc == SQLITE_OK) {
    rc = diacase_sqlite_register(db);
  }
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << "setting up the database failed: " << sqlite3_errstr(rc);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

class Sqlite : public testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    db_ = OpenDatabase(GetParam());
    ASSERT_NE(db_, nullptr);
  }
  void TearDown() override { sqlite3_close(db_); }

  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // Column `column` of every row of `sql`, with `args` bound as TEXT to ?1,
  // ?2, ...
  std::vector<Value> Rows(const std::string& sql, const std::vector<std::string>& args = {},
                          int column = 0) {
    std::vector<Value> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].data(),
                        static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      Value v;
      v.type = sqlite3_column_type(stmt, column);
      if (v.type == SQLITE_BLOB) {
        const void* data = sqlite3_column_blob(stmt, column);
        v.bytes.assign(static_cast<const char*>(data),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      } else if (v.type != SQLITE_NULL) {
        const unsigned char* text = sqlite3_column_text(stmt, column);
        v.bytes.assign(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      }
      out.push_back(v);
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return out;
  }

  // The single value of `sql`.
  Value One(const std::string& sql, const std::vector<std::string>& args = {}) {
    const std::vector<Value> rows = Rows(sql, args);
    if (rows.size() != 1) {
      ADD_FAILURE() << sql << ": " << rows.size() << " rows";
      return {};
    }
    return rows[0];
  }

  // The first column of every row of `sql` as UTF-8 strings.
  std::vector<std::string> Strings(const std::string& sql) {
    std::vector<std::string> out;
    for (const Value& v : Rows(sql)) out.push_back(v.bytes);
    return out;
  }

  // The result code and error message of running `sql` to its end.
  std::pair<int, std::string> Error(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
    }
    std::pair<int, std::string> out{rc, sqlite3_errmsg(db_)};
    sqlite3_finalize(stmt);
    return out;
  }

  void Insert(const std::string& table, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      ASSERT_EQ(Rows("INSERT INTO " + table + " VALUES(?1)", {name}).size(), 0U);
    }
  }

  std::vector<std::string> Plan(const std::string& sql) {
    std::vector<std::string> out;
    // The fourth column describes the step.
    for (const Value& v : Rows("EXPLAIN QUERY PLAN " + sql, {}, 3)) out.push_back(v.bytes);
    return out;
  }

  sqlite3* db_ = nullptr;
};

// Mac OS Roman bytes held as TEXT: only a UTF-8 database keeps them as they
// are (a UTF-16 one would take them as UTF-8 and convert them).
class SqliteUtf8 : public Sqlite {};

// -1, 0 or 1 as ?1 sorts before, equal to or after ?2 under DIACASE.
constexpr const char* kSign =
    "SELECT CASE WHEN ?1 < ?2 COLLATE DIACASE THEN -1"
    " WHEN ?1 = ?2 COLLATE DIACASE THEN 0 ELSE 1 END";

TEST_P(Sqlite, CollationComparesUtf8Text) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      // The faults of the byte collation on UTF-8 text.
      {"Ê", "À", 1},  // 0xE6 after 0xCB, not equal
      {"ù", "ø", 1},  // Ù 0xF4 after Ø 0xAF, not equal
      {"é", "É", 0},
      {"Zoé", "ZOÉ", 0},
      {"Àlvaro", "Êlvaro", -1},
      // Accents count; ASCII sorts before the upper half, [ \ ] ^ _ ` after
      // the letters; a prefix first.
      {"e", "é", -1},
      {"z", "é", -1},
      {"_", "a", 1},
      {"Zoé", "Zoéa", -1},
      {"", "a", -1},
      // Decomposed text and the aliases are the character they compose to.
      {"e\u0301", "É", 0},
      {"E\u0301", "é", 0},
      {"A\u030Angstro\u0308m", "ÅNGSTRÖM", 0},
      {"\u212B", "å", 0},  // ANGSTROM SIGN
      {"\u2126", "Ω", 0},  // OHM SIGN
      {"=\u0338", "≠", 0},
      {"e\u0301\u0301", "é", 1},  // a second mark is a character of its own
      // ∆ (Apple's 0xC6) is the capital of ∂; U+0394 Δ stands for 0xC6 too.
      {"∂", "∆", 0},
      {"Δ", "∆", 0},
      {"ÿ", "Ÿ", 0},
      // Characters outside the set come after it, by code point, unfolded.
      {"é", "ł", -1},
      {"ł", "Ł", 1},
      {"ł", "国", -1},
      {"q\u0301", "q", 1},
      // Texts that first differ in their bytes at an ASCII byte: its fold
      // decides when it stands alone, past equal bytes of any kind (eight at
      // a time too), and not when a mark joins it to a letter of its own.
      {"Jean-Pierre Abc", "Jean-Pierre Abd", -1},
      {"Jean-Pierre Abc", "Jean-Pierre ABD", -1},
      {"Zoé x", "Zoé Y", -1},
      {"a_", "aa", 1},
      {"xa\u0301", "xb", 1},
      {"xe\u0301", "xé", 0},
      {"xé", "xf", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(One(kSign, {c.a, c.b}), Int(c.sign)) << c.a << " vs " << c.b;
    // Each comparison agrees with its mirror image.
    EXPECT_EQ(One(kSign, {c.b, c.a}), Int(-c.sign)) << c.b << " vs " << c.a;
  }
}

// ---------------------------------------------------------------------------
// The DIACASE collation settles plain units itself (utf8_collation.h) and
// must give diacase::utf8::compare()'s result to the value: indexes built
// with either order must stay valid.

// Pieces of text for random names: every ASCII byte and every character of
// U+0080-U+00FF (what the collation settles itself), and the units it hands
// over: marks that join the letter before them or do not, characters outside
// the set, aliases, invalid bytes, a lead byte before ASCII.
std::vector<std::string> CollationPieces() {
  std::vector<std::string> pieces;
  pieces.reserve(0x100 + 19);
  for (int c = 0; c < 0x80; ++c) pieces.emplace_back(1, static_cast<char>(c));
  for (unsigned cp = 0x80; cp < 0x100; ++cp) {
    pieces.push_back(
        {static_cast<char>(0xC0U | (cp >> 6)), static_cast<char>(0x80U | (cp & 0x3FU))});
  }
  for (const char* other :
       {"\xCC\x81", "\xCC\x8A", "\xCD\x81", "\xCC\xB8", "\xCC\xA3", "\xCD\x82", "\xC5\x82",
        "\xC5\x81", "\xE5\x9B\xBD", "\xF0\x9F\x98\x80", "\xCE\x94", "\xE2\x84\xAB", "\xE2\x88\x82",
        "\x80", "\xC3", "\xC2", "\xC0\xAF", "\xFF", "\xED\xA0\x80"}) {
    pieces.emplace_back(other);
  }
  return pieces;
}

// A name of up to 24 pieces, mostly letters and Latin-1 characters, and a
// second one made from it: the same pieces with case changed or not, some
// swapped for others, cut short or made longer, so that pairs agree for a
// while (eight bytes at a time too) before they differ.
std::pair<std::string, std::string> CollationPair(std::mt19937& rng,
                                                  const std::vector<std::string>& pieces) {
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const auto piece = [&]() -> std::string {
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:
        return pieces[static_cast<unsigned char>("aeAEnNyYzZ _-1"[pick(14)])];
      case 3:
      case 4:
        return pieces[0x80 + pick(0x80)];  // U+0080-U+00FF
      case 5:
        return pieces[pick(0x80)];  // any ASCII byte
      default:
        return pieces[pick(pieces.size())];
    }
  };
  std::string a;
  std::string b;
  const std::size_t n = pick(25);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string p = piece();
    a += p;
    switch (pick(12)) {
      case 0:
        b += piece();
        break;
      case 1:
        b += diacase::utf8::to_upper(p);
        break;
      case 2:
        b += diacase::utf8::to_lower(p);
        break;
      default:
        b += p;
        break;
    }
  }
  if (pick(4) == 0) b.resize(pick(b.size() + 1));  // cut anywhere, inside a character too
  if (pick(8) == 0) b += piece();
  if (pick(2) == 0) a.swap(b);
  return {a, b};
}

TEST(Utf8Collation, GivesTheLibrarysResultOnRandomNames) {
  const std::vector<std::string> pieces = CollationPieces();
  const diacase_sqlite::CollationTables tables = diacase_sqlite::MakeCollationTables();
  // Each text ends at a guard page: nothing past it may be read.
  diacase_test::GuardedBuffer buffer_a;
  diacase_test::GuardedBuffer buffer_b;
  std::mt19937 rng(16);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  for (int round = 0; round < 200000; ++round) {
    const auto [a, b] = CollationPair(rng, pieces);
    const auto* pa = reinterpret_cast<const unsigned char*>(buffer_a.Place(a));
    const auto* pb = reinterpret_cast<const unsigned char*>(buffer_b.Place(b));
    ASSERT_EQ(diacase_sqlite::CompareUtf8(tables, pa, a.size(), pb, b.size()),
              diacase::utf8::compare(a, b))
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
}

TEST(Utf8Collation, GivesTheLibrarysResultOnEveryPairOfPieces) {
  // Every piece against every other, after common prefixes that end inside
  // the first word, at its end and past it, and with a letter or a mark
  // after.
  const std::vector<std::string> pieces = CollationPieces();
  const diacase_sqlite::CollationTables tables = diacase_sqlite::MakeCollationTables();
  for (const std::string prefix : {"", "Zo", "JEAN-pie", "Jean-Pierre ", "\xC3\xA9t\xC3\xA9 "}) {
    for (const std::string tail : {"", "x", "\xCC\x81"}) {
      for (const std::string& x : pieces) {
        for (const std::string& y : pieces) {
          std::string a = prefix;
          a.append(x).append(tail);
          const std::string b = diacase::utf8::to_upper(prefix).append(y);
          const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
          const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
          ASSERT_EQ(diacase_sqlite::CompareUtf8(tables, pa, a.size(), pb, b.size()),
                    diacase::utf8::compare(a, b))
              << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        }
      }
    }
  }
}

TEST_P(SqliteUtf8, CollationGivesTheLibrarysOrder) {
  // Through SQLite, with the ranks the module registered: the sign of each
  // comparison, and ORDER BY against a stable sort by the library.
  const std::vector<std::string> pieces = CollationPieces();
  std::mt19937 rng(61);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible on failure
  std::vector<std::string> names;
  for (int round = 0; round < 500; ++round) {
    const auto [a, b] = CollationPair(rng, pieces);
    const int want = diacase::utf8::compare(a, b);
    ASSERT_EQ(One(kSign, {a, b}), Int(want < 0   ? -1
                                      : want > 0 ? 1
                                                 : 0))
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    names.push_back(a);
    names.push_back(b);
  }
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT)"), SQLITE_OK);
  Insert("t", names);
  std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
    return diacase::utf8::compare(x, y) < 0;
  });
  EXPECT_EQ(Strings("SELECT name FROM t ORDER BY name COLLATE DIACASE, rowid"), names);
}

TEST_P(Sqlite, InvalidUtf8SortsLast) {
  // Stored as given in a UTF-8 database; a UTF-16 database holds U+FFFD
  // instead, which still sorts after 国.
  EXPECT_EQ(One(kSign, {"a\xFF", "a国"}), Int(1));
  EXPECT_EQ(One(kSign, {"a\xFF", "a\xFF"}), Int(0));
}

TEST_P(Sqlite, UniqueColumnRejectsCaseAndNormalizationVariants) {
  ASSERT_EQ(Exec("CREATE TABLE people(name TEXT COLLATE DIACASE UNIQUE)"), SQLITE_OK);
  struct Case {
    const char* name;
    bool accepted;
  };
  const Case cases[] = {
      {"Zoé", true},
      {"ZOÉ", false},
      {"Zoe\u0301", false},  // decomposed, as macOS file names arrive
      {"ZOE\u0301", false},
      {"zoe", true},  // accents count
      {"Àlvaro", true},
      {"Êlvaro", true},
      {"àlvaro", false},
      {"Ångström", true},
      {"A\u030Angstro\u0308m", false},
      {"\u212Bngström", false},
      {"łódź", true},
      {"ŁÓDŹ", true},  // ł and ź are outside the set and keep their case
      {"łÓDź", false},
  };
  for (const Case& c : cases) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, "INSERT INTO people VALUES(?1)", -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(stmt, 1, c.name, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    EXPECT_EQ(rc, c.accepted ? SQLITE_DONE : SQLITE_CONSTRAINT) << c.name;
  }
  // The stored spelling is found by any variant.
  EXPECT_EQ(Rows("SELECT name FROM people WHERE name = ?1", {"zoE\u0301"}),
            std::vector<Value>{Text("Zoé")});
}

TEST_P(Sqlite, OrderByGivesDiacaseOrder) {
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT COLLATE DIACASE)"), SQLITE_OK);
  Insert("t", {"国", "_x", "Østerberg", "ł", "b", "∂", "Zoé", "A", "émile", "a", "Émile",
               "e\u0301mile", "emile", "∆"});
  // Letters first (A and a equal, so rowid orders them), then [ \ ] ^ _ `,
  // then the upper half by folded byte (É 0x83, Ø 0xAF, ∆ 0xC6), then the
  // characters outside the set by code point.
  const std::vector<std::string> want = {"A",  "a",     "b",     "emile",       "Zoé",
                                         "_x", "émile", "Émile", "e\u0301mile", "Østerberg",
                                         "∂",  "∆",     "ł",     "国"};
  EXPECT_EQ(Strings("SELECT name FROM t ORDER BY name, rowid"), want);
}

TEST_P(Sqlite, IndexServesEqualityAndOrder) {
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT COLLATE DIACASE, n INTEGER)"), SQLITE_OK);
  ASSERT_EQ(Exec("CREATE INDEX t_name ON t(name)"), SQLITE_OK);
  ASSERT_EQ(Exec("INSERT INTO t VALUES('Émile', 1), ('Zoé', 2), ('emile', 3)"), SQLITE_OK);

  const std::vector<std::string> plan = Plan("SELECT n FROM t WHERE name = 'x'");
  ASSERT_EQ(plan.size(), 1U);
  EXPECT_NE(plan[0].find("USING INDEX t_name (name=?)"), std::string::npos) << plan[0];
  EXPECT_EQ(Rows("SELECT n FROM t WHERE name = ?1", {"e\u0301MILE"}), std::vector<Value>{Int(1)});

  // ORDER BY walks the index instead of sorting.
  for (const std::string& step : Plan("SELECT name FROM t ORDER BY name")) {
    EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
  }
  EXPECT_EQ(Strings("SELECT name FROM t ORDER BY name"),
            (std::vector<std::string>{"emile", "Zoé", "Émile"}));
}

TEST_P(Sqlite, DatabaseHasTheEncodingOfTheSetup) {
  EXPECT_EQ(One("PRAGMA encoding"), Text(GetParam().encoding));
}

TEST_P(Sqlite, Functions) {
  struct Case {
    const char* expr = nullptr;
    Value want;
  };
  const Case cases[] = {
      // TEXT is folded as UTF-8 and stays valid UTF-8.
      {"diacase_upper('Ç')", Text("Ç")},
      {"diacase_upper('ç')", Text("Ç")},
      {"diacase_upper('été abc')", Text("ÉTÉ ABC")},
      {"diacase_lower('ÉTÉ ABC')", Text("été abc")},
      {"diacase_upper('e' || char(0x301))", Text("E\u0301")},  // stays decomposed
      {"diacase_upper('łódź ∂ π')", Text("łÓDź ∆ ∏")},         // ł, ź outside the set
      {"diacase_lower('ŒUVRE Ÿ')", Text("œuvre ÿ")},
      {"diacase_upper('')", Text("")},
      // A BLOB is Mac OS Roman bytes, folded byte by byte.
      {"diacase_upper(x'8E748E')", Blob("\x83T\x83")},
      {"diacase_lower(x'8354')", Blob("\x8Et")},
      {"diacase_upper(x'')", Blob("")},
      // Numbers as their text, as upper() and lower() do.
      {"diacase_upper(12)", Text("12")},
      {"diacase_lower(1.5)", Text("1.5")},
      {"diacase_upper(NULL)", kNull},
      {"diacase_lower(NULL)", kNull},

      // The sort key: one byte per character of the set, more for others.
      {"diacase_key('éTé')", Blob("\x83T\x83")},
      {"diacase_key('E' || char(0x301))", Blob("\x83")},
      {"diacase_key('ˇ')", Blob(std::string("\xFF\x00", 2))},  // 0xFF is ˇ, then 0x00
      {"diacase_key('ł')", Blob(std::string("\xFF\x01\x00\x01\x42", 5))},
      {"diacase_key('😀')", Blob(std::string("\xFF\x01\x01\xF6\x00", 5))},
      {"diacase_key(x'8E748E')", Blob("\x83T\x83")},  // Mac OS Roman: to_upper
      {"diacase_key('')", Blob("")},
      {"diacase_key(42)", Blob("42")},
      {"diacase_key(NULL)", kNull},

      // Conversions by Apple's table.
      {"macroman_to_utf8(x'8E748E')", Text("été")},
      {"macroman_to_utf8(x'C6F0B6')", Text("∆\uF8FF∂")},
      {"macroman_to_utf8(x'')", Text("")},
      {"macroman_to_utf8(7)", Text("7")},
      {"macroman_to_utf8(NULL)", kNull},
      {"utf8_to_macroman('été')", Blob("\x8Et\x8E")},
      {"utf8_to_macroman('e' || char(0x301))", Blob("\x8E")},
      {"utf8_to_macroman(char(0x2126, 0x212B, 0x394))", Blob("\xBD\x81\xC6")},
      {"utf8_to_macroman(x'C3A9')", Blob("\x8E")},  // a BLOB's bytes as UTF-8
      {"utf8_to_macroman('')", Blob("")},
      {"utf8_to_macroman(42)", Blob("42")},
      {"utf8_to_macroman(NULL)", kNull},
      {"macroman_to_utf8(utf8_to_macroman('Ça va, Zoé? ∂∆ ﬁ'))", Text("Ça va, Zoé? ∂∆ ﬁ")},
  };
  for (const Case& c : cases) EXPECT_EQ(One(std::string("SELECT ") + c.expr), c.want) << c.expr;
}

TEST_P(SqliteUtf8, FunctionsOnMacRomanBytesHeldAsText) {
  // TEXT is folded as UTF-8, so a Mac OS Roman byte on its own is an invalid
  // byte and is copied as it stands.
  EXPECT_EQ(One("SELECT diacase_upper(CAST(x'8E61' AS TEXT))"), Text("\x8E"
                                                                     "A"));
  EXPECT_EQ(One("SELECT macroman_to_utf8(CAST(x'8374' AS TEXT))"), Text("Ét"));
}

TEST_P(Sqlite, Utf8ToMacRomanNamesWhatItCannotConvert) {
  struct Case {
    const char* arg;
    const char* message;
  };
  const Case cases[] = {
      {"'Zł'", "utf8_to_macroman: character 2 (U+0142) has no Mac OS Roman form"},
      {"'été 国'", "utf8_to_macroman: character 5 (U+56FD) has no Mac OS Roman form"},
      {"'😀'", "utf8_to_macroman: character 1 (U+1F600) has no Mac OS Roman form"},
      {"'q' || char(0x301)", "utf8_to_macroman: character 2 (U+0301) has no Mac OS Roman form"},
      // A BLOB's bytes are read as UTF-8 in every database encoding.
      {"x'61FF'", "utf8_to_macroman: character 2 is not valid UTF-8 (byte 0xFF)"},
      {"x'C3A9C3'", "utf8_to_macroman: character 2 is not valid UTF-8 (byte 0xC3)"},
      {"x'EDA080'", "utf8_to_macroman: character 1 is not valid UTF-8 (byte 0xED)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Error(std::string("SELECT utf8_to_macroman(") + c.arg + ")"),
              std::make_pair(SQLITE_ERROR, std::string(c.message)))
        << c.arg;
  }
}

TEST_P(Sqlite, KeyOrdersAsTheCollation) {
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT)"), SQLITE_OK);
  Insert("t", {"国",    "_x",    "Østerberg", "ł",         "b",
               "∂",     "Zoé",   "A",         "émile",     "a",
               "Émile", "ˇ",     "ˇa",        "aˇ",        "e\u0301mile",
               "emile", "∆",     "",          "ZOE\u0301", "\u212Bngström",
               "a\xFF", "a\xC3", "😀",         "ÿ",         "Ÿ"});
  EXPECT_EQ(Strings("SELECT name FROM t ORDER BY diacase_key(name), rowid"),
            Strings("SELECT name FROM t ORDER BY name COLLATE DIACASE, rowid"));
  // Pair by pair: equal keys exactly for equal texts, and the same order.
  EXPECT_EQ(One("SELECT count(*) FROM t x, t y"
                " WHERE (x.name < y.name COLLATE DIACASE) != (diacase_key(x.name) < "
                "diacase_key(y.name))"
                " OR (x.name = y.name COLLATE DIACASE) != (diacase_key(x.name) = "
                "diacase_key(y.name))"),
            Int(0));
  // An index on the key serves ORDER BY diacase_key().
  ASSERT_EQ(Exec("CREATE INDEX t_key ON t(diacase_key(name))"), SQLITE_OK);
  for (const std::string& step : Plan("SELECT name FROM t ORDER BY diacase_key(name)")) {
    EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
  }
}

TEST_P(Sqlite, KeyOfMacRomanBytesMatchesKeyOfTheirUtf8) {
  // For text of the set without ˇ, the key of the Mac OS Roman bytes is the
  // key of the UTF-8 text.
  for (const char* name : {"Émile", "zoé", "Ångström", "∂∆π∏", "ﬁx ß µ"}) {
    EXPECT_EQ(One("SELECT diacase_key(utf8_to_macroman(?1)) = diacase_key(?1)", {name}), Int(1))
        << name;
  }
}

TEST_P(SqliteUtf8, MacRomanCollationKeepsTheByteOrder) {
  // Names as Mac OS Roman bytes: Émile, émile, Zoé, Østerberg.
  ASSERT_EQ(Exec("CREATE TABLE people(name TEXT COLLATE DIACASE_MACROMAN UNIQUE)"), SQLITE_OK);
  EXPECT_EQ(Exec("INSERT INTO people VALUES('\x83mile')"), SQLITE_OK);
  EXPECT_EQ(Exec("INSERT INTO people VALUES('\x8Emile')"), SQLITE_CONSTRAINT);
  EXPECT_EQ(Exec("INSERT INTO people VALUES('emile'), ('Zo\x8E'), ('_x'), ('\x85sterberg'), "
                 "('A')"),
            SQLITE_OK);
  const std::vector<std::string> want = {"A", "emile", "Zo\x8E", "_x", "\x83mile", "\x85sterberg"};
  EXPECT_EQ(Strings("SELECT name FROM people ORDER BY name, rowid"), want);
  // diacase_key() of the bytes gives the same order.
  EXPECT_EQ(Strings("SELECT name FROM people ORDER BY diacase_key(CAST(name AS BLOB)), rowid"),
            want);
  // On UTF-8 text it folds bytes, which is why DIACASE does not.
  EXPECT_EQ(One("SELECT 'Ê' = 'À' COLLATE DIACASE_MACROMAN"), Int(1));
}

TEST_P(Sqlite, FunctionsAreDeterministicAndInnocuous) {
  // Expressions in an index need deterministic functions, and with
  // trusted_schema off the schema may use only innocuous ones.
  ASSERT_EQ(Exec("PRAGMA trusted_schema = OFF"), SQLITE_OK);
  ASSERT_EQ(Exec("CREATE TABLE t(name TEXT)"), SQLITE_OK);
  for (const char* function :
       {"diacase_upper", "diacase_lower", "diacase_key", "macroman_to_utf8", "utf8_to_macroman"}) {
    const std::string index =
        std::string("CREATE INDEX t_") + function + " ON t(" + function + "(name))";
    EXPECT_EQ(Exec(index), SQLITE_OK) << index << ": " << sqlite3_errmsg(db_);
  }
  EXPECT_EQ(Exec("INSERT INTO t VALUES('Zoé')"), SQLITE_OK) << sqlite3_errmsg(db_);
  EXPECT_EQ(One("SELECT count(*) FROM t WHERE diacase_upper(name) = 'ZOÉ'"), Int(1));
}

TEST_P(Sqlite, ResultsLongerThanTheLengthLimitAreTooBig) {
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, 100);
  // 60 Mac OS Roman bytes (é) fold to 60 bytes, and become 120 of UTF-8.
  const std::string blob(60, '\x8E');
  for (const auto& [sql, want] : {std::make_pair("SELECT diacase_upper(?1)", SQLITE_ROW),
                                  std::make_pair("SELECT macroman_to_utf8(?1)", SQLITE_TOOBIG)}) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
    sqlite3_bind_blob(stmt, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(stmt), want) << sql << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sqlite, testing::ValuesIn(kSetups), SetupName);
INSTANTIATE_TEST_SUITE_P(All, SqliteUtf8, testing::Values(kSetups[0], kSetups[2]), SetupName);

// SQLite's allocator, made to fail the allocation after a countdown.  The
// OutOfMemory tests install it for their own run and restore SQLite's own.
class FailingAllocator {
 public:
  FailingAllocator() {
    sqlite3_initialize();
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base_);
    sqlite3_mem_methods methods = base_;
    methods.xMalloc = Malloc;
    methods.xRealloc = Realloc;
    sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
    sqlite3_initialize();
  }
  ~FailingAllocator() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_MALLOC, &base_);
    sqlite3_initialize();
  }
  FailingAllocator(const FailingAllocator&) = delete;
  FailingAllocator& operator=(const FailingAllocator&) = delete;
  FailingAllocator(FailingAllocator&&) = delete;
  FailingAllocator& operator=(FailingAllocator&&) = delete;

  // Lets `n` allocations succeed and fails the next one (and only it); a
  // negative `n` fails none.  Returns whether one failed since.
  static void FailAfter(int n) {
    countdown_ = n;
    failed_ = false;
  }
  static bool Failed() { return failed_; }

 private:
  static bool Fail() {
    if (countdown_ < 0) return false;
    if (countdown_-- > 0) return false;
    failed_ = true;
    return true;
  }
  static void* Malloc(int n) { return Fail() ? nullptr : base_.xMalloc(n); }
  static void* Realloc(void* p, int n) { return Fail() ? nullptr : base_.xRealloc(p, n); }

  // SQLite's allocator callbacks take no context pointer, so the state is
  // static.
  static inline sqlite3_mem_methods base_{};  // NOLINT(*-avoid-non-const-global-variables)
  static inline int countdown_ = -1;          // NOLINT(*-avoid-non-const-global-variables)
  static inline bool failed_ = false;         // NOLINT(*-avoid-non-const-global-variables)
};

class OutOfMemory : public testing::TestWithParam<Setup> {};

// Every function, given text that SQLite must convert before handing it
// over (UTF-16, a number), a BLOB and a zeroblob(), with each allocation in
// turn failing: each run gives the right value or SQLITE_NOMEM, never a
// wrong value.
TEST_P(OutOfMemory, FunctionsReportNomem) {
  FailingAllocator allocator;
  // Lookaside memory would serve small allocations without the allocator.
  sqlite3* db = OpenDatabase(GetParam(), false);
  ASSERT_NE(db, nullptr);
  const char16_t kText[] = u"Zo\u00E9 e\u0301 \u0142\u00F3d\u017A";  // Zoé é łódź
  enum class Arg { kText16, kInteger, kBlob, kZeroBlob };
  int failures = 0;
  for (const char* function :
       {"diacase_upper", "diacase_lower", "diacase_key", "macroman_to_utf8", "utf8_to_macroman"}) {
    for (const Arg arg : {Arg::kText16, Arg::kInteger, Arg::kBlob, Arg::kZeroBlob}) {
      const std::string sql = std::string("SELECT ") + function + "(?1)";
      // Mac OS Roman bytes, but UTF-8 for utf8_to_macroman().
      const bool to_mac_roman = std::strcmp(function, "utf8_to_macroman") == 0;
      const char* const blob = to_mac_roman ? "Zo\xC3\xA9" : "\x8E\x83t\xB6";
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
      // The result code and value (or error message) with no failure.
      std::pair<int, std::string> reference;
      for (int n = -1; n < 1000; ++n) {
        switch (arg) {
          case Arg::kText16:
            sqlite3_bind_text16(stmt, 1, kText, -1, SQLITE_STATIC);
            break;
          case Arg::kInteger:
            sqlite3_bind_int64(stmt, 1, -1234567890123LL);
            break;
          case Arg::kBlob:
            sqlite3_bind_blob(stmt, 1, blob, 4, SQLITE_STATIC);
            break;
          case Arg::kZeroBlob:  // expanded when the function reads it
            sqlite3_bind_zeroblob(stmt, 1, 100);
            break;
        }
        FailingAllocator::FailAfter(n);
        const int rc = sqlite3_step(stmt);
        std::pair<int, std::string> got{rc, sqlite3_errmsg(db)};
        if (rc == SQLITE_ROW) {
          const void* data = sqlite3_column_blob(stmt, 0);
          got.second.assign(static_cast<const char*>(data),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
        }
        const bool failed = FailingAllocator::Failed();
        FailingAllocator::FailAfter(-1);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (n < 0) {
          // utf8_to_macroman() cannot convert ł.
          const int want = to_mac_roman && arg == Arg::kText16 ? SQLITE_ERROR : SQLITE_ROW;
          ASSERT_EQ(rc, want) << sql << ": " << got.second;
          reference = got;
          continue;
        }
        if (!failed) {
          EXPECT_EQ(got, reference) << sql;
          break;
        }
        ++failures;
        if (rc != SQLITE_NOMEM) {
          EXPECT_EQ(got, reference) << sql << " with allocation " << n << " failing";
        }
      }
      sqlite3_finalize(stmt);
    }
  }
  EXPECT_GT(failures, 0);
  sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(All, OutOfMemory, testing::ValuesIn(kSetups), SetupName);

}  // namespace
