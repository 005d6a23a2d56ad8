// search_neon.cpp -- the search of the AArch64 kernel: 32 positions a step,
// each tested for a first byte and a last byte that fold like the needle's
// (two compares each), then the candidates checked (see search_kernels.h).

#include "kernels/kernel.h"

#if DIACASE_NEON_KERNEL

#include <arm_neon.h>

#include <cstdint>

#include "kernels/search_kernels.h"

namespace diacase::internal {
namespace {

// One bit per lane (bit 4k + 3 for lane k) where the lane of `lanes` is 0xFF.
inline std::uint64_t LaneBits(uint8x16_t lanes) {
  const std::uint64_t nibbles =
      vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
  return nibbles & 0x8888888888888888ULL;
}

}  // namespace

std::size_t NeonSearch(const unsigned char* h, std::size_t m, const unsigned char* needle,
                       std::size_t n) noexcept {
  const search::ByteClass first = search::ClassOf(needle[0]);
  const search::ByteClass last = search::ClassOf(needle[n - 1]);
  const uint8x16_t f1 = vdupq_n_u8(first.upper);
  const uint8x16_t f2 = vdupq_n_u8(first.lower);
  const uint8x16_t l1 = vdupq_n_u8(last.upper);
  const uint8x16_t l2 = vdupq_n_u8(last.lower);
  const auto passing = [&](const unsigned char* p) {
    const uint8x16_t a = vld1q_u8(p);
    const uint8x16_t b = vld1q_u8(p + n - 1);
    const uint8x16_t in_first = vorrq_u8(vceqq_u8(a, f1), vceqq_u8(a, f2));
    const uint8x16_t in_last = vorrq_u8(vceqq_u8(b, l1), vceqq_u8(b, l2));
    return vandq_u8(in_first, in_last);
  };
  search::Candidates candidates(h, m, needle, n);
  const std::size_t positions = m - n + 1;
  std::size_t i = 0;
  for (; i + 32 <= positions; i += 32) {
    const uint8x16_t p0 = passing(h + i);
    const uint8x16_t p1 = passing(h + i + 16);
    if (vmaxvq_u8(vorrq_u8(p0, p1)) == 0) continue;
    for (std::size_t half = 0; half < 2; ++half) {
      std::uint64_t mask = LaneBits(half == 0 ? p0 : p1);
      while (mask != 0) {
        const std::size_t pos = i + 16 * half + FirstBit(mask) / 4;
        if (candidates.Matches(pos)) return pos;
        if (candidates.OverBudget(pos)) return candidates.Rest(pos);
        mask &= mask - 1;
      }
    }
  }
  return candidates.Tail(i, positions);
}

}  // namespace diacase::internal

#endif  // DIACASE_NEON_KERNEL
