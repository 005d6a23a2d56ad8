// sse2.cpp -- the x86-64 baseline kernel: 16 bytes at a time with SSE2.
// Its short path (sse2_short.h) is the one every x86 kernel shares.
//
// Equal blocks are skipped after one compare.  ASCII case is folded in the
// register.  SSE2 has no byte shuffle to look up the scattered upper-half
// capitals, so lanes that still differ after the ASCII fold are settled
// through the table one lane at a time.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <emmintrin.h>

#include "kernels/hash_mix.h"
#include "kernels/search_kernels.h"
#include "kernels/sse2_short.h"
#include "kernels/sse2_utf8.h"

namespace diacase::internal {
namespace {

using sse2::BlockMismatch;
using sse2::FoldAscii;
using sse2::kWidth;
using sse2::Load;

std::size_t Sse2Mismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  if (n <= sse2::kShortMismatchMax) return sse2::ShortMismatch(a, b, n);
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) {
    const std::size_t k = BlockMismatch(a + i, b + i);
    if (k < kWidth) return i + k;
  }
  if (i == n) return n;
  // The last block overlaps bytes already found equal.
  const std::size_t tail = n - kWidth;
  const std::size_t k = BlockMismatch(a + tail, b + tail);
  return k < kWidth ? tail + k : n;
}

inline void FoldBlock(const unsigned char* in, unsigned char* out) {
  const __m128i x = Load(in);
  if (_mm_movemask_epi8(x) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), FoldAscii(x));
    return;
  }
  for (std::size_t j = 0; j < kWidth; ++j) out[j] = _diacasemap[in[j]];
}

void Sse2Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < kWidth) {
    for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
    return;
  }
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) FoldBlock(in + i, out + i);
  // Folding is idempotent, so an overlapping last block is harmless even
  // when `in` and `out` are the same.
  if (i != n) FoldBlock(in + n - kWidth, out + n - kWidth);
}

// The hash's fold (kHashFold): blocks of ASCII in the register, as
// FoldBlock does, others through the hash's table.
inline void HashFoldBlock(const unsigned char* in, unsigned char* out) {
  const __m128i x = Load(in);
  if (_mm_movemask_epi8(x) == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), FoldAscii(x));
    return;
  }
  HashFoldBytes(in, out, kWidth);
}

void Sse2HashFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < kWidth) {
    HashFoldBytes(in, out, n);
    return;
  }
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) HashFoldBlock(in + i, out + i);
  // The fold is idempotent, so an overlapping last block is harmless.
  if (i != n) HashFoldBlock(in + n - kWidth, out + n - kWidth);
}

std::uint64_t Sse2HashShort(const unsigned char* p, std::size_t n, std::uint64_t s) noexcept {
  return HashShortThroughFold(Sse2HashFold, p, n, s);
}

std::uint64_t Sse2HashShortZero(const unsigned char* p, std::size_t n) noexcept {
  return Sse2HashShort(p, n, kHashDefaultState);
}

}  // namespace

extern const Kernel kSse2Kernel;
const Kernel kSse2Kernel = {
    "sse2",
    Sse2Mismatch,
    Sse2Fold,
    ShortPath::kVector,
    Sse2Utf8Agree,
    // search
    Sse2Search,
    // hash
    Sse2HashShort,
    Sse2HashFold,
    {Sse2HashShortZero, Sse2HashShortZero, Sse2HashShortZero, Sse2HashShortZero}};

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
