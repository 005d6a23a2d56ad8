/*
 * diacase.h -- case-insensitive comparison of Mac OS Roman text.
 *
 * diacase folds letter case in the 8-bit Mac OS Roman character set and
 * nothing else: a letter and its capital compare equal (a = A, é = É, ø = Ø,
 * œ = Œ, π = ∏, ∂ = ∆), while accents stay significant (é != e).  Every byte
 * is taken as an unsigned value 0x00-0xFF, whatever the signedness of the
 * platform's `char`.
 *
 * This header declares the C interface: two 256-byte folding tables, the
 * comparisons of Mac OS Roman strings (strdiacasecmp, strndiacasecmp and
 * memdiacasecmp) and those of UTF-8 strings in Mac OS Roman order
 * (strdiacasecmp_utf8, strndiacasecmp_utf8).  It is plain C99 and also valid
 * C++.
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

#include <stddef.h> /* NOLINT(modernize-deprecated-headers): this is a C header */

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
 * strdiacasecmp_utf8() compares the NUL-terminated UTF-8 strings `s1` and
 * `s2` in Mac OS Roman order, without regard to case.
 *
 * Each string is read as a sequence of units.  A character of Mac OS Roman
 * (ASCII and the 128 characters of Apple's table for 0x80-0xFF; a code point
 * whose NFC is one of them, such as U+212B ANGSTROM SIGN for Å; a letter
 * followed by one combining mark that composes to one of them, such as
 * e + U+0301 for é; U+0394 for ∆ and U+E01E for the Apple logo, as glibc's
 * iconv writes them) stands for its byte and compares by that byte folded
 * through _diacasemap, exactly as strdiacasecmp() compares the byte.  Every
 * other well-formed character sorts after all of those, by code point, and
 * is never folded.  A byte that does not begin a well-formed UTF-8 character
 * (overlong, surrogate, above U+10FFFF, cut short) is a unit by itself and
 * sorts after all characters, by value.
 *
 * Returns 0 when the strings are equal unit for unit.  When the first
 * differing units both stand for bytes (the end of a string counts as 0x00),
 * returns the difference of the folded bytes, so for text of the set the
 * result is exactly strdiacasecmp()'s on the Mac OS Roman bytes; otherwise
 * returns -1 or 1.  A string that ends first sorts first.
 *
 * Never reads a byte past either terminator, even to look for a combining
 * mark after the last letter.
 */
DIACASE_API int strdiacasecmp_utf8(const char *s1, const char *s2);

/*
 * strndiacasecmp_utf8() compares the UTF-8 texts made of at most the first
 * `n` bytes of `s1` and of `s2` (fewer where a 0x00 byte comes first) the
 * way strdiacasecmp_utf8() does, and returns the same kind of result.  A
 * character cut short by the limit is read as invalid bytes.
 *
 * When `n` is zero or negative it returns 0 at once and reads neither
 * pointer, so either may then be NULL.  Each string must be NUL-terminated
 * or readable for at least `n` bytes: the function never reads past the
 * terminator or the n-th byte, even to look for a combining mark.
 */
DIACASE_API int strndiacasecmp_utf8(const char *s1, const char *s2, int n);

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

/* ------------------------------------------------------------------------
 * Search: strstr() and memmem() with case folded
 * ------------------------------------------------------------------------ */

/*
 * strdiacasestr() finds the first occurrence of the NUL-terminated string
 * `needle` in the NUL-terminated string `haystack`, comparing bytes folded
 * through _diacasemap: strstr() with case folded ("\x83T\x83" finds "\x8Et\x8E",
 * ÉTÉ in été).
 *
 * Returns a pointer to the first byte of the first match in `haystack`, or
 * NULL when there is none.  An empty `needle` matches at the start:
 * `haystack` itself is returned.
 *
 * Reads neither string past its terminator.  The time is linear in the
 * lengths of both strings whatever their contents.
 */
DIACASE_API char *strdiacasestr(const char *haystack, const char *needle);

/*
 * memdiacasemem() finds the first occurrence of the `needle_len` bytes at
 * `needle` in the `haystack_len` bytes at `haystack`, comparing bytes folded
 * through _diacasemap: memmem() with case folded.  A 0x00 byte is an ordinary
 * byte here.
 *
 * Returns a pointer to the first byte of the first match, or NULL when there
 * is none.  An empty needle (`needle_len` 0) matches at the start: `haystack`
 * is returned, and neither pointer is read.
 *
 * Reads only inside the two ranges (it may read all of both).  The time is
 * linear in haystack_len + needle_len whatever the contents.
 */
DIACASE_API void *memdiacasemem(const void *haystack, size_t haystack_len, const void *needle,
                                size_t needle_len);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* DIACASE_H */
