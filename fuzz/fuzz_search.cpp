// fuzz_search: memdiacasemem, strdiacasestr, diacase::find, the Two-Way
// search and diacase::utf8::find_match on every kernel this CPU supports.
// Haystack and needle live in heap blocks of exactly their size, so
// AddressSanitizer reports any read outside them.
//
// Checked: the byte searches against a naive model (every position
// compared folded) on every kernel, Two-Way from every start of short
// haystacks, strdiacasestr on the strings cut at their first 0x00; the
// UTF-8 search's match equal to the needle unit for unit, starting and
// ending on unit boundaries, and for short haystacks with no earlier match.
//
// Input: a byte that chooses where to cut, then the haystack and the needle.
#include <cstdint>
#include <string_view>

#include "diacase.hpp"
#include "fuzz_target.h"
#include "kernels/kernel.h"
#include "kernels/search_kernels.h"

namespace {

using diacase_fuzz::Check;

std::size_t Naive(const unsigned char* h, std::size_t m, const unsigned char* n, std::size_t k,
                  std::size_t from) {
  for (std::size_t i = from; i + k <= m; ++i) {
    std::size_t j = 0;
    while (j < k && _diacasemap[h[i + j]] == _diacasemap[n[j]]) ++j;
    if (j == k) return i;
  }
  return diacase::npos;
}

bool IsBoundary(std::string_view s, std::size_t i) {
  return diacase::utf8::find_match(s, {}, i).offset == i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  diacase_fuzz::Input input(data, size);
  const diacase_fuzz::Texts texts = input.Split();  // the haystack, then the needle
  const std::size_t m = texts.first.size();
  const std::size_t k = texts.second.size();
  const unsigned char* h = texts.first.bytes();
  const unsigned char* n = texts.second.bytes();
  const std::string_view hv = texts.first.view();
  const std::string_view nv = texts.second.view();

  const std::size_t want = k == 0 ? 0 : Naive(h, m, n, k, 0);
  const auto list = diacase::internal::SupportedKernels();
  for (std::size_t kernel = 0; kernel < list.count; ++kernel) {
    diacase::internal::SetKernelForTesting(list.kernels[kernel]);
    const void* got = memdiacasemem(h, m, n, k);
    Check((got == nullptr
               ? diacase::npos
               : static_cast<std::size_t>(static_cast<const unsigned char*>(got) - h)) == want);
    Check(diacase::find(hv, nv) == want);
  }
  diacase::internal::SetKernelForTesting(nullptr);
  if (k > 0 && m <= 256) {
    for (std::size_t from = 0; from <= m; ++from) {
      std::size_t got = diacase::internal::search::TwoWay(h, m, n, k, from);
      if (got == m) got = diacase::npos;
      Check(got == Naive(h, m, n, k, from));
    }
  }

  // The C strings: each cut at its first 0x00, in a block that ends at its
  // terminator.
  const diacase_fuzz::Block hs = diacase_fuzz::Terminated(hv);
  const diacase_fuzz::Block ns = diacase_fuzz::Terminated(nv);
  const std::size_t hn = hs.size() - 1;
  const std::size_t nn = ns.size() - 1;
  const char* found = strdiacasestr(hs.data(), ns.data());
  const std::size_t swant = nn == 0 ? 0 : Naive(hs.bytes(), hn, ns.bytes(), nn, 0);
  Check((found == nullptr ? diacase::npos : static_cast<std::size_t>(found - hs.data())) == swant);

  // UTF-8.
  const diacase::utf8::match mt = diacase::utf8::find_match(hv, nv);
  if (mt.offset != diacase::npos) {
    Check(mt.offset + mt.length <= m);
    Check(IsBoundary(hv, mt.offset) && IsBoundary(hv, mt.offset + mt.length));
    Check(diacase::utf8::equal(hv.substr(mt.offset, mt.length), nv));
  }
  if (m <= 48) {
    const std::size_t limit = mt.offset == diacase::npos ? m + 1 : mt.offset;
    for (std::size_t i = 0; i < limit && i <= m; ++i) {
      if (!IsBoundary(hv, i)) continue;
      for (std::size_t j = i; j <= m; ++j) {
        if (IsBoundary(hv, j)) Check(!diacase::utf8::equal(hv.substr(i, j - i), nv));
      }
    }
  }
  return 0;
}
