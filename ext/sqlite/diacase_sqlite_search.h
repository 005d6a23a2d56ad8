// diacase_sqlite_search.h -- the search functions of the SQLite module,
// registered by diacase_sqlite_register() (diacase_sqlite_search.cpp).
#ifndef DIACASE_SQLITE_SEARCH_H
#define DIACASE_SQLITE_SEARCH_H

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
#endif

// Registers diacase_instr(X, Y) and diacase_like(PATTERN, X [, ESCAPE]) on
// `db`.  Returns SQLITE_OK or the error code of the first that failed.
int diacase_sqlite_register_search(sqlite3* db);

#endif  // DIACASE_SQLITE_SEARCH_H
