/* A C99 program that uses the C interface: proves the header is C and the
 * names link with C linkage.  Exits non-zero on the first wrong result. */
#include <stdio.h>

#include "diacase.h"

/* Returns 1 and says so when `got` is not `want`. */
static int expect(int got, int want, const char *what) {
  if (got == want) return 0;
  (void)fprintf(stderr, "%s: got %d, want %d\n", what, got, want);
  return 1;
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
  if (failures == 0) puts("c api: all results as expected");
  return failures == 0 ? 0 : 1;
}
