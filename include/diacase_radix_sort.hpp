// diacase_radix_sort.hpp -- the sorting engine behind diacase::sort(),
// diacase::utf8::sort() and diacase-sort; included by diacase.hpp, not an
// interface of its own (its names may change with any release).
//
// Texts are sorted by their sort keys (diacase.h, "Sort-key prefixes"), 8
// key bytes at a time: a record holds the current 8 bytes as a number and
// where its key goes on.  Groups are split on one byte of those numbers at
// a time, in place (the American flag sort); a group whose numbers are all
// equal takes its next 8 key bytes from where each record stopped, after
// skipping the run of key bytes that the whole group shares; records whose
// keys have ended leave the group; small groups are sorted by comparing the
// rest of their keys.  So the work is linear in the key bytes that must be
// looked at, plus n log n comparisons within groups of fewer than kSmall
// records.  Ties keep the order that the caller's tie-break gives (input
// order), so the sort is stable.
#ifndef DIACASE_RADIX_SORT_HPP
#define DIACASE_RADIX_SORT_HPP

#ifndef DIACASE_HPP
#error "include diacase.hpp, which includes this engine"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace diacase::radix_sort {

// Below this many records a group is sorted by comparisons.
inline constexpr std::size_t kSmall = 48;

// A text being sorted, and `Payload`, what the caller sorts it for.
template <class Payload>
struct Record {
  std::uint64_t prefix;  // the current 8 key bytes, complemented when reversed
  const char* pos;       // where the key goes on: a unit boundary
  const char* end;       // where the key ends
  std::uint64_t taken;   // key bytes taken (runs skipped by a whole group count 0)
  unsigned part;         // UTF-8: key bytes already taken of the unit at pos
  Payload payload;
};

// The number of leading zero bytes of v (8 for 0).
inline unsigned LeadingZeroBytes(std::uint64_t v) noexcept {
  unsigned k = 0;
  for (; k < 8 && (v >> (56 - 8 * k) & 0xFFU) == 0; ++k) {
  }
  return k;
}

// Groups a[0, n) (n > 0), whose prefixes agree on their first `depth`
// bytes, by the next `width` (1 or 2) bytes, in place; `bounds` gets the
// start of every group and n.  Returns false, moving nothing, when all of
// them fall in one group; *common then gets the number of leading prefix
// bytes that all of them share.
template <class T>
bool Partition(T* a, std::size_t n, unsigned depth, unsigned width,
               std::vector<std::size_t>& bounds, unsigned* common) {
  const unsigned shift = 64 - 8 * (depth + width);
  const std::size_t buckets = std::size_t{1} << (8 * width);
  const std::uint64_t mask = buckets - 1;
  std::size_t small_count[257];
  std::size_t small_next[256];
  std::vector<std::size_t> big_count;
  std::vector<std::size_t> big_next;
  std::size_t* count = small_count;
  std::size_t* next = small_next;
  if (width > 1) {
    big_count.resize(buckets + 1);
    big_next.resize(buckets);
    count = big_count.data();
    next = big_next.data();
  }
  std::fill(count, count + buckets + 1, std::size_t{0});
  std::uint64_t differ = 0;
  const std::uint64_t first = a[0].prefix;
  for (std::size_t i = 0; i < n; ++i) {
    ++count[((a[i].prefix >> shift) & mask) + 1];
    differ |= a[i].prefix ^ first;
  }
  bounds.clear();
  if (std::find(count, count + buckets + 1, n) != count + buckets + 1) {
    *common = LeadingZeroBytes(differ);
    return false;
  }
  for (std::size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
  std::copy(count, count + buckets, next);
  // Each value goes straight to its bucket's next free place; the one found
  // there moves on in turn.
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t end = count[b + 1];
    while (next[b] < end) {
      T v = a[next[b]];
      std::size_t d = (v.prefix >> shift) & mask;
      while (d != b) {
        std::swap(v, a[next[d]++]);
        d = (v.prefix >> shift) & mask;
      }
      a[next[b]++] = v;
    }
  }
  for (std::size_t b = 0; b <= buckets; ++b) {
    if (bounds.empty() || bounds.back() != count[b]) bounds.push_back(count[b]);
  }
  return true;
}

// Sorts records by their keys: Mac OS Roman (folded bytes) or UTF-8
// (utf8::sort_key), reversed or not, ties by `TieLess` on the payloads.
template <class Payload, class TieLess>
class Engine {
 public:
  using Rec = Record<Payload>;

  Engine(bool utf8, bool reverse, TieLess tie_less)
      : utf8_(utf8), reverse_(reverse), tie_less_(tie_less) {}

  // A record of key [begin, end), its first 8 key bytes taken.
  Rec Start(const char* begin, const char* end, Payload payload) const {
    Rec r{0, begin, end, 0, 0, payload};
    Next(r);
    return r;
  }

  // Sorts d[0, n): records whose prefixes agree on their first `depth`
  // bytes and whose key bytes before the current 8 are equal.
  void Sort(Rec* d, std::size_t n, unsigned depth) const {  // NOLINT(misc-no-recursion)
    std::vector<std::size_t> bounds;
    for (;;) {
      if (n < kSmall) {
        if (depth >= 8 && n > 1) SkipShared(d, n);
        std::sort(d, d + n, [this](const Rec& x, const Rec& y) { return Less(x, y); });
        return;
      }
      if (depth >= 8) {
        // Records whose keys have ended sort before the rest (after, when
        // reversed), among themselves by length and then the tie-break.
        Rec* mid = std::partition(d, d + n, [](const Rec& x) { return x.pos == x.end; });
        const auto ended = static_cast<std::size_t>(mid - d);
        if (ended > 0) {
          auto shorter = [this](const Rec& x, const Rec& y) {
            if (x.taken != y.taken) return (x.taken < y.taken) != reverse_;
            return tie_less_(x.payload, y.payload);
          };
          if (!std::is_sorted(d, mid, shorter)) std::sort(d, mid, shorter);
          if (ended == n) return;
          if (reverse_) {
            std::rotate(d, mid, d + n);
          } else {
            d = mid;
          }
          n -= ended;
          continue;
        }
        SkipShared(d, n);
        for (std::size_t i = 0; i < n; ++i) {
#if defined(__GNUC__) || defined(__clang__)
          if (i + 8 < n) __builtin_prefetch(d[i + 8].pos);
#endif
          Next(d[i]);
        }
        depth = 0;
        continue;
      }
      unsigned common = 0;
      if (Partition(d, n, depth, 1, bounds, &common)) break;
      depth = std::max(depth + 1, common);
    }
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
      const std::size_t size = bounds[g + 1] - bounds[g];
      if (size > 1) Sort(d + bounds[g], size, depth + 1);
    }
  }

 private:
  // Takes the next 8 key bytes of r into r.prefix.
  void Next(Rec& r) const {
    std::uint64_t p = 0;
    const auto left = static_cast<std::size_t>(r.end - r.pos);
    std::size_t got = 0;
    if (utf8_) {
      diacase_key_cursor cursor = {0, r.part};
      got = diacase_utf8_key_next(r.pos, left, &cursor, &p);
      r.pos += cursor.offset;
      r.part = cursor.taken;
    } else {
      got = left < 8 ? left : 8;
      p = diacase_key_prefix(r.pos, left);
      r.pos += got;
    }
    r.taken += got;
    r.prefix = reverse_ ? ~p : p;
  }

  // Order of two records whose key bytes before the current 8 are equal
  // (up to trailing zero bytes, which `taken` tells).
  bool Less(const Rec& a, const Rec& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal so far: the units from pos on decide (a unit whose key bytes
    // were partly taken is whole in both, and equal so far).
    const std::string_view x(a.pos, static_cast<std::size_t>(a.end - a.pos));
    const std::string_view y(b.pos, static_cast<std::size_t>(b.end - b.pos));
    int c = utf8_ ? utf8::compare(x, y) : diacase::compare(x, y);
    if (c == 0 && a.taken != b.taken) c = a.taken < b.taken ? -1 : 1;
    if (reverse_) c = -c;
    if (c != 0) return c < 0;
    return tie_less_(a.payload, b.payload);
  }

  // The length of the run of key text at pos that every record of d[0, n)
  // shares with d[0], when it is worth skipping (else 0); for UTF-8 cut
  // back to a unit boundary that all of them share.
  std::size_t SharedRun(const Rec* d, std::size_t n) const {
    constexpr std::size_t kWorth = 64;
    auto run = static_cast<std::size_t>(d[0].end - d[0].pos);
    for (std::size_t i = 0; i < n; ++i) {
      if (d[i].part != 0) return 0;
      run = std::min(run, static_cast<std::size_t>(d[i].end - d[i].pos));
    }
    const auto* first = reinterpret_cast<const unsigned char*>(d[0].pos);
    for (std::size_t i = 1; i < n && run >= kWorth; ++i) {
      const auto* other = reinterpret_cast<const unsigned char*>(d[i].pos);
      std::size_t k = 0;
      while (k + 8 <= run && std::memcmp(first + k, other + k, 8) == 0) k += 8;
      if (utf8_) {
        // Equal units need equal bytes here (other equal forms, such as an
        // ASCII letter and its capital, are left to the levels).
        while (k < run && first[k] == other[k]) ++k;
      } else {
        while (k < run && _diacasemap[first[k]] == _diacasemap[other[k]]) ++k;
      }
      run = k;
    }
    if (run < kWorth) return 0;
    if (!utf8_) return run;
    // Between two ASCII bytes of the shared text lies a unit boundary of
    // every record: no unit spans it, and no unit before it reads past it.
    for (std::size_t c = run - 1; c + kWorth > run && c > 0; --c) {
      if (first[c - 1] < 0x80 && first[c] < 0x80) return c;
    }
    return 0;
  }

  // Moves every record of d[0, n) over the key text they all share.
  void SkipShared(Rec* d, std::size_t n) const {
    const std::size_t run = SharedRun(d, n);
    for (std::size_t i = 0; run != 0 && i < n; ++i) d[i].pos += run;
  }

  bool utf8_;
  bool reverse_;
  TieLess tie_less_;
};

// Sorts [first, last), whose elements convert to std::string_view, by
// their keys (see Engine), stably, in place.
template <class RandomIt>
void SortRange(RandomIt first, RandomIt last, bool utf8) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  auto by_index = [](std::size_t a, std::size_t b) { return a < b; };
  const Engine<std::size_t, decltype(by_index)> engine(utf8, false, by_index);
  std::vector<Record<std::size_t>> d(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view v(first[static_cast<std::ptrdiff_t>(i)]);
    d[i] = engine.Start(v.data(), v.data() + v.size(), i);
  }
  engine.Sort(d.data(), n, 0);
  using Value = typename std::iterator_traits<RandomIt>::value_type;
  std::vector<Value> sorted;
  sorted.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    sorted.push_back(std::move(first[static_cast<std::ptrdiff_t>(d[i].payload)]));
  }
  std::move(sorted.begin(), sorted.end(), first);
}

}  // namespace diacase::radix_sort

#endif  // DIACASE_RADIX_SORT_HPP
