// avx512.cpp -- the avx512 kernel: the AVX2 kernel (avx2.cpp) with the
// hash's short form and fold done with AVX-512 VBMI.  It gives the same
// values, folded in fewer instructions.
//
// vpermi2b looks up 128 bytes by the low seven bits of each index, so two of
// them over the halves of kHashFold, blended by each byte's top bit, fold
// every byte of up to 64 in four instructions, where the shuffle fold of the
// AVX2 kernel takes thirteen for 32.  The loads and the mixing of each size
// class are those of the AVX2 bodies (avx2_shared.h), and so are the
// comparison, fold, UTF-8 and search entries.
//
// Only the functions marked DIACASE_VBMI use AVX-512, and dispatch.cpp
// registers this kernel only where the CPU and the system have it.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/avx2_shared.h"
#include "kernels/hash_mix.h"
#include "kernels/search_kernels.h"

// DIACASE_X86_KERNELS implies a GCC-compatible compiler (targets.h), so the
// target attributes are available.
#define DIACASE_VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define DIACASE_VBMI_INLINE \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

namespace diacase::internal {
namespace {

using avx2::Hash1To3;
using avx2::kWidth;
using avx2::LaneWords;
using avx2::Load;
using avx2::LoadHalves;
using avx2::LoadHeadTail4;
using avx2::LoadHeadTail8;
using avx2::Low;
using avx2::MixedBlock;
using avx2::MixedBlocks;

// kHashFold in four rows of 64 bytes, as vpermi2b takes its tables.
struct alignas(64) HashFoldRows {
  unsigned char bytes[256];
};
constexpr HashFoldRows MakeHashFoldRows() {
  HashFoldRows r{};
  for (int b = 0; b < 256; ++b) r.bytes[b] = kHashFold.map[b];
  return r;
}
constexpr HashFoldRows kHashFoldRows = MakeHashFoldRows();

// kHashFold of each byte of x (the callers of the narrower forms keep the
// low bytes alone).
DIACASE_VBMI_INLINE __m512i VbmiHashFold(__m512i x) {
  const HashFoldRows* t = &kHashFoldRows;
  // The rows' address hidden by an empty asm, so that each row is read where
  // it is used, as avx2.cpp reads the constants of its hash fold.
  __asm__("" : "+r"(t));
  const __m512i low =
      _mm512_permutex2var_epi8(_mm512_load_si512(t->bytes), x, _mm512_load_si512(t->bytes + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(t->bytes + 128), x,
                                                _mm512_load_si512(t->bytes + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
}

// The low 16 or 32 bytes of a vector of 64, by GCC's and Clang's vector
// shuffles (GCC 12's casts of avx512fintrin.h start from an undefined
// vector, which -Wuninitialized takes for a read of one).
using Words4 = long long __attribute__((vector_size(32)));
using Words8 = long long __attribute__((vector_size(64)));
DIACASE_VBMI_INLINE __m128i VbmiHashFold(__m128i x) {
  const auto f = reinterpret_cast<Words8>(VbmiHashFold(_mm512_castsi128_si512(x)));
  return reinterpret_cast<__m128i>(__builtin_shufflevector(f, f, 0, 1));
}
DIACASE_VBMI_INLINE __m256i VbmiHashFold(__m256i x) {
  const auto f = reinterpret_cast<Words8>(VbmiHashFold(_mm512_castsi256_si512(x)));
  return reinterpret_cast<__m256i>(__builtin_shufflevector(f, f, 0, 1, 2, 3));
}

// The hash's fold of in[0..n) into out[0..n), 64 bytes a step; shorter
// ranges as the AVX2 kernel folds them.
DIACASE_VBMI void VbmiHashFoldBytes(const unsigned char* in, unsigned char* out,
                                    std::size_t n) noexcept {
  constexpr std::size_t kStep = 64;
  if (n < kStep) {
    Avx2HashFold(in, out, n);
    return;
  }
  std::size_t i = 0;
  for (; i + kStep <= n; i += kStep) {
    _mm512_storeu_si512(out + i, VbmiHashFold(_mm512_loadu_si512(in + i)));
  }
  // The fold is idempotent, so an overlapping last step is harmless even
  // when `in` and `out` are the same.
  if (i != n) {
    _mm512_storeu_si512(out + n - kStep, VbmiHashFold(_mm512_loadu_si512(in + n - kStep)));
  }
}

DIACASE_VBMI_INLINE std::uint64_t VbmiHash1To7Body(const unsigned char* p, std::size_t n,
                                                   std::uint64_t s) {
  if (n >= 4) return HashShort1(s, Low(VbmiHashFold(LoadHeadTail4(p, n))), 0, n);
  return Hash1To3(p, n, s);
}

DIACASE_VBMI_INLINE std::uint64_t VbmiHash8To16Body(const unsigned char* p, std::size_t n,
                                                    std::uint64_t s) {
  const __m128i x = VbmiHashFold(LoadHeadTail8(p, n));
  return HashFinal(MixedBlock(_mm_xor_si128(x, _mm256_castsi256_si128(LaneWords(s, 0)))), n);
}

DIACASE_VBMI_INLINE std::uint64_t VbmiHash17To32Body(const unsigned char* p, std::size_t n,
                                                     std::uint64_t s) {
  const __m256i x = _mm256_xor_si256(VbmiHashFold(LoadHalves(p, n)), LaneWords(s, 0));
  return HashFinal(MixedBlocks(x), n);
}

DIACASE_VBMI_INLINE std::uint64_t VbmiHash33To64Body(const unsigned char* p, std::size_t n,
                                                     std::uint64_t s) {
  const auto head = reinterpret_cast<Words4>(Load(p));
  const auto tail = reinterpret_cast<Words4>(Load(p + n - kWidth));
  const auto x = reinterpret_cast<Words8>(VbmiHashFold(
      reinterpret_cast<__m512i>(__builtin_shufflevector(head, tail, 0, 1, 2, 3, 4, 5, 6, 7))));
  const __m256i x0 = _mm256_xor_si256(
      reinterpret_cast<__m256i>(__builtin_shufflevector(x, x, 0, 1, 2, 3)), LaneWords(s, 0));
  const __m256i x1 = _mm256_xor_si256(
      reinterpret_cast<__m256i>(__builtin_shufflevector(x, x, 4, 5, 6, 7)), LaneWords(s, 2));
  return HashFinal(MixedBlocks(x0) + MixedBlocks(x1), n);
}

// A body as a kernel entry from the default seed's state.
template <std::uint64_t (*kBody)(const unsigned char*, std::size_t, std::uint64_t)>
DIACASE_VBMI std::uint64_t VbmiHashZero(const unsigned char* p, std::size_t n) noexcept {
  return kBody(p, n, kHashDefaultState);
}

// 33 to 64 bytes out of line, as Avx2Hash33To64.
DIACASE_VBMI DIACASE_NOINLINE std::uint64_t VbmiHash33To64(const unsigned char* p, std::size_t n,
                                                           std::uint64_t s) {
  return VbmiHash33To64Body(p, n, s);
}

// The short form of p[0..n), 1 <= n <= 64, from the seed state s, as
// Avx2HashShort.
DIACASE_VBMI_INLINE std::uint64_t VbmiHashShortBody(const unsigned char* p, std::size_t n,
                                                    std::uint64_t s) {
  if (n - 8 < 9) return VbmiHash8To16Body(p, n, s);
  if (n - 17 < 16) return VbmiHash17To32Body(p, n, s);
  if (n < 8) return VbmiHash1To7Body(p, n, s);
  return VbmiHash33To64(p, n, s);
}
DIACASE_VBMI std::uint64_t VbmiHashShort(const unsigned char* p, std::size_t n,
                                         std::uint64_t s) noexcept {
  if (s == kHashDefaultState) return VbmiHashShortBody(p, n, kHashDefaultState);
  return VbmiHashShortBody(p, n, s);
}

}  // namespace

// The AVX2 kernel with the hash's short form of VBMI: the same values,
// folded in fewer instructions (17-64-byte views about 5% faster).
extern const Kernel kAvx512Kernel;
const Kernel kAvx512Kernel = {"avx512",
                              Avx2Mismatch,
                              Avx2Fold,
                              ShortPath::kVector,
                              Avx2Utf8Agree,
                              // search
                              Avx2Search,
                              // hash
                              VbmiHashShort,
                              VbmiHashFoldBytes,
                              {VbmiHashZero<VbmiHash1To7Body>, VbmiHashZero<VbmiHash8To16Body>,
                               VbmiHashZero<VbmiHash17To32Body>, VbmiHashZero<VbmiHash33To64Body>},
                              true};

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
