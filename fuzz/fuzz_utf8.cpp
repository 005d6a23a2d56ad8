// fuzz_utf8: the UTF-8 functions of diacase.hpp and diacase.h.  Every text
// lives in a heap block of exactly its size (the C forms' strings end in
// their terminator, or at their n-th byte), so AddressSanitizer reports any
// read outside it.
//
// Checked, on the input bytes taken as UTF-8 (valid or not): compare is
// antisymmetric and agrees with equal, less, sort_key order, hash and the C
// forms; folding keeps valid UTF-8 valid and the text equal to itself;
// conversion to Mac OS Roman, where it succeeds, reads back equal.  On the
// input bytes taken as Mac OS Roman and converted to UTF-8 (text of the set
// only): every UTF-8 function gives what the byte functions give on the
// bytes.
//
// Input: a little-endian int32 n for the counted forms, a byte that chooses
// where to cut, then the bytes of both texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "diacase.hpp"
#include "fuzz_target.h"

namespace {

using diacase_fuzz::Block;
using diacase_fuzz::Check;
using diacase_fuzz::Counted;
using diacase_fuzz::Sign;
using diacase_fuzz::Terminated;
using diacase_fuzz::UpToNul;

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t v = len == 1 ? c : c & (0x7FU >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      v = v << 6 | (d & 0x3FU);
    }
    static const std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// The C forms on `a` and `b` against compare() on the same texts.
void CheckCForms(std::string_view a, std::string_view b, std::int32_t n) {
  const Block ta = Terminated(a);
  const Block tb = Terminated(b);
  Check(strdiacasecmp_utf8(ta.data(), tb.data()) == diacase::utf8::compare(UpToNul(a), UpToNul(b)));
  if (n <= 0) {
    Check(strndiacasecmp_utf8(nullptr, nullptr, n) == 0);
    return;
  }
  const auto limit = static_cast<std::size_t>(n);
  const Block ca = Counted(a, n);
  const Block cb = Counted(b, n);
  const std::string_view ka = UpToNul(a.substr(0, std::min(a.size(), limit)));
  const std::string_view kb = UpToNul(b.substr(0, std::min(b.size(), limit)));
  Check(strndiacasecmp_utf8(ca.data(), cb.data(), n) == diacase::utf8::compare(ka, kb));
}

// Any bytes, as UTF-8.
void CheckAnyText(std::string_view a, std::string_view b, std::int32_t n) {
  const int c = diacase::utf8::compare(a, b);
  Check(Sign(diacase::utf8::compare(b, a)) == -Sign(c));
  Check(diacase::utf8::equal(a, b) == (c == 0));
  Check(diacase::utf8::less{}(a, b) == (c < 0));
  const std::string ka = diacase::utf8::sort_key(a);
  const std::string kb = diacase::utf8::sort_key(b);
  Check(Sign(ka.compare(kb)) == Sign(c));
  // The C builder at a cap short of the key writes the key's first bytes,
  // nothing past the cap, and returns the whole length.
  const std::size_t cap = static_cast<std::uint32_t>(n) % (ka.size() + 1);
  std::string part(cap + 1, '\x5A');
  Check(diacase_utf8_sort_key(part.data(), cap, a.data(), a.size()) == ka.size());
  Check(ka.compare(0, cap, part, 0, cap) == 0 && part[cap] == '\x5A');
  if (c == 0) Check(diacase::utf8::hash{}(a) == diacase::utf8::hash{}(b));
  if (c == 0) Check(diacase::utf8::hash{0x5EED}(a) == diacase::utf8::hash{0x5EED}(b));
  // The hash is the byte hash of the sort key, however the key was cut
  // (where the key holds no byte the byte hash would fold).
  if (diacase::to_upper(ka) == ka) {
    Check(diacase::utf8::hash{}(a) == diacase_hash(ka.data(), ka.size(), 0));
  }
  for (const std::string& f : {diacase::utf8::to_upper(a), diacase::utf8::to_lower(a)}) {
    Check(diacase::utf8::equal(f, a));
    if (ValidUtf8(a)) Check(ValidUtf8(f));
  }
  std::size_t at = 0;
  const auto mac = diacase::utf8_to_mac_roman(a, &at);
  if (mac) {
    Check(mac->size() <= a.size());
    Check(diacase::utf8::equal(diacase::mac_roman_to_utf8(*mac), a));
  } else {
    Check(at < a.size());
    // Everything before the unit that has no byte converts.
    Check(diacase::utf8_to_mac_roman(a.substr(0, at)).has_value());
  }
  CheckCForms(a, b, n);
}

// Mac OS Roman bytes x and y, through their UTF-8 form.
void CheckSetText(std::string_view x, std::string_view y) {
  const Block ua(diacase::mac_roman_to_utf8(x));
  const Block ub(diacase::mac_roman_to_utf8(y));
  Check(ValidUtf8(ua.view()));
  Check(diacase::utf8::compare(ua.view(), ub.view()) == diacase::compare(x, y));
  Check(diacase::utf8_to_mac_roman(ua.view()) == std::string(x));
  Check(diacase::utf8::to_upper(ua.view()) == diacase::mac_roman_to_utf8(diacase::to_upper(x)));
  Check(diacase::utf8::to_lower(ua.view()) == diacase::mac_roman_to_utf8(diacase::to_lower(x)));
  if (x.find('\xFF') == std::string_view::npos) {
    Check(diacase::utf8::sort_key(ua.view()) == diacase::to_upper(x));
  }
  // The C forms on the terminated texts, against the byte functions.
  const Block tx = Terminated(x);
  const Block ty = Terminated(y);
  const Block tua = Terminated(diacase::mac_roman_to_utf8(UpToNul(x)));
  const Block tub = Terminated(diacase::mac_roman_to_utf8(UpToNul(y)));
  Check(strdiacasecmp_utf8(tua.data(), tub.data()) == strdiacasecmp(tx.data(), ty.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  diacase_fuzz::Input input(data, size);
  const std::int32_t n = input.Int32();
  const diacase_fuzz::Texts texts = input.Split();
  CheckAnyText(texts.first.view(), texts.second.view(), n);
  CheckSetText(texts.first.view(), texts.second.view());
  return 0;
}
