/* compare_names: sorts a few Mac OS Roman names with strdiacasecmp and shows
 * how pairs of them compare.  The names are stored as Mac OS Roman bytes and
 * converted to UTF-8 only for printing. */
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diacase.h"

static const char *const kNames[] = {
    "\x83mile",     /* Émile */
    "\x8Emile",     /* émile */
    "emile",        /* emile */
    "Zo\x8E",       /* Zoé */
    "zo\x83",       /* zoÉ */
    "\x85sterberg", /* Österberg */
    "Ostrava",      /* Ostrava */
    "\x9Astlund",   /* östlund */
    "_draft",       /* _draft */
    "Anna",         /* Anna */
};
enum { kCount = sizeof kNames / sizeof kNames[0] };

/* Pairs of kNames to compare: a case variant, an accent, a case variant in
 * the upper half, and a byte that sorts after every letter. */
static const size_t kPairs[][2] = {{0, 1}, {1, 2}, {3, 4}, {8, 9}};
enum { kPairCount = sizeof kPairs / sizeof kPairs[0] };

/* Converts a Mac OS Roman string to UTF-8 into `out`. */
static const char *utf8(iconv_t cd, const char *mac, char *out, size_t size) {
  char *in = (char *)mac;
  size_t in_left = strlen(mac);
  char *dst = out;
  size_t out_left = size - 1;
  iconv(cd, NULL, NULL, NULL, NULL);
  if (iconv(cd, &in, &in_left, &dst, &out_left) == (size_t)-1) return mac;
  *dst = '\0';
  return out;
}

static int by_diacase(const void *a, const void *b) {
  return strdiacasecmp(*(const char *const *)a, *(const char *const *)b);
}

int main(void) {
  char x[64];
  char y[64];
  const char *sorted[kCount];
  iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
  if (cd == (iconv_t)-1) { /* NOLINT(performance-no-int-to-ptr): iconv's error value */
    perror("iconv_open MACINTOSH");
    return 1;
  }

  puts("Pairs (case does not count, accents do):");
  for (size_t i = 0; i < kPairCount; ++i) {
    const char *a = kNames[kPairs[i][0]];
    const char *b = kNames[kPairs[i][1]];
    printf("  strdiacasecmp(\"%s\", ", utf8(cd, a, x, sizeof x));
    printf("\"%s\") = %d\n", utf8(cd, b, y, sizeof y), strdiacasecmp(a, b));
  }
  for (int n = 3; n <= 4; ++n) {
    printf("  strndiacasecmp(\"%s\", ", utf8(cd, kNames[5], x, sizeof x));
    printf("\"%s\", %d) = %d\n", utf8(cd, kNames[7], y, sizeof y), n,
           strndiacasecmp(kNames[5], kNames[7], n));
  }

  memcpy(sorted, kNames, sizeof sorted);
  qsort(sorted, kCount, sizeof sorted[0], by_diacase);
  puts("Sorted with strdiacasecmp:");
  for (size_t i = 0; i < kCount; ++i) printf("  %s\n", utf8(cd, sorted[i], x, sizeof x));

  iconv_close(cd);
  return 0;
}
