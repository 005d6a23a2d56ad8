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
 * (strdiacasecmp_utf8, strndiacasecmp_utf8), and the functions that build
 * strings into the caller's buffer: case folding, UTF-8 sort keys and the
 * conversions between Mac OS Roman and UTF-8; and the searches
 * strdiacasestr and memdiacasemem.  It is plain C99 and also valid C++.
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
#include <stdint.h> /* NOLINT(modernize-deprecated-headers): this is a C header */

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
 * Strings built into the caller's buffer
 *
 * These functions allocate nothing.  The UTF-8 ones work as snprintf() does,
 * without the terminator: each computes its whole result, writes the first
 * min(cap, length) bytes of it to `dst` and not one byte more (no
 * terminating NUL), and returns the result's length.  So a caller sizes a
 * buffer with one call (dst may be NULL when cap is 0) and fills it with the
 * next, or passes a buffer that is usually big enough and calls again only
 * when the length returned exceeds it.  `dst` and `src` must not overlap.
 *
 * The source is `n` bytes at `src` (NULL when n is 0); a 0x00 byte is an
 * ordinary byte, and no byte outside the n is read.  UTF-8 text is read as
 * the units described at strdiacasecmp_utf8(): characters of the set,
 * other characters and invalid bytes.
 * ------------------------------------------------------------------------ */

/* The functions of this section throw nothing; C++ sees them as noexcept
 * (as throw() before C++11, which has no noexcept). */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define DIACASE_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define DIACASE_NOEXCEPT throw()
#else
#define DIACASE_NOEXCEPT
#endif

/*
 * diacase_upper() writes to dst[0..n) the n bytes of `src`, each folded to
 * its capital through _diacasemap; diacase_lower() folds through
 * _dialowermap.  `dst` may be `src` itself (folding in place); otherwise the
 * two must not overlap.
 */
DIACASE_API void diacase_upper(char *dst, const char *src, size_t n) DIACASE_NOEXCEPT;
DIACASE_API void diacase_lower(char *dst, const char *src, size_t n) DIACASE_NOEXCEPT;

/*
 * diacase_utf8_upper() folds the UTF-8 text `src` to capitals: each character
 * of the set that has a capital becomes that capital in Apple's UTF-8 form
 * (ÿ to Ÿ U+0178, ∂ to ∆ U+2206); of a letter and combining mark only the
 * letter changes (e + U+0301 becomes E + U+0301).  Every other unit, invalid
 * bytes included, is copied as it is, so valid UTF-8 stays valid.
 * diacase_utf8_lower() does the same towards small letters (U+212A KELVIN
 * SIGN to k, U+0394 to ∂ U+2202).
 *
 * Both return the length of the folded text, which may differ from n.
 */
DIACASE_API size_t diacase_utf8_upper(char *dst, size_t cap, const char *src,
                                      size_t n) DIACASE_NOEXCEPT;
DIACASE_API size_t diacase_utf8_lower(char *dst, size_t cap, const char *src,
                                      size_t n) DIACASE_NOEXCEPT;

/*
 * diacase_utf8_sort_key() builds the sort key of the UTF-8 text `src`: a
 * byte string whose memcmp() order is the order of strdiacasecmp_utf8() and
 * of diacase::utf8::compare(), and which is equal for two texts exactly when
 * they compare equal.  Unit by unit: a character of the set whose folded
 * byte b is below 0xFF gives b; folded 0xFF gives FF 00; a character outside
 * the set gives FF 01 and its code point in three bytes, big-endian; an
 * invalid byte v gives FF 02 v.  Keys are stored data: they stay the same
 * in every release.
 *
 * Returns the length of the key: at most 5 n.
 */
DIACASE_API size_t diacase_utf8_sort_key(char *dst, size_t cap, const char *src,
                                         size_t n) DIACASE_NOEXCEPT;

/*
 * diacase_mac_roman_to_utf8() converts the Mac OS Roman bytes `src` to UTF-8
 * by Apple's table (0xC6 is U+2206 ∆, 0xF0 is U+F8FF); every byte maps, 0x00
 * included.
 *
 * Returns the length of the UTF-8 text: between n and 3 n.
 */
DIACASE_API size_t diacase_mac_roman_to_utf8(char *dst, size_t cap, const char *src,
                                             size_t n) DIACASE_NOEXCEPT;

/*
 * diacase_utf8_to_mac_roman() converts the UTF-8 text `src` to Mac OS Roman:
 * each unit that is a character of the set (e + U+0301 and U+00E9 both give
 * 0x8E) becomes its byte.
 *
 * Returns the number of bytes, at most n.  When a unit is outside the set
 * or an invalid byte, returns (size_t)-1 and, unless `error_offset` is NULL,
 * stores in *error_offset the offset of that unit's first byte; dst then
 * holds the bytes of the units before it, as far as cap allows.
 */
DIACASE_API size_t diacase_utf8_to_mac_roman(char *dst, size_t cap, const char *src, size_t n,
                                             size_t *error_offset) DIACASE_NOEXCEPT;

/*
 * diacase_utf8_char() decodes the character that starts at `s`, of the `n`
 * bytes there (n >= 1), reading no byte past those it needs: a well-formed
 * UTF-8 character is in shortest form, no surrogate, at most U+10FFFF and
 * complete within n.  This is the character alone; the pairing of a letter
 * with a combining mark, which the comparisons make, is left to the caller.
 *
 * Returns its code point and stores its length in bytes (1 to 4) in *length;
 * for a byte that begins no well-formed character returns -1 and stores 1,
 * so that a caller can step over the byte and name it in an error message.
 * `length` may be NULL.  When n is 0 returns -1, stores 0 and reads nothing.
 */
DIACASE_API int32_t diacase_utf8_char(const char *s, size_t n, size_t *length) DIACASE_NOEXCEPT;

/* ---------------------------------------------------------------------------
 * Hashing
 *
 * A 64-bit hash for hash tables, in the library's two equalities: texts that
 * compare equal hash alike.  Every input bit reaches every output bit, and
 * ordinary keys (numbered names, file names, short strings) do not collide
 * more often than random values would.
 *
 * `seed` selects one of 2^64 hash functions.  With seed 0 the values are
 * fixed for all of major version 2 of the library, on every CPU, and may be
 * stored.  When the keys come from outside (network requests, web forms,
 * imported files), pick a random seed when the table is made and keep it
 * secret: then nobody can choose keys that collide.  No seed makes the hash
 * a cryptographic one (a MAC or a checksum against tampering).
 * --------------------------------------------------------------------------- */

/*
 * diacase_hash() returns the hash of the `n` bytes at `s` after folding each
 * through _diacasemap, so that buffers equal by memdiacasecmp() (of the same
 * length) hash alike under the same seed.  A 0x00 byte is an ordinary byte.
 *
 * Reads s[0..n) only; when `n` is 0 it reads nothing, so `s` may be NULL.
 */
DIACASE_API uint64_t diacase_hash(const void *s, size_t n, uint64_t seed) DIACASE_NOEXCEPT;

/*
 * diacase_utf8_hash() returns the hash of the UTF-8 text of `n` bytes at
 * `s`, so that texts equal by strndiacasecmp_utf8() hash alike under the
 * same seed: the composed and decomposed forms of a letter, its capital and
 * the other code points that stand for the same Mac OS Roman byte.  A 0x00
 * byte is an ordinary character here (the text has a length).  For text made
 * only of Mac OS Roman characters other than ˇ (0xFF), the value is
 * diacase_hash() of the same text in Mac OS Roman bytes.
 *
 * Reads s[0..n) only; when `n` is 0 it reads nothing, so `s` may be NULL.
 */
DIACASE_API uint64_t diacase_utf8_hash(const char *s, size_t n, uint64_t seed) DIACASE_NOEXCEPT;

/*
 * Sort-key prefixes
 *
 * A sort key is a byte string whose plain byte order (memcmp, then the
 * shorter first) is the comparison's order.  For Mac OS Roman text it is the
 * text's bytes folded through _diacasemap; for UTF-8 text it is
 * diacase::utf8::sort_key()'s (see diacase.hpp: one byte per character of
 * the set, FF 00 for folded 0xFF, FF 01 and three bytes of code point for
 * other characters, FF 02 and the byte for an invalid byte).  These
 * functions give such a key eight bytes at a time as a number, without
 * building it, for radix sorts and for index keys: two texts whose numbers
 * differ compare in the order of the numbers.
 */

/*
 * diacase_key_prefix() returns the first 8 bytes of the sort key of the Mac
 * OS Roman text src[0, n) -- its bytes folded through _diacasemap -- as a
 * big-endian number, padded with zero bytes when n < 8.  Reads only
 * src[0, min(n, 8)); when n is 0 it returns 0 and reads nothing, so src may
 * then be NULL.  Key byte i is the folded byte i, so the next 8 key bytes
 * from byte k are diacase_key_prefix(src + k, n - k).
 */
DIACASE_API uint64_t diacase_key_prefix(const char *src, size_t n);

/*
 * diacase_utf8_key_prefix() returns the first 8 bytes of the sort key of the
 * UTF-8 text src[0, n) as a big-endian number, padded with zero bytes when
 * the key is shorter.  Reads the units whose key bytes it takes, and the
 * bytes that decide where the last of them ends, never outside src[0, n);
 * it may also read src[0, min(n, 16)) as a whole, to settle names of ASCII
 * and Latin-1 letters in one step.
 */
DIACASE_API uint64_t diacase_utf8_key_prefix(const char *src, size_t n);

/*
 * Where the reading of a UTF-8 sort key stopped: `offset` is a unit boundary
 * of the text (0 at the start), and `taken` the number of that unit's key
 * bytes already given (0 when none; a unit has at most 5).  Start with
 * {0, 0}.
 */
/* NOLINTNEXTLINE(modernize-use-using): this is a C header */
typedef struct diacase_key_cursor {
  size_t offset;
  unsigned int taken;
} diacase_key_cursor;

/*
 * diacase_utf8_key_next() stores in *prefix (unless it is NULL) the next 8
 * bytes of the sort key of the UTF-8 text src[0, n) from *cursor, as a
 * big-endian number padded with zero bytes, and moves the cursor past them.
 * Returns how many key bytes it took: 8, or fewer only when the key has
 * ended (0 once the cursor is at its end, then *prefix is 0).  Successive
 * calls from {0, 0} give the whole key, the first one
 * diacase_utf8_key_prefix(); each reads only as diacase_utf8_key_prefix()
 * does from the cursor's offset.  The cursor must come from {0, 0} and
 * earlier calls on the same text.  As units are read forwards only, a call
 * on (src + offset, n - offset) with the cursor {0, taken} gives the same
 * bytes: a caller may keep a pointer and `taken` instead.
 */
DIACASE_API size_t diacase_utf8_key_next(const char *src, size_t n, diacase_key_cursor *cursor,
                                         uint64_t *prefix);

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
