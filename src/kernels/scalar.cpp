// scalar.cpp -- the portable kernel, and the reference for the others.
//
// Eight bytes are compared at a time.  Equal words need no folding; words
// of plain ASCII are folded in the register; any other word goes through the
// table byte by byte.

#include "kernels/kernel.h"
#include "kernels/swar.h"

namespace diacase::internal {
namespace {

std::size_t ScalarMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  if constexpr (!swar::kLittleEndian) return swar::ByteMismatch(a, b, n);
  if (n < 16) return swar::ShortMismatch(a, b, n);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::size_t k =
        swar::WordMismatch(a + i, b + i, swar::Load8(a + i), swar::Load8(b + i), 8);
    if (k < 8) return i + k;
  }
  if (i == n) return n;
  // The last word overlaps bytes already found equal.
  const std::size_t tail = n - 8;
  const std::size_t k =
      swar::WordMismatch(a + tail, b + tail, swar::Load8(a + tail), swar::Load8(b + tail), 8);
  return k < 8 ? tail + k : n;
}

void ScalarFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
}

}  // namespace

const Kernel kScalarKernel = {"scalar", ScalarMismatch, ScalarFold};

}  // namespace diacase::internal
