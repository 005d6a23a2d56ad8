// Links diacase as an outside program would, through diacase.hpp alone, and
// checks a few results of the C and the C++ interface.
#include <diacase.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

int main() {
  std::map<std::string, int, diacase::less> ages{{"\x83mile", 41}};  // Émile
  std::unordered_set<std::string, diacase::hash, diacase::equal_to> names{"Zo\x8E", "ZO\x83"};
  const bool ok =
      strdiacasecmp("\x8Et\x8E", "\x83T\x83") == 0 && strndiacasecmp("abcX", "ABCy", 3) == 0 &&
      _diacasemap[0x8E] == 0x83 && _dialowermap[0x84] == 0x96 && diacase::upper(0x8E) == 0x83 &&
      diacase::lower(0x83) == 0x8E && diacase::compare("\x8E", "e") == 62 &&
      diacase::equal("\x8Et\x8E", "\x83T\x83") && diacase::starts_with("\x83mile", "\x8EM") &&
      diacase::ends_with("Zo\x8E", "\x83") && diacase::to_upper("\x8Et\x8E") == "\x83T\x83" &&
      diacase::to_lower("\x83T\x83") == "\x8Et\x8E" &&
      ages.find(std::string_view("\x8Emile")) != ages.end() && names.size() == 1 &&
      diacase::hash{}("abc") == diacase::hash{}("ABC");
  std::puts(ok ? "consumer: ok" : "consumer: wrong results");
  return ok ? 0 : 1;
}
