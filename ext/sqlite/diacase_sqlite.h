/*
 * diacase_sqlite.h -- diacase's collations and functions for SQLite.
 *
 * diacase_sqlite_register() adds two collations and five deterministic,
 * innocuous SQL functions to a database connection.
 *
 * Collations: which one to use
 *   DIACASE           For ordinary TEXT, the UTF-8 (or UTF-16) text SQLite
 *                     holds.  Orders and compares it as diacase::utf8::compare
 *                     does: case does not count ('é' = 'É'), accents do
 *                     ('é' != 'e'), decomposed text equals composed text
 *                     ('e' || char(0x301) = 'é'), and names keep the order
 *                     the Mac OS Roman comparison gives them: ASCII letters
 *                     first, then [ \ ] ^ _ `, then the accented letters and
 *                     other characters of Mac OS Roman, then characters
 *                     outside Mac OS Roman by code point (never folded: 'ł'
 *                     and 'Ł' differ), then invalid UTF-8 bytes.
 *   DIACASE_MACROMAN  For databases whose TEXT values hold Mac OS Roman
 *                     bytes rather than UTF-8 (data written by older
 *                     programs).  Compares the stored bytes as
 *                     diacase::compare does.  Used on UTF-8 text it gives
 *                     wrong answers ('Ê' = 'À'), so use it only for such
 *                     data, in a UTF-8 database.
 *
 * Indexes record the order of their collation.  A DIACASE index built by
 * diacase 1.0, whose DIACASE compared bytes, must be rebuilt once with
 * `REINDEX DIACASE`; a column that really holds Mac OS Roman bytes should
 * instead be declared COLLATE DIACASE_MACROMAN.
 *
 * Functions (NULL gives NULL; a number is taken as its text, as SQLite's
 * upper() does; TEXT is read as UTF-8, in a UTF-16 database after SQLite's
 * conversion):
 *   diacase_upper(x), diacase_lower(x)
 *       TEXT: x with each character of Mac OS Roman that has a capital
 *       (small letter) rewritten as it; decomposed letters stay decomposed
 *       ('e' || char(0x301) gives 'E' || char(0x301)), other characters and
 *       invalid bytes are kept as they are, and the result is TEXT.  BLOB: x
 *       taken as Mac OS Roman bytes, each folded through _diacasemap
 *       (_dialowermap); the result is a BLOB.
 *   diacase_key(x)
 *       A BLOB whose plain byte order, the order SQLite gives BLOBs, is the
 *       order of DIACASE, and which is equal for two texts exactly when
 *       DIACASE finds them equal: diacase::utf8::sort_key() of TEXT, and
 *       diacase::to_upper() of a BLOB of Mac OS Roman bytes (the order of
 *       DIACASE_MACROMAN).  For storing or sending a sort key to something
 *       that knows no collation.
 *   macroman_to_utf8(x)
 *       The bytes of a BLOB (or of TEXT as SQLite hands it over) read as
 *       Mac OS Roman, by Apple's table, and returned as UTF-8 TEXT.  Every
 *       byte converts.
 *   utf8_to_macroman(x)
 *       UTF-8 TEXT (or the bytes of a BLOB read as UTF-8) returned as a BLOB
 *       of Mac OS Roman bytes; composed and decomposed letters give the same
 *       byte.  Fails with an SQL error naming the first character that has
 *       no Mac OS Roman form, by its position as substr() counts and its
 *       code point ("utf8_to_macroman: character 2 (U+0142) has no Mac OS
 *       Roman form"), or the first byte that is not valid UTF-8
 *       ("utf8_to_macroman: character 2 is not valid UTF-8 (byte 0xFF)").
 *
 * Programs that link SQLite themselves call diacase_sqlite_register() after
 * sqlite3_open() and link libdiacase_sqlite.a.  The loadable extension
 * libdiacase_sqlite.so does the same for `.load` and
 * sqlite3_load_extension(), given only its path.
 */
#ifndef DIACASE_SQLITE_H
#define DIACASE_SQLITE_H

#include <sqlite3.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Registers the collations DIACASE and DIACASE_MACROMAN and the functions
 * diacase_upper, diacase_lower, diacase_key, macroman_to_utf8 and
 * utf8_to_macroman (each of one argument) on `db`, replacing any earlier
 * definitions of those names.  Returns SQLITE_OK, or the SQLite error code
 * of the first registration that failed (the ones before it stay).
 */
int diacase_sqlite_register(sqlite3 *db);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIACASE_SQLITE_H */
