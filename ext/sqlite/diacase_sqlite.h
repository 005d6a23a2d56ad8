/*
 * diacase_sqlite.h -- diacase's collation and functions for SQLite.
 *
 * diacase_sqlite_register() adds to a database connection:
 *   - the collation DIACASE: TEXT ordered as diacase::compare orders bytes,
 *     case folded and accents kept, for Mac OS Roman text;
 *   - the functions diacase_upper(x) and diacase_lower(x): TEXT folded
 *     byte by byte through _diacasemap / _dialowermap; NULL stays NULL; both
 *     deterministic, so they may be used in indexes.
 *
 * Programs that link SQLite themselves call it after sqlite3_open() and link
 * libdiacase_sqlite.a.  The loadable extension libdiacase_sqlite.so does the
 * same for `.load` and sqlite3_load_extension(), given only its path.
 *
 * Returns SQLITE_OK, or the SQLite error code of the registration that
 * failed.
 */
#ifndef DIACASE_SQLITE_H
#define DIACASE_SQLITE_H

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

int diacase_sqlite_register(sqlite3 *db);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIACASE_SQLITE_H */
