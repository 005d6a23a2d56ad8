// key_prefix.cpp -- the sort-key prefixes of diacase.h: the first 8 bytes of
// a text's sort key as one number, and the next 8 from where a cursor
// stopped, without building the key.
//
// The UTF-8 key is diacase::utf8::sort_key()'s: each unit gives 1 to 5 key
// bytes (see KeyOfUnitAt).  The decoder here reads a counted view only, and
// never outside it.  A step that starts on a unit boundary first loads the
// first 16 bytes of text left (all of them when fewer) as one window
// (SettleNames): when they hold only ASCII bytes and two-byte characters
// C2 xx / C3 xx whose keys are one byte, the first 8 characters are the 8
// key bytes, settled in registers with no loop over units.  Otherwise the
// step goes unit by unit (KeyStepByUnits), asking for no byte past the unit
// that the last key byte needs and the bytes that decide where that unit
// ends; it first tries the first 8 bytes as one word (SettleWindow), whose
// 9th byte is read only as the trail of a letter cut by the word or to see
// whether a mark follows its last ASCII byte.  So a step may read up to 16
// bytes past the units it needed, all inside the view.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diacase.h"
#include "kernels/portable.h"
#include "kernels/swar.h"
#include "kernels/targets.h"
#if DIACASE_X86_KERNELS
#include "kernels/sse2_short.h"
#endif
#include "mac_roman_unicode.h"
#include "utf8_units.h"

namespace {

using diacase::internal::ByteOfCodePoint;
using diacase::internal::Bytes;
using diacase::internal::ByteSwap64;
using diacase::internal::CountTrailingZeros;
using diacase::internal::PairByte;
using diacase::internal::utf8_units::IsContinuation;

// The key bytes of a character of the set whose byte is b.
inline unsigned SetKey(int b, unsigned char* out) {
  const unsigned char r = _diacasemap[static_cast<unsigned char>(b)];
  out[0] = r;
  if (r != 0xFF) return 1;
  out[1] = 0x00;
  return 2;
}

// The key bytes of a well-formed character outside ASCII.
inline unsigned CodePointKey(std::uint32_t cp, unsigned char* out) {
  const int b = ByteOfCodePoint(cp);
  if (b >= 0) return SetKey(b, out);
  out[0] = 0xFF;
  out[1] = 0x01;
  out[2] = static_cast<unsigned char>(cp >> 16);
  out[3] = static_cast<unsigned char>(cp >> 8);
  out[4] = static_cast<unsigned char>(cp);
  return 5;
}

// Writes to out (5 bytes) the key bytes of the unit that starts at p[i],
// i < n, and returns how many; *size gets the bytes of text it takes.
unsigned KeyOfUnitAt(const unsigned char* p, std::size_t n, std::size_t i, unsigned char* out,
                     std::size_t* size) {
  const unsigned char c0 = p[i];
  if (c0 < 0x80) {
    // A base and one of the marks U+0300-U+0341 (CC 80..CD 81) may be a pair.
    if (i + 2 < n && (p[i + 1] & 0xFEU) == 0xCCU && IsContinuation(p[i + 2])) {
      const std::uint32_t mark = (p[i + 1] & 0x1FU) << 6 | (p[i + 2] & 0x3FU);
      const int b = PairByte(c0, mark);
      if (b >= 0) {
        *size = 3;
        return SetKey(b, out);
      }
    }
    *size = 1;
    out[0] = _diacasemap[c0];
    return 1;
  }
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (i + 1 < n && IsContinuation(p[i + 1])) {
      *size = 2;
      return CodePointKey((c0 & 0x1FU) << 6 | (p[i + 1] & 0x3FU), out);
    }
  } else if (c0 >= 0xE0 && c0 <= 0xF4) {
    // Shortest forms only, no surrogates, nothing above U+10FFFF; each byte
    // is read only once the one before it belonged.
    const std::size_t len = c0 <= 0xEF ? 3 : 4;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
    if (i + 1 < n && p[i + 1] >= lo && p[i + 1] <= hi) {
      std::uint32_t cp = (c0 & (0x7FU >> len)) << 6 | (p[i + 1] & 0x3FU);
      std::size_t k = 2;
      for (; k < len && i + k < n && IsContinuation(p[i + k]); ++k) {
        cp = cp << 6 | (p[i + k] & 0x3FU);
      }
      if (k == len) {
        *size = len;
        return CodePointKey(cp, out);
      }
    }
  }
  *size = 1;
  out[0] = 0xFF;
  out[1] = 0x02;
  out[2] = c0;
  return 3;
}

// The key byte of each two-byte character C2 80 .. C3 BF (U+0080-U+00FF),
// by (lead & 1) << 6 | (trail & 0x3F), or 0xFF where its key is not one
// byte (outside the set, or folded 0xFF).  The tests hold it to the whole
// key of every such character.
constexpr unsigned char kLatin1Key[128] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xCA, 0xC1, 0xA2, 0xA3, 0xFF, 0xB4, 0xFF, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xFF, 0xA8, 0xF8,
    0xA1, 0xB1, 0xFF, 0xFF, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xFF, 0xBC, 0xC8, 0xFF, 0xFF, 0xFF, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xFF, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xFF, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFF, 0xFF, 0xA7,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xFF, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xD6, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFF, 0xFF, 0xD9};
// The tables of the loop over two-byte characters, in one object so that
// one register reaches both: for each place o of a word of key bytes, the
// bytes past it and the number whose byte o is 1; and, by the pair lead,
// trail read as a big-endian number less 0xC000 (the leads C0-C3), the key
// byte of kLatin1Key xor the lead, the change that turns the lead into the
// key, or 0x100 and above where there is no one-byte key (the leads C0 and
// C1, which start no character, and kLatin1Key's 0xFF).
struct alignas(16) SqueezeTables {
  std::uint64_t above16[8][2];  // the same for 16 bytes, as two words
  std::uint64_t above[8];
  std::uint64_t unit[8];
  std::uint16_t key[1024];
};
constexpr SqueezeTables MakeSqueezeTables() {
  SqueezeTables t{};
  for (unsigned o = 0; o < 8; ++o) {
    t.above[o] = o == 7 ? 0 : ~std::uint64_t{0} << (8 * o + 8);
    t.above16[o][0] = t.above[o];
    t.above16[o][1] = ~std::uint64_t{0};
    t.unit[o] = std::uint64_t{1} << (8 * o);
  }
  for (unsigned i = 0; i < 1024; ++i) {
    const unsigned r = i < 512 ? 0xFF : kLatin1Key[(i >> 8 & 1U) << 6 | (i & 0x3FU)];
    t.key[i] = static_cast<std::uint16_t>(r == 0xFF ? 0xFFFF : r ^ (0xC0 + (i >> 8)));
  }
  return t;
}
constexpr SqueezeTables kSqueeze = MakeSqueezeTables();
using diacase::internal::swar::kHigh;
using diacase::internal::swar::kOnes;
using diacase::internal::swar::LoadLittle4;
using diacase::internal::swar::LoadLittle8;

// The high bit of each byte of w that is zero, and no other bit.
inline std::uint64_t ZeroBytes(std::uint64_t w) { return ~(((w & ~kHigh) + ~kHigh) | w | ~kHigh); }

// The place (0 to 7) of the lowest byte of w that is not zero; w != 0.
inline unsigned LowestByte(std::uint64_t w) { return CountTrailingZeros(w) / 8; }

// Moves the bytes of w whose shift (the byte of `shift` at the same place,
// 0 to 7) is not zero that many places down, towards byte 0, in three steps
// of 1, 2 and 4 places.  The bytes kept move in order and land on distinct
// places when each shift is the count of bytes removed below it; the places
// they leave become zero.
inline std::uint64_t CompressBytes(std::uint64_t w, std::uint64_t shift) {
#if defined(__GNUC__)
#pragma GCC unroll 8
#endif
  for (unsigned step = 0; step < 3; ++step) {
    const std::uint64_t moving = (shift >> step & kOnes) * 0xFFU;
    const unsigned by = 8U << step;
    w = (w & ~moving) | (w & moving) >> by;
    shift = (shift & ~moving) | (shift & moving) >> by;
  }
  return w;
}

// Settles the 8 bytes of text p[0, 8) at once when they hold only ASCII
// bytes and two-byte characters U+0080-U+00FF whose key is one byte, and no
// mark right after an ASCII byte.  p[8] is read only when it belongs to
// that decision: the trail of a character whose lead is p[7], or the byte
// after an ASCII p[7] (a mark would pair with it); has_next says p[8] is in
// the text.  Returns the count of key bytes (one per character, 4 to 8) with
// them in *key, and in *size the bytes of text taken (8 or 9); returns 0
// when the window holds anything else, for the unit-by-unit path.
inline unsigned SettleWindow(const unsigned char* p, bool has_next, std::uint64_t* key,
                             std::size_t* size) {
  const std::uint64_t w = LoadLittle8(p);
  const std::uint64_t high = w & kHigh;
  const std::uint64_t cont = w & ~(w << 1) & kHigh;  // 10xxxxxx
  const std::uint64_t lead = ZeroBytes((w ^ 0xC2C2C2C2C2C2C2C2ULL) & 0xFEFEFEFEFEFEFEFEULL);
  // Every byte above 0x7F a C2/C3 lead or the trail right after one; a lead
  // in the last place takes its trail from p[8].
  if (high != (lead | cont) || cont != (lead << 8)) return 0;
  unsigned char last_trail = 0;
  if ((lead >> 63) != 0) {
    if (!has_next || !IsContinuation(p[8])) return 0;
    last_trail = p[8];
    *size = 9;
  } else {
    if ((high >> 63) == 0 && has_next && (p[8] & 0xFEU) == 0xCCU) return 0;
    *size = 8;
  }
  // ASCII keys are the capitals, by word arithmetic: 0x20 off each byte in
  // 'a'..'z'.
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t small =
      (low7 + 0x1F1F1F1F1F1F1F1FULL) & ~(low7 + 0x0505050505050505ULL) & ~high & kHigh;
  std::uint64_t keys = w - (small >> 2);
  // Each letter's key in place of its lead, from its trail.
  for (std::uint64_t leads = lead; leads != 0; leads &= leads - 1) {
    const unsigned at = LowestByte(leads);
    const unsigned trail = at < 7 ? static_cast<unsigned>(w >> (8 * at + 8)) : last_trail;
    const unsigned char r = kLatin1Key[(p[at] & 1U) << 6 | (trail & 0x3FU)];
    if (r == 0xFF) return 0;  // not one key byte: outside the set, or folded 0xFF
    keys = (keys & ~(std::uint64_t{0xFF} << (8 * at))) | std::uint64_t{r} << (8 * at);
  }
  unsigned got = 8;
  if (cont != 0) {
    // The trails' places squeezed out: a kept byte moves down by the count
    // of trails below it, a prefix sum that the multiplication by kOnes
    // gives in every byte at once.
    const std::uint64_t kept = ((~cont & kHigh) >> 7) * 0xFFU;
    const std::uint64_t trails_below = (cont >> 7) * kOnes;
    got = static_cast<unsigned>(8 - (trails_below >> 56));
    keys = CompressBytes(keys & kept, trails_below & kept);
  }
  // Byte 0 is the first key byte: the most significant of the number.
  *key = ByteSwap64(keys) >> (8 * (8 - got));
  return got;
}

// The 16 bytes of text from p as two words, byte k of the text in byte k of
// the pair (w[0] bytes 0-7, w[1] bytes 8-15), with zeros past the text's
// end: n >= 16 loads them, 8 <= n < 16 the last 8 bytes overlapping the
// first and shifted into place, n < 8 two overlapping halves or single
// bytes.  Never reads outside p[0, n); n >= 1.
inline void LoadWindow(const unsigned char* p, std::size_t n, std::uint64_t* w0,
                       std::uint64_t* w1) {
  if (n >= 8) {
    const std::size_t m = n < 16 ? n : 16;
    *w0 = LoadLittle8(p);
    // Shifted by 8 * (16 - m), 0 to 64 bits, in two halves.
    const auto half = static_cast<unsigned>(4 * (16 - m));
    *w1 = LoadLittle8(p + m - 8) >> half >> half;
  } else if (n >= 4) {
    *w0 = LoadLittle4(p) | LoadLittle4(p + n - 4) << (8 * (n - 4));
    *w1 = 0;
  } else {
    *w0 = std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << (8 * (n / 2)) |
          std::uint64_t{p[n - 1]} << (8 * (n - 1));
    *w1 = 0;
  }
}

#if !DIACASE_X86_KERNELS
// The low word of the pair hi:lo moved one byte down (a double shift where
// the target has one).
inline std::uint64_t ShiftPairDown(std::uint64_t lo, std::uint64_t hi) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Pair = unsigned __int128;
  return static_cast<std::uint64_t>((static_cast<Pair>(hi) << 64 | lo) >> 8);
#else
  return lo >> 8 | hi << 56;
#endif
}
#endif

// The first 16 bytes of a text (its bytes and zeros after them when it is
// shorter), sorted out for SettleNames(): bit k of a mask is byte k.
struct Window {
#if DIACASE_X86_KERNELS
  __m128i keys;  // the bytes with ASCII letters as capitals
#else
  std::uint64_t key0;  // bytes 0-7 with ASCII letters as capitals
  std::uint64_t key1;  // bytes 8-15 the same way
#endif
  unsigned lead;   // 11xxxxxx
  unsigned trail;  // 10xxxxxx
  unsigned other;  // a lead above C3 (the word code: any but C2, C3)
};

#if DIACASE_X86_KERNELS
// SSE2 (part of every x86-64 CPU): the 16 bytes in one register.
inline Window LoadAndSortOut(const unsigned char* p, std::size_t n) {
  __m128i v;
  if (n >= 16) {
    v = diacase::internal::sse2::Load(p);
  } else if (n >= 8) {
    // The last 8 bytes overlapping the first, shifted into place by
    // 8 * (16 - n) bits in the register (64 and more clear it).
    const __m128i last = _mm_srl_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)),
                                       _mm_cvtsi32_si128(static_cast<int>(8 * (16 - n))));
    v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last);
  } else {
    std::uint64_t w0 = 0;
    std::uint64_t w1 = 0;
    LoadWindow(p, n, &w0, &w1);
    v = _mm_cvtsi64_si128(static_cast<long long>(w0));
  }
  // As signed bytes: trails (0x80-0xBF) are below -64, leads other than
  // C0-C3 above -61.  A lead C0 or C1 meets its row of kSqueeze.key, all 0xFF.
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
  const auto trail =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-64), v)));
  const auto above_c3 =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-61))));
  // a-z less 0x20: 'a' + 0x1F moves them to -128..-103, and nothing else
  // lands there.
  const __m128i small =
      _mm_cmpgt_epi8(_mm_set1_epi8(-102), _mm_add_epi8(v, _mm_set1_epi8(0x80 - 'a')));
  const __m128i keys = _mm_sub_epi8(v, _mm_and_si128(small, _mm_set1_epi8(0x20)));
  Window w{};
  w.keys = keys;
  w.lead = high & ~trail;
  w.trail = trail;
  w.other = high & above_c3;
  return w;
}
#else
// The high bits of the bytes of w (which has no other bits) as 8 bits, byte
// k's as bit k.
inline unsigned GatherHighs(std::uint64_t w) {
  return static_cast<unsigned>(((w >> 7) * 0x0102040810204080ULL) >> 56);
}

// The key bytes of ASCII bytes in w: the capitals, 0x20 off each byte in
// 'a'..'z'; the bytes above 0x7F stay as they are.
inline std::uint64_t FoldAscii(std::uint64_t w) {
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t small =
      (low7 + 0x1F1F1F1F1F1F1F1FULL) & ~(low7 + 0x0505050505050505ULL) & ~w & kHigh;
  return w - (small >> 2);
}

// The word code: the 16 bytes as two words, their bytes' classes gathered
// into masks.
inline Window LoadAndSortOut(const unsigned char* p, std::size_t n) {
  std::uint64_t w0 = 0;
  std::uint64_t w1 = 0;
  LoadWindow(p, n, &w0, &w1);
  // A lead's low six bits other than 00001x: the high bit of their sum
  // with 0x7F.
  const std::uint64_t other0 =
      ((w0 & 0x3E3E3E3E3E3E3E3EULL) ^ 0x0202020202020202ULL) + 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t other1 =
      ((w1 & 0x3E3E3E3E3E3E3E3EULL) ^ 0x0202020202020202ULL) + 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t lead0 = w0 & (w0 << 1) & kHigh;
  const std::uint64_t lead1 = w1 & (w1 << 1) & kHigh;
  Window w{};
  w.key0 = FoldAscii(w0);
  w.key1 = FoldAscii(w1);
  w.lead = GatherHighs(lead0) | GatherHighs(lead1) << 8;
  w.trail = GatherHighs(w0 & ~(w0 << 1) & kHigh) | GatherHighs(w1 & ~(w1 << 1) & kHigh) << 8;
  w.other = GatherHighs(other0 & lead0) | GatherHighs(other1 & lead1) << 8;
  return w;
}
#endif

// What SettleNames() found: the key and the characters it took.
struct Settled {
  std::uint64_t key;  // the first 8 key bytes, big-endian, zero-padded
  unsigned two_byte;  // how many of the first 8 characters take two bytes
  unsigned trail;     // the window's trails, bit k for byte k
};

// The first step of a key from a unit boundary, settled from the first 16
// bytes of text (fewer when n < 16) at once, when every unit in them is an
// ASCII byte or a two-byte character C2 xx / C3 xx, the characters among
// the first 8 have one-byte keys, and no mark (CC xx, CD xx) stands
// anywhere in them.  Then the first 8 characters give the 8 key bytes, one
// each, and nothing past the window can change them: a mark that could
// pair with the 8th character would be the 9th unit, which is in the
// window unless the 8 characters take all 16 bytes, and then the 8th is a
// two-byte character, which takes no mark.  A lead in the 16th byte is not
// checked: its character is never among the first 8.  Nor is a lead C0 or
// C1 (an invalid byte) past them: among them its row of kSqueeze.key, all
// 0xFF, sends the step to the unit-by-unit path.  Returns false when the
// window holds anything else, for the unit-by-unit path; n >= 1.
DIACASE_ALWAYS_INLINE bool SettleNames(const unsigned char* p, std::size_t n, Settled* out) {
  const Window w = LoadAndSortOut(p, n);
  // Every lead C2/C3 and followed by a trail, every trail after a lead (the
  // 16th byte's trail, past the window, is not asked for).
  if ((w.other | ((w.trail ^ w.lead << 1) & 0xFFFFU)) != 0) return false;
#if DIACASE_X86_KERNELS
  // The squeeze on the 16 bytes in their register, so that the loop keeps
  // few values in the general registers; the leads' changes, at places that
  // no later step moves, gathered apart and applied at the end.
  __m128i v = w.keys;
  std::uint64_t changes = 0;
#else
  std::uint64_t k = w.key0;
  std::uint64_t refill = w.key1;
#endif
  // Each two-byte character among the first 8, from the lowest, at place o
  // of the key: its key byte in place of its lead, its trail squeezed out,
  // and the window's next byte coming in at the top.  `leads` are the places
  // of the leads with the trails before them squeezed out, q + o the text of
  // the one at place o.
  const unsigned char* q = p;
  for (unsigned leads = w.lead; (leads & 0xFFU) != 0; leads = (leads & (leads - 1)) >> 1) {
    const unsigned o = diacase::internal::CountTrailingZeros(leads);
    std::uint16_t pair = 0;
    std::memcpy(&pair, q + o, 2);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    pair = static_cast<std::uint16_t>(pair << 8 | pair >> 8);
#endif
    // The lead is C0-C3 (no lead above C3 came this far): its low two bits
    // and the trail are the pair less 0xC000.
    const std::uint64_t change = kSqueeze.key[pair & 0x3FFU];
    if (change > 0xFF) return false;  // not one key byte: outside the set, or folded 0xFF
#if DIACASE_X86_KERNELS
    // Bytes past place o one place down, and the lead's byte turned into its
    // key: in the register, the change kept apart until the end.
    const __m128i down = _mm_srli_si128(v, 1);
    v = _mm_xor_si128(
        v, _mm_and_si128(_mm_xor_si128(v, down),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kSqueeze.above16[o]))));
    changes ^= change << (8 * o);
#else
    // Bytes past place o one place down, and the lead's byte turned into its
    // key.
    const std::uint64_t down = ShiftPairDown(k, refill);
    refill >>= 8;
    k ^= ((k ^ down) & kSqueeze.above[o]) ^ change * kSqueeze.unit[o];
#endif
    ++q;
  }
  const auto taken = static_cast<unsigned>(q - p);
#if DIACASE_X86_KERNELS
  const std::uint64_t k = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v)) ^ changes;
#endif
  out->key = ByteSwap64(k);
  out->two_byte = taken;
  return true;
}

// The step of diacase_utf8_key_next() unit by unit, for what SettleNames()
// leaves: a unit cut by the last step, marks, characters of three bytes or
// more, and invalid bytes.  Out of line, so that the common path keeps its
// registers.
DIACASE_NOINLINE std::size_t KeyStepByUnits(const unsigned char* p, std::size_t n,
                                            diacase_key_cursor* cursor, std::uint64_t* prefix) {
  std::size_t i = cursor->offset;
  unsigned skip = cursor->taken;
  std::uint64_t v = 0;
  std::size_t got = 0;
  if (skip == 0) {
    std::size_t size = 0;
    if (i + 8 <= n) {
      got = SettleWindow(p + i, i + 8 < n, &v, &size);
      if (got != 0) i += size;
    }
  }
  while (got < 8 && i < n) {
    // The common units of names settled in line: an ASCII byte that no mark
    // follows, and a two-byte character of the set whose key is one byte.
    if (skip == 0) {
      const unsigned char c0 = p[i];
      const unsigned char c1 = i + 1 < n ? p[i + 1] : 0;
      if (c0 < 0x80) {
        if ((c1 & 0xFEU) != 0xCCU) {
          v = v << 8 | _diacasemap[c0];
          ++got;
          ++i;
          continue;
        }
      } else if ((c0 & 0xFEU) == 0xC2U && IsContinuation(c1)) {
        const int b = ByteOfCodePoint((c0 & 0x1FU) << 6 | (c1 & 0x3FU));
        if (b >= 0 && _diacasemap[b] != 0xFF) {
          v = v << 8 | _diacasemap[b];
          ++got;
          i += 2;
          continue;
        }
      }
    }
    unsigned char key[5];
    std::size_t size = 0;
    const unsigned count = KeyOfUnitAt(p, n, i, key, &size);
    unsigned k = skip;
    for (; k < count && got < 8; ++k, ++got) v = v << 8 | key[k];
    if (k < count) {
      // The unit goes on into the next 8 bytes.
      skip = k;
      break;
    }
    skip = 0;
    i += size;
  }
  cursor->offset = i;
  cursor->taken = skip;
  if (got < 8) v = got == 0 ? 0 : v << (8 * (8 - got));
  if (prefix != nullptr) *prefix = v;
  return got;
}

// diacase_utf8_key_prefix() for what SettleNames() leaves.
DIACASE_NOINLINE std::uint64_t KeyPrefixByUnits(const unsigned char* p, std::size_t n) {
  diacase_key_cursor cursor = {0, 0};
  std::uint64_t v = 0;
  KeyStepByUnits(p, n, &cursor, &v);
  return v;
}

}  // namespace

extern "C" {

std::uint64_t diacase_key_prefix(const char* src, std::size_t n) {
  const unsigned char* p = Bytes(src);
  if (n >= 8) {
    // The common case, with a fixed count the compiler unrolls.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | _diacasemap[p[i]];
    return v;
  }
  const std::size_t m = n;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < m; ++i) v = v << 8 | _diacasemap[p[i]];
  return m == 0 ? 0 : v << (8 * (8 - m));
}

std::size_t diacase_utf8_key_next(const char* src, std::size_t n, diacase_key_cursor* cursor,
                                  std::uint64_t* prefix) {
  const unsigned char* p = Bytes(src);
  const std::size_t i = cursor->offset;
  Settled s{};
  if (cursor->taken == 0 && i < n && SettleNames(p + i, n - i, &s)) {
    // Eight characters, which take 8 + two_byte bytes, or all there are:
    // then two_byte counts all the two-byte ones.
    const std::size_t left = n - i;
    std::size_t units = 8;
    if (8 + s.two_byte <= left) {
      cursor->offset = i + 8 + s.two_byte;
    } else {
      units = left - s.two_byte;
      cursor->offset = n;
    }
    if (prefix != nullptr) *prefix = s.key;
    return units;
  }
  return KeyStepByUnits(p, n, cursor, prefix);
}

std::uint64_t diacase_utf8_key_prefix(const char* src, std::size_t n) {
  const unsigned char* p = Bytes(src);
  Settled s{};
  if (n != 0 && SettleNames(p, n, &s)) return s.key;
  return KeyPrefixByUnits(p, n);
}

}  // extern "C"
