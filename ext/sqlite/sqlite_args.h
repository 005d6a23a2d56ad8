// sqlite_args.h -- reading the arguments of the SQLite module's functions,
// shared by diacase_sqlite.cpp and diacase_sqlite_search.cpp.  Include it
// after sqlite3.h or sqlite3ext.h (and SQLITE_EXTENSION_INIT), so that the
// calls go through the same API as the including file's.
#ifndef DIACASE_SQLITE_ARGS_H
#define DIACASE_SQLITE_ARGS_H

#include <cstddef>
#include <string_view>

namespace diacase_sqlite {

// The n bytes at data as a view; a zero-length BLOB or text arrives as a
// null pointer.
inline std::string_view View(const void* data, int n) {
  if (data == nullptr || n <= 0) return {};
  return {static_cast<const char*>(data), static_cast<std::size_t>(n)};
}

// The n bytes at data that SQLite made for an argument, in *out.  Returns
// false after reporting SQLITE_NOMEM when SQLite could not make them: a null
// pointer, which `empty_may_be_null` allows for zero bytes (a zero-length
// BLOB has no pointer; a TEXT always has one).
inline bool Made(sqlite3_context* ctx, const void* data, int n, bool empty_may_be_null,
                 std::string_view* out) {
  if (data == nullptr && !(empty_may_be_null && n <= 0)) {
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  *out = View(data, n);
  return true;
}

// The argument as UTF-8 text, as SQLite's own text functions read it: TEXT as
// it stands (converted from UTF-16 in a UTF-16 database), a number as its
// text.  Returns false after reporting SQLITE_NOMEM when SQLite could not
// make the text.
inline bool TextOf(sqlite3_context* ctx, sqlite3_value* value, std::string_view* out) {
  const unsigned char* text = sqlite3_value_text(value);
  return Made(ctx, text, text != nullptr ? sqlite3_value_bytes(value) : 0, false, out);
}

// The bytes of a BLOB argument.  Returns false after reporting SQLITE_NOMEM
// when SQLite could not make them (a zeroblob() is expanded on first use).
inline bool BytesOf(sqlite3_context* ctx, sqlite3_value* value, std::string_view* out) {
  const void* data = sqlite3_value_blob(value);
  return Made(ctx, data, sqlite3_value_bytes(value), true, out);
}

}  // namespace diacase_sqlite

#endif  // DIACASE_SQLITE_ARGS_H
