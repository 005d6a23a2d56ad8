// neon.cpp -- the AArch64 kernel: 16 bytes a vector, 64 bytes a loop step,
// every case pair folded in the register (see neon_short.h for the fold).
//
// Identical runs are skipped 64 bytes at a time with one branch, and runs
// that differ only in the case of ASCII letters with one more; blocks whose
// differing lanes are all ASCII are settled without the full fold.
// Every load lies inside the ranges: the last block overlaps bytes already
// settled, and ranges below 32 bytes go to the overlapping pieces of
// neon_short.h.  NEON is part of every AArch64 CPU, so no run-time check
// guards this kernel; elsewhere the file compiles to nothing.

#include "kernels/kernel.h"

#if DIACASE_NEON_KERNEL

#include <arm_neon.h>

#include <cstdint>

#include "diacase.h"
#include "kernels/hash_mix.h"
#include "kernels/neon_short.h"
#include "kernels/search_kernels.h"

namespace diacase::internal {
namespace {

using neon::Differences;
using neon::FirstLane;
using neon::FoldVector;
using neon::kWidth;
using neon::Load;
using neon::Mask;

// The first lane of x and y (16 bytes at a + i and b + i) that folds
// differently, as an index from the start, or `none`.
inline std::size_t Settle(uint8x16_t x, uint8x16_t y, uint8x16_t raw, std::size_t i,
                          std::size_t none, uint8x16x4_t lo, uint8x16x4_t hi) {
  const std::uint64_t m = Mask(Differences(x, y, raw, lo, hi));
  return m != 0 ? i + FirstLane(m) : none;
}

std::size_t NeonMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  if (n < 2 * kWidth) return neon::ShortMismatch(a, b, n);
  const uint8x16x4_t lo = neon::UpperLo();
  const uint8x16x4_t hi = neon::UpperHi();
  // After a first unaligned block, go on from the next 16-byte boundary of
  // `a`, so that only the loads of `b` may straddle cache lines.  The bytes
  // between are covered twice, which is harmless: they were found equal.
  {
    const uint8x16_t x = Load(a);
    const uint8x16_t y = Load(b);
    const std::size_t k = Settle(x, y, vceqq_u8(x, y), 0, kWidth, lo, hi);
    if (k < kWidth) return k;
  }
  std::size_t i = kWidth - (reinterpret_cast<std::uintptr_t>(a) & (kWidth - 1));
  for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
    // One instruction loads four registers.
    const uint8x16x4_t xs = vld1q_u8_x4(a + i);
    const uint8x16x4_t ys = vld1q_u8_x4(b + i);
    const uint8x16_t x0 = xs.val[0];
    const uint8x16_t x1 = xs.val[1];
    const uint8x16_t x2 = xs.val[2];
    const uint8x16_t x3 = xs.val[3];
    const uint8x16_t y0 = ys.val[0];
    const uint8x16_t y1 = ys.val[1];
    const uint8x16_t y2 = ys.val[2];
    const uint8x16_t y3 = ys.val[3];
    const uint8x16_t raw0 = vceqq_u8(x0, y0);
    const uint8x16_t raw1 = vceqq_u8(x1, y1);
    const uint8x16_t raw2 = vceqq_u8(x2, y2);
    const uint8x16_t raw3 = vceqq_u8(x3, y3);
    const uint8x16_t eq = vandq_u8(vandq_u8(raw0, raw1), vandq_u8(raw2, raw3));
    if (Mask(eq) == ~std::uint64_t{0}) continue;
    // Text that differs only in the case of ASCII letters is settled for
    // all 64 bytes with one more test.
    const uint8x16_t same =
        vandq_u8(vandq_u8(neon::AsciiSame(x0, y0, raw0), neon::AsciiSame(x1, y1, raw1)),
                 vandq_u8(neon::AsciiSame(x2, y2, raw2), neon::AsciiSame(x3, y3, raw3)));
    if (Mask(same) == ~std::uint64_t{0}) continue;
    constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t k = Settle(x0, y0, raw0, i, kNone, lo, hi);
    if (k != kNone) return k;
    k = Settle(x1, y1, raw1, i + kWidth, kNone, lo, hi);
    if (k != kNone) return k;
    k = Settle(x2, y2, raw2, i + 2 * kWidth, kNone, lo, hi);
    if (k != kNone) return k;
    k = Settle(x3, y3, raw3, i + 3 * kWidth, kNone, lo, hi);
    if (k != kNone) return k;
  }
  for (; i + kWidth <= n; i += kWidth) {
    const uint8x16_t x = Load(a + i);
    const uint8x16_t y = Load(b + i);
    const std::size_t k = Settle(x, y, vceqq_u8(x, y), i, n, lo, hi);
    if (k < n) return k;
  }
  if (i == n) return n;
  // The last block overlaps bytes already found equal.
  const std::size_t tail = n - kWidth;
  const uint8x16_t x = Load(a + tail);
  const uint8x16_t y = Load(b + tail);
  return Settle(x, y, vceqq_u8(x, y), tail, n, lo, hi);
}

void NeonFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < kWidth) {
    for (std::size_t i = 0; i < n; ++i) out[i] = _diacasemap[in[i]];
    return;
  }
  const uint8x16x4_t lo = neon::UpperLo();
  const uint8x16x4_t hi = neon::UpperHi();
  std::size_t i = 0;
  for (; i + 4 * kWidth <= n; i += 4 * kWidth) {
    const uint8x16_t x0 = FoldVector(Load(in + i), lo, hi);
    const uint8x16_t x1 = FoldVector(Load(in + i + kWidth), lo, hi);
    const uint8x16_t x2 = FoldVector(Load(in + i + 2 * kWidth), lo, hi);
    const uint8x16_t x3 = FoldVector(Load(in + i + 3 * kWidth), lo, hi);
    vst1q_u8(out + i, x0);
    vst1q_u8(out + i + kWidth, x1);
    vst1q_u8(out + i + 2 * kWidth, x2);
    vst1q_u8(out + i + 3 * kWidth, x3);
  }
  for (; i + kWidth <= n; i += kWidth) vst1q_u8(out + i, FoldVector(Load(in + i), lo, hi));
  // Folding is idempotent, so an overlapping last block is harmless even
  // when `in` and `out` are the same.
  if (i != n) vst1q_u8(out + n - kWidth, FoldVector(Load(in + n - kWidth), lo, hi));
}

std::size_t NeonUtf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                          unsigned char before) noexcept {
  if (n <= neon::kShortUtf8AgreeMax) return neon::ShortUtf8Agree(a, b, n, before);
  std::size_t at = 0;
  for (; at + kWidth <= n; at += kWidth) {
    const std::uint64_t m = neon::Utf8WindowStops(a, b, at, before);
    if (m != 0) return at + FirstLane(m);
  }
  if (at == n) return n;
  // The last window overlaps bytes that agreed.
  const std::size_t tail = n - kWidth;
  const std::uint64_t m = neon::Utf8WindowStops(a, b, tail, before);
  return m != 0 ? tail + FirstLane(m) : n;
}

// --- The hash's fold ------------------------------------------------------

// The hash's fold (kHashFold) of 16 bytes: each group's key and partner
// looked up by the low nibble (every index is below 16, so no lane reads
// zero), the partner kept where the key is the byte itself; then the ASCII
// letters to capitals.
class HashFolder {
 public:
  HashFolder()
      : key0_(vld1q_u8(kHashFoldGroups[0].key)),
        partner0_(vld1q_u8(kHashFoldGroups[0].partner)),
        key1_(vld1q_u8(kHashFoldGroups[1].key)),
        partner1_(vld1q_u8(kHashFoldGroups[1].partner)) {}

  [[nodiscard]] uint8x16_t Fold(uint8x16_t x) const {
    const uint8x16_t slot = vandq_u8(x, vdupq_n_u8(0x0F));
    const uint8x16_t m0 = vceqq_u8(vqtbl1q_u8(key0_, slot), x);
    const uint8x16_t m1 = vceqq_u8(vqtbl1q_u8(key1_, slot), x);
    const uint8x16_t r0 = vbslq_u8(m0, vqtbl1q_u8(partner0_, slot), x);
    const uint8x16_t r = vbslq_u8(m1, vqtbl1q_u8(partner1_, slot), r0);
    const uint8x16_t small = vcltq_u8(vsubq_u8(x, vdupq_n_u8('a')), vdupq_n_u8(26));
    return vsubq_u8(r, vandq_u8(small, vdupq_n_u8(0x20)));
  }

 private:
  uint8x16_t key0_, partner0_, key1_, partner1_;
};

void NeonHashFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  if (n < kWidth) {
    HashFoldBytes(in, out, n);
    return;
  }
  const HashFolder f;
  std::size_t i = 0;
  for (; i + kWidth <= n; i += kWidth) vst1q_u8(out + i, f.Fold(Load(in + i)));
  // The fold is idempotent, so an overlapping last block is harmless even
  // when `in` and `out` are the same.
  if (i != n) vst1q_u8(out + n - kWidth, f.Fold(Load(in + n - kWidth)));
}

std::uint64_t NeonHashShort(const unsigned char* p, std::size_t n, std::uint64_t s) noexcept {
  return HashShortThroughFold(NeonHashFold, p, n, s);
}

std::uint64_t NeonHashShortZero(const unsigned char* p, std::size_t n) noexcept {
  return NeonHashShort(p, n, kHashDefaultState);
}

}  // namespace

extern const Kernel kNeonKernel;
const Kernel kNeonKernel = {
    "neon",
    NeonMismatch,
    NeonFold,
    ShortPath::kVector,
    NeonUtf8Agree,
    // search
    NeonSearch,
    // hash
    NeonHashShort,
    NeonHashFold,
    {NeonHashShortZero, NeonHashShortZero, NeonHashShortZero, NeonHashShortZero}};

}  // namespace diacase::internal

#endif  // DIACASE_NEON_KERNEL
