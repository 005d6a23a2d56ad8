// avx2.cpp -- the AVX2 kernel: 32 bytes at a time, every case pair folded
// in the register.
//
// Folder::FoldVector() adds to each byte the distance to its capital.  ASCII letters are
// found by two compares.  The small letters of the upper half sit in rows
// 0x80, 0x90 and 0xB0 (high nibble), plus 0xCF and 0xD8: each of the three
// rows is a 16-entry table of distances looked up with vpshufb, and the two
// single bytes are compared directly.  The index of a row is the byte minus
// the row's first byte, plus 0x70 with unsigned saturation: the row's own
// bytes land on 0x70-0x7F (low nibble = position in the row), every other
// byte on 0x80 or above, where vpshufb gives 0.  The kernel tests
// check every byte value against _diacasemap.
//
// Most blocks never need FoldVector(): identical blocks are skipped 64 bytes at a
// time, and blocks whose differing lanes are all ASCII are settled by a
// cheaper test (see Folder::Differences).  Ranges of up to
// sse2::kShortMismatchMax bytes
// go to the SSE2 short path that every x86 kernel shares; the front door
// inlines that path itself, so it reaches this file only for longer ranges.
//
// Only the functions marked DIACASE_AVX2 use AVX2, and they run only after
// dispatch.cpp has found it, so the rest of the library stays baseline code.
// The avx512 kernel (avx512.cpp) is this one with the hash's short form of
// AVX-512 VBMI; the entries and hash helpers it takes from here are declared
// in avx2_shared.h.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "diacase.h"
#include "kernels/avx2_shared.h"
#include "kernels/hash_mix.h"
#include "kernels/search_kernels.h"
#include "kernels/sse2_short.h"
#include "kernels/sse2_utf8.h"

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

// The constants of FoldVector(), as 32-byte rows in memory.  Loading them (rather
// than building each one in a register) lets the compiler use them as memory
// operands instead of rebuilding them in every iteration.
struct alignas(32) Vec {
  signed char bytes[32];
};

constexpr Vec Splat(int v) {
  Vec r{};
  for (signed char& b : r.bytes) b = static_cast<signed char>(v);
  return r;
}

// A 16-entry table in both halves, as vpshufb looks up within each half.
constexpr Vec Row(const signed char (&row)[16]) {
  Vec r{};
  for (int i = 0; i < 32; ++i) r.bytes[i] = row[i % 16];
  return r;
}

// Distances from each small letter to its capital, modulo 256, by low
// nibble, for the three rows of the upper half that hold small letters.
// clang-format off
constexpr signed char kRow8x[16] = {  // á à â ä ã å ç é è at 0x87-0x8F
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60,
    0x43, 0x5C, -0x0A, 0x41, -0x0B, -0x0B, -0x0B, 0x5A};
constexpr signed char kRow9x[16] = {  // ê ë í ì î ï ñ ó ò ô ö õ ú ù û ü
    0x56, 0x57, 0x58, 0x5A, 0x57, 0x57, -0x12, 0x57,
    0x59, 0x56, -0x15, 0x32, 0x56, 0x57, 0x55, -0x19};
constexpr signed char kRowBx[16] = {  // ∂ at 0xB6, π 0xB9, æ 0xBE, ø 0xBF
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, -0x01, 0x00, 0x00, 0x00, 0x00, -0x10, -0x10};
// clang-format on

struct Constants {
  Vec saturate = Splat(0x70);
  Vec before_a = Splat('a' - 1);
  Vec after_z = Splat('z' + 1);
  Vec to_capital = Splat(-0x20);
  Vec row8 = Splat(0x80);
  Vec row9 = Splat(0x90);
  Vec rowb = Splat(0xB0);
  Vec deltas8 = Row(kRow8x);
  Vec deltas9 = Row(kRow9x);
  Vec deltasb = Row(kRowBx);
  Vec oe = Splat(0xCF);  // œ, one above Œ
  Vec y = Splat(0xD8);   // ÿ, one below Ÿ
  Vec case_bit = Splat(0x20);
  Vec letter_shift = Splat(0x80 - 'a');
  Vec last_letter = Splat(-0x80 + ('z' - 'a') + 1);  // -102
};
constexpr Constants kConstants{};

// The constants in registers.  Each is passed through an empty asm so the
// compiler treats it as an opaque value loaded once per call: left to
// itself it rebuilds every splat inside the loop, which costs more than the
// fold.
class Folder {
 public:
  DIACASE_AVX2_INLINE static __m256i Opaque(const Vec& v) {
    __m256i r = _mm256_load_si256(reinterpret_cast<const __m256i*>(v.bytes));
    __asm__("" : "+x"(r));
    return r;
  }

  DIACASE_AVX2_INLINE Folder()
      : saturate(Opaque(kConstants.saturate)),
        before_a(Opaque(kConstants.before_a)),
        after_z(Opaque(kConstants.after_z)),
        to_capital(Opaque(kConstants.to_capital)),
        row8(Opaque(kConstants.row8)),
        row9(Opaque(kConstants.row9)),
        rowb(Opaque(kConstants.rowb)),
        deltas8(Opaque(kConstants.deltas8)),
        deltas9(Opaque(kConstants.deltas9)),
        deltasb(Opaque(kConstants.deltasb)),
        oe(Opaque(kConstants.oe)),
        y(Opaque(kConstants.y)),
        case_bit(Opaque(kConstants.case_bit)),
        letter_shift(Opaque(kConstants.letter_shift)),
        last_letter(Opaque(kConstants.last_letter)) {}

  // a-z to A-Z; bytes >= 0x80 are negative here and never match.
  [[nodiscard]] DIACASE_AVX2_INLINE __m256i FoldAscii(__m256i x) const {
    const __m256i ge_a = _mm256_cmpgt_epi8(x, before_a);
    const __m256i le_z = _mm256_cmpgt_epi8(after_z, x);
    return _mm256_add_epi8(x, _mm256_and_si256(_mm256_and_si256(ge_a, le_z), to_capital));
  }

  // The vpshufb index of x's bytes in the row that starts at `row`.
  [[nodiscard]] DIACASE_AVX2_INLINE __m256i RowIndex(__m256i x, __m256i row) const {
    return _mm256_adds_epu8(_mm256_sub_epi8(x, row), saturate);
  }

  // The upper-half distances added to `ascii`, which is FoldAscii(x).
  [[nodiscard]] DIACASE_AVX2_INLINE __m256i FoldUpper(__m256i x, __m256i ascii) const {
    const __m256i d8 = _mm256_shuffle_epi8(deltas8, RowIndex(x, row8));
    const __m256i d9 = _mm256_shuffle_epi8(deltas9, RowIndex(x, row9));
    const __m256i db = _mm256_shuffle_epi8(deltasb, RowIndex(x, rowb));
    const __m256i delta = _mm256_or_si256(d8, _mm256_or_si256(d9, db));
    // A compare gives -1 where it matches: œ goes one down, ÿ one up.
    const __m256i is_oe = _mm256_cmpeq_epi8(x, oe);
    const __m256i is_y = _mm256_cmpeq_epi8(x, y);
    return _mm256_sub_epi8(_mm256_add_epi8(_mm256_add_epi8(ascii, delta), is_oe), is_y);
  }

  // Every byte of x to its capital, as _diacasemap has it.
  [[nodiscard]] DIACASE_AVX2_INLINE __m256i FoldVector(__m256i x) const {
    return FoldUpper(x, FoldAscii(x));
  }

  // Bit i set where lane i of x and y fold differently.  ASCII settles most
  // blocks cheaply: two ASCII bytes are equal folded when they are equal, or
  // when setting bit 0x20 makes them the same letter a-z.  Only where lanes of
  // the upper half still differ is the full fold needed.
  [[nodiscard]] DIACASE_AVX2_INLINE std::uint32_t Differences(__m256i x, __m256i y_) const {
    return Differences(x, y_, _mm256_cmpeq_epi8(x, y_));
  }

  // The same, given raw = (x == y) lane by lane.
  [[nodiscard]] DIACASE_AVX2_INLINE std::uint32_t Differences(__m256i x, __m256i y_,
                                                              __m256i raw) const {
    const __m256i lx = _mm256_or_si256(x, case_bit);
    // lx is a-z where lx + (0x80 - 'a') lands in 0x80..0x99, i.e. below
    // -102 as a signed byte.
    const __m256i letter = _mm256_cmpgt_epi8(last_letter, _mm256_add_epi8(lx, letter_shift));
    const __m256i same_letter =
        _mm256_and_si256(_mm256_cmpeq_epi8(lx, _mm256_or_si256(y_, case_bit)), letter);
    const auto m =
        ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(raw, same_letter)));
    if (m == 0) return 0;
    const auto upper = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(x, y_)));
    if ((m & upper) == 0) return m;  // only ASCII lanes differ: real differences
    return ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(FoldVector(x), FoldVector(y_))));
  }

 private:
  __m256i saturate, before_a, after_z, to_capital, row8, row9, rowb, deltas8, deltas9, deltasb, oe,
      y, case_bit, letter_shift, last_letter;
};

}  // namespace

DIACASE_AVX2 std::size_t Avx2Mismatch(const unsigned char* a, const unsigned char* b,
                                      std::size_t n) noexcept {
  if (n <= sse2::kShortMismatchMax) return sse2::ShortMismatch(a, b, n);
  const Folder f;
  // After a first unaligned block, go on from the next 32-byte boundary of
  // `a`, so that only the loads of `b` may straddle cache lines.  The bytes
  // between are covered twice, which is harmless: they were found equal.
  const std::uint32_t first = f.Differences(Load(a), Load(b));
  if (first != 0) return FirstBit(first);
  std::size_t i = kWidth - (reinterpret_cast<std::uintptr_t>(a) & (kWidth - 1));
  // Identical runs are the common case: test 64 bytes with one branch.
  for (; i + 2 * kWidth <= n; i += 2 * kWidth) {
    const __m256i x0 = Load(a + i);
    const __m256i y0 = Load(b + i);
    const __m256i x1 = Load(a + i + kWidth);
    const __m256i y1 = Load(b + i + kWidth);
    const __m256i raw0 = _mm256_cmpeq_epi8(x0, y0);
    const __m256i raw1 = _mm256_cmpeq_epi8(x1, y1);
    const __m256i eq = _mm256_and_si256(raw0, raw1);
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(eq)) == 0xFFFFFFFFU) continue;
    const std::uint32_t m0 = f.Differences(x0, y0, raw0);
    if (m0 != 0) return i + FirstBit(m0);
    const std::uint32_t m1 = f.Differences(x1, y1, raw1);
    if (m1 != 0) return i + kWidth + FirstBit(m1);
  }
  for (; i + kWidth <= n; i += kWidth) {
    const std::uint32_t m = f.Differences(Load(a + i), Load(b + i));
    if (m != 0) return i + FirstBit(m);
  }
  if (i == n) return n;
  // The last block overlaps bytes already found equal.
  const std::size_t tail = n - kWidth;
  const std::uint32_t m = f.Differences(Load(a + tail), Load(b + tail));
  return m != 0 ? tail + FirstBit(m) : n;
}

DIACASE_AVX2 void Avx2Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < 16) {
    for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
    return;
  }
  const Folder f;
  if (n >= kWidth) {
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), f.FoldVector(Load(in + i)));
    }
    // Folding is idempotent, so an overlapping last block is harmless even
    // when `in` and `out` are the same.
    if (i != n) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - kWidth),
                          f.FoldVector(Load(in + n - kWidth)));
    }
    return;
  }
  // 16 <= n < 32: both halves are loaded before either is stored.
  const __m256i folded = f.FoldVector(LoadHalves(in, n));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(folded));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), _mm256_extracti128_si256(folded, 1));
}

namespace {

// --- The hash's fold ------------------------------------------------------

// The constants of the hash's fold (kHashFold of hash_mix.h), as rows.
struct HashFoldConstants {
  Vec key0 = HashRow(kHashFoldGroups[0].key);
  Vec partner0 = HashRow(kHashFoldGroups[0].partner);
  Vec key1 = HashRow(kHashFoldGroups[1].key);
  Vec partner1 = HashRow(kHashFoldGroups[1].partner);
  Vec high = Splat(0x80);
  Vec letter_shift = Splat(0x80 - 'a');
  Vec last_letter = Splat(-0x80 + ('z' - 'a') + 1);  // -102
  Vec case_bit = Splat(0x20);

  static constexpr Vec HashRow(const unsigned char (&row)[16]) {
    Vec r{};
    for (int i = 0; i < 32; ++i) r.bytes[i] = static_cast<signed char>(row[i % 16]);
    return r;
  }
};
constexpr HashFoldConstants kHashFoldConstants{};

// The constants' address, hidden from the compiler by an empty asm, so that
// it reads each constant where it is used (a short view folds one or two
// vectors, too few to pay for loading them all first) instead of building
// the splats in steps.
DIACASE_AVX2_INLINE const HashFoldConstants& HiddenHashFoldConstants() {
  const HashFoldConstants* c = &kHashFoldConstants;
  __asm__("" : "+r"(c));
  return *c;
}

DIACASE_AVX2_INLINE __m256i Constant(const Vec& v) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v.bytes));
}
DIACASE_AVX2_INLINE __m128i Constant128(const Vec& v) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(v.bytes));
}

// kHashFold of 32 bytes.  Bytes >= 0x80 index the tables by their low
// nibble (x ^ 0x80 clears the top bit, which makes ASCII lanes read 0) and
// take the partner where the key is the byte; then the small ASCII letters,
// those that x + (0x80 - 'a') takes below -102, lose 0x20.
DIACASE_AVX2_INLINE __m256i HashFoldVector(__m256i x, const HashFoldConstants& c) {
  const __m256i slot = _mm256_xor_si256(x, Constant(c.high));
  const __m256i m0 = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(Constant(c.key0), slot), x);
  const __m256i m1 = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(Constant(c.key1), slot), x);
  const __m256i r0 = _mm256_blendv_epi8(x, _mm256_shuffle_epi8(Constant(c.partner0), slot), m0);
  const __m256i r = _mm256_blendv_epi8(r0, _mm256_shuffle_epi8(Constant(c.partner1), slot), m1);
  const __m256i small =
      _mm256_cmpgt_epi8(Constant(c.last_letter), _mm256_add_epi8(x, Constant(c.letter_shift)));
  return _mm256_sub_epi8(r, _mm256_and_si256(small, Constant(c.case_bit)));
}

// The same when no byte is >= 0x80: the ASCII letters alone.
DIACASE_AVX2_INLINE __m256i HashFoldAsciiVector(__m256i x, const HashFoldConstants& c) {
  const __m256i small =
      _mm256_cmpgt_epi8(Constant(c.last_letter), _mm256_add_epi8(x, Constant(c.letter_shift)));
  return _mm256_sub_epi8(x, _mm256_and_si256(small, Constant(c.case_bit)));
}

// The same on 16 bytes.
DIACASE_AVX2_INLINE __m128i HashFoldVector(__m128i x, const HashFoldConstants& c) {
  const __m128i slot = _mm_xor_si128(x, Constant128(c.high));
  const __m128i m0 = _mm_cmpeq_epi8(_mm_shuffle_epi8(Constant128(c.key0), slot), x);
  const __m128i m1 = _mm_cmpeq_epi8(_mm_shuffle_epi8(Constant128(c.key1), slot), x);
  const __m128i r0 = _mm_blendv_epi8(x, _mm_shuffle_epi8(Constant128(c.partner0), slot), m0);
  const __m128i r = _mm_blendv_epi8(r0, _mm_shuffle_epi8(Constant128(c.partner1), slot), m1);
  const __m128i small =
      _mm_cmpgt_epi8(Constant128(c.last_letter), _mm_add_epi8(x, Constant128(c.letter_shift)));
  return _mm_sub_epi8(r, _mm_and_si128(small, Constant128(c.case_bit)));
}

}  // namespace

DIACASE_AVX2 void Avx2HashFold(const unsigned char* in, unsigned char* out,
                               std::size_t n) noexcept {
  if (n < 16) {
    HashFoldBytes(in, out, n);
    return;
  }
  const HashFoldConstants& c = HiddenHashFoldConstants();
  if (n >= kWidth) {
    std::size_t i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), HashFoldVector(Load(in + i), c));
    }
    // The fold is idempotent, so an overlapping last block is harmless even
    // when `in` and `out` are the same.
    if (i != n) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n - kWidth),
                          HashFoldVector(Load(in + n - kWidth), c));
    }
    return;
  }
  // 16 <= n < 32: both halves are loaded before either is stored.
  const __m256i folded = HashFoldVector(LoadHalves(in, n), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(folded));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), _mm256_extracti128_si256(folded, 1));
}

namespace {

// The hash's short form (src/kernels/hash_mix.h) through the hash's fold,
// folded in the register whatever the bytes, for each size class: pieces
// that overlap inside the range, as the form takes them.
DIACASE_AVX2_INLINE std::uint64_t Avx2Hash1To7Body(const unsigned char* p, std::size_t n,
                                                   std::uint64_t s) {
  if (n >= 4) {
    return HashShort1(s, Low(HashFoldVector(LoadHeadTail4(p, n), HiddenHashFoldConstants())), 0, n);
  }
  return Hash1To3(p, n, s);
}

DIACASE_AVX2_INLINE std::uint64_t Avx2Hash8To16Body(const unsigned char* p, std::size_t n,
                                                    std::uint64_t s) {
  const __m128i x = HashFoldVector(LoadHeadTail8(p, n), HiddenHashFoldConstants());
  return HashFinal(MixedBlock(_mm_xor_si128(x, _mm256_castsi256_si128(LaneWords(s, 0)))), n);
}

DIACASE_AVX2_INLINE std::uint64_t Avx2Hash17To32Body(const unsigned char* p, std::size_t n,
                                                     std::uint64_t s) {
  const __m256i x = _mm256_xor_si256(HashFoldVector(LoadHalves(p, n), HiddenHashFoldConstants()),
                                     LaneWords(s, 0));
  return HashFinal(MixedBlocks(x), n);
}

DIACASE_AVX2_INLINE std::uint64_t Avx2Hash33To64Body(const unsigned char* p, std::size_t n,
                                                     std::uint64_t s) {
  const HashFoldConstants& c = HiddenHashFoldConstants();
  __m256i x0 = Load(p);
  __m256i x1 = Load(p + n - kWidth);
  // Views of ASCII alone (most names) take the cheaper fold.
  if (_mm256_testz_si256(_mm256_or_si256(x0, x1), Constant(c.high)) != 0) {
    x0 = HashFoldAsciiVector(x0, c);
    x1 = HashFoldAsciiVector(x1, c);
  } else {
    x0 = HashFoldVector(x0, c);
    x1 = HashFoldVector(x1, c);
  }
  x0 = _mm256_xor_si256(x0, LaneWords(s, 0));
  x1 = _mm256_xor_si256(x1, LaneWords(s, 2));
  return HashFinal(MixedBlocks(x0) + MixedBlocks(x1), n);
}

// A body as a kernel entry from the default seed's state, whose lanes are
// constants.
template <std::uint64_t (*kBody)(const unsigned char*, std::size_t, std::uint64_t)>
DIACASE_AVX2 std::uint64_t Avx2HashZero(const unsigned char* p, std::size_t n) noexcept {
  return kBody(p, n, kHashDefaultState);
}

// 33 to 64 bytes from any seed state, out of line, so that shorter views
// save no registers.
DIACASE_AVX2 DIACASE_NOINLINE std::uint64_t Avx2Hash33To64(const unsigned char* p, std::size_t n,
                                                           std::uint64_t s) {
  return Avx2Hash33To64Body(p, n, s);
}

// The hash's short form of p[0..n), 1 <= n <= 64, from the seed state s.
DIACASE_AVX2_INLINE std::uint64_t Avx2HashShortBody(const unsigned char* p, std::size_t n,
                                                    std::uint64_t s) {
  if (n - 8 < 9) return Avx2Hash8To16Body(p, n, s);
  if (n - 17 < 16) return Avx2Hash17To32Body(p, n, s);
  if (n < 8) return Avx2Hash1To7Body(p, n, s);
  return Avx2Hash33To64(p, n, s);
}
DIACASE_AVX2 std::uint64_t Avx2HashShort(const unsigned char* p, std::size_t n,
                                         std::uint64_t s) noexcept {
  if (s == kHashDefaultState) return Avx2HashShortBody(p, n, kHashDefaultState);
  return Avx2HashShortBody(p, n, s);
}

// The constants of the UTF-8 rule (see sse2::Utf8Rule), 32 bytes each.
struct Utf8Constants {
  Vec case_bit = Splat(0x20);
  Vec ascii_shift = Splat(0x3F);
  Vec ascii_last = Splat(-102);
  Vec latin_last = Splat(-99);
  Vec eth = Splat(0x90);
  Vec divide = Splat(0x97);
  Vec c3 = Splat(0xC3);
  Vec one = Splat(0x01);
  Vec high = Splat(0x80);
};
constexpr Utf8Constants kUtf8Constants{};

// sse2::Utf8Rule on 32 lanes.
class Utf8Rule {
 public:
  DIACASE_AVX2_INLINE Utf8Rule()
      : case_bit_(Folder::Opaque(kUtf8Constants.case_bit)),
        ascii_shift_(Folder::Opaque(kUtf8Constants.ascii_shift)),
        ascii_last_(Folder::Opaque(kUtf8Constants.ascii_last)),
        latin_last_(Folder::Opaque(kUtf8Constants.latin_last)),
        eth_(Folder::Opaque(kUtf8Constants.eth)),
        divide_(Folder::Opaque(kUtf8Constants.divide)),
        c3_(Folder::Opaque(kUtf8Constants.c3)),
        one_(Folder::Opaque(kUtf8Constants.one)),
        high_(Folder::Opaque(kUtf8Constants.high)) {}

  // Lanes of x and y (bytes below 0x80 only) that agree: equal, or the two
  // cases of a letter.  For ASCII the rule is that fold.
  [[nodiscard]] DIACASE_AVX2_INLINE __m256i AsciiAgree(__m256i x, __m256i y) const {
    const __m256i d = _mm256_xor_si256(x, y);
    const __m256i cap = _mm256_andnot_si256(case_bit_, x);
    const __m256i equal = _mm256_cmpeq_epi8(d, _mm256_setzero_si256());
    const __m256i other_case = _mm256_cmpeq_epi8(d, case_bit_);
    const __m256i ascii_letter = _mm256_cmpgt_epi8(ascii_last_, _mm256_add_epi8(cap, ascii_shift_));
    return _mm256_or_si256(equal, _mm256_and_si256(other_case, ascii_letter));
  }

  // True when x and y hold no byte >= 0x80.
  [[nodiscard]] DIACASE_AVX2_INLINE bool Ascii(__m256i x, __m256i y) const {
    return _mm256_testz_si256(_mm256_or_si256(x, y), high_) != 0;
  }

  // Bit k set where byte at + k stops a run; a[at - 1] must be readable.
  // Windows of ASCII only, the common case of long text, take the cheaper
  // ASCII fold.
  [[nodiscard]] DIACASE_AVX2_INLINE std::uint32_t WindowStops(const unsigned char* a,
                                                              const unsigned char* b,
                                                              std::size_t at) const {
    const __m256i x = Load(a + at);
    const __m256i y = Load(b + at);
    if (Ascii(x, y)) return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(AsciiAgree(x, y)));
    return Stops(x, y, Load(a + at - 1));
  }

  // The same by the whole rule, for any bytes: x and y are the window's
  // bytes, prev those of `a` one byte before.
  [[nodiscard]] DIACASE_AVX2_INLINE std::uint32_t Stops(__m256i x, __m256i y, __m256i prev) const {
    const __m256i d = _mm256_xor_si256(x, y);
    const __m256i cap = _mm256_andnot_si256(case_bit_, x);
    const __m256i equal = _mm256_cmpeq_epi8(d, _mm256_setzero_si256());
    const __m256i other_case = _mm256_cmpeq_epi8(d, case_bit_);
    const __m256i ascii_letter = _mm256_cmpgt_epi8(ascii_last_, _mm256_add_epi8(cap, ascii_shift_));
    const __m256i latin_range = _mm256_cmpgt_epi8(latin_last_, cap);
    const __m256i no_capital =
        _mm256_or_si256(_mm256_cmpeq_epi8(cap, eth_), _mm256_cmpeq_epi8(cap, divide_));
    const __m256i after_c3 = _mm256_cmpeq_epi8(prev, c3_);
    const __m256i latin_letter =
        _mm256_andnot_si256(no_capital, _mm256_and_si256(latin_range, after_c3));
    const __m256i agree = _mm256_or_si256(
        equal, _mm256_and_si256(other_case, _mm256_or_si256(ascii_letter, latin_letter)));
    const __m256i lead = _mm256_and_si256(x, _mm256_slli_epi16(x, 1));
    const __m256i c2_c3 = _mm256_cmpeq_epi8(_mm256_or_si256(x, one_), c3_);
    const __m256i ok = _mm256_andnot_si256(_mm256_andnot_si256(c2_c3, lead), agree);
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(ok));
  }

 private:
  __m256i case_bit_, ascii_shift_, ascii_last_, latin_last_, eth_, divide_, c3_, one_, high_;
};

}  // namespace

DIACASE_AVX2 std::size_t Avx2Utf8Agree(const unsigned char* a, const unsigned char* b,
                                       std::size_t n, unsigned char before) noexcept {
  if (n < 2 * kWidth) return Sse2Utf8Agree(a, b, n, before);
  const Utf8Rule rule;
  // The first window, whose byte before is `before`: a's bytes moved up one
  // lane (across the two halves), `before` in lane 0.  After it the byte
  // before every window is inside the range.
  const __m256i x = Load(a);
  const __m256i y = Load(b);
  std::uint32_t first = 0;
  if (rule.Ascii(x, y)) {
    first = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(rule.AsciiAgree(x, y)));
  } else {
    const __m256i low_up = _mm256_permute2x128_si256(x, x, 0x08);  // 0, then a[0..16)
    const __m256i shifted = _mm256_alignr_epi8(x, low_up, 15);     // 0, then a[0..31)
    const __m256i prev =
        _mm256_or_si256(shifted, _mm256_zextsi128_si256(_mm_cvtsi32_si128(before)));
    first = rule.Stops(x, y, prev);
  }
  if (first != 0) return FirstBit(first);
  // Then on from the next 32-byte boundary of `a` (at most byte 32), 64
  // bytes at a time, as Avx2Mismatch goes: long ASCII text takes one test
  // for both windows.  Bytes covered twice are harmless: they agreed.
  std::size_t at = kWidth - (reinterpret_cast<std::uintptr_t>(a) & (kWidth - 1));
  for (; at + 2 * kWidth <= n; at += 2 * kWidth) {
    const __m256i x0 = Load(a + at);
    const __m256i y0 = Load(b + at);
    const __m256i x1 = Load(a + at + kWidth);
    const __m256i y1 = Load(b + at + kWidth);
    std::uint32_t m0 = 0;
    std::uint32_t m1 = 0;
    if (rule.Ascii(_mm256_or_si256(x0, x1), _mm256_or_si256(y0, y1))) {
      const __m256i agree0 = rule.AsciiAgree(x0, y0);
      const __m256i agree1 = rule.AsciiAgree(x1, y1);
      const __m256i agree = _mm256_and_si256(agree0, agree1);
      if (static_cast<std::uint32_t>(_mm256_movemask_epi8(agree)) == 0xFFFFFFFFU) continue;
      m0 = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(agree0));
      m1 = ~static_cast<std::uint32_t>(_mm256_movemask_epi8(agree1));
    } else {
      // Text with letters above ASCII: the whole rule on both windows.
      m0 = rule.Stops(x0, y0, Load(a + at - 1));
      m1 = rule.Stops(x1, y1, Load(a + at + kWidth - 1));
    }
    if (m0 != 0) return at + FirstBit(m0);
    if (m1 != 0) return at + kWidth + FirstBit(m1);
  }
  for (; at + kWidth <= n; at += kWidth) {
    const std::uint32_t m = rule.WindowStops(a, b, at);
    if (m != 0) return at + FirstBit(m);
  }
  if (at == n) return n;
  // The last window overlaps bytes that agreed.
  const std::size_t tail = n - kWidth;
  const std::uint32_t m = rule.WindowStops(a, b, tail);
  return m != 0 ? tail + FirstBit(m) : n;
}

extern const Kernel kAvx2Kernel;
const Kernel kAvx2Kernel = {"avx2",
                            Avx2Mismatch,
                            Avx2Fold,
                            ShortPath::kVector,
                            Avx2Utf8Agree,
                            // search
                            Avx2Search,
                            // hash
                            Avx2HashShort,
                            Avx2HashFold,
                            {Avx2HashZero<Avx2Hash1To7Body>, Avx2HashZero<Avx2Hash8To16Body>,
                             Avx2HashZero<Avx2Hash17To32Body>, Avx2HashZero<Avx2Hash33To64Body>},
                            true};

}  // namespace diacase::internal

#endif  // DIACASE_X86_KERNELS
