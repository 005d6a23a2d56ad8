// hash.cpp -- diacase_hash() of diacase.h, behind diacase::hash: the bytes
// of a view through the hash's fold (kHashFold), hashed as
// src/kernels/hash_mix.h defines.
//
// Views of up to 64 bytes take the short form: loaded with a few loads that
// overlap inside the view, chosen by its length alone.  When none of their
// bytes is >= 0x80 (names, mostly) the ASCII letters are folded in the
// register: 16 bytes at a time with SSE2 on x86-64, where it is part of the
// baseline, a word at a time elsewhere.  Views with a byte of the upper
// half go to the active kernel's short form for their size class
// (src/kernels/kernel.h), and one that folds in the register (AVX2, and
// AVX2 with AVX-512 VBMI) takes views of 17 to 64 bytes whole; longer views
// are folded by the kernel into a buffer and hashed from there.  So this
// file chooses no instruction set at run time.

#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "diacase.hpp"
#include "kernels/hash_mix.h"
#include "kernels/kernel.h"
#include "kernels/portable.h"
#include "kernels/swar.h"

#if DIACASE_X86_KERNELS
#include <emmintrin.h>
#endif

namespace diacase {
namespace {

using internal::HashSeedState;

using internal::swar::kHigh;

// The seed state of seed 0 (the default hash), known to the compiler.
constexpr std::uint64_t kSeedZero = internal::kHashDefaultState;

// Longer views 256 bytes at a time: through the hash's fold by the kernel
// into a buffer, then hashed a stripe of 64 bytes at a time (the stream
// form).
DIACASE_NOINLINE std::uint64_t HashLong(const unsigned char* p, std::size_t n, std::uint64_t seed) {
  constexpr std::size_t kBlock = 256;
  unsigned char folded[kBlock + 16];
  const auto fold = internal::CurrentKernel().hash_fold;
  internal::HashStream stream(seed);
  std::size_t done = 0;
  for (; n - done >= kBlock; done += kBlock) {
    fold(p + done, folded, kBlock);
    stream.Stripes(folded, kBlock / 64);
  }
  const std::size_t rest = n - done;
  if (rest != 0) {
    fold(p + done, folded, rest);
    const std::size_t whole = rest / 64;
    stream.Stripes(folded, whole);
    std::memset(folded + rest, 0, 16);
    stream.Last(folded + 64 * whole, rest - 64 * whole);
  }
  return stream.Finish(n);
}

// A view of 1 to 64 bytes with a byte >= 0x80: the active kernel's short
// form, which folds the upper half too.  A tail call through the table, so
// that the ASCII paths save no registers.
// kZero: s is the default seed's state (kSeedZero).
template <std::size_t kSizeClass, bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t HashMixedShort(const unsigned char* p, std::size_t n,
                                                   std::uint64_t s) {
  if (kZero) return internal::CurrentKernel().hash_short_zero[kSizeClass](p, n);
  return internal::CurrentKernel().hash_short(p, n, s);
}

#if DIACASE_X86_KERNELS

// a-z to A-Z in a vector with no byte >= 0x80: adding 0x80 - 'a' takes
// the small letters, and them alone, below -102 as signed bytes.
inline __m128i FoldAscii(__m128i x) {
  const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(0x80 - 'a'));
  const __m128i small = _mm_cmpgt_epi8(_mm_set1_epi8(-102), shifted);
  return _mm_sub_epi8(x, _mm_and_si128(small, _mm_set1_epi8(0x20)));
}

inline __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load8x2(const unsigned char* lo, const unsigned char* hi) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)));
}

inline std::uint64_t Low(__m128i x) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x)); }
inline std::uint64_t High(__m128i x) { return Low(_mm_unpackhi_epi64(x, x)); }

inline bool AnyHigh(__m128i x) { return _mm_movemask_epi8(x) != 0; }

// The default seed's lanes j and j + 1 as the short form mixes them into a
// block's two words: lane j, lane j byte-swapped, and so on.  XORed onto
// the folded blocks in the register they leave each block's two operands
// of MultiplyFold.
struct alignas(16) ZeroLaneWords {
  std::uint64_t words[4];
};
constexpr std::uint64_t ZeroLane(std::size_t j) { return internal::HashLaneStart(kSeedZero, j); }
constexpr ZeroLaneWords kZeroLaneWords = {{ZeroLane(0), internal::ByteSwap64(ZeroLane(0)),
                                           ZeroLane(1), internal::ByteSwap64(ZeroLane(1))}};
inline __m128i ZeroLanes(std::size_t j) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kZeroLaneWords.words + 2 * j));
}

// A block whose two words already hold their lane: its product.
inline std::uint64_t MixedBlock(__m128i x) { return internal::MultiplyFold(Low(x), High(x)); }

// The short form of 8 to 16 bytes, from the seed state s.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash8To16(const unsigned char* p, std::size_t n,
                                              std::uint64_t s) {
  const __m128i x = Load8x2(p, p + n - 8);
  if (AnyHigh(x)) return HashMixedShort<1, kZero>(p, n, s);
  const __m128i f = FoldAscii(x);
  if (kZero) return internal::HashFinal(MixedBlock(_mm_xor_si128(f, ZeroLanes(0))), n);
  return internal::HashShort1(s, Low(f), High(f), n);
}

// 17 to 32 bytes.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash17To32(const unsigned char* p, std::size_t n,
                                               std::uint64_t s) {
  const __m128i x0 = Load16(p);
  const __m128i x1 = Load16(p + n - 16);
  if (AnyHigh(_mm_or_si128(x0, x1))) return HashMixedShort<2, kZero>(p, n, s);
  const __m128i f0 = FoldAscii(x0);
  const __m128i f1 = FoldAscii(x1);
  if (kZero) {
    return internal::HashFinal(
        MixedBlock(_mm_xor_si128(f0, ZeroLanes(0))) + MixedBlock(_mm_xor_si128(f1, ZeroLanes(1))),
        n);
  }
  return internal::HashShort2(s, Low(f0), High(f0), Low(f1), High(f1), n);
}

// 33 to 64 bytes.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash33To64Body(const unsigned char* p, std::size_t n,
                                                   std::uint64_t s) {
  const __m128i x0 = Load16(p);
  const __m128i x1 = Load16(p + 16);
  const __m128i x2 = Load16(p + n - 32);
  const __m128i x3 = Load16(p + n - 16);
  if (AnyHigh(_mm_or_si128(_mm_or_si128(x0, x1), _mm_or_si128(x2, x3)))) {
    return HashMixedShort<3, kZero>(p, n, s);
  }
  const __m128i f0 = FoldAscii(x0);
  const __m128i f1 = FoldAscii(x1);
  const __m128i f2 = FoldAscii(x2);
  const __m128i f3 = FoldAscii(x3);
  const std::uint64_t w[8] = {Low(f0), High(f0), Low(f1), High(f1),
                              Low(f2), High(f2), Low(f3), High(f3)};
  return internal::HashShort4(s, w, n);
}

#else

using internal::LoadLittle8;
using internal::swar::FoldAscii;

// The short form of 8 to 16 bytes, from the seed state s.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash8To16(const unsigned char* p, std::size_t n,
                                              std::uint64_t s) {
  const std::uint64_t a = LoadLittle8(p);
  const std::uint64_t b = LoadLittle8(p + n - 8);
  if (((a | b) & kHigh) != 0) return HashMixedShort<1, kZero>(p, n, s);
  return internal::HashShort1(s, FoldAscii(a), FoldAscii(b), n);
}

// 17 to 32 bytes.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash17To32(const unsigned char* p, std::size_t n,
                                               std::uint64_t s) {
  const std::uint64_t a0 = LoadLittle8(p);
  const std::uint64_t b0 = LoadLittle8(p + 8);
  const std::uint64_t a1 = LoadLittle8(p + n - 16);
  const std::uint64_t b1 = LoadLittle8(p + n - 8);
  if (((a0 | b0 | a1 | b1) & kHigh) != 0) return HashMixedShort<2, kZero>(p, n, s);
  return internal::HashShort2(s, FoldAscii(a0), FoldAscii(b0), FoldAscii(a1), FoldAscii(b1), n);
}

// 33 to 64 bytes.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash33To64Body(const unsigned char* p, std::size_t n,
                                                   std::uint64_t s) {
  std::uint64_t w[8] = {LoadLittle8(p),          LoadLittle8(p + 8),      LoadLittle8(p + 16),
                        LoadLittle8(p + 24),     LoadLittle8(p + n - 32), LoadLittle8(p + n - 24),
                        LoadLittle8(p + n - 16), LoadLittle8(p + n - 8)};
  std::uint64_t any = 0;
  for (const std::uint64_t x : w) any |= x;
  if ((any & kHigh) != 0) return HashMixedShort<3, kZero>(p, n, s);
  for (std::uint64_t& x : w) x = FoldAscii(x);
  return internal::HashShort4(s, w, n);
}

#endif

// 33 to 64 bytes, out of line so that shorter views save no registers;
// and the same with the default seed's state known to the compiler.
DIACASE_NOINLINE std::uint64_t Hash33To64(const unsigned char* p, std::size_t n, std::uint64_t s) {
  return Hash33To64Body<false>(p, n, s);
}
DIACASE_NOINLINE std::uint64_t Hash33To64Zero(const unsigned char* p, std::size_t n) {
  return Hash33To64Body<true>(p, n, kSeedZero);
}

// 1 to 7 bytes, in one word.
template <bool kZero>
DIACASE_ALWAYS_INLINE std::uint64_t Hash1To7(const unsigned char* p, std::size_t n,
                                             std::uint64_t s) {
  const std::uint64_t a = internal::HashShortWord(p, n);
  if ((a & kHigh) != 0) return HashMixedShort<0, kZero>(p, n, s);
  return internal::HashShort1(s, internal::swar::FoldAscii(a), 0, n);
}

// The short form of p[0..n), 0 < n <= 64, from the seed state s.
DIACASE_ALWAYS_INLINE std::uint64_t HashShort(const unsigned char* p, std::size_t n,
                                              std::uint64_t s) {
  if (n - 8 < 9) return Hash8To16<false>(p, n, s);
  if (n - 17 < 16) return Hash17To32<false>(p, n, s);
  if (n < 8) return Hash1To7<false>(p, n, s);
  return Hash33To64(p, n, s);
}

// A view with a seed other than 0, or of no bytes, or of more than 64.
// Out of line, so that the default hash of short views stays a leaf.
DIACASE_NOINLINE std::uint64_t HashOther(const unsigned char* p, std::size_t n,
                                         std::uint64_t seed) {
  if (n - 1 < internal::kShortLimit) return HashShort(p, n, HashSeedState(seed));
  if (n == 0) return internal::HashFinal(internal::HashLaneStart(HashSeedState(seed), 0), 0);
  return HashLong(p, n, seed);
}

}  // namespace

}  // namespace diacase

// The short form for views of 1 to 64 bytes, the stream form for longer
// ones, over the folded bytes (see src/kernels/hash_mix.h).  The default seed's
// views of up to 32 bytes are hashed here, with its state known to the
// compiler and no registers to save; everything else goes on by a jump.
extern "C" std::uint64_t diacase_hash(const void* s, std::size_t n, std::uint64_t seed) noexcept {
  const auto* p = static_cast<const unsigned char*>(s);
  if (seed == 0) {
    if (n - 8 < 9) return diacase::Hash8To16<true>(p, n, diacase::kSeedZero);
    if (n - 17 < 16) {
      // A kernel that folds in the register takes these whole, ASCII or
      // not: no branch on the bytes, which names of this length with and
      // without accents would mispredict.
      const diacase::internal::Kernel& kernel = diacase::internal::CurrentKernel();
      if (kernel.hash_short_in_register) return kernel.hash_short_zero[2](p, n);
      return diacase::Hash17To32<true>(p, n, diacase::kSeedZero);
    }
    if (n - 1 < 7) return diacase::Hash1To7<true>(p, n, diacase::kSeedZero);
    if (n - 33 < 32) {
      // A kernel that folds in the register takes these whole, ASCII or not.
      const diacase::internal::Kernel& kernel = diacase::internal::CurrentKernel();
      if (kernel.hash_short_in_register) return kernel.hash_short_zero[3](p, n);
      return diacase::Hash33To64Zero(p, n);
    }
  }
  return diacase::HashOther(p, n, seed);
}
