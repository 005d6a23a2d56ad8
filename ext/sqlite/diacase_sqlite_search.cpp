// diacase_sqlite_search.cpp -- diacase_instr() and diacase_like() for
// SQLite: instr() and like() by diacase's UTF-8 rule.
//
// Text is read unit by unit, as diacase::utf8 reads it (diacase.hpp): a
// letter with its combining mark is one unit, equal to the composed letter,
// and case does not count while accents do.  The next unit boundary after a
// position is where an empty needle is next found (utf8::find_match), and
// two units are equal when utf8::equal() says so, so this file needs only the
// library's public interface.

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#endif

#include <cstddef>
#include <string_view>

#include "common/like_units.h"
#include "diacase.hpp"
#include "diacase_sqlite_search.h"
#include "sqlite_args.h"

namespace {

using diacase_ext::UnitEnd;
using diacase_sqlite::BytesOf;
using diacase_sqlite::TextOf;

// The characters of s[0..offset), as SQLite's instr() and substr() count
// them: every byte that is not a UTF-8 continuation byte starts one.
sqlite3_int64 Characters(std::string_view s, std::size_t offset) {
  sqlite3_int64 count = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0U) != 0x80U) ++count;
  }
  return count;
}

// diacase_instr(X, Y): as instr(), the 1-based position of the first match
// of Y in X, or 0; NULL when either is NULL.  Two BLOBs are Mac OS Roman
// bytes, folded byte by byte, and the position counts bytes; otherwise both
// are UTF-8 text, matched unit for unit, and the position counts characters.
void Instr(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  const int t0 = sqlite3_value_type(argv[0]);
  const int t1 = sqlite3_value_type(argv[1]);
  if (t0 == SQLITE_NULL || t1 == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  if (t0 == SQLITE_BLOB && t1 == SQLITE_BLOB) {
    std::string_view h;
    std::string_view n;
    if (!BytesOf(ctx, argv[0], &h) || !BytesOf(ctx, argv[1], &n)) return;
    const std::size_t at = diacase::find(h, n);
    sqlite3_result_int64(ctx, at == diacase::npos ? 0 : static_cast<sqlite3_int64>(at) + 1);
    return;
  }
  std::string_view haystack;
  std::string_view needle;
  if (!TextOf(ctx, argv[0], &haystack) || !TextOf(ctx, argv[1], &needle)) return;
  const std::size_t at = diacase::utf8::find(haystack, needle);
  sqlite3_result_int64(ctx, at == diacase::npos ? 0 : Characters(haystack, at) + 1);
}

// diacase_like(PATTERN, X) and diacase_like(PATTERN, X, ESCAPE): as like(),
// 1 when X matches PATTERN by units, else 0; NULL when any argument is
// NULL.  ESCAPE must be one unit; the pattern is held to SQLite's limit on
// LIKE patterns.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
      sqlite3_result_null(ctx);
      return;
    }
  }
  std::string_view pattern;
  std::string_view text;
  std::string_view escape;
  if (!TextOf(ctx, argv[0], &pattern) || !TextOf(ctx, argv[1], &text)) return;
  const int limit =
      sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  if (pattern.size() > static_cast<std::size_t>(limit)) {
    sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
    return;
  }
  if (argc == 3) {
    if (!TextOf(ctx, argv[2], &escape)) return;
    if (escape.empty() || UnitEnd(escape, 0) != escape.size()) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
  }
  // An escape with nothing after it matches nothing, as in like().
  const diacase_ext::LikeMatcher matcher(pattern, escape);
  const diacase_ext::LikeResult result = matcher.Match(text, matcher.Analyze());
  sqlite3_result_int(ctx, result == diacase_ext::LikeResult::kMatch ? 1 : 0);
}

#ifdef SQLITE_INNOCUOUS
constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
#else
constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#endif

}  // namespace

int diacase_sqlite_register_search(sqlite3* db) {
  int rc = sqlite3_create_function_v2(db, "diacase_instr", 2, kFlags, nullptr, Instr, nullptr,
                                      nullptr, nullptr);
  for (int argc : {2, 3}) {
    if (rc != SQLITE_OK) break;
    rc = sqlite3_create_function_v2(db, "diacase_like", argc, kFlags, nullptr, LikeFunction,
                                    nullptr, nullptr, nullptr);
  }
  return rc;
}
