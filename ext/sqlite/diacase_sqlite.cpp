// diacase_sqlite.cpp -- the DIACASE collation and the diacase_upper() and
// diacase_lower() functions for SQLite.
//
// Built twice: as the loadable extension (talking to SQLite through the
// routines it is handed at load time) and, with SQLITE_CORE, as a static
// library for programs that link SQLite themselves.

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1
#endif

#include <cstddef>
#include <string_view>

#include "diacase.hpp"
#include "diacase_sqlite.h"

namespace {

int Collate(void* /*unused*/, int n1, const void* s1, int n2, const void* s2) {
  return diacase::compare(
      std::string_view(static_cast<const char*>(s1), static_cast<std::size_t>(n1)),
      std::string_view(static_cast<const char*>(s2), static_cast<std::size_t>(n2)));
}

// diacase_upper(x) and diacase_lower(x): the text of x, each byte folded
// through `table`; NULL for NULL.
template <const unsigned char* kTable>
void Fold(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const unsigned char* text = sqlite3_value_text(argv[0]);
  const int n = sqlite3_value_bytes(argv[0]);
  if (text == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  auto* out = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(n) + 1));
  if (out == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  for (int i = 0; i < n; ++i) out[i] = kTable[text[i]];
  out[n] = 0;
  sqlite3_result_text(ctx, reinterpret_cast<const char*>(out), n, sqlite3_free);
}

#ifdef SQLITE_INNOCUOUS
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
#else
constexpr int kFunctionFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
#endif

}  // namespace

extern "C" int diacase_sqlite_register(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, "DIACASE", SQLITE_UTF8, nullptr, Collate, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "diacase_upper", 1, kFunctionFlags, nullptr,
                                    Fold<_diacasemap>, nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function_v2(db, "diacase_lower", 1, kFunctionFlags, nullptr,
                                    Fold<_dialowermap>, nullptr, nullptr, nullptr);
  }
  return rc;
}

#ifndef SQLITE_CORE
// The entry point SQLite derives from the file name libdiacase_sqlite.so, so
// that `.load` needs only the path.
extern "C" __attribute__((visibility("default"))) int sqlite3_diacasesqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  const int rc = diacase_sqlite_register(db);
  if (rc != SQLITE_OK && error != nullptr) {
    *error = sqlite3_mprintf("diacase: cannot register DIACASE: %s", sqlite3_errstr(rc));
  }
  return rc;
}
#endif
