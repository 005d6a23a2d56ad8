/*
 * diacase.h -- case-insensitive comparison of Mac OS Roman text.
 *
 * diacase folds letter case in the 8-bit Mac OS Roman character set and
 * nothing else: a letter and its capital compare equal (a = A, é = É, ø = Ø,
 * œ = Œ, π = ∏, ∂ = ∆), while accents stay significant (é != e).  Every byte
 * is taken as an unsigned value 0x00-0xFF, whatever the signedness of the
 * platform's `char`.
 *
 * This header declares the C interface: two 256-byte folding tables and
 * three comparison functions.  It is plain C99 and also valid C++.
 *
 * Thread safety: the tables are constant data, complete once the library is
 * loaded, and the functions keep no state.  Any number of threads may call
 * them and read the tables at once.
 *
 * The exported names begin with an underscore although C reserves such names
 * at file scope: programs link against exactly these names.
 */
#ifndef DIACASE_H
#define DIACASE_H

#include <stddef.h>

/* Marks the exported functions and tables.  The library is built with GCC or
 * Clang, with hidden visibility; a program compiled by another compiler needs
 * no mark on the declarations it imports. */
#if defined(__GNUC__) || defined(__clang__)
#define DIACASE_API __attribute__((visibility("default")))
#else
#define DIACASE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * _diacasemap[b] is byte `b` folded to its capital: each of the 57 small
 * letters that has a capital in Mac OS Roman (a-z, the accented small letters
 * 0x87-0x9F, æ ø œ ÿ, ∂ and π) maps to that capital; every other byte maps to
 * itself.  Index it with an unsigned byte, for example
 * `_diacasemap[(unsigned char)c]`.
 *
 * Entry 0x00 is 0x00 and no other entry is, so a folded byte is zero exactly
 * when the byte was the terminator.
 */
/* NOLINTNEXTLINE(bugprone-reserved-identifier): exported under this name. */
DIACASE_API extern const unsigned char _diacasemap[256];

/*
 * _dialowermap[b] is byte `b` folded to its small letter: each of the 57
 * capitals that has a small letter in Mac OS Roman maps to it; every other
 * byte maps to itself.  The comparisons never read this table; it is here for
 * callers who lower bytes themselves.
 *
 * Both tables join the same bytes: _diacasemap[_dialowermap[b]] equals
 * _diacasemap[b], and _dialowermap[_diacasemap[b]] equals _dialowermap[b].
 */
/* NOLINTNEXTLINE(bugprone-reserved-identifier): exported under this name. */
DIACASE_API extern const unsigned char _dialowermap[256];

/*
 * strdiacasecmp() compares the NUL-terminated strings `s1` and `s2` after
 * folding each byte through _diacasemap.
 *
 * Returns 0 when the strings are equal after folding.  Otherwise returns the
 * exact difference _diacasemap[a] - _diacasemap[b] of the unsigned bytes a and
 * b at the first position where the folded bytes differ: a value in
 * -255..255, negative when `s1` sorts first.  A string that is a folded prefix
 * of the other sorts first (its terminator folds to 0x00).  The order is that
 * of the folded byte values, so the bytes [ \ ] ^ _ ` sort after every ASCII
 * letter and every byte of the upper half (0x80-0xFF) after all of ASCII.
 *
 * Reads both strings in step, one byte of each per position, and never reads
 * past the position where the comparison stops: the first folded difference
 * or the end of `s1`.  Neither string is read past its terminator.
 */
DIACASE_API int strdiacasecmp(const char *s1, const char *s2);

/*
 * strndiacasecmp() compares at most `n` bytes of `s1` and `s2` the way
 * strdiacasecmp() does, and returns the same kind of result.
 *
 * Returns 0 when the first `n` positions, or the positions up to a common
 * terminator that comes earlier, are equal after folding.  When `n` is zero or
 * negative it returns 0 at once and reads neither pointer, so either may then
 * be NULL.
 *
 * Each string must be NUL-terminated or readable for at least `n` bytes: the
 * function never reads past the position where the comparison stops, so it
 * reads at most `n` bytes of each string and never past a terminator.
 */
DIACASE_API int strndiacasecmp(const char *s1, const char *s2, int n);

/*
 * memdiacasecmp() compares the first `n` bytes of `s1` and `s2` after folding
 * each byte through _diacasemap: memcmp() with case folded.
 *
 * Returns 0 when the `n` bytes are equal after folding, otherwise the exact
 * difference _diacasemap[a] - _diacasemap[b] of the bytes a and b at the first
 * position where the folded bytes differ: the result strndiacasecmp() gives
 * for text without a 0x00 byte.  A 0x00 byte is an ordinary byte here.
 *
 * Both buffers must be readable for `n` bytes; the function may read all of
 * them, which lets it compare many bytes at a time.  When `n` is 0 it returns
 * 0 and reads neither pointer, so either may then be NULL.
 */
DIACASE_API int memdiacasecmp(const void *s1, const void *s2, size_t n);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIACASE_H */
