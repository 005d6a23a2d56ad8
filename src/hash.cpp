// hash.cpp -- diacase_hash() of diacase.h, behind diacase::hash: the
// folded bytes of a view hashed as src/hash_mix.h defines.
//
// Views up to 64 bytes are loaded and folded in registers; longer ones go
// through the active kernel's fold (src/kernels/kernel.h), so this file
// knows no instruction set.

#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "diacase.hpp"
#include "hash_mix.h"
#include "kernels/kernel.h"
#include "kernels/portable.h"
#include "kernels/swar.h"

namespace diacase {
namespace {

using internal::LoadLittle8;

// Bytes p[0..4) as a little-endian number.
inline std::uint64_t LoadLittle4(const unsigned char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (!internal::kLittleEndian) {
    v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  return v;
}

// Bytes p[0..n) (n <= 8) as a little-endian number, zeros above.  Two
// overlapping pieces (or single bytes) stay inside the range.
inline std::uint64_t LoadLittleShort(const unsigned char* p, std::size_t n) {
  if (n >= 4) return LoadLittle4(p) | LoadLittle4(p + n - 4) << (8 * (n - 4));
  if (n == 0) return 0;
  return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[n / 2]) << (8 * (n / 2)) |
         static_cast<std::uint64_t>(p[n - 1]) << (8 * (n - 1));
}

// The ASCII letters of a little-endian word folded to capitals in the
// register, on the low seven bits of each byte (so no carry crosses a
// byte); bytes >= 0x80 are left as they are.
inline std::uint64_t FoldAsciiPart(std::uint64_t w) {
  constexpr std::uint64_t kOnes = internal::swar::kOnes;
  const std::uint64_t high = w & internal::swar::kHigh;
  const std::uint64_t low7 = w & ~internal::swar::kHigh;
  const std::uint64_t ge_a = low7 + kOnes * (0x80 - 'a');
  const std::uint64_t gt_z = low7 + kOnes * (0x80 - 'z' - 1);
  const std::uint64_t small = ge_a & ~gt_z & ~high & internal::swar::kHigh;
  return w - (small >> 2);
}

// Each byte of a little-endian word folded to its capital: ASCII letters
// in the register, each byte >= 0x80 through the table.
inline std::uint64_t FoldWordMixed(std::uint64_t w) {
  std::uint64_t out = FoldAsciiPart(w);
  for (std::uint64_t m = w & internal::swar::kHigh; m != 0; m &= m - 1) {
    const std::size_t shift = internal::FirstBit(m) & ~std::size_t{7};
    const std::uint64_t byte = (w >> shift) & 0xFF;
    out ^= (byte ^ _diacasemap[byte]) << shift;
  }
  return out;
}

// The last r bytes (1..16) of the 16 bytes lo, hi (little-endian, lo
// first), as a block padded with zeros: the 16 bytes shifted down by
// 16 - r bytes.
struct Pair {
  std::uint64_t a;
  std::uint64_t b;
};
inline Pair TailBlock(std::uint64_t lo, std::uint64_t hi, std::size_t r) {
  const std::size_t shift = 8 * (16 - r);  // 0..120
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;
  const Wide w = (static_cast<Wide>(hi) << 64 | lo) >> shift;
  return {static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(w >> 64)};
#else
  if (shift == 0) return {lo, hi};
  if (shift < 64) return {lo >> shift | hi << (64 - shift), hi >> shift};
  return {hi >> (shift - 64), 0};
#endif
}

using internal::HashBlock;
using internal::HashLaneStart;
using internal::kHashK8;
using internal::kHashK9;
using internal::MultiplyFold;

// HashFinish() of hash_mix.h: the lanes that took a block summed, then
// this.
inline std::uint64_t Final(std::uint64_t h, std::size_t n) {
  return MultiplyFold(h ^ kHashK8, static_cast<std::uint64_t>(n) ^ kHashK9);
}

// The two words of a view's block folded: in the register alone when the
// whole view is ASCII (one test per view, which a table of names predicts
// well), else by FoldWordMixed(), whose common case takes no branch.
DIACASE_ALWAYS_INLINE Pair FoldPair(bool ascii, std::uint64_t a, std::uint64_t b) {
  if (ascii) return {internal::swar::FoldAscii(a), internal::swar::FoldAscii(b)};
  return {FoldWordMixed(a), FoldWordMixed(b)};
}

// 1 to 16 bytes under a seed of the caller's: one block, one multiply for
// it and one for the end (diacase_hash() has the seed 0 path itself).
DIACASE_ALWAYS_INLINE std::uint64_t HashUpTo16(const unsigned char* p, std::size_t n,
                                               std::uint64_t s) {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n > 8) {
    a = LoadLittle8(p);
    b = LoadLittle8(p + n - 8) >> (8 * (16 - n));
  } else {
    a = LoadLittleShort(p, n);
  }
  const Pair f = FoldPair(((a | b) & internal::swar::kHigh) == 0, a, b);
  return Final(HashBlock(HashLaneStart(s, 0), f.a, f.b), n);
}

// 17 to 32 bytes: two blocks, the second from the view's last 16 bytes.
DIACASE_ALWAYS_INLINE std::uint64_t Hash17To32(const unsigned char* p, std::size_t n,
                                               std::uint64_t s) {
  const std::uint64_t a0 = LoadLittle8(p);
  const std::uint64_t b0 = LoadLittle8(p + 8);
  const Pair t = TailBlock(LoadLittle8(p + n - 16), LoadLittle8(p + n - 8), n - 16);
  const bool ascii{((a0 | b0 | t.a | t.b) & internal::swar::kHigh) == 0};
  const Pair f0 = FoldPair(ascii, a0, b0);
  const Pair f1 = FoldPair(ascii, t.a, t.b);
  const std::uint64_t l0 = HashBlock(HashLaneStart(s, 0), f0.a, f0.b);
  const std::uint64_t l1 = HashBlock(HashLaneStart(s, 1), f1.a, f1.b);
  return Final(l0 + l1, n);
}

// 33 to 64 bytes: three or four blocks, the last from the view's last 16.
DIACASE_ALWAYS_INLINE std::uint64_t Hash33To64(const unsigned char* p, std::size_t n,
                                               std::uint64_t s) {
  const std::uint64_t a0 = LoadLittle8(p);
  const std::uint64_t b0 = LoadLittle8(p + 8);
  const std::uint64_t a1 = LoadLittle8(p + 16);
  const std::uint64_t b1 = LoadLittle8(p + 24);
  const bool four = n > 48;
  // The third block: whole when there are four, else the tail.
  const std::uint64_t lo = LoadLittle8(p + n - 16);
  const std::uint64_t hi = LoadLittle8(p + n - 8);
  const Pair t = TailBlock(lo, hi, four ? n - 48 : n - 32);
  const std::uint64_t a2 = four ? LoadLittle8(p + 32) : t.a;
  const std::uint64_t b2 = four ? LoadLittle8(p + 40) : t.b;
  const bool ascii{((a0 | b0 | a1 | b1 | a2 | b2 | t.a | t.b) & internal::swar::kHigh) == 0};
  const Pair f0 = FoldPair(ascii, a0, b0);
  const Pair f1 = FoldPair(ascii, a1, b1);
  const Pair f2 = FoldPair(ascii, a2, b2);
  const std::uint64_t l0 = HashBlock(HashLaneStart(s, 0), f0.a, f0.b);
  const std::uint64_t l1 = HashBlock(HashLaneStart(s, 1), f1.a, f1.b);
  const std::uint64_t l2 = HashBlock(HashLaneStart(s, 2), f2.a, f2.b);
  std::uint64_t h = l0 + l1 + l2;
  if (four) {
    const Pair f3 = FoldPair(ascii, t.a, t.b);
    h += HashBlock(HashLaneStart(s, 3), f3.a, f3.b);
  }
  return Final(h, n);
}

// The seed spread, with the value for seed 0 (the default hash) known.
constexpr std::uint64_t kSeedZero = internal::HashSeedState(0);
inline std::uint64_t SeedState(std::uint64_t seed) {
  return seed == 0 ? kSeedZero : internal::HashSeedState(seed);
}

// Longer views 256 bytes at a time: folded by the kernel into a buffer,
// then hashed a stripe of 64 bytes at a time.  Out of line, so that the
// short path of diacase_hash() stays a leaf with no stack buffer.
DIACASE_NOINLINE std::uint64_t HashLong(const unsigned char* p, std::size_t n, std::uint64_t seed) {
  constexpr std::size_t kBlock = 256;
  unsigned char folded[kBlock + 16];
  internal::HashStream stream(seed);
  std::size_t done = 0;
  for (; n - done >= kBlock; done += kBlock) {
    internal::Fold(p + done, folded, kBlock);
    stream.Stripes(folded, kBlock / 64);
  }
  const std::size_t rest = n - done;
  if (rest != 0) {
    internal::Fold(p + done, folded, rest);
    const std::size_t whole = rest / 64;
    stream.Stripes(folded, whole);
    std::memset(folded + rest, 0, 16);
    stream.Last(folded + 64 * whole, rest - 64 * whole);
  }
  return stream.Finish(n);
}

// The one block of a view of 1 to 16 bytes with a byte >= 0x80, default
// seed, from the words diacase_hash() loaded.  Out of line, so that the
// ASCII path saves no registers.
DIACASE_NOINLINE std::uint64_t HashMixedBlock(std::uint64_t a, std::uint64_t b, std::size_t n) {
  return Final(HashBlock(HashLaneStart(kSeedZero, 0), FoldWordMixed(a), FoldWordMixed(b)), n);
}

// The two blocks of a view of 17 to 32 bytes with a byte >= 0x80, default
// seed, as diacase_hash() loaded them.
DIACASE_NOINLINE std::uint64_t HashMixedBlocks(std::uint64_t a0, std::uint64_t b0, std::uint64_t a1,
                                               std::uint64_t b1, std::size_t n) {
  const std::uint64_t l0 =
      HashBlock(HashLaneStart(kSeedZero, 0), FoldWordMixed(a0), FoldWordMixed(b0));
  const std::uint64_t l1 =
      HashBlock(HashLaneStart(kSeedZero, 1), FoldWordMixed(a1), FoldWordMixed(b1));
  return Final(l0 + l1, n);
}

// A view of 17 to 32 bytes with the default seed.  Out of line, so that
// the path of names up to 16 bytes saves no registers.
DIACASE_NOINLINE std::uint64_t Hash17To32Zero(const unsigned char* p, std::size_t n) {
  const std::uint64_t a0 = LoadLittle8(p);
  const std::uint64_t b0 = LoadLittle8(p + 8);
  const Pair t = TailBlock(LoadLittle8(p + n - 16), LoadLittle8(p + n - 8), n - 16);
  if (((a0 | b0 | t.a | t.b) & internal::swar::kHigh) == 0) {
    using internal::swar::FoldAscii;
    const std::uint64_t l0 = HashBlock(HashLaneStart(kSeedZero, 0), FoldAscii(a0), FoldAscii(b0));
    const std::uint64_t l1 = HashBlock(HashLaneStart(kSeedZero, 1), FoldAscii(t.a), FoldAscii(t.b));
    return Final(l0 + l1, n);
  }
  return HashMixedBlocks(a0, b0, t.a, t.b, n);
}

// A view of 33 to 64 bytes with the default seed: three or four blocks,
// the last from the view's last 16 bytes, ASCII folded in the register.
DIACASE_NOINLINE std::uint64_t Hash33To64Zero(const unsigned char* p, std::size_t n) {
  using internal::swar::FoldAscii;
  const std::uint64_t a0 = LoadLittle8(p);
  const std::uint64_t b0 = LoadLittle8(p + 8);
  const std::uint64_t a1 = LoadLittle8(p + 16);
  const std::uint64_t b1 = LoadLittle8(p + 24);
  const bool four = n > 48;
  const Pair t = TailBlock(LoadLittle8(p + n - 16), LoadLittle8(p + n - 8), four ? n - 48 : n - 32);
  const std::uint64_t a2 = four ? LoadLittle8(p + 32) : t.a;
  const std::uint64_t b2 = four ? LoadLittle8(p + 40) : t.b;
  if (((a0 | b0 | a1 | b1 | a2 | b2 | t.a | t.b) & internal::swar::kHigh) != 0) {
    return Hash33To64(p, n, kSeedZero);
  }
  std::uint64_t h = HashBlock(HashLaneStart(kSeedZero, 0), FoldAscii(a0), FoldAscii(b0)) +
                    HashBlock(HashLaneStart(kSeedZero, 1), FoldAscii(a1), FoldAscii(b1)) +
                    HashBlock(HashLaneStart(kSeedZero, 2), FoldAscii(a2), FoldAscii(b2));
  if (four) h += HashBlock(HashLaneStart(kSeedZero, 3), FoldAscii(t.a), FoldAscii(t.b));
  return Final(h, n);
}

// Every view but the named ones of diacase_hash(): no bytes, a seed of
// its own, or more than 32 bytes.  Out of line, so that diacase_hash()
// stays a leaf that saves no registers.
DIACASE_NOINLINE std::uint64_t HashOther(const unsigned char* p, std::size_t n,
                                         std::uint64_t seed) {
  // Seeded names first; seed 0 never comes here with 1 to 16 bytes.
  if (n - 1 < 16) return HashUpTo16(p, n, internal::HashSeedState(seed));
  if (n > internal::kShortLimit) return HashLong(p, n, seed);
  const std::uint64_t s = SeedState(seed);
  if (n == 0) return Final(HashLaneStart(s, 0), 0);
  return n <= 32 ? Hash17To32(p, n, s) : Hash33To64(p, n, s);
}

}  // namespace

}  // namespace diacase

// Views up to 64 bytes in registers, longer ones through the kernel's fold;
// all give the hash that src/hash_mix.h defines, over the folded bytes.
extern "C" std::uint64_t diacase_hash(const void* s, std::size_t n, std::uint64_t seed) noexcept {
  using diacase::Final;
  using diacase::HashBlock;
  using diacase::LoadLittle8;
  using diacase::internal::swar::FoldAscii;
  using diacase::internal::swar::kHigh;
  const auto* p = static_cast<const unsigned char*>(s);
  // ASCII names of 1 to 16 bytes with the default seed, the common key of a
  // table: folded in the register, with the seed's constants known, and no
  // registers to save.  Everything else goes on by a jump.
  if (seed == 0) {
    constexpr std::uint64_t kLane = diacase::HashLaneStart(diacase::kSeedZero, 0);
    if (n - 1 < 8) {
      // The second word of the block is zero, and so is its fold.
      const std::uint64_t a = diacase::LoadLittleShort(p, n);
      if ((a & kHigh) == 0) return Final(HashBlock(kLane, FoldAscii(a), 0), n);
      return diacase::HashMixedBlock(a, 0, n);
    }
    if (n - 9 < 8) {
      const std::uint64_t a = LoadLittle8(p);
      const std::uint64_t b = LoadLittle8(p + n - 8) >> (8 * (16 - n));
      if (((a | b) & kHigh) == 0) return Final(HashBlock(kLane, FoldAscii(a), FoldAscii(b)), n);
      return diacase::HashMixedBlock(a, b, n);
    }
    if (n - 17 < 16) return diacase::Hash17To32Zero(p, n);
    if (n - 33 < 32) return diacase::Hash33To64Zero(p, n);
  }
  return diacase::HashOther(p, n, seed);
}
