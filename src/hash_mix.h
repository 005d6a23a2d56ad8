// hash_mix.h -- the 64-bit mixing steps shared by diacase::hash and
// diacase::utf8::hash.
#ifndef DIACASE_SRC_HASH_MIX_H
#define DIACASE_SRC_HASH_MIX_H

#include <cstdint>

namespace diacase::internal {

// The multiplier of both hashes' word steps (2^64 divided by the golden ratio).
constexpr std::uint64_t kHashMul = 0x9E3779B97F4A7C15ULL;

// The murmur3 finaliser: every input bit reaches every output bit.
inline std::uint64_t FinishHash(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// The 128-bit product of a and b, its two halves folded together.  A 64-bit
// product carries a difference in a word's high bytes only upward, where
// the next word can cancel it (texts differing at the end of one word and
// the start of the next then collide); the high half of the 128-bit product
// spreads every bit of the word over the whole result.
inline std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide p = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
#else
  const std::uint64_t a_lo = a & 0xFFFFFFFFU;
  const std::uint64_t a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xFFFFFFFFU;
  const std::uint64_t b_hi = b >> 32;
  const std::uint64_t lo_lo = a_lo * b_lo;
  const std::uint64_t hi_lo = a_hi * b_lo;
  const std::uint64_t lo_hi = a_lo * b_hi;
  const std::uint64_t cross = (lo_lo >> 32) + (hi_lo & 0xFFFFFFFFU) + lo_hi;
  const std::uint64_t lo = (cross << 32) | (lo_lo & 0xFFFFFFFFU);
  const std::uint64_t hi = a_hi * b_hi + (hi_lo >> 32) + (cross >> 32);
  return lo ^ hi;
#endif
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_HASH_MIX_H
