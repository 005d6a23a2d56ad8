// Links diacase as an outside program would and checks a few results.
#include <diacase.h>

#include <cstdio>

int main() {
  const bool ok = strdiacasecmp("\x8Et\x8E", "\x83T\x83") == 0 &&
                  strdiacasecmp("\x8E", "e") == 62 && strndiacasecmp("abcX", "ABCy", 3) == 0 &&
                  _diacasemap[0x8E] == 0x83 && _dialowermap[0x84] == 0x96;
  std::puts(ok ? "consumer: ok" : "consumer: wrong results");
  return ok ? 0 : 1;
}
