// hash_mix.h -- the one hash behind diacase_hash() and diacase_utf8_hash():
// its constants, its fold, its mixing step and its streaming form.
//
// The hash H(seed, bytes) is defined on a string of n bytes (for
// diacase_hash the text through the hash's own fold, kHashFold below; for
// diacase_utf8_hash the sort-key bytes through kHashKeyMap):
//
//   s       = seed ^ MultiplyFold(seed ^ K0, K1)
//   lane[j] = s ^ K(2 + j)                                  for j = 0..3
//   A block is two little-endian words a, b; block into a lane:
//     lane = MultiplyFold(a ^ lane, b ^ bswap(lane))
//   H = MultiplyFold(h, n ^ K9), where h is:
//
//   n = 0:        lane[0]
//   n = 1..64 (the short form, loads that overlap inside the bytes):
//     1..3:   one block, a = x[0] | x[n/2] << 8 | x[n-1] << 16, b = 0
//     4..7:   one block, a = x[0..4) | x[n-4..n) << 32, b = 0
//     8..16:  one block, a = x[0..8), b = x[n-8..n)
//     17..32: x[0..16) into lane 0 and x[n-16..n) into lane 1
//     33..64: x[0..16), x[16..32), x[n-32..n-16), x[n-16..n) into lanes
//             0, 1, 2, 3
//     h = the sum (mod 2^64) of the lanes that took a block
//   n > 64 (the stream form): the bytes cut into blocks of 16, the last one
//     padded with zeros, block i into lane i % 4; h = the sum of the lanes.
//
// For a given length the words of the short form hold every byte, so two
// strings of one length give the same blocks only when they are equal; the
// length goes into the last step, so strings of two lengths (the zero
// padding of the stream form included) cannot be made to collide through
// it.
//
// MultiplyFold is the 64x64->128-bit product with its halves XORed: every
// bit of either operand reaches most bits of the result, and one multiply
// takes 16 bytes.  The four lanes are independent chains, so long inputs
// keep four multiplies in flight, and the lanes start from different
// values, so a sum of them still tells which block went where.  Both
// operands of a block's product depend on the lane, itself a function of
// the seed, so no block value known in advance zeroes a product and erases
// what came before: with a secret seed, collisions cannot be planned.
//
// Everything is defined on values, not on memory order, so the hash is the
// same on every CPU and with every kernel.  The values with seed 0 are part
// of the library's contract for major version 2.
#ifndef DIACASE_SRC_KERNELS_HASH_MIX_H
#define DIACASE_SRC_KERNELS_HASH_MIX_H

#include <cstddef>
#include <cstdint>

#include "kernels/portable.h"
#include "kernels/swar.h"

namespace diacase::internal {

// Hexadecimal digits of pi: words 0 to 5 and 9 of the first ten 64-bit
// words.
constexpr std::uint64_t kHashK0 = 0x243F6A8885A308D3ULL;
constexpr std::uint64_t kHashK1 = 0x13198A2E03707344ULL;
constexpr std::uint64_t kHashLaneKeys[4] = {0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL,
                                            0x452821E638D01377ULL, 0xBE5466CF34E90C6CULL};
constexpr std::uint64_t kHashK9 = 0xD1310BA698DFB5ACULL;

// The 128-bit product of a and b, its two halves folded together.  A 64-bit
// product carries a difference in a word's high bytes only upward, where
// the next word can cancel it; the high half of the 128-bit product spreads
// every bit of the word over the whole result.
constexpr std::uint64_t MultiplyFold(std::uint64_t a, std::uint64_t b) {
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

// --- The hash's fold ---------------------------------------------------
//
// The hash takes each byte to one fixed member of its case pair, which need
// not be the capital that _diacasemap gives: bytes that fold alike take the
// same member and bytes that fold differently take different ones, so texts
// hash alike exactly when they compare equal.  ASCII letters take their
// capital.  Of each of the 31 pairs of the upper half one member changes
// into the other, chosen so that the changing bytes split into two groups
// with at most one byte per low nibble: a byte x >= 0x80 changes when it is
// group g's key at x & 15, into that slot's partner.  A vector kernel then
// looks up both tables with one shuffle each by the low nibble and keeps
// the partner where the key equals the byte: four shuffles, two compares and
// two selects for the upper half, where the capitals take three lookups of
// rows plus two compares.  Slot 0 of group 1 holds no pair: its key 0x00
// equals no byte >= 0x80, and its partner is the key itself.
struct HashFoldGroup {
  unsigned char key[16];
  unsigned char partner[16];
  // Bit k set where key[k] is the capital of its pair (its partner the
  // small letter), the other way round from _diacasemap.
  unsigned capitals;
};
// clang-format off
constexpr HashFoldGroup kHashFoldGroups[2] = {
    {{0x90, 0x91, 0x82, 0x83, 0x94, 0xE5, 0x86, 0x87, 0x88, 0x99, 0x8A, 0x8B, 0x8C, 0xED, 0xBE, 0x8F},
     {0xE6, 0xE8, 0x8D, 0x8E, 0xEB, 0x89, 0x9F, 0xE7, 0xCB, 0xEF, 0x80, 0xCC, 0x81, 0x93, 0xAE, 0xE9},
     1U << 2 | 1U << 3 | 1U << 5 | 1U << 6 | 1U << 13},
    {{0x00, 0xF1, 0x92, 0xF3, 0x84, 0x95, 0xB6, 0x97, 0xD8, 0xB9, 0x9A, 0x9B, 0x9C, 0x9D, 0xCE, 0xBF},
     {0x00, 0x98, 0xEA, 0x9E, 0x96, 0xEC, 0xC6, 0xEE, 0xD9, 0xB8, 0x85, 0xCD, 0xF2, 0xF4, 0xCF, 0xAF},
     1U << 1 | 1U << 3 | 1U << 4 | 1U << 14},
};
// clang-format on

// The hash's fold of one byte, as the vector kernels compute it.
constexpr unsigned char HashFoldByte(unsigned char x) {
  if (x >= 'a' && x <= 'z') return static_cast<unsigned char>(x - 0x20);
  if (x < 0x80) return x;
  for (const HashFoldGroup& g : kHashFoldGroups) {
    if (g.key[x & 15] == x) return g.partner[x & 15];
  }
  return x;
}

// HashFoldByte on the capitals of _diacasemap, made one-to-one on all
// bytes: it swaps each pair whose key is the capital and keeps every other
// byte.  The UTF-8 hash takes its sort-key bytes (capitals, or the bytes of
// a code point) through it, so that text of Mac OS Roman characters hashes
// as its bytes do, and two keys that differ still differ after it.
constexpr unsigned char HashKeyByte(unsigned char x) {
  if (x < 0x80) return x;
  for (const HashFoldGroup& g : kHashFoldGroups) {
    const unsigned slot = x & 15U;
    if ((g.capitals >> slot & 1U) != 0 && g.key[slot] == x) return g.partner[slot];
    for (unsigned k = 0; k < 16; ++k) {
      if ((g.capitals >> k & 1U) != 0 && g.partner[k] == x) return g.key[k];
    }
  }
  return x;
}

// The two maps as tables of 256 bytes.
struct HashByteTable {
  unsigned char map[256];
};
template <unsigned char (*kMap)(unsigned char)>
constexpr HashByteTable MakeHashByteTable() {
  HashByteTable t{};
  for (unsigned b = 0; b < 256; ++b) t.map[b] = kMap(static_cast<unsigned char>(b));
  return t;
}
inline constexpr HashByteTable kHashFold = MakeHashByteTable<HashFoldByte>();
inline constexpr HashByteTable kHashKeyMap = MakeHashByteTable<HashKeyByte>();

// out[i] = kHashFold of in[i] for i < n, one byte at a time.
inline void HashFoldBytes(const unsigned char* in, unsigned char* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = kHashFold.map[in[i]];
}

// The seed spread over all 64 bits: two seeds that differ anywhere start
// the lanes at unrelated values.
constexpr std::uint64_t HashSeedState(std::uint64_t seed) {
  return seed ^ MultiplyFold(seed ^ kHashK0, kHashK1);
}

// The seed state of seed 0, the default hash's.
constexpr std::uint64_t kHashDefaultState = HashSeedState(0);

// Lane j's value before any block.
constexpr std::uint64_t HashLaneStart(std::uint64_t s, std::size_t j) {
  return s ^ kHashLaneKeys[j];
}

// One block of two little-endian words into a lane.  The second operand
// takes the lane with its bytes reversed: not a rotation, for a rotation by
// r times 2^(64-r) folds back to the lane itself, which would let a bit
// flipped in `a` and one flipped in `b` cancel.
inline std::uint64_t HashBlock(std::uint64_t lane, std::uint64_t a, std::uint64_t b) {
  return MultiplyFold(a ^ lane, b ^ ByteSwap64(lane));
}

// The last step: h, the lanes joined, and the length n.  h is itself a
// product or a sum of them, as random as a key XORed onto it would make it,
// so it goes in as it is; the length goes in through K9, so that no length
// makes the multiplier small.
inline std::uint64_t HashFinal(std::uint64_t h, std::size_t n) {
  return MultiplyFold(h, static_cast<std::uint64_t>(n) ^ kHashK9);
}

// The lanes joined, and the length: the hash of n bytes that made `blocks`
// blocks.  Lanes that took no block are left out.
inline std::uint64_t HashFinish(const std::uint64_t (&lane)[4], std::size_t blocks, std::size_t n) {
  std::uint64_t h = lane[0];
  const std::size_t used = blocks < 4 ? blocks : 4;
  for (std::size_t j = 1; j < used; ++j) h += lane[j];
  return HashFinal(h, n);
}

using swar::LoadLittle4;
using swar::LoadLittle8;

// The short form of one block (1 to 16 bytes), from the seed state s.
DIACASE_ALWAYS_INLINE std::uint64_t HashShort1(std::uint64_t s, std::uint64_t a, std::uint64_t b,
                                               std::size_t n) {
  return HashFinal(HashBlock(HashLaneStart(s, 0), a, b), n);
}

// The short form of two blocks (17 to 32 bytes).
DIACASE_ALWAYS_INLINE std::uint64_t HashShort2(std::uint64_t s, std::uint64_t a0, std::uint64_t b0,
                                               std::uint64_t a1, std::uint64_t b1, std::size_t n) {
  return HashFinal(HashBlock(HashLaneStart(s, 0), a0, b0) + HashBlock(HashLaneStart(s, 1), a1, b1),
                   n);
}

// The short form of four blocks (33 to 64 bytes): w holds a0, b0, ... a3, b3.
DIACASE_ALWAYS_INLINE std::uint64_t HashShort4(std::uint64_t s, const std::uint64_t (&w)[8],
                                               std::size_t n) {
  const std::uint64_t h0 = HashBlock(HashLaneStart(s, 0), w[0], w[1]);
  const std::uint64_t h1 = HashBlock(HashLaneStart(s, 1), w[2], w[3]);
  const std::uint64_t h2 = HashBlock(HashLaneStart(s, 2), w[4], w[5]);
  const std::uint64_t h3 = HashBlock(HashLaneStart(s, 3), w[6], w[7]);
  return HashFinal((h0 + h1) + (h2 + h3), n);
}

// The one word of the short form for 0 < n < 8 bytes p[0..n).
inline std::uint64_t HashShortWord(const unsigned char* p, std::size_t n) {
  if (n >= 4) return LoadLittle4(p) | LoadLittle4(p + n - 4) << 32;
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[n / 2]) << 8 |
         static_cast<std::uint64_t>(p[n - 1]) << 16;
}

// The short form over bytes x[0..n) already folded, 0 < n <= 64, from the
// seed state s: every load inside x[0..n).
DIACASE_ALWAYS_INLINE std::uint64_t HashShortFolded(const unsigned char* x, std::size_t n,
                                                    std::uint64_t s) {
  if (n <= 16) {
    if (n >= 8) return HashShort1(s, LoadLittle8(x), LoadLittle8(x + n - 8), n);
    return HashShort1(s, HashShortWord(x, n), 0, n);
  }
  if (n <= 32) {
    return HashShort2(s, LoadLittle8(x), LoadLittle8(x + 8), LoadLittle8(x + n - 16),
                      LoadLittle8(x + n - 8), n);
  }
  const std::uint64_t w[8] = {LoadLittle8(x),          LoadLittle8(x + 8),
                              LoadLittle8(x + 16),     LoadLittle8(x + 24),
                              LoadLittle8(x + n - 32), LoadLittle8(x + n - 24),
                              LoadLittle8(x + n - 16), LoadLittle8(x + n - 8)};
  return HashShort4(s, w, n);
}

// The short form of p[0..n), 0 < n <= 64, folded first by `fold` (a
// kernel's hash_fold) into a buffer: the kernels' hash_short where they
// have no vector code for it.
inline std::uint64_t HashShortThroughFold(void (*fold)(const unsigned char*, unsigned char*,
                                                       std::size_t) noexcept,
                                          const unsigned char* p, std::size_t n, std::uint64_t s) {
  unsigned char folded[64] = {};  // cleared for the analyzers: fold writes folded[0..n)
  fold(p, folded, n);
  return HashShortFolded(folded, n, s);
}

// The hash over bytes that arrive in pieces: Stripes() for whole groups of
// four blocks, then Last() once for what is left, then Finish().
class HashStream {
 public:
  explicit HashStream(std::uint64_t seed) {
    const std::uint64_t s = HashSeedState(seed);
    for (std::size_t j = 0; j < 4; ++j) lane_[j] = HashLaneStart(s, j);
  }

  // Bytes p[0..64 * count): four blocks a stripe, lane by lane.  Only while
  // the blocks so far are a multiple of four (every piece before the last
  // is a whole number of stripes).
  void Stripes(const unsigned char* p, std::size_t count) {
    std::uint64_t l0 = lane_[0];
    std::uint64_t l1 = lane_[1];
    std::uint64_t l2 = lane_[2];
    std::uint64_t l3 = lane_[3];
    for (std::size_t k = 0; k < count; ++k, p += 64) {
      l0 = HashBlock(l0, LoadLittle8(p), LoadLittle8(p + 8));
      l1 = HashBlock(l1, LoadLittle8(p + 16), LoadLittle8(p + 24));
      l2 = HashBlock(l2, LoadLittle8(p + 32), LoadLittle8(p + 40));
      l3 = HashBlock(l3, LoadLittle8(p + 48), LoadLittle8(p + 56));
    }
    lane_[0] = l0;
    lane_[1] = l1;
    lane_[2] = l2;
    lane_[3] = l3;
    blocks_ += 4 * count;
  }

  // The last bytes p[0..len), len < 64; p[len..) must hold zeros up to the
  // next multiple of 16, which stand for the padding.
  void Last(const unsigned char* p, std::size_t len) {
    for (std::size_t i = 0; i < len; i += 16, ++blocks_) {
      std::uint64_t& lane = lane_[blocks_ % 4];
      lane = HashBlock(lane, LoadLittle8(p + i), LoadLittle8(p + i + 8));
    }
  }

  // The hash of the n bytes taken in.
  [[nodiscard]] std::uint64_t Finish(std::size_t n) const { return HashFinish(lane_, blocks_, n); }

 private:
  std::uint64_t lane_[4];
  std::size_t blocks_ = 0;
};

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_HASH_MIX_H
