// utf8.cpp -- UTF-8 text in Mac OS Roman order: the comparisons and the
// hash of diacase::utf8.  (Folding, sort keys and the conversions, which
// build strings, are in utf8_strings.cpp.)
//
// Everything rests on one decoder, UnitAt() (utf8_units.h), which reads the
// unit that starts at a position through a Source that says which positions
// exist, and never asks for a position past the end.
//
// compare() skips ahead only over bytes whose units are sure to be equal,
// and hands every doubtful position back to the decoder.  The skipping is
// the kernel's UTF-8 step (kernels/utf8_latin.h): runs where both texts
// agree byte for byte, or as the two cases of an ASCII letter or a letter
// of U+00C0-U+00FC, and hold no lead byte other than C2 and C3.  An ASCII
// byte is its own unit only when no combining mark follows it, and a C2/C3
// lead begins a unit that goes on past it, so the unit before a stop is
// given to the decoder too.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "diacase.h"
#include "diacase.hpp"
#include "kernels/hash_mix.h"
#include "kernels/kernel.h"
#include "kernels/portable.h"
#include "mac_roman_unicode.h"
#include "utf8_units.h"

namespace diacase {
namespace {

// The decoder's own names (utf8_units.h).
using namespace internal::utf8_units;  // NOLINT(google-build-using-namespace)
using internal::Bytes;

// The sources of the C strings are plain aggregates over a caller's bytes.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)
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

// The result when one text has ended and the other's next unit has rank r:
// the ended text sorts first, by the folded byte where the unit has one.
inline int EndedBefore(std::uint32_t r) { return IsSet(r) && r != 0 ? static_cast<int>(r) : 1; }

inline int Difference(std::uint32_t ra, std::uint32_t rb) {
  if (IsSet(ra) && IsSet(rb)) return static_cast<int>(ra) - static_cast<int>(rb);
  return ra < rb ? -1 : 1;
}

// Compares two texts unit by unit: what every compare function runs.  On
// views, the kernel's UTF-8 step skips the runs that agree (see the top of
// the file); the units where a run stops, and the one before when it may
// reach into the stop, are settled by the decoder, then the step goes on.
// The C strings' ends are known only by reading up to them, so there the
// loop goes a byte at a time: an ASCII byte with no byte >= 0x80 after it
// (a mark's lead) in either text is a unit of its own.
//
// `first` is the answer of the first step over views, which compare() has
// already taken, or kNoStep.
constexpr std::size_t kNoStep = ~std::size_t{0};

template <class SourceA, class SourceB>
DIACASE_NOINLINE int CompareUnits(const SourceA& a, const SourceB& b, std::size_t first = kNoStep) {
  constexpr bool kViews =
      std::is_same_v<SourceA, ViewSource> && std::is_same_v<SourceB, ViewSource>;
  std::size_t i = 0;
  std::size_t j = 0;
  [[maybe_unused]] const internal::Kernel& kernel = internal::ActiveKernel();
  [[maybe_unused]] std::size_t units = 0;  // units to decode before the next step
  for (;;) {
    if constexpr (kViews) {
      if (units == 0) {
        const std::size_t r = std::min(a.n - i, b.n - j);
        const std::size_t k = first != kNoStep ? first
                                               : internal::Utf8Agree(kernel, a.p + i, b.p + j, r,
                                                                     i > 0 ? a.p[i - 1] : 0);
        first = kNoStep;
        units = 1;
        if (k != 0) {
          i += k;
          j += k;
          // Both ended inside the run: nothing follows to join a unit.
          if (i == a.n && j == b.n) return 0;
          // The byte before the stop may begin a unit that goes on past it
          // (a letter and its mark, a lead byte and its trail byte).
          if (!IsContinuation(a.p[i - 1])) {
            --i;
            --j;
            units = 2;
          }
        }
      }
      --units;
    }
    const bool more_a = a.Has(i);
    const bool more_b = b.Has(j);
    if (!more_a) return more_b ? -EndedBefore(UnitAt(b, j).rank) : 0;
    if (!more_b) return EndedBefore(UnitAt(a, i).rank);
    if constexpr (!kViews) {
      const unsigned char ca = a.p[i];
      const unsigned char cb = b.p[j];
      if ((ca | cb) < 0x80) {
        const unsigned char na = a.Has(i + 1) ? a.p[i + 1] : 0;
        const unsigned char nb = b.Has(j + 1) ? b.p[j + 1] : 0;
        if (((na | nb) & 0x80) == 0) {
          const unsigned char fa = _diacasemap[ca];
          const unsigned char fb = _diacasemap[cb];
          if (fa != fb) return fa - fb;
          ++i;
          ++j;
          continue;
        }
      }
    }
    const Unit ua = UnitAt(a, i);
    const Unit ub = UnitAt(b, j);
    if (ua.rank != ub.rank) return Difference(ua.rank, ub.rank);
    i += ua.size;
    j += ub.size;
  }
}

// The sort-key stream of a text (its bytes through kHashKeyMap) into the
// hash of src/kernels/hash_mix.h, through a buffer of whole stripes, so that
// the value depends on the stream alone and not on how it was cut: for a key
// of capitals, the value diacase_hash() gives the key.
class KeyHasher {
 public:
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): buf_ is written before it is read
  explicit KeyHasher(std::uint64_t seed) : stream_(seed), seed_(seed) {}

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
    // A key of up to 64 bytes takes the short form, as diacase_hash() does.
    if (total_ == 0 && filled_ - 1 < internal::kShortLimit) {
      return internal::HashShortFolded(buf_, filled_, internal::HashSeedState(seed_));
    }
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
  std::uint64_t seed_;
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

}  // namespace

namespace utf8 {

int compare(std::string_view a, std::string_view b) noexcept {
  // Names that agree to their ends, the common case of equal keys, take
  // one step and no loop.
  const std::size_t r = std::min(a.size(), b.size());
  const std::size_t k =
      internal::Utf8Agree(internal::ActiveKernel(), Bytes(a.data()), Bytes(b.data()), r, 0);
  if (k == r && a.size() == b.size()) return 0;
  // A stop at two ASCII bytes that no mark follows is a difference of two
  // units of one byte each (the bytes before it agreed, and a unit that
  // ends in ASCII ends there): the common end of comparing names that differ.
  if (k < r) {
    const unsigned char ca = Bytes(a.data())[k];
    const unsigned char cb = Bytes(b.data())[k];
    const unsigned char na = k + 1 < a.size() ? Bytes(a.data())[k + 1] : 0;
    const unsigned char nb = k + 1 < b.size() ? Bytes(b.data())[k + 1] : 0;
    if (((ca | cb | na | nb) & 0x80) == 0) return _diacasemap[ca] - _diacasemap[cb];
  }
  return CompareUnits(ViewSource{Bytes(a.data()), a.size()}, ViewSource{Bytes(b.data()), b.size()},
                      k);
}

bool equal(std::string_view a, std::string_view b) noexcept { return compare(a, b) == 0; }

}  // namespace utf8

}  // namespace diacase

extern "C" {

// The sort-key bytes of the text's units into the hash, eight ASCII bytes
// at a time where no mark follows them.  A short text of ASCII alone is its
// own folded key, with no mark to join, so diacase_hash() takes it whole.
std::uint64_t diacase_utf8_hash(const char* s, std::size_t n, std::uint64_t seed) noexcept {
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
    const std::size_t len = diacase::KeyOf(u, key);
    // The hash takes the key bytes as the byte hash takes the bytes of the
    // text (kHashKeyMap); ASCII bytes stay as they are.
    for (std::size_t k = 0; k < len; ++k) key[k] = diacase::internal::kHashKeyMap.map[key[k]];
    h.Bytes(key, len);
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
