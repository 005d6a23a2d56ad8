/* A C99 program that uses the C interface: proves the header is C and the
 * names link with C linkage.  Exits non-zero on the first wrong result. */
#include <stdio.h>
#include <string.h>

#include "diacase.h"

/* Returns 1 and says so when `got` is not `want`. */
static int expect(int got, int want, const char *what) {
  if (got == want) return 0;
  (void)fprintf(stderr, "%s: got %d, want %d\n", what, got, want);
  return 1;
}

/* Returns 1 and says so when the `n` bytes at `got` are not `want`. */
static int expect_bytes(const char *got, size_t n, const char *want, const char *what) {
  if (n == strlen(want) && memcmp(got, want, n) == 0) return 0;
  (void)fprintf(stderr, "%s: got %.*s (%lu bytes), want %s\n", what, (int)n, got, (unsigned long)n,
                want);
  return 1;
}

/* The builders into a caller's buffer: sized in one call, filled in the
 * next, and cut at a small cap without a byte past it. */
static int builders(void) {
  int failures = 0;
  char buf[64];
  char small[4] = {'#', '#', '#', '#'};
  size_t n = 0;
  size_t at = 0;
  size_t len = 0;
  const char *name = "Zo\xC3\xA9 e\xCC\x81t\xC3\xA9";

  memcpy(buf, "\x8Et\x8E", 3);
  diacase_upper(buf, buf, 3); /* in place */
  failures += expect_bytes(buf, 3, "\x83T\x83", "diacase_upper in place");
  diacase_lower(buf, "\x83T\x83", 3);
  failures += expect_bytes(buf, 3, "\x8Et\x8E", "diacase_lower");

  n = diacase_utf8_upper(NULL, 0, name, strlen(name));
  failures += expect((int)n, (int)strlen(name), "diacase_utf8_upper sizes");
  failures += expect((int)diacase_utf8_upper(buf, n, name, strlen(name)), (int)n,
                     "diacase_utf8_upper fills");
  failures += expect_bytes(buf, n, "ZO\xC3\x89 E\xCC\x81T\xC3\x89", "diacase_utf8_upper");
  n = diacase_utf8_lower(buf, sizeof buf, "\xE2\x84\xAA\xCE\x94", 5);
  failures += expect_bytes(buf, n, "k\xE2\x88\x82", "diacase_utf8_lower");

  n = diacase_utf8_sort_key(buf, sizeof buf, name, strlen(name));
  failures += expect_bytes(buf, n, "ZO\x83 \x83T\x83", "diacase_utf8_sort_key");
  /* A cap of 2 writes two bytes and returns the whole length. */
  failures += expect((int)diacase_utf8_sort_key(small, 2, "\xC5\x82", 2), 5,
                     "diacase_utf8_sort_key length at cap 2");
  failures += expect_bytes(small, 4, "\xFF\x01##", "diacase_utf8_sort_key at cap 2");

  n = diacase_mac_roman_to_utf8(buf, sizeof buf, "Zo\x8E\xC6", 4);
  failures += expect_bytes(buf, n, "Zo\xC3\xA9\xE2\x88\x86", "diacase_mac_roman_to_utf8");
  n = diacase_utf8_to_mac_roman(buf, sizeof buf, name, strlen(name), &at);
  failures += expect_bytes(buf, n, "Zo\x8E \x8Et\x8E", "diacase_utf8_to_mac_roman");
  n = diacase_utf8_to_mac_roman(buf, sizeof buf, "ab\xC5\x82", 4, &at);
  failures += expect(n == (size_t)-1, 1, "diacase_utf8_to_mac_roman fails on U+0142");
  failures += expect((int)at, 2, "diacase_utf8_to_mac_roman error offset");

  failures += expect((int)diacase_utf8_char("\xC5\x82", 2, &len), 0x142, "diacase_utf8_char");
  failures += expect((int)len, 2, "diacase_utf8_char length");
  failures += expect((int)diacase_utf8_char("\xE2\x82", 2, &len), -1, "diacase_utf8_char cut");
  failures += expect((int)len, 1, "diacase_utf8_char cut length");
  return failures;
}

int main(void) {
  int failures = 0;
  failures += expect(strdiacasecmp("\x8Et\x8E", "\x83T\x83"), 0, "strdiacasecmp(ete, ETE)");
  failures += expect(strdiacasecmp("\x8E", "e"), 62, "strdiacasecmp(e-acute, e)");
  failures += expect(strdiacasecmp("abc", "abcd"), -68, "strdiacasecmp(abc, abcd)");
  failures += expect(strndiacasecmp("abcX", "ABCy", 3), 0, "strndiacasecmp(abcX, ABCy, 3)");
  failures += expect(strndiacasecmp("abcX", "ABCy", 4), -1, "strndiacasecmp(abcX, ABCy, 4)");
  failures += expect(strndiacasecmp(NULL, NULL, 0), 0, "strndiacasecmp(NULL, NULL, 0)");
  failures += expect(memdiacasecmp("\x8Et\x8E", "\x83T\x83", 3), 0, "memdiacasecmp(ete, ETE, 3)");
  failures += expect(memdiacasecmp("a\0b", "A\0c", 3), -1, "memdiacasecmp(a0b, A0c, 3)");
  failures += expect(memdiacasecmp(NULL, NULL, 0), 0, "memdiacasecmp(NULL, NULL, 0)");
  failures += expect(_diacasemap[0x8E], 0x83, "_diacasemap[0x8E]");
  failures += expect(_dialowermap[0x84], 0x96, "_dialowermap[0x84]");
  failures += expect(_diacasemap['a'], 'A', "_diacasemap['a']");
  /* The UTF-8 forms: Zo\u00E9 against ZOE + U+0301, and \u00E9 against e. */
  failures += expect(strdiacasecmp_utf8("Zo\xC3\xA9", "ZOE\xCC\x81"), 0, "strdiacasecmp_utf8(Zoe)");
  failures += expect(strdiacasecmp_utf8("\xC3\xA9", "e"), 62, "strdiacasecmp_utf8(e-acute, e)");
  failures += expect(strndiacasecmp_utf8("e\xCC\x81", "e", 1), 0, "strndiacasecmp_utf8(.., 1)");
  failures += expect(strndiacasecmp_utf8(NULL, NULL, 0), 0, "strndiacasecmp_utf8(NULL, NULL, 0)");
  failures += builders();
  /* The hashes: case variants and composed/decomposed forms alike, seeds
   * apart, the empty text readable from NULL. */
  failures += expect(diacase_hash("\x8Emile", 5, 0) == diacase_hash("\x83MILE", 5, 0), 1,
                     "diacase_hash(emile) == diacase_hash(EMILE)");
  failures += expect(diacase_hash("\x8Emile", 5, 0) == diacase_hash("\x8Emile", 5, 1), 0,
                     "diacase_hash(emile, seed 0) != diacase_hash(emile, seed 1)");
  failures +=
      expect(diacase_hash(NULL, 0, 0) == diacase_hash("", 0, 0), 1, "diacase_hash(NULL, 0)");
  failures +=
      expect(diacase_utf8_hash("Zo\xC3\xA9", 4, 9) == diacase_utf8_hash("ZOE\xCC\x81", 5, 9), 1,
             "diacase_utf8_hash(Zoe) == diacase_utf8_hash(ZOE + U+0301)");
  failures += expect(diacase_utf8_hash(NULL, 0, 0) == diacase_hash(NULL, 0, 0), 1,
                     "diacase_utf8_hash(NULL, 0)");
  /* The searches: \u00C9T\u00C9 in "Mon \u00E9t\u00E9"; a 0x00 byte in the counted form. */
  {
    const char *text = "Mon \x8Et\x8E";
    const char bytes[4] = {'a', '\0', 'B', 'c'};
    const char *at = strdiacasestr(text, "\x83T\x83");
    failures += expect(at == NULL ? -1 : (int)(at - text), 4, "strdiacasestr(ETE)");
    failures += expect(strdiacasestr(text, "ete") == NULL, 1, "strdiacasestr(ete)");
    at = (const char *)memdiacasemem(bytes, 4, "\0b", 2);
    failures += expect(at == NULL ? -1 : (int)(at - bytes), 1, "memdiacasemem(0 b)");
    failures += expect(memdiacasemem(bytes, 4, "x", 0) == bytes, 1, "memdiacasemem(empty)");
  }
  if (failures == 0) puts("c api: all results as expected");
  return failures == 0 ? 0 : 1;
}
