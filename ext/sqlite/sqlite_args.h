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

// The argument as UTF-8 text, as SQLite's own text functions read it: TEXT as
// it stands (converted from UTF-16 in a UTF-16 database), a number as its
// text.  Returns false after reporting SQLITE_NOMEM when SQLite could not
// make the text.
inline bool TextOf(sqlite3_context* ctx, sqlite3_value* value, std::string_view* out) {
  const unsigned char* text = sqlite3_value_text(value);
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return false;
  }
  *out = View(text, sqlite3_value_bytes(value));
  return true;
}

}  // namespace diacase_sqlite

#endif  // DIACASE_SQLITE_ARGS_H
