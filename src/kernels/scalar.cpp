// scalar.cpp -- the portable kernel, and the reference for the others.
//
// Eight bytes are compared at a time (see swar.h).  Equal words need no
// folding; words of plain ASCII are folded in the register; any other word
// goes through the table byte by byte.

#include "kernels/kernel.h"

#include <cstdint>

#include "kernels/hash_mix.h"
#include "kernels/search_kernels.h"
#include "kernels/swar.h"
#include "kernels/utf8_latin.h"

namespace diacase::internal {

std::size_t ScalarMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  return swar::MismatchByWords(a, b, n);
}

namespace {

void ScalarFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
}

std::size_t ScalarUtf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                            unsigned char before) noexcept {
  return utf8_latin::WordAgree(a, b, n, before);
}

void ScalarHashFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  HashFoldBytes(in, out, n);
}

std::uint64_t ScalarHashShort(const unsigned char* p, std::size_t n, std::uint64_t s) noexcept {
  return HashShortThroughFold(ScalarHashFold, p, n, s);
}

std::uint64_t ScalarHashShortZero(const unsigned char* p, std::size_t n) noexcept {
  return ScalarHashShort(p, n, kHashDefaultState);
}

}  // namespace

const Kernel kScalarKernel = {
    "scalar",
    ScalarMismatch,
    ScalarFold,
    ShortPath::kWords,
    ScalarUtf8Agree,
    // search
    WordSearch,
    // hash
    ScalarHashShort,
    ScalarHashFold,
    {ScalarHashShortZero, ScalarHashShortZero, ScalarHashShortZero, ScalarHashShortZero}};

}  // namespace diacase::internal
