// avx2.cpp -- the AVX2 kernel: 32 bytes at a time, every case pair folded
// in the register.
//
// Fold() adds to each byte the distance to its capital.  ASCII letters are
// found by two compares.  The small letters of the upper half sit in rows
// 0x80, 0x90 and 0xB0 (high nibble), plus 0xCF and 0xD8: each of the three
// rows is a 16-entry table of distances looked up by the low nibble with
// vpshufb, and the two single bytes are compared directly.  The kernel tests
// check every byte value against _diacasemap.
//
// Only the functions marked DIACASE_AVX2 use AVX2, and they run only after
// dispatch.cpp has found it, so the rest of the library stays baseline code.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "diacase.h"

#define DIACASE_AVX2 __attribute__((target("avx2")))

namespace diacase::internal {
namespace {

constexpr std::size_t kWidth = 32;

// Distances from each small letter to its capital, modulo 256, by low
// nibble, for the three rows of the upper half that hold small letters.
// clang-format off
alignas(16) constexpr signed char kRow8x[16] = {  // á à â ä ã å ç é è at 0x87-0x8F
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60,
    0x43, 0x5C, -0x0A, 0x41, -0x0B, -0x0B, -0x0B, 0x5A};
alignas(16) constexpr signed char kRow9x[16] = {  // ê ë í ì î ï ñ ó ò ô ö õ ú ù û ü
    0x56, 0x57, 0x58, 0x5A, 0x57, 0x57, -0x12, 0x57,
    0x59, 0x56, -0x15, 0x32, 0x56, 0x57, 0x55, -0x19};
alignas(16) constexpr signed char kRowBx[16] = {  // ∂ at 0xB6, π 0xB9, æ 0xBE, ø 0xBF
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, -0x01, 0x00, 0x00, 0x00, 0x00, -0x10, -0x10};
// clang-format on

// A row in both 16-byte halves, as vpshufb looks up within each half.
DIACASE_AVX2 inline __m256i Row(const signed char (&row)[16]) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(row)));
}

DIACASE_AVX2 inline __m256i Fold(__m256i x) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_and_si256(x, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);

  // a-z: minus 0x20.  Bytes >= 0x80 are negative here and never match.
  const __m256i ge_a = _mm256_cmpgt_epi8(x, _mm256_set1_epi8('a' - 1));
  const __m256i le_z = _mm256_cmpgt_epi8(_mm256_set1_epi8('z' + 1), x);
  __m256i delta = _mm256_and_si256(_mm256_and_si256(ge_a, le_z), _mm256_set1_epi8(-0x20));

  const __m256i row8 = _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(0x8)),
                                        _mm256_shuffle_epi8(Row(kRow8x), lo));
  const __m256i row9 = _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(0x9)),
                                        _mm256_shuffle_epi8(Row(kRow9x), lo));
  const __m256i rowb = _mm256_and_si256(_mm256_cmpeq_epi8(hi, _mm256_set1_epi8(0xB)),
                                        _mm256_shuffle_epi8(Row(kRowBx), lo));
  delta = _mm256_or_si256(delta, _mm256_or_si256(row8, _mm256_or_si256(row9, rowb)));

  // œ (0xCF) to Œ one below, ÿ (0xD8) to Ÿ one above: a compare gives -1.
  const __m256i oe = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xCF)));
  const __m256i y = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xD8)));
  return _mm256_sub_epi8(_mm256_add_epi8(_mm256_add_epi8(x, delta), oe), y);
}

DIACASE_AVX2 inline __m256i Load(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Bit i set where lane i of x and y fold differently.
DIACASE_AVX2 inline std::uint32_t FoldedDifferences(__m256i x, __m256i y) {
  const __m256i raw = _mm256_cmpeq_epi8(x, y);
  if (static_cast<std::uint32_t>(_mm256_movemask_epi8(raw)) == 0xFFFFFFFFU) return 0;
  return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Fold(x), Fold(y))));
}

inline std::size_t FirstBit(std::uint32_t m) { return static_cast<std::size_t>(__builtin_ctz(m)); }

// Loads p[0..w) into the low w bytes of a 128-bit half and p[n-w..n) into the
// next w bytes (w = 4 or 8), zeros above; for ranges of 4 to 15 bytes.
DIACASE_AVX2 inline __m256i LoadPieces(const unsigned char* p, std::size_t n, std::size_t w) {
  __m128i v;
  if (w == 8) {
    v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
  } else {
    std::int32_t head = 0;
    std::int32_t tail = 0;
    __builtin_memcpy(&head, p, 4);
    __builtin_memcpy(&tail, p + n - 4, 4);
    v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(head), _mm_cvtsi32_si128(tail));
  }
  return _mm256_zextsi128_si256(v);
}

// p[0..16) in the low half and p[n-16..n) in the high half; 16 <= n < 32.
DIACASE_AVX2 inline __m256i LoadHalves(const unsigned char* p, std::size_t n) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(head), tail, 1);
}

// The mismatch search for n < 32: two overlapping pieces of width w cover
// the range; bits [0, w) of the mask stand for bytes [0, w), bits [w, 2w)
// for bytes [n - w, n).
DIACASE_AVX2 std::size_t ShortMismatch(const unsigned char* a, const unsigned char* b,
                                       std::size_t n) {
  std::size_t w = 0;
  std::uint32_t m = 0;
  if (n >= 16) {
    w = 16;
    m = FoldedDifferences(LoadHalves(a, n), LoadHalves(b, n));
  } else if (n >= 4) {
    w = n >= 8 ? 8 : 4;
    m = FoldedDifferences(LoadPieces(a, n, w), LoadPieces(b, n, w));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      if (_diacasemap[a[i]] != _diacasemap[b[i]]) return i;
    }
    return n;
  }
  const std::uint32_t piece = (std::uint32_t{1} << w) - 1;
  if ((m & piece) != 0) return FirstBit(m & piece);
  if (((m >> w) & piece) != 0) return n - w + FirstBit((m >> w) & piece);
  return n;
}

DIACASE_AVX2 std::size_t Avx2Mismatch(const unsigned char* a, const unsigned char* b,
                                      std::size_t n) noexcept {
  if (n < kWidth) return ShortMismatch(a, b, n);
  std::size_t i = 0;
  // Identical runs are the common case: test 64 bytes with one branch.
  for (; i + 2 * kWidth <= n; i += 2 * kWidth) {
    const __m256i x0 = Load(a + i);
    const __m256i y0 = Load(b + i);
    const __m256i x1 = Load(a + i + kWidth);
    const __m256i y1 = Load(b + i + kWidth);
    const __m256i eq = _mm256_and_si256(_mm256_cmpeq_epi8(x0, y0), _mm256_cmpeq_epi8(x1, y1));
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(eq)) == 0xFFFFFFFFU) continue;
    const std::uint32_t m0 = FoldedDifferences(x0, y0);
    if (m0 != 0) return i + FirstBit(m0);
    const std::uint32_t m1 = FoldedDifferences(x1, y1);
    if (m1 != 0) return i + kWidth + FirstBit(m1);
  }
  for (; i + kWidth <= n; i += kWidth) {
    const std::uint32_t m = FoldedDifferences(Load(a + i), Load(b + i));
    if (m != 0) return i + FirstBit(m);
  }
  if (i == n) return n;
  // The last block overlaps bytes already found equal.
  const std::size_t tail = n - kWidth;
  const std::uint32_t m = FoldedDifferences(Load(a + tail), Load(b + tail));
  return m != 0 ? tail + FirstBit(m) : n;
}

DIACASE_AVX2 void Avx2Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n >= kWidth) {
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), Fold(Load(in + i)));
    }
    // Folding is idempotent, so an overlapping last block is harmless even
    // when `in` and `out` are the same.
    if (i != n) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - kWidth),
                          Fold(Load(in + n - kWidth)));
    }
    return;
  }
  if (n >= 16) {
    // Both halves are loaded before either is stored.
    const __m256i f = Fold(LoadHalves(in, n));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), _mm256_extracti128_si256(f, 1));
    return;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
}

}  // namespace

const Kernel kAvx2Kernel = {"avx2", Avx2Mismatch, Avx2Fold};

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
