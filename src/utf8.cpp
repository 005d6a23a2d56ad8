// utf8.cpp -- UTF-8 text in Mac OS Roman order: the comparisons, the hash,
// folding, sort keys and the conversions of diacase::utf8.
//
// Everything rests on one decoder, UnitAt(), which reads the unit that
// starts at a position: a character of the set (standing for a byte), a
// character outside the set, or one invalid byte.  It takes the text
// through a Source that says which positions exist, so the same code serves
// views (a length), C strings (a terminator) and counted C strings (both),
// and it never asks for a position past the end.
//
// The fast paths only skip ahead over bytes whose units are sure to be
// equal, and hand every doubtful position back to the decoder: runs of
// ASCII go eight bytes at a time or through the vector kernel, and on
// x86-64 compare() agrees Latin text in windows of 16 or 32 bytes.  An ASCII
// byte is its own unit only when no combining mark follows it, so each fast
// path leaves the byte before where it stops to the decoder.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "diacase.h"
#include "diacase.hpp"
#include "hash_mix.h"
#include "kernels/kernel.h"
#include "mac_roman_unicode.h"

#if DIACASE_X86_KERNELS
#include <immintrin.h>

namespace diacase::internal {
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
}  // namespace diacase::internal
#endif

namespace diacase {
namespace {

using internal::ByteOfCodePoint;
using internal::PairByte;

// The sources are plain aggregates over a caller's bytes.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)
// A view: positions below its size exist.
struct ViewSource {
  const unsigned char* p;
  std::size_t n;
  [[nodiscard]] bool Has(std::size_t i) const { return i < n; }
};

// A NUL-terminated string: a position exists when its byte is not 0x00.
// The decoder asks for positions in order, so no byte past the terminator is
// read.
struct CStringSource {
  const unsigned char* p;
  [[nodiscard]] bool Has(std::size_t i) const { return p[i] != 0; }
};

// At most n bytes of a string, fewer where a 0x00 comes first.
struct CountedSource {
  const unsigned char* p;
  std::size_t n;
  [[nodiscard]] bool Has(std::size_t i) const { return i < n && p[i] != 0; }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

constexpr std::uint32_t kOutsideBase = 0x100;             // + code point
constexpr std::uint32_t kInvalidBase = 0x100 + 0x110000;  // + byte value

// One unit of text.  `rank` orders units as one number: a character of the
// set by its folded byte (below 0x100), then other characters by code point,
// then invalid bytes by value.  Two units are equal exactly when their ranks
// are.
struct Unit {
  std::uint32_t rank;
  std::uint32_t size;  // bytes of text the unit takes
  std::uint32_t byte;  // a character of the set: its byte; invalid: the byte
  std::uint32_t pair;  // 1 for an ASCII character followed by a combining mark
};

inline bool IsSet(std::uint32_t rank) { return rank < kOutsideBase; }
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 character of 3 or 4 bytes at i (lead byte
// c0 >= 0xE0) into *cp and returns its size, or returns 0 when c0 does not
// begin one.  Asks for each byte only after the one before it belonged.
template <class Source>
std::uint32_t DecodeLong(const Source& s, std::size_t i, std::uint32_t* cp) {
  const unsigned char c0 = s.p[i];
  std::uint32_t size = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c0 <= 0xEF) {
    size = 3;
    if (c0 == 0xE0) lo = 0xA0;  // shortest form
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 <= 0xF4) {
    size = 4;
    if (c0 == 0xF0) lo = 0x90;  // shortest form
    if (c0 == 0xF4) hi = 0x8F;  // at most U+10FFFF
  } else {
    return 0;
  }
  if (!s.Has(i + 1)) return 0;
  const unsigned char c1 = s.p[i + 1];
  if (c1 < lo || c1 > hi) return 0;
  std::uint32_t v = (c0 & (0x7FU >> size)) << 6 | (c1 & 0x3FU);
  for (std::size_t k = 2; k < size; ++k) {
    if (!s.Has(i + k) || !IsContinuation(s.p[i + k])) return 0;
    v = v << 6 | (s.p[i + k] & 0x3FU);
  }
  *cp = v;
  return size;
}

inline Unit CodePointUnit(std::uint32_t cp, std::uint32_t size) {
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return {_diacasemap[b], size, static_cast<std::uint32_t>(b), 0};
  return {kOutsideBase + cp, size, 0, 0};
}

// The unit that starts at position i, which exists.
template <class Source>
__attribute__((always_inline)) inline Unit UnitAt(const Source& s, std::size_t i) {
  const unsigned char c0 = s.p[i];
  if (c0 < 0x80) {
    // The marks that make pairs are U+0300-U+0341: CC 80..CD 81.
    if (s.Has(i + 1) && (s.p[i + 1] & 0xFE) == 0xCC && s.Has(i + 2) && IsContinuation(s.p[i + 2])) {
      const std::uint32_t mark = (s.p[i + 1] & 0x1FU) << 6 | (s.p[i + 2] & 0x3FU);
      const int b = PairByte(c0, mark);
      if (b >= 0) return {_diacasemap[b], 3, static_cast<std::uint32_t>(b), 1};
    }
    return {_diacasemap[c0], 1, c0, 0};
  }
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (s.Has(i + 1) && IsContinuation(s.p[i + 1])) {
      return CodePointUnit((c0 & 0x1FU) << 6 | (s.p[i + 1] & 0x3FU), 2);
    }
  } else if (c0 >= 0xE0) {
    std::uint32_t cp = 0;
    const std::uint32_t size = DecodeLong(s, i, &cp);
    if (size != 0) return CodePointUnit(cp, size);
  }
  return {kInvalidBase + c0, 1, c0, 0};
}

// The result when one text has ended and the other's next unit has rank r:
// the ended text sorts first, by the folded byte where the unit has one.
inline int EndedBefore(std::uint32_t r) { return IsSet(r) && r != 0 ? static_cast<int>(r) : 1; }

inline int Difference(std::uint32_t ra, std::uint32_t rb) {
  if (IsSet(ra) && IsSet(rb)) return static_cast<int>(ra) - static_cast<int>(rb);
  return ra < rb ? -1 : 1;
}

// Eight ASCII bytes at a time, in a 64-bit register.
using Word = std::uint64_t;
constexpr Word kOnes = 0x0101010101010101ULL;
constexpr Word kHigh = 0x8080808080808080ULL;

inline Word Load8(const unsigned char* p) {
  Word w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Per byte of a word of ASCII bytes: 0x20 where the byte is in [lo, hi].
inline Word InRange(Word w, unsigned char lo, unsigned char hi) {
  const Word ge = w + kOnes * (0x80U - lo);
  const Word gt = w + kOnes * (0x80U - hi - 1U);
  return ((ge & ~gt) & kHigh) >> 2;
}
inline Word UpperAscii(Word w) { return w - InRange(w, 'a', 'z'); }
inline Word LowerAscii(Word w) { return w + InRange(w, 'A', 'Z'); }

// The one call from the UTF-8 functions into the byte kernels: the first
// index below n at which a and b fold differently, for a[0..n) all ASCII
// (where the Mac OS Roman folding is the UTF-8 folding).
inline std::size_t AsciiMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) {
  return internal::ActiveKernel().mismatch(a, b, n);
}

#if DIACASE_X86_KERNELS
// The x86 paths of this file run as the active kernel allows, like all of
// the library's vector code: the kernel chosen at the first call, or named
// by DIACASE_KERNEL, decides.  So forcing the scalar kernel runs the portable
// code, and forcing SSE2 leaves out the AVX2 steps.
inline bool KernelIsAvx2() { return &internal::ActiveKernel() == &internal::kAvx2Kernel; }
inline bool KernelIsX86Vector() {
  const internal::Kernel* kernel = &internal::ActiveKernel();
  return kernel == &internal::kSse2Kernel || kernel == &internal::kAvx2Kernel;
}

// Where the CPU has AVX2, the scan for a byte >= 0x80 in a long ASCII run
// takes 128 bytes a step with it, fetching the same range of `other` into
// the cache meanwhile; that keeps the scan well under the cost of the
// kernel's mismatch that follows it.
__attribute__((target("avx2"))) std::size_t NonAsciiBlocksAvx2(const unsigned char* p,
                                                               std::size_t n,
                                                               const unsigned char* other) {
  std::size_t i = 0;
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
  for (; i + 128 <= n; i += 128) {
    _mm_prefetch(reinterpret_cast<const char*>(other + i), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(other + i + 64), _MM_HINT_T0);
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64));
    const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, v3));
    if (_mm256_testz_si256(any, high) == 0) break;
  }
  return i;
}
#endif

// The index of the first byte >= 0x80 among p[0..n), or n.  The same range
// of `other`, which the caller compares next, is fetched into the cache
// meanwhile (a prefetch reads nothing the program can see and never faults).
std::size_t FirstNonAscii(const unsigned char* p, std::size_t n, const unsigned char* other) {
  static_cast<void>(other);
  std::size_t i = 0;
#if DIACASE_X86_KERNELS
  const bool avx2 = KernelIsAvx2();
  const bool sse2 = avx2 || KernelIsX86Vector();
  if (avx2) {
    i = NonAsciiBlocksAvx2(p, n, other);
  } else if (sse2) {
    for (; i + 64 <= n; i += 64) {
      _mm_prefetch(reinterpret_cast<const char*>(other + i), _MM_HINT_T0);
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
      const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
      const __m128i any = _mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3));
      if (_mm_movemask_epi8(any) != 0) break;
    }
  }
  for (; sse2 && i + 16 <= n; i += 16) {
    const int m = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    const Word w = Load8(p + i) & kHigh;
    if (w != 0) return i + internal::FirstNonzeroByteInMemory(w);
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Ranges of ASCII shorter than this are compared in the loop itself; longer
// ones go to the vector kernel in chunks that start at kFirstChunk and grow
// while whole chunks keep matching, so that text mixing short runs of ASCII
// with other characters never scans far ahead of where it stops.
constexpr std::size_t kKernelAfter = 16;
constexpr std::size_t kFirstChunk = 512;
constexpr std::size_t kLastChunk = 16384;

// Compares two texts unit by unit.  Runs of ASCII take the word and vector
// paths; everything else is decoded a unit at a time.  An ASCII byte is a
// unit of its own only when no combining mark follows it, so a run that
// compared equal leaves its last byte to the unit decoder unless the next
// bytes are ASCII too, and a raw difference between ASCII bytes is final
// only when neither is followed by a byte >= 0x80.
template <class SourceA, class SourceB>
int CompareUnits(const SourceA& a, const SourceB& b) {
  constexpr bool kViews =
      std::is_same_v<SourceA, ViewSource> && std::is_same_v<SourceB, ViewSource>;
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t ascii_run = 0;  // consecutive ASCII units just compared
  std::size_t chunk = kFirstChunk;
  for (;;) {
    const bool more_a = a.Has(i);
    const bool more_b = b.Has(j);
    if (!more_a) return more_b ? -EndedBefore(UnitAt(b, j).rank) : 0;
    if (!more_b) return EndedBefore(UnitAt(a, i).rank);
    const unsigned char ca = a.p[i];
    const unsigned char cb = b.p[j];
    if ((ca | cb) < 0x80) {
      if constexpr (kViews) {
        if (ascii_run >= kKernelAfter) {
          // A long run of ASCII: the vector kernel, chunk by chunk.
          const std::size_t n = std::min({chunk, a.n - i, b.n - j});
          const std::size_t k = FirstNonAscii(a.p + i, n, b.p + j);
          const std::size_t m = AsciiMismatch(a.p + i, b.p + j, k);
          if (m == n) {
            // All equal ASCII: go on, leaving the last byte to the decoder
            // when a mark may follow it.
            std::size_t step = n;
            if ((i + n < a.n && a.p[i + n] >= 0x80) || (j + n < b.n && b.p[j + n] >= 0x80)) {
              --step;
            }
            i += step;
            j += step;
            if (step != 0) {
              chunk = std::min(chunk * 2, kLastChunk);
              continue;
            }
            // A single byte that a mark follows: settled below.
            ascii_run = 0;
          } else {
            // Stopped at a difference or at a byte >= 0x80: settle it below.
            const std::size_t step = m == 0 ? 0 : m - 1;
            i += step;
            j += step;
            ascii_run = 0;
            chunk = kFirstChunk;
            if (step != 0) continue;
          }
        } else if (i + 9 <= a.n && j + 9 <= b.n) {
          // Eight ASCII bytes at once, and the byte after them.
          const Word wa = Load8(a.p + i);
          const Word wb = Load8(b.p + j);
          if (((wa | wb) & kHigh) == 0 && UpperAscii(wa) == UpperAscii(wb) &&
              ((a.p[i + 8] | b.p[j + 8]) & 0x80) == 0) {
            i += 8;
            j += 8;
            ascii_run += 8;
            continue;
          }
        }
      }
      // One ASCII byte each: a unit of its own unless a mark follows.
      const unsigned char na = a.Has(i + 1) ? a.p[i + 1] : 0;
      const unsigned char nb = b.Has(j + 1) ? b.p[j + 1] : 0;
      if (((na | nb) & 0x80) == 0) {
        const unsigned char fa = _diacasemap[ca];
        const unsigned char fb = _diacasemap[cb];
        if (fa != fb) return fa - fb;
        ++i;
        ++j;
        ++ascii_run;
        continue;
      }
    }
    const Unit ua = UnitAt(a, i);
    const Unit ub = UnitAt(b, j);
    if (ua.rank != ub.rank) return Difference(ua.rank, ub.rank);
    i += ua.size;
    j += ub.size;
    ascii_run = 0;
  }
}

#if DIACASE_X86_KERNELS
// Text made of ASCII and the characters U+0080-U+00FF (lead bytes C2 and C3)
// -- most Latin text -- is compared sixteen bytes at a time.  Two bytes at
// the same place agree when they are equal, or when they are the two cases
// of one letter: a-z and A-Z, or, after a C3 lead, the second bytes of a
// small letter and its capital (à-ï, ñ-ö, ø-ü: A0-AF, B1-B6, B8-BC, against
// the same less 0x20).  Windows that agree byte for byte hold equal units, as
// long as neither holds a lead byte other than C2 and C3 (marks CC/CD, longer
// characters, invalid leads); where that is not so, the unit decoder takes
// over.  `prev_a` holds the byte before each byte of `va`: where a byte of
// `va` follows C3, so does the byte of `vb` (the C3 agreed, or began the
// window right after a unit of both texts, when no letter follows it).
// Returns 0xFF at each byte that does not agree.
inline __m128i Disagreeing(__m128i va, __m128i vb, __m128i prev_a) {
  const __m128i x = _mm_xor_si128(va, vb);
  const __m128i equal = _mm_cmpeq_epi8(x, _mm_setzero_si128());
  const __m128i other_case = _mm_cmpeq_epi8(x, _mm_set1_epi8(0x20));
  const __m128i small = _mm_or_si128(va, _mm_set1_epi8(0x20));  // the small-letter form
  // a-z: small - 'a' <= 25, unsigned.
  const __m128i da = _mm_sub_epi8(small, _mm_set1_epi8('a'));
  const __m128i ascii_letter = _mm_cmpeq_epi8(_mm_min_epu8(da, _mm_set1_epi8(25)), da);
  // After C3: small - 0xA0 <= 0x1C, but not 0xB0 (ð) or 0xB7 (÷).
  const __m128i dl = _mm_sub_epi8(small, _mm_set1_epi8(static_cast<char>(0xA0)));
  const __m128i latin_range = _mm_cmpeq_epi8(_mm_min_epu8(dl, _mm_set1_epi8(0x1C)), dl);
  const __m128i no_capital =
      _mm_or_si128(_mm_cmpeq_epi8(small, _mm_set1_epi8(static_cast<char>(0xB0))),
                   _mm_cmpeq_epi8(small, _mm_set1_epi8(static_cast<char>(0xB7))));
  const __m128i after_c3 = _mm_cmpeq_epi8(prev_a, _mm_set1_epi8(static_cast<char>(0xC3)));
  const __m128i latin_letter = _mm_andnot_si128(no_capital, _mm_and_si128(latin_range, after_c3));
  const __m128i agree =
      _mm_or_si128(equal, _mm_and_si128(other_case, _mm_or_si128(ascii_letter, latin_letter)));
  return _mm_andnot_si128(agree, _mm_set1_epi8(-1));
}

// 0xFF where a byte is a lead byte other than C2 and C3 (>= C0).
inline __m128i OtherLeads(__m128i v) {
  const __m128i lead = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xC0))), v);
  const __m128i c2_c3 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                       _mm_set1_epi8(static_cast<char>(0xC2)));
  return _mm_andnot_si128(c2_c3, lead);
}

inline __m128i Load16(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The `w` < 16 bytes at p, zero-padded.
inline __m128i LoadPadded(const unsigned char* p, std::size_t w) {
  alignas(16) unsigned char buf[16] = {};
  std::memcpy(buf, p, w);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(buf));
}

// The bytes before each byte of window v: v shifted by one, with `before`
// (the byte before the window, or 0 at the start of the text) in front.
inline __m128i PreviousBytes(__m128i v, unsigned char before) {
  return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(before));
}

// The same agreement as Disagreeing() and OtherLeads(), 32 bytes at a time,
// for CPUs with AVX2.
__attribute__((target("avx2"))) inline __m256i BadBytesAvx2(__m256i va, __m256i vb,
                                                            __m256i prev_a) {
  const __m256i x = _mm256_xor_si256(va, vb);
  const __m256i equal = _mm256_cmpeq_epi8(x, _mm256_setzero_si256());
  const __m256i other_case = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x20));
  const __m256i small = _mm256_or_si256(va, _mm256_set1_epi8(0x20));
  const __m256i da = _mm256_sub_epi8(small, _mm256_set1_epi8('a'));
  const __m256i ascii_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(da, _mm256_set1_epi8(25)), da);
  const __m256i dl = _mm256_sub_epi8(small, _mm256_set1_epi8(static_cast<char>(0xA0)));
  const __m256i latin_range = _mm256_cmpeq_epi8(_mm256_min_epu8(dl, _mm256_set1_epi8(0x1C)), dl);
  const __m256i no_capital =
      _mm256_or_si256(_mm256_cmpeq_epi8(small, _mm256_set1_epi8(static_cast<char>(0xB0))),
                      _mm256_cmpeq_epi8(small, _mm256_set1_epi8(static_cast<char>(0xB7))));
  const __m256i after_c3 = _mm256_cmpeq_epi8(prev_a, _mm256_set1_epi8(static_cast<char>(0xC3)));
  const __m256i latin_letter =
      _mm256_andnot_si256(no_capital, _mm256_and_si256(latin_range, after_c3));
  const __m256i agree = _mm256_or_si256(
      equal, _mm256_and_si256(other_case, _mm256_or_si256(ascii_letter, latin_letter)));
  const __m256i lead =
      _mm256_cmpeq_epi8(_mm256_max_epu8(va, _mm256_set1_epi8(static_cast<char>(0xC0))), va);
  const __m256i c2_c3 =
      _mm256_cmpeq_epi8(_mm256_and_si256(va, _mm256_set1_epi8(static_cast<char>(0xFE))),
                        _mm256_set1_epi8(static_cast<char>(0xC2)));
  const __m256i other_lead = _mm256_andnot_si256(c2_c3, lead);
  return _mm256_or_si256(_mm256_andnot_si256(agree, _mm256_set1_epi8(-1)), other_lead);
}

// Where a run of windows stopped: `pos` bytes agree; `bad` when the byte at
// pos does not, `ascii` when the last two windows were ASCII only.
struct LatinRun {
  std::size_t pos;
  bool bad;
  bool ascii;
};

// Windows of 32 bytes over a[0..n) and b[0..n) while they agree; a[-1] must
// be readable (it is the byte before the first window).
__attribute__((target("avx2"))) LatinRun LatinRunAvx2(const unsigned char* a,
                                                      const unsigned char* b, std::size_t n) {
  std::size_t pos = 0;
  unsigned ascii = 0;
  for (; pos + 32 <= n; pos += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + pos));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + pos));
    const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + pos - 1));
    const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(BadBytesAvx2(va, vb, prev)));
    if (mask != 0) return {pos + static_cast<std::size_t>(__builtin_ctz(mask)), true, false};
    ascii = _mm256_movemask_epi8(va) == 0 ? ascii + 1 : 0;
    if (ascii == 2) return {pos + 32, false, true};
  }
  return {pos, false, false};
}

// compare() on x86-64.  Alternates two phases from a unit boundary (i, j):
// the vector phase moves both positions by the same count while the texts
// agree as described above (long ASCII runs going to the vector kernel), and
// the unit phase settles one unit of each.
int CompareViews(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb) {
  const ViewSource sa{a, na};
  const ViewSource sb{b, nb};
  std::size_t i = 0;
  std::size_t j = 0;
  // Consecutive windows of ASCII only; long texts try the kernel at once.
  std::size_t ascii_windows = std::min(na, nb) >= 64 ? 2 : 0;
  std::size_t chunk = kFirstChunk;
  bool scan_first = false;  // see the kernel step below
  // Names of 16 to 64 bytes, the common case in sorting: windows of 16
  // bytes in a row, the last one ending where the shorter text ends, with no
  // other test between them.
  bool settled = false;
  if (na >= 16 && nb >= 16 && na <= 64 && nb <= 64) {
    const std::size_t r = std::min(na, nb);
    std::uint64_t mask = 0;  // bit k: position k
    for (std::size_t k = 0;; k += 16) {
      const std::size_t at = k + 16 <= r ? k : r - 16;
      const __m128i va = Load16(a + at);
      const __m128i vb = Load16(b + at);
      const __m128i bad = _mm_or_si128(
          Disagreeing(va, vb, PreviousBytes(va, at > 0 ? a[at - 1] : 0)), OtherLeads(va));
      // Bits of positions that an earlier window covered are 0 here, as
      // they were there.
      mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bad))) << at;
      if (mask != 0 || at + 16 == r) break;
    }
    if (mask == 0 && na == nb) return 0;
    i = j = mask == 0 ? r : static_cast<std::size_t>(internal::CountTrailingZeros(mask));
    settled = true;
  }
  for (;;) {
    const std::size_t floor = settled ? 0 : i;
    for (; !settled;) {
      const std::size_t r = std::min(na - i, nb - j);
      if (r == 0) break;
      if (ascii_windows >= 2) {
        // A long ASCII run goes to the kernel's mismatch, chunk by chunk,
        // with a scan for bytes >= 0x80, which the kernel folds as Mac OS
        // Roman and UTF-8 does not.  The mismatch goes first, streaming both
        // texts as diacase::compare does, and the scan follows over what
        // matched while it is in the cache.  The mismatch may run past a
        // byte >= 0x80, so chunks start at kFirstChunk and double only while
        // whole chunks match; and once a first chunk has stopped short (text
        // whose ASCII runs are shorter than a chunk), first chunks are
        // scanned before the mismatch, so both stop at such a byte, until a
        // whole first chunk matches again.
        const std::size_t n = std::min(r, chunk);
        const bool first = chunk == kFirstChunk;
        std::size_t k = 0;
        if (first && scan_first) {
          k = AsciiMismatch(a + i, b + j, FirstNonAscii(a + i, n, b + j));
        } else {
          k = FirstNonAscii(a + i, AsciiMismatch(a + i, b + j, n), b + j);
        }
        i += k;
        j += k;
        if (k < n) {
          scan_first = scan_first || first;
          ascii_windows = 0;
          chunk = kFirstChunk;
          break;
        }
        if (first) scan_first = false;
        chunk = std::min(chunk * 2, kLastChunk);
        continue;
      }
      if (r >= 64 && i > 0 && KernelIsAvx2()) {
        const LatinRun run = LatinRunAvx2(a + i, b + j, r);
        i += run.pos;
        j += run.pos;
        if (run.bad) {
          ascii_windows = 0;
          break;
        }
        if (run.ascii) ascii_windows = 2;
        continue;
      }
      // The window: 16 bytes from i and j; near the end, the 16 bytes that
      // end r bytes on, whose first 16 - r were checked already (or, in a
      // text shorter than that, the r bytes left, padded).
      std::size_t w = 16;
      const unsigned char* pa = a + i;
      const unsigned char* pb = b + j;
      if (r < 16) {
        w = r;
        if (i + r >= 16 && j + r >= 16) {
          pa = a + i + r - 16;
          pb = b + j + r - 16;
        }
      }
      const bool padded = w < 16 && pa == a + i;
      const __m128i va = padded ? LoadPadded(pa, w) : Load16(pa);
      const __m128i vb = padded ? LoadPadded(pb, w) : Load16(pb);
      // Where the bytes agree, a lead byte in one is the same lead in the
      // other, so va alone is searched for leads.
      const __m128i bad =
          _mm_or_si128(Disagreeing(va, vb, PreviousBytes(va, pa > a ? pa[-1] : 0)), OtherLeads(va));
      auto mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
      // Bit k of mask: position i + k.
      mask = padded ? mask & ((1U << w) - 1U) : mask >> (16 - w);
      if (mask != 0) {
        const auto p = static_cast<std::size_t>(__builtin_ctz(mask));
        i += p;
        j += p;
        ascii_windows = 0;
        break;
      }
      ascii_windows = _mm_movemask_epi8(va) == 0 ? ascii_windows + 1 : 0;
      i += w;
      j += w;
    }
    settled = false;
    // Both texts ended inside the vector phase: nothing follows to join a
    // unit, so they are equal.
    if (i == na && j == nb && i > floor) return 0;
    // The byte before the stop may begin a unit that goes on past it (a
    // letter and its mark, a lead byte and its continuation): unless it
    // ends a character, the unit phase starts there.
    if (i > floor && !IsContinuation(a[i - 1])) {
      --i;
      --j;
    }
    if (i == na) return j == nb ? 0 : -EndedBefore(UnitAt(sb, j).rank);
    if (j == nb) return EndedBefore(UnitAt(sa, i).rank);
    const Unit ua = UnitAt(sa, i);
    const Unit ub = UnitAt(sb, j);
    if (ua.rank != ub.rank) return Difference(ua.rank, ub.rank);
    i += ua.size;
    j += ub.size;
  }
}
#endif

const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Writes the sort-key bytes of a unit to out; returns how many (at most 5).
inline std::size_t KeyOf(const Unit& u, unsigned char* out) {
  if (IsSet(u.rank)) {
    out[0] = static_cast<unsigned char>(u.rank);
    if (u.rank != 0xFF) return 1;
    out[1] = 0x00;
    return 2;
  }
  out[0] = 0xFF;
  if (u.rank >= kInvalidBase) {
    out[1] = 0x02;
    out[2] = static_cast<unsigned char>(u.byte);
    return 3;
  }
  const std::uint32_t cp = u.rank - kOutsideBase;
  out[1] = 0x01;
  out[2] = static_cast<unsigned char>(cp >> 16);
  out[3] = static_cast<unsigned char>(cp >> 8);
  out[4] = static_cast<unsigned char>(cp);
  return 5;
}

// The sort-key stream of a text into the hash of src/hash_mix.h, through a
// buffer of whole stripes, so that the value depends on the stream alone and
// not on how it was cut: the value diacase_hash() gives the same bytes.
class KeyHasher {
 public:
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): buf_ is written before it is read
  explicit KeyHasher(std::uint64_t seed) : stream_(seed) {}

  // The key bytes of one unit (at most 8 of them).
  void Bytes(const unsigned char* key, std::size_t n) {
    std::memcpy(buf_ + filled_, key, n);
    filled_ += n;
    if (filled_ >= kBuffer) Flush();
  }
  // Eight key bytes, as they lie in memory.
  void Word8(Word w) {
    std::memcpy(buf_ + filled_, &w, sizeof w);
    filled_ += sizeof w;
    if (filled_ >= kBuffer) Flush();
  }
  std::uint64_t Result() {
    const std::size_t whole = filled_ / 64;
    stream_.Stripes(buf_, whole);
    std::memset(buf_ + filled_, 0, 16);
    stream_.Last(buf_ + 64 * whole, filled_ - 64 * whole);
    return stream_.Finish(total_ + filled_);
  }

 private:
  static constexpr std::size_t kBuffer = 256;

  void Flush() {
    stream_.Stripes(buf_, kBuffer / 64);
    filled_ -= kBuffer;
    std::memmove(buf_, buf_ + kBuffer, filled_);
    total_ += kBuffer;
  }

  internal::HashStream stream_;
  // Room for a word past kBuffer, and for the padding; only bytes below
  // filled_ are read, so it needs no clearing.
  unsigned char buf_[kBuffer + 16];
  std::size_t filled_ = 0;
  std::size_t total_ = 0;
};

// True when p[0..n) holds no byte >= 0x80: words that overlap where n is
// not a multiple of eight, single bytes below eight.
inline bool AllAscii(const unsigned char* p, std::size_t n) {
  if (n < 8) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any = static_cast<unsigned char>(any | p[i]);
    return any < 0x80;
  }
  Word any = Load8(p + n - 8);
  for (std::size_t i = 0; i + 8 <= n; i += 8) any |= Load8(p + i);
  return (any & kHigh) == 0;
}

// Folds a unit at `in` through `map`, writing to out; returns the bytes
// written (at most 3).  Units the map leaves alone are copied as they are.
inline std::size_t FoldUnit(const Unit& u, const unsigned char* in, const unsigned char* map,
                            unsigned char* out) {
  if (IsSet(u.rank) && map[u.byte] != u.byte) {
    if (u.pair != 0) {
      // Only the letter changes; the mark is kept, so decomposed text stays
      // decomposed (e + U+0301 -> E + U+0301).
      out[0] = map[in[0]];
      out[1] = in[1];
      out[2] = in[2];
      return 3;
    }
    const internal::Utf8Form& f = internal::kUtf8OfByte.forms[map[u.byte]];
    std::memcpy(out, f.bytes, 3);
    return f.size;
  }
  std::memcpy(out, in, u.size);
  return u.size;
}

}  // namespace

namespace utf8 {

int compare(std::string_view a, std::string_view b) noexcept {
#if DIACASE_X86_KERNELS
  if (KernelIsX86Vector()) {
    return CompareViews(Bytes(a.data()), a.size(), Bytes(b.data()), b.size());
  }
#endif
  return CompareUnits(ViewSource{Bytes(a.data()), a.size()}, ViewSource{Bytes(b.data()), b.size()});
}

bool equal(std::string_view a, std::string_view b) noexcept { return compare(a, b) == 0; }

}  // namespace utf8

namespace internal {

Utf8Step utf8_step(Utf8Op op, std::string_view in, char* out_chars, std::size_t capacity) noexcept {
  const unsigned char* p = Bytes(in.data());
  auto* out = reinterpret_cast<unsigned char*>(out_chars);
  const ViewSource src{p, in.size()};
  const std::size_t n = in.size();
  std::size_t i = 0;
  std::size_t w = 0;
  // Every unit writes at most 5 bytes, a word of ASCII 8.
  if (op == Utf8Op::kMacRomanToUtf8) {
    while (i < n && w + 8 <= capacity) {
      if (i + 8 <= n) {
        const Word word = Load8(p + i);
        if ((word & kHigh) == 0) {
          std::memcpy(out + w, &word, 8);
          i += 8;
          w += 8;
          continue;
        }
      }
      const Utf8Form& f = kUtf8OfByte.forms[p[i]];
      std::memcpy(out + w, f.bytes, 3);
      w += f.size;
      ++i;
    }
    return {i, w, false};
  }
  const unsigned char* map = op == Utf8Op::kToLower ? _dialowermap : _diacasemap;
  while (i < n && w + 8 <= capacity) {
    // Eight ASCII bytes not followed by a mark: eight ASCII units.
    if (i + 9 <= n) {
      const Word word = Load8(p + i);
      if (((word & kHigh) | (p[i + 8] & 0x80U)) == 0) {
        const Word r = op == Utf8Op::kToLower          ? LowerAscii(word)
                       : op == Utf8Op::kUtf8ToMacRoman ? word
                                                       : UpperAscii(word);
        std::memcpy(out + w, &r, 8);
        i += 8;
        w += 8;
        continue;
      }
    }
    const Unit u = UnitAt(src, i);
    switch (op) {
      case Utf8Op::kToUpper:
      case Utf8Op::kToLower:
        w += FoldUnit(u, p + i, map, out + w);
        break;
      case Utf8Op::kSortKey:
        w += KeyOf(u, out + w);
        break;
      case Utf8Op::kUtf8ToMacRoman:
        if (!IsSet(u.rank)) return {i, w, true};
        out[w++] = static_cast<unsigned char>(u.byte);
        break;
      case Utf8Op::kMacRomanToUtf8:
        break;
    }
    i += u.size;
  }
  return {i, w, false};
}

}  // namespace internal
}  // namespace diacase

extern "C" {

// The sort-key bytes of the text's units into the hash, eight ASCII bytes
// at a time where no mark follows them.  A short text of ASCII alone is its
// own folded key, with no mark to join, so diacase_hash() takes it whole.
std::uint64_t diacase_utf8_hash(const char* s, std::size_t n, std::uint64_t seed) {
  if (n <= diacase::internal::kShortLimit && diacase::AllAscii(diacase::Bytes(s), n)) {
    return diacase_hash(s, n, seed);
  }
  const diacase::ViewSource src{diacase::Bytes(s), n};
  diacase::KeyHasher h(seed);
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes not followed by a mark are eight key bytes.
    if (i + 9 <= n) {
      const diacase::Word w = diacase::Load8(src.p + i);
      if (((w & diacase::kHigh) | (src.p[i + 8] & 0x80U)) == 0) {
        h.Word8(diacase::UpperAscii(w));
        i += 8;
        continue;
      }
    }
    const diacase::Unit u = diacase::UnitAt(src, i);
    unsigned char key[5];
    h.Bytes(key, diacase::KeyOf(u, key));
    i += u.size;
  }
  return h.Result();
}

int strdiacasecmp_utf8(const char* s1, const char* s2) {
  return diacase::CompareUnits(diacase::CStringSource{diacase::Bytes(s1)},
                               diacase::CStringSource{diacase::Bytes(s2)});
}

int strndiacasecmp_utf8(const char* s1, const char* s2, int n) {
  if (n <= 0) return 0;
  const auto limit = static_cast<std::size_t>(n);
  return diacase::CompareUnits(diacase::CountedSource{diacase::Bytes(s1), limit},
                               diacase::CountedSource{diacase::Bytes(s2), limit});
}

}  // extern "C"
