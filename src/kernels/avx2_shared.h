// avx2_shared.h -- what the AVX2 kernel (avx2.cpp) shares with the avx512
// kernel (avx512.cpp): the AVX2 entries that the avx512 table reuses as they
// are, and the inline loads and mixing of the hash's size classes that the
// VBMI bodies reuse around their own fold.  Everything here uses AVX2 and
// runs only after dispatch.cpp has found it.
#ifndef DIACASE_SRC_KERNELS_AVX2_SHARED_H
#define DIACASE_SRC_KERNELS_AVX2_SHARED_H

#include "kernels/targets.h"

#if DIACASE_X86_KERNELS

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/hash_mix.h"

// DIACASE_X86_KERNELS implies a GCC-compatible compiler (targets.h), so the
// target attributes are available.
#define DIACASE_AVX2 __attribute__((target("avx2")))
// For the small helpers of the loops, which the compiler must not leave as
// calls.
#define DIACASE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace diacase::internal {

// The entries of the AVX2 kernel that the avx512 kernel takes unchanged (the
// search, Avx2Search, is declared in search_kernels.h).
DIACASE_AVX2 std::size_t Avx2Mismatch(const unsigned char* a, const unsigned char* b,
                                      std::size_t n) noexcept;
DIACASE_AVX2 void Avx2Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept;
DIACASE_AVX2 std::size_t Avx2Utf8Agree(const unsigned char* a, const unsigned char* b,
                                       std::size_t n, unsigned char before) noexcept;
// The hash's fold of in[0..n) into out[0..n), 32 bytes a step.
DIACASE_AVX2 void Avx2HashFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept;

namespace avx2 {

// The helpers are static, internal to each file as the files' own helpers
// are: as inline functions of external linkage, GCC 12 schedules the hash
// bodies that inline them differently (a few instructions apart), and the
// kernels' code should not depend on which header a helper is written in.

constexpr std::size_t kWidth = 32;

static DIACASE_AVX2_INLINE __m256i Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// p[0..16) in the low half and p[n-16..n) in the high half; 16 <= n < 32.
static DIACASE_AVX2_INLINE __m256i LoadHalves(const unsigned char* p, std::size_t n) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(head), tail, 1);
}

// p[0..4) in bytes 0-3 and p[n-4..n) in bytes 4-7; 4 <= n < 8.
static DIACASE_AVX2_INLINE __m128i LoadHeadTail4(const unsigned char* p, std::size_t n) {
  std::int32_t head = 0;
  std::int32_t tail = 0;
  std::memcpy(&head, p, 4);
  std::memcpy(&tail, p + n - 4, 4);
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail));
}

// p[0..8) in the low half and p[n-8..n) in the high half; 8 <= n <= 16.
static DIACASE_AVX2_INLINE __m128i LoadHeadTail8(const unsigned char* p, std::size_t n) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
}

static DIACASE_AVX2_INLINE std::uint64_t Low(__m128i x) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
}
static DIACASE_AVX2_INLINE std::uint64_t High(__m128i x) {
  return static_cast<std::uint64_t>(_mm_extract_epi64(x, 1));
}

// The lane keys as LaneWords() XORs them onto the seed state: for blocks
// 0, 1 and for blocks 2, 3, each key and the key byte-swapped.
struct LaneKeys {
  alignas(32) std::uint64_t words[2][4];
};
constexpr LaneKeys kLaneKeys = {{{kHashLaneKeys[0], ByteSwap64(kHashLaneKeys[0]), kHashLaneKeys[1],
                                  ByteSwap64(kHashLaneKeys[1])},
                                 {kHashLaneKeys[2], ByteSwap64(kHashLaneKeys[2]), kHashLaneKeys[3],
                                  ByteSwap64(kHashLaneKeys[3])}}};

// Bytes 0-7 of a vector, then the same bytes reversed.
struct alignas(16) SwapBytes {
  signed char bytes[16];
};
constexpr SwapBytes kSeedAndSwapped = {{0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}};

// The words HashBlock mixes into blocks j and j + 1 (j = 0 or 2) from seed
// state s: lane j, lane j byte-swapped, lane j + 1, lane j + 1 byte-swapped.
// XORed onto two folded blocks they leave each block's two operands of
// MultiplyFold.  A lane is s ^ key, and its bytes swapped are those of s
// swapped ^ those of the key swapped; the default seed's are constants.
static DIACASE_AVX2_INLINE __m256i LaneWords(std::uint64_t s, std::size_t j) {
  const __m256i keys = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneKeys.words[j / 2]));
  if (s == kHashDefaultState) {
    const std::uint64_t l0 = HashLaneStart(s, j);
    const std::uint64_t l1 = HashLaneStart(s, j + 1);
    return _mm256_set_epi64x(static_cast<long long>(ByteSwap64(l1)), static_cast<long long>(l1),
                             static_cast<long long>(ByteSwap64(l0)), static_cast<long long>(l0));
  }
  const __m128i both =
      _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(s)),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(kSeedAndSwapped.bytes)));
  return _mm256_xor_si256(_mm256_broadcastsi128_si256(both), keys);
}

// The short form of 1 to 3 bytes from the seed state s: the three bytes it
// takes (p[0], p[n / 2], p[n - 1]) through kHashFold's table.
static DIACASE_AVX2_INLINE std::uint64_t Hash1To3(const unsigned char* p, std::size_t n,
                                                  std::uint64_t s) {
  const unsigned char folded[3] = {kHashFold.map[p[0]], kHashFold.map[p[n / 2]],
                                   kHashFold.map[p[n - 1]]};
  return HashShort1(s, HashShortWord(folded, 3), 0, n);
}

// A block whose two words already hold their lane: its product.
static DIACASE_AVX2_INLINE std::uint64_t MixedBlock(__m128i x) {
  return MultiplyFold(Low(x), High(x));
}

// Two blocks whose words already hold their lanes, one a half: the sum of
// their products.
static DIACASE_AVX2_INLINE std::uint64_t MixedBlocks(__m256i x) {
  return MixedBlock(_mm256_castsi256_si128(x)) + MixedBlock(_mm256_extracti128_si256(x, 1));
}

}  // namespace avx2
}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS

#endif  // DIACASE_SRC_KERNELS_AVX2_SHARED_H
