// diacase_radix_sort.hpp -- the sorting engine behind diacase::sort(),
// diacase::utf8::sort() and diacase-sort; included by diacase.hpp, not an
// interface of its own (its names may change with any release).
//
// Texts are sorted by their sort keys (diacase.h, "Sort-key prefixes"), 8
// key bytes at a time.  Each text starts as a small item holding its first
// 8 key bytes as a number; groups are split on one byte of those numbers
// at a time, in place (the American flag sort).  A group whose numbers are
// all equal goes on with the next 8 key bytes: Mac OS Roman whole texts in
// place (key byte i is folded byte i), other keys on records that keep
// where each key goes on, found from the 8 shared key bytes when it can be
// (UTF-8: when each of them is the key of one unit), after skipping the run
// of key bytes that the whole group shares.  Keys that have ended leave
// the group, ordered by length and then by the tie-break, as one number
// radix sorted in place; small groups are sorted by comparing the rest of
// their keys.  So the work is linear in the key bytes that must be looked
// at, plus n log n comparisons within groups of fewer than kSmall items.
// Ties keep the order that the caller's tie-break gives (input order), so
// the sort is stable.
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
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>  // madvise
#endif

namespace diacase::radix_sort {

// Below this many records a group is sorted by comparisons.
inline constexpr std::size_t kSmall = 48;

// A text being sorted, and `Payload`, what the caller sorts it for.
template <class Payload>
struct Record {
  std::uint64_t prefix;  // the current 8 key bytes, complemented when reversed
  const char* pos;       // where the key goes on: a unit boundary
  const char* end;       // where the key ends
  // The key bytes taken (runs skipped by a whole group count 0), times 8,
  // plus (UTF-8) the key bytes already taken of the unit at pos (below 5).
  std::uint64_t taken;
  Payload payload;
};

// The number of leading zero bytes of v (8 for 0).
inline unsigned LeadingZeroBytes(std::uint64_t v) noexcept {
  unsigned k = 0;
  for (; k < 8 && (v >> (56 - 8 * k) & 0xFFU) == 0; ++k) {
  }
  return k;
}

// The starts of the groups of a one-byte split, and its end.
class ByteBounds {  // NOLINT(*-member-init): at_ is written before it is read
 public:
  void clear() noexcept { size_ = 0; }
  void push_back(std::size_t v) noexcept { at_[size_++] = v; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] std::size_t back() const noexcept { return at_[size_ - 1]; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  std::size_t operator[](std::size_t i) const noexcept { return at_[i]; }

 private:
  // Written before read (push_back); left uninitialised, as it is made for
  // every group.
  std::size_t at_[258];  // NOLINT(cppcoreguidelines-pro-type-member-init,hicpp-member-init)
  std::size_t size_ = 0;
};

// Memory for `size` items that a sort may overwrite: groups that fit are
// split through it, which is faster than moving items in place.
template <class T>
struct Spare {
  T* at = nullptr;
  std::size_t size = 0;
};

// Partition() with the counts of its buckets (count, buckets + 1 of them)
// and their next free places (next, buckets) in `count` and `next`.
template <class Count, class T, class Bounds>
bool PartitionWith(T* a, std::size_t n, unsigned depth, unsigned width, Bounds& bounds,
                   unsigned* common, Spare<T> spare, const T* from, Count* count, Count* next) {
  const unsigned shift = 64 - 8 * (depth + width);
  const std::size_t buckets = std::size_t{1} << (8 * width);
  const std::uint64_t mask = buckets - 1;
  std::fill(count, count + buckets + 1, Count{0});
  const T* src = from != nullptr ? from : a;
  std::uint64_t differ = 0;
  const std::uint64_t first = src[0].prefix;
  // Only the buckets from lo to hi are used: the loops below stay there.
  std::size_t lo = buckets - 1;
  std::size_t hi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = (src[i].prefix >> shift) & mask;
    ++count[b + 1];
    lo = std::min(lo, b);
    hi = std::max(hi, b);
    differ |= src[i].prefix ^ first;
  }
  bounds.clear();
  if (lo == hi) {
    if (from != nullptr) std::copy(from, from + n, a);
    *common = LeadingZeroBytes(differ);
    return false;
  }
  for (std::size_t b = lo + 1; b <= hi + 1; ++b) count[b] += count[b - 1];
  std::copy(count + lo, count + hi + 1, next + lo);
  if (from != nullptr) {
    for (std::size_t i = 0; i < n; ++i) a[next[(from[i].prefix >> shift) & mask]++] = from[i];
  } else if (n <= spare.size) {
    // Each value to its bucket's next place in `spare`, then all back.
    for (std::size_t i = 0; i < n; ++i) spare.at[next[(a[i].prefix >> shift) & mask]++] = a[i];
    std::copy(spare.at, spare.at + n, a);
  } else {
    // Each value goes straight to its bucket's next free place; the one
    // found there moves on in turn.
    for (std::size_t b = lo; b <= hi; ++b) {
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
  }
  bounds.push_back(0);
  for (std::size_t b = lo + 1; b <= hi + 1; ++b) {
    if (bounds.back() != count[b]) bounds.push_back(count[b]);
  }
  return true;
}

// Groups a[0, n) (n > 0), whose prefixes agree on their first `depth`
// bytes, by the next `width` (1 or 2) bytes, in place (through `spare`
// when it holds n items), or when `from` is given, the n items there into
// a; `bounds` gets the start of every group and n.  Returns false, moving
// nothing (but from `from` into a), when all of them fall in one group;
// *common then gets the number of leading prefix bytes that all of them
// share.
template <class T, class Bounds>
bool Partition(T* a, std::size_t n, unsigned depth, unsigned width, Bounds& bounds,
               unsigned* common, Spare<T> spare = {}, const T* from = nullptr) {
  if (width == 1) {
    std::size_t count[257];
    std::size_t next[256];
    return PartitionWith(a, n, depth, width, bounds, common, spare, from, count, next);
  }
  // 65536 buckets: their counts in 32 bits when they fit (512 KiB where
  // 64-bit counts took 1 MiB, with the text and every item in memory).
  const std::size_t buckets = std::size_t{1} << (8 * width);
  if (n <= UINT32_MAX) {
    std::vector<std::uint32_t> counts(2 * buckets + 1);
    return PartitionWith(a, n, depth, width, bounds, common, spare, from, counts.data(),
                         counts.data() + buckets + 1);
  }
  std::vector<std::size_t> counts(2 * buckets + 1);
  return PartitionWith(a, n, depth, width, bounds, common, spare, from, counts.data(),
                       counts.data() + buckets + 1);
}

// Whether Policy can start an item's key later: Policy::Advance(T&, bytes).
template <class Policy, class T, class = void>
struct CanAdvance : std::false_type {};
template <class Policy, class T>
struct CanAdvance<Policy, T,
                  std::void_t<decltype(Policy::Advance(std::declval<T&>(), std::size_t{}))>>
    : std::true_type {};

// Sorts items of type T (small records holding `prefix`, the first 8 key
// bytes as Policy::Prefix() gives them) by their keys.  Policy supplies:
//   bool utf8, reverse;  the key's rule, and whether the order is reversed
//   bool positional;     key byte i is folded byte i of Key() (Mac OS Roman
//                        keys that are cheap to find again): deeper levels
//                        then stay in place on the items
//   bool single_key;     the key decides the order; else items with equal
//                        prefixes go to Compare()
//   std::string_view Key(const T&);  the item's key text
//   const char* Text(const T&);      where the text holding it begins (read
//                                    ahead, before Key() cuts the key)
//   int Compare(const T&, const T&); the whole order (reversed), ties 0
//   std::uint64_t Tie(const T&);     the order of items that compare equal,
//                                    as a number, different for every item
template <class T, class Policy>
class Engine {
 public:
  using Rec = Record<T>;

  explicit Engine(const Policy& policy) : p_(policy) {}

  // The first 8 key bytes of `key`, complemented when reversed: the prefix
  // every item must hold when Sort() begins.
  [[nodiscard]] std::uint64_t Prefix(std::string_view key) const {
    const std::uint64_t v = p_.utf8 ? diacase_utf8_key_prefix(key.data(), key.size())
                                    : diacase_key_prefix(key.data(), key.size());
    return p_.reverse ? ~v : v;
  }

  // Sorts a[0, n), items whose prefixes agree on their first `depth` bytes,
  // splitting groups that fit in `spare` through it.
  void Sort(T* a, std::size_t n, unsigned depth, Spare<T> spare = {}) const {
    if (depth == 0 && n >= (std::size_t{1} << 16)) {
      // The first two bytes at once.
      std::vector<std::size_t> bounds;
      unsigned common = 0;
      if (Partition(a, n, 0, 2, bounds, &common, spare)) {
        FrontEach(a, bounds, 2, spare);
        return;
      }
      depth = std::max(2U, common);
    }
    Front(a, n, depth, 0, spare);
  }

  // Sorts the n items at `from` into a[0, n) (the first split moves them
  // there), splitting groups that fit in `spare` through it; `from` may
  // be spare's own memory.
  void SortInto(const T* from, T* a, std::size_t n, Spare<T> spare) const {
    const unsigned width = n >= (std::size_t{1} << 16) ? 2 : 1;
    std::vector<std::size_t> bounds;
    unsigned common = 0;
    if (!Partition(a, n, 0, width, bounds, &common, spare, from)) {
      Front(a, n, std::max(width, common), 0, spare);
      return;
    }
    FrontEach(a, bounds, width, spare);
  }

  // The record of an item whose key has its first 8 bytes taken.
  [[nodiscard]] Rec Start(const T& item) const {
    const std::string_view key = p_.Key(item);
    Rec r{0, key.data(), key.data() + key.size(), 0, item};
    Next(r);
    return r;
  }

 private:
  [[nodiscard]] bool TieLess(const T& a, const T& b) const { return p_.Tie(a) < p_.Tie(b); }

  // Sorts each group of the first split of a (`bounds`, from Partition()),
  // whose prefixes agree on their first `depth` bytes.
  void FrontEach(T* a, const std::vector<std::size_t>& bounds, unsigned depth,
                 Spare<T> spare) const {
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
      const std::size_t size = bounds[g + 1] - bounds[g];
      if (size > 1) Front(a + bounds[g], size, depth, 0, spare);
    }
  }

  // Order of two items whose prefixes are those of key bytes
  // [8 * level, 8 * level + 8) (level > 0 only when positional) and whose
  // earlier key bytes are equal.
  [[nodiscard]] bool FrontLess(const T& a, const T& b, unsigned level) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    int c = 0;
    if (!p_.single_key) {
      c = p_.Compare(a, b);
    } else {
      const std::string_view x = p_.Key(a);
      const std::string_view y = p_.Key(b);
      if (p_.utf8) {
        // Equal prefixes of 8 ASCII units: the first 8 bytes of both, with
        // equal keys, are units of their own.
        const bool skip = IsAsciiUnits(p_.reverse ? ~a.prefix : a.prefix);
        c = skip ? utf8::compare(x.substr(8), y.substr(8)) : utf8::compare(x, y);
      } else {
        // The first `skip` bytes are equal folded in both.
        const std::size_t skip = std::min({x.size(), y.size(), std::size_t{8} * (level + 1)});
        c = diacase::compare(x.substr(skip), y.substr(skip));
      }
      if (p_.reverse) c = -c;
    }
    if (c != 0) return c < 0;
    return TieLess(a, b);
  }

  // Sorts a[0, n): items whose prefixes (of key bytes [8 * level, ...))
  // agree on their first `depth` bytes, and whose earlier key bytes are
  // equal.  Recursion is at most 8 levels deep per 8 key bytes.
  void Front(T* a, std::size_t n, unsigned depth,  // NOLINT(misc-no-recursion)
             unsigned level, Spare<T> spare) const {
    ByteBounds bounds;
    for (;;) {
      // A small group of equal prefixes is sorted on the next 8 key bytes
      // of each rather than by comparing whole keys.
      const bool take_next = n < kSmall && n >= kTakeNext && p_.single_key && AllEqual(a, n);
      if (n < kSmall && !take_next) {
        SmallSort(a, n, level);
        return;
      }
      if (depth >= 8 || take_next) {
        if (!p_.single_key) {
          std::sort(a, a + n, [this](const T& x, const T& y) { return FrontLess(x, y, 0); });
          return;
        }
        if (!p_.positional) {
          // Each item's key goes on from where its first 8 bytes ended;
          // those that the items themselves can hold go on here.
          const std::size_t left = Deep(a, n);
          if (left == 0) return;
          a += n - left;
          n = left;
          depth = 0;
          continue;
        }
        // Equal on every key byte so far: go on with the next 8 bytes,
        // unless no item has any, when only their lengths (trailing 0x00
        // bytes) and the tie-break are left to tell them apart.
        const std::size_t from = std::size_t{8} * (level + 1);
        bool longer = false;
        for (std::size_t i = 0; i < n; ++i) {
          const std::string_view k = p_.Key(a[i]);
#if defined(__GNUC__) || defined(__clang__)
          if (i + 8 < n) __builtin_prefetch(p_.Key(a[i + 8]).data() + from);
#endif
          std::uint64_t v = 0;
          if (k.size() > from) {
            v = diacase_key_prefix(k.data() + from, k.size() - from);
            longer = true;
          }
          a[i].prefix = p_.reverse ? ~v : v;
        }
        if (!longer) {
          SortByLength(a, n);
          return;
        }
        ++level;
        depth = 0;
        continue;
      }
      unsigned common = 0;
      if (!Partition(a, n, depth, 1, bounds, &common, spare)) {
        depth = std::max(depth + 1, common);
        continue;
      }
      // The other groups by recursion, the largest by the loop: the stack
      // holds at most log2(n) frames.
      const std::size_t largest = Largest(bounds);
      for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        const std::size_t size = bounds[g + 1] - bounds[g];
        if (g != largest && size > 1) Front(a + bounds[g], size, depth + 1, level, spare);
      }
      a += bounds[largest];
      n = bounds[largest + 1] - bounds[largest];
      ++depth;
    }
  }

  // Sorts a[0, n) (n < kSmall) in FrontLess() order: by prefix and then
  // tie-break by insertion, the order of most of them; then each run of
  // equal prefixes by the rest of their keys, which only Compare() or the
  // texts tell (but for Mac OS Roman keys that end within the prefix).
  void SmallSort(T* a, std::size_t n, unsigned level) const {
    auto before = [this](const T& x, const T& y) {
      return x.prefix < y.prefix || (x.prefix == y.prefix && TieLess(x, y));
    };
    for (std::size_t i = 1; i < n; ++i) {
      if (!before(a[i], a[i - 1])) continue;
      const T v = a[i];
      std::size_t j = i;
      do {
        a[j] = a[j - 1];
        --j;
      } while (j > 0 && before(v, a[j - 1]));
      a[j] = v;
    }
    const std::size_t end = std::size_t{8} * (level + 1);
    for (std::size_t i = 0; i + 1 < n;) {
      std::size_t j = i + 1;
      bool ended = p_.positional && p_.single_key && p_.Key(a[i]).size() <= end;
      for (; j < n && a[j].prefix == a[i].prefix; ++j) {
        ended = ended && p_.Key(a[j]).size() <= end;
      }
      if (j - i > 1) {
        if (ended) {
          // Equal but for their lengths: shorter first, in input order.
          auto shorter = [this](const T& x, const T& y) {
            const std::size_t lx = p_.Key(x).size();
            const std::size_t ly = p_.Key(y).size();
            return lx != ly ? (lx < ly) != p_.reverse : TieLess(x, y);
          };
          if (!std::is_sorted(a + i, a + j, shorter)) std::sort(a + i, a + j, shorter);
        } else {
          std::sort(a + i, a + j,
                    [this, level](const T& x, const T& y) { return FrontLess(x, y, level); });
        }
      }
      i = j;
    }
  }

  // From this many on, a small group of equal prefixes takes its next key
  // bytes before it is sorted by comparisons.
  static constexpr std::size_t kTakeNext = 8;

  // True when the items a[0, n) (n > 0) hold one prefix.
  static bool AllEqual(const T* a, std::size_t n) noexcept {
    for (std::size_t i = 1; i < n; ++i) {
      if (a[i].prefix != a[0].prefix) return false;
    }
    return true;
  }

  // The group of a split with the most members.
  static std::size_t Largest(const ByteBounds& bounds) {
    std::size_t best = 0;
    for (std::size_t g = 1; g + 1 < bounds.size(); ++g) {
      if (bounds[g + 1] - bounds[g] > bounds[best + 1] - bounds[best]) best = g;
    }
    return best;
  }

  // Sorts items a[0, n) whose first 8 key bytes are all equal: those whose
  // keys end there in place, by their lengths, the rest on records that
  // keep where each key goes on (made only for those, as they take memory).
  // Where the policy can start an item's key later (Advance()) and every
  // key goes on at a unit boundary, the rest are left at the end of a[0,
  // n) instead, each holding the rest of its key and its first 8 key
  // bytes, for the caller to sort; returns how many (else 0).
  std::size_t Deep(T* a, std::size_t n) const {
    const std::uint64_t prefix = a[0].prefix;
    const std::uint64_t shared = p_.reverse ? ~prefix : prefix;
    // Meanwhile an item's prefix holds its key's length in key bytes when
    // the key has ended, else kLive, the offset where it goes on times 8
    // and the key bytes taken of the unit there (see Live()).
    for (std::size_t i = 0; i < n; ++i) {
      FetchAhead(a, i, n);
      const std::string_view key = p_.Key(a[i]);
      // Where the key goes on, found from the 8 key bytes when it can be.
      // (Bytes of text and key bytes taken are alike but for UTF-8.)
      const std::size_t size = key.size() < 8 ? key.size() : 8;
      std::size_t got = p_.utf8 ? UnitsOf(shared, key) : size;
      std::uint64_t taken = p_.utf8 ? 8 : size;
      unsigned part = 0;
      if (got == kUnknown) {
        const Rec r = Start(a[i]);
        got = static_cast<std::size_t>(r.pos - key.data());
        taken = r.taken >> 3;
        part = static_cast<unsigned>(r.taken & 7U);
      }
      a[i].prefix = got == key.size() ? taken : kLive | std::uint64_t{got} << 3 | part;
    }
    T* mid = std::partition(a, a + n, [](const T& x) { return (x.prefix & kLive) == 0; });
    SortEnded(a, static_cast<std::size_t>(mid - a));
    const auto live = static_cast<std::size_t>(a + n - mid);
    if constexpr (CanAdvance<Policy, T>::value) {
      bool whole = live > 0 && !p_.reverse;
      for (std::size_t i = 0; whole && i < live; ++i) whole = (mid[i].prefix & 7U) == 0;
      if (whole) {
        for (T* x = a; x != mid; ++x) x->prefix = prefix;
        for (std::size_t i = 0; i < live; ++i) {
#if defined(__GNUC__) || defined(__clang__)
          if (i + 16 < live) {
            __builtin_prefetch(p_.Text(mid[i + 16]) + ((mid[i + 16].prefix & ~kLive) >> 3));
          }
#endif
          Policy::Advance(mid[i], static_cast<std::size_t>((mid[i].prefix & ~kLive) >> 3));
          mid[i].prefix = Prefix(p_.Key(mid[i]));
        }
        return live;
      }
    }
    if (live > kRecordsAtOnce) {
      DeepWide(mid, live, shared);
    } else if (live > 0) {
      const std::unique_ptr<Rec[]> d = Records(live);  // NOLINT(*-avoid-c-arrays)
      for (std::size_t i = 0; i < live; ++i) d[i] = Live(mid[i]);
      DeepSort(d.get(), live, 8);  // the 8 bytes the prefixes held are equal
      for (std::size_t i = 0; i < live; ++i) mid[i] = d[i].payload;
    }
    // Ended keys sort first, last when reversed.
    if (live > 0 && p_.reverse) std::rotate(a, mid, a + n);
    for (std::size_t i = 0; i < n; ++i) a[i].prefix = prefix;
    return 0;
  }

  // The most records a deep group takes at once: a larger group is first
  // split in place on its items, by their next 8 key bytes, and its parts
  // take turns in one block of this many records.  So a sort's extra
  // memory stays about this much a thread (24 KiB of records with the
  // tool's 16-byte items), whatever the groups; more records at once cost
  // memory on every thread, fewer the second reading of more keys.
  static constexpr std::size_t kRecordsAtOnce = 512;

  // Fetches the text of a[i + 8] (of a[0, n)), if any, ahead of its use:
  // the items' texts lie in any order.
  void FetchAhead(const T* a, std::size_t i, std::size_t n) const {
#if defined(__GNUC__) || defined(__clang__)
    if (i + 8 < n) __builtin_prefetch(p_.Text(a[i + 8]));
#else
    (void)a;
    (void)i;
    (void)n;
#endif
  }

  // Marks the prefix of an item of Deep() whose key goes on.
  static constexpr std::uint64_t kLive = std::uint64_t{1} << 63;

  // The record of an item of Deep() whose key goes on past its first
  // `taken` key bytes, where its prefix (kLive and where it goes on) says;
  // `prefix`: the record's prefix.
  [[nodiscard]] Rec Live(const T& item, std::uint64_t prefix = 0, std::uint64_t taken = 8) const {
    const std::string_view key = p_.Key(item);
    const std::uint64_t code = item.prefix & ~kLive;
    return Rec{prefix, key.data() + (code >> 3), key.data() + key.size(), taken << 3 | (code & 7U),
               item};
  }

  // Room for n records, left unset: each is made before it is read.
  static std::unique_ptr<Rec[]> Records(std::size_t n) {  // NOLINT(*-avoid-c-arrays)
    return std::unique_ptr<Rec[]>(new Rec[n]);            // NOLINT(*-avoid-c-arrays)
  }

  // The record of `item`, whose key goes on past its first 8 key bytes,
  // `shared`: those 8 taken.
  [[nodiscard]] Rec Resume(const T& item, std::uint64_t shared) const {
    const std::string_view key = p_.Key(item);
    const std::size_t got = p_.utf8 ? UnitsOf(shared, key) : 8;
    if (got == kUnknown) return Start(item);
    return Rec{0, key.data() + got, key.data() + key.size(), std::uint64_t{8} << 3, item};
  }

  // The record of `item`, whose first 16 key bytes are `shared` and then
  // `next` (complemented when reversed), with those 16 taken: as Resume()
  // and then Next() make it, found from the 8 bytes of `next` when it can
  // be.
  [[nodiscard]] Rec Resume(const T& item, std::uint64_t shared, std::uint64_t next) const {
    Rec r = Resume(item, shared);
    const auto left = static_cast<std::size_t>(r.end - r.pos);
    std::size_t got = left < 8 ? left : 8;
    if (p_.utf8) {
      got = (r.taken & 7U) == 0 ? UnitsOf(p_.reverse ? ~next : next, {r.pos, left}) : kUnknown;
      if (got == kUnknown) {
        Next(r);
        return r;
      }
    }
    r.pos += got;
    r.taken += (p_.utf8 ? 8 : std::uint64_t{got}) << 3;
    r.prefix = next;
    return r;
  }

  // Sorts items a[0, n) (more than kRecordsAtOnce) of Deep() whose keys
  // all go on past their first 8 key bytes, `shared`: by their next 8 key bytes in
  // place, then each run of items equal on those as Deep() does, on
  // records in one block used again for every run.  A run too large for
  // the block takes records only for its keys that go on past those 16
  // key bytes (more than kRecordsAtOnce of those take records of their
  // own).  Each key is read again from its start for its run: 16 key bytes
  // more a key.
  void DeepWide(T* a, std::size_t n, std::uint64_t shared) const {
    for (std::size_t i = 0; i < n; ++i) {
      FetchAhead(a, i, n);
      Rec r = Live(a[i]);
      Next(r);
      a[i].prefix = r.prefix;
    }
    SortByPrefix(a, n, 0);
    const std::unique_ptr<Rec[]> block = Records(kRecordsAtOnce);  // NOLINT(*-avoid-c-arrays)
    for (std::size_t from = 0; from < n;) {
      std::size_t to = from + 1;
      while (to < n && a[to].prefix == a[from].prefix) ++to;
      if (to - from > 1) DeepRun(a + from, to - from, shared, block.get());
      from = to;
    }
  }

  // Sorts a[0, n), a run of DeepWide() (see there), with the records of
  // `block` (kRecordsAtOnce of them).
  void DeepRun(T* a, std::size_t n, std::uint64_t shared, Rec* block) const {
    const std::uint64_t next = a[0].prefix;
    if (n <= kRecordsAtOnce) {
      for (std::size_t i = 0; i < n; ++i) {
        FetchAhead(a, i, n);
        block[i] = Resume(a[i], shared, next);
      }
      DeepSort(block, n, 8);  // the 8 bytes the prefixes hold are equal
      for (std::size_t i = 0; i < n; ++i) a[i] = block[i].payload;
      return;
    }
    // As in Deep(): an item's prefix holds the key bytes it has past the
    // first 8 when its key has ended, else kLive and where it goes on.
    for (std::size_t i = 0; i < n; ++i) {
      FetchAhead(a, i, n);
      const Rec r = Resume(a[i], shared, next);
      const auto got = static_cast<std::uint64_t>(r.pos - p_.Key(a[i]).data());
      a[i].prefix = r.pos == r.end ? (r.taken >> 3) - 8 : kLive | got << 3 | (r.taken & 7U);
    }
    T* mid = std::partition(a, a + n, [](const T& x) { return (x.prefix & kLive) == 0; });
    SortEnded(a, static_cast<std::size_t>(mid - a));
    const auto live = static_cast<std::size_t>(a + n - mid);
    if (live > 0) {
      const std::unique_ptr<Rec[]> own =  // NOLINT(*-avoid-c-arrays)
          Records(live > kRecordsAtOnce ? live : 0);
      Rec* d = live > kRecordsAtOnce ? own.get() : block;
      for (std::size_t i = 0; i < live; ++i) d[i] = Live(mid[i], next, 16);
      DeepSort(d, live, 8);
      for (std::size_t i = 0; i < live; ++i) mid[i] = d[i].payload;
      // Ended keys sort first, last when reversed.
      if (p_.reverse) std::rotate(a, mid, a + n);
    }
  }

  // Sorts items a[0, n) whose keys are equal but for their lengths (all
  // of them ended in trailing 0x00 bytes, or none): shorter first (longer
  // when reversed), then by Tie().  Leaves every prefix 0 (~0 reversed).
  void SortByLength(T* a, std::size_t n) const {
    std::size_t shortest = p_.Key(a[0]).size();
    std::size_t longest = shortest;
    for (std::size_t i = 1; i < n; ++i) {
      shortest = std::min(shortest, p_.Key(a[i]).size());
      longest = std::max(longest, p_.Key(a[i]).size());
    }
    if (longest - shortest <= kMaxEnded) {
      for (std::size_t i = 0; i < n; ++i) a[i].prefix = p_.Key(a[i]).size() - shortest;
      SortEnded(a, n);
    } else {
      auto shorter = [this](const T& x, const T& y) {
        const std::size_t lx = p_.Key(x).size();
        const std::size_t ly = p_.Key(y).size();
        if (lx != ly) return (lx < ly) != p_.reverse;
        return TieLess(x, y);
      };
      if (!std::is_sorted(a, a + n, shorter)) std::sort(a, a + n, shorter);
    }
    for (std::size_t i = 0; i < n; ++i) a[i].prefix = p_.reverse ? ~std::uint64_t{0} : 0;
  }

  // The largest length SortEnded() takes.
  static constexpr std::uint64_t kMaxEnded = 15;

  // Sorts items a[0, n) whose prefixes hold the lengths of their keys (0
  // to kMaxEnded), keys equal but for those lengths: by length (longest
  // first when reversed), then by Tie().  Often all of one length, and in
  // any order (a split moves items): then by one number each, radix sorted
  // in place.
  void SortEnded(T* a, std::size_t n) const {
    auto shorter = [this](const T& x, const T& y) {
      if (x.prefix != y.prefix) return (x.prefix < y.prefix) != p_.reverse;
      return TieLess(x, y);
    };
    if (std::is_sorted(a, a + n, shorter)) return;
    std::uint64_t low = ~std::uint64_t{0};
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < n; ++i) {
      low = std::min(low, p_.Tie(a[i]));
      high = std::max(high, p_.Tie(a[i]));
    }
    // The length in the top 4 bits, the tie below them.
    if (n < kSmall || high - low >= (std::uint64_t{1} << 60)) {
      std::sort(a, a + n, shorter);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t length = p_.reverse ? kMaxEnded - a[i].prefix : a[i].prefix;
      a[i].prefix = length << 60 | (p_.Tie(a[i]) - low);
    }
    SortByPrefix(a, n, 0);
  }

  // Sorts a[0, n), whose prefixes agree on their first `depth` bytes and
  // differ from each other, by their prefixes.
  static void SortByPrefix(T* a, std::size_t n, unsigned depth) {  // NOLINT(misc-no-recursion)
    ByteBounds bounds;
    for (;;) {
      if (n < kSmall || depth >= 8) {
        std::sort(a, a + n, [](const T& x, const T& y) { return x.prefix < y.prefix; });
        return;
      }
      unsigned common = 0;
      if (!Partition(a, n, depth, 1, bounds, &common)) {
        depth = std::max(depth + 1, common);
        continue;
      }
      const std::size_t largest = Largest(bounds);
      for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        const std::size_t size = bounds[g + 1] - bounds[g];
        if (g != largest && size > 1) SortByPrefix(a + bounds[g], size, depth + 1);
      }
      a += bounds[largest];
      n = bounds[largest + 1] - bounds[largest];
      ++depth;
    }
  }

  static constexpr std::size_t kUnknown = ~std::size_t{0};

  // True when the 8 key bytes `v` are those of 8 ASCII units, each of one
  // byte of text: ASCII bytes are the only units whose keys are bytes 01
  // to 7F, and every other unit's key begins at 80 or above.
  static bool IsAsciiUnits(std::uint64_t v) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    return (v & kHighs) == 0 && ((v - kOnes) & ~v & kHighs) == 0;
  }

  // The length of the units of the UTF-8 text `key` whose key bytes are the
  // 8 bytes `v`, its first 8, when each of them is the whole key of one
  // unit (none is 00, which may be padding, or FF, which begins the keys
  // of more than one byte); else kUnknown.  A unit of one key byte is an
  // ASCII byte (key below 80), or a character of the set: ASCII with a
  // combining mark (3 bytes), or a character of 2 or 3 bytes, as its lead
  // byte says.
  static std::size_t UnitsOf(std::uint64_t v, std::string_view key) noexcept {
    if (IsAsciiUnits(v)) return 8;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const std::uint64_t inverse = ~v;
    if (((v - kOnes) & ~v & kHighs) != 0 || ((inverse - kOnes) & ~inverse & kHighs) != 0) {
      return kUnknown;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(key.data());
    std::size_t at = 0;
    for (unsigned k = 0; k < 8; ++k) {
      if (at >= key.size()) return kUnknown;
      const unsigned byte = static_cast<unsigned>(v >> (56 - 8 * k)) & 0xFFU;
      const unsigned char lead = p[at];
      if (byte < 0x80) {
        at += 1;
      } else if (lead < 0x80 || lead >= 0xE0) {
        at += 3;  // a letter and its mark, or a character of 3 bytes
      } else {
        at += 2;
      }
    }
    return at <= key.size() ? at : kUnknown;
  }

  // Sorts d[0, n): records whose prefixes agree on their first `depth`
  // bytes and whose key bytes before the current 8 are equal.
  void DeepSort(Rec* d, std::size_t n, unsigned depth) const {  // NOLINT(misc-no-recursion)
    ByteBounds bounds;
    for (;;) {
      if (n < kSmall) {
        if (depth >= 8 && n > 1) {
          SkipShared(d, n);
          // Equal prefixes: the next 8 key bytes decide most comparisons.
          if (n >= kTakeNext) {
            for (std::size_t i = 0; i < n; ++i) Next(d[i]);
          }
        }
        std::sort(d, d + n, [this](const Rec& x, const Rec& y) { return DeepLess(x, y); });
        return;
      }
      if (depth >= 8) {
        // Records whose keys have ended sort before the rest (after, when
        // reversed), among themselves by length and then the tie-break.
        Rec* mid = std::partition(d, d + n, [](const Rec& x) { return x.pos == x.end; });
        const auto ended = static_cast<std::size_t>(mid - d);
        if (ended > 0) {
          auto shorter = [this](const Rec& x, const Rec& y) {
            if (x.taken != y.taken) return (x.taken < y.taken) != p_.reverse;
            return TieLess(x.payload, y.payload);
          };
          if (!std::is_sorted(d, mid, shorter)) std::sort(d, mid, shorter);
          if (ended == n) return;
          if (p_.reverse) {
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
      if (!Partition(d, n, depth, 1, bounds, &common)) {
        depth = std::max(depth + 1, common);
        continue;
      }
      const std::size_t largest = Largest(bounds);
      for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        const std::size_t size = bounds[g + 1] - bounds[g];
        if (g != largest && size > 1) DeepSort(d + bounds[g], size, depth + 1);
      }
      d += bounds[largest];
      n = bounds[largest + 1] - bounds[largest];
      ++depth;
    }
  }

  // Takes the next 8 key bytes of r into r.prefix.
  void Next(Rec& r) const {
    std::uint64_t v = 0;
    const auto left = static_cast<std::size_t>(r.end - r.pos);
    std::size_t got = 0;
    if (p_.utf8) {
      diacase_key_cursor cursor = {0, static_cast<unsigned>(r.taken & 7U)};
      got = diacase_utf8_key_next(r.pos, left, &cursor, &v);
      r.pos += cursor.offset;
      r.taken = (r.taken & ~std::uint64_t{7}) | cursor.taken;
    } else {
      got = left < 8 ? left : 8;
      v = diacase_key_prefix(r.pos, left);
      r.pos += got;
    }
    r.taken += std::uint64_t{got} << 3;
    r.prefix = p_.reverse ? ~v : v;
  }

  // Order of two records whose key bytes before the current 8 are equal
  // (up to trailing zero bytes, which `taken` tells).
  [[nodiscard]] bool DeepLess(const Rec& a, const Rec& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal so far: the units from pos on decide (a unit whose key bytes
    // were partly taken is whole in both, and equal so far).
    const std::string_view x(a.pos, static_cast<std::size_t>(a.end - a.pos));
    const std::string_view y(b.pos, static_cast<std::size_t>(b.end - b.pos));
    int c = p_.utf8 ? utf8::compare(x, y) : diacase::compare(x, y);
    if (c == 0 && a.taken != b.taken) c = a.taken < b.taken ? -1 : 1;
    if (p_.reverse) c = -c;
    if (c != 0) return c < 0;
    return TieLess(a.payload, b.payload);
  }

  // The length of the run of key text at pos that every record of d[0, n)
  // shares with d[0], when it is worth skipping (else 0); for UTF-8 cut
  // back to a unit boundary that all of them share.
  std::size_t SharedRun(const Rec* d, std::size_t n) const {
    constexpr std::size_t kWorth = 64;
    auto run = static_cast<std::size_t>(d[0].end - d[0].pos);
    for (std::size_t i = 0; i < n; ++i) {
      if ((d[i].taken & 7U) != 0) return 0;
      run = std::min(run, static_cast<std::size_t>(d[i].end - d[i].pos));
    }
    const auto* first = reinterpret_cast<const unsigned char*>(d[0].pos);
    for (std::size_t i = 1; i < n && run >= kWorth; ++i) {
      const auto* other = reinterpret_cast<const unsigned char*>(d[i].pos);
      std::size_t k = 0;
      while (k + 8 <= run && std::memcmp(first + k, other + k, 8) == 0) k += 8;
      if (p_.utf8) {
        // Equal units need equal bytes here (other equal forms, such as an
        // ASCII letter and its capital, are left to the levels).
        while (k < run && first[k] == other[k]) ++k;
      } else {
        while (k < run && _diacasemap[first[k]] == _diacasemap[other[k]]) ++k;
      }
      run = k;
    }
    if (run < kWorth) return 0;
    if (!p_.utf8) return run;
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

  const Policy& p_;
};

// The items and policies are plain aggregates.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)

// An element of a range being sorted: its prefix, its text and its place;
// Size is std::uint32_t (24-byte items) when every length and place fits.
template <class Size>
struct Item {
  std::uint64_t prefix;
  const char* data;
  Size size;
  Size index;
};

// The order of the elements of a range: the whole text is the key.
template <class Size>
struct ViewPolicy {
  bool utf8;
  bool reverse;
  bool positional;
  bool single_key;
  using T = Item<Size>;
  [[nodiscard]] static std::string_view Key(const T& x) { return {x.data, x.size}; }
  [[nodiscard]] static const char* Text(const T& x) { return x.data; }
  [[nodiscard]] static int Compare(const T& /*a*/, const T& /*b*/) { return 0; }  // single_key
  [[nodiscard]] static std::uint64_t Tie(const T& x) { return x.index; }
  // Starts the item's key `bytes` later (deeper levels sort on the rest).
  static void Advance(T& x, std::size_t bytes) {
    x.data += bytes;
    x.size = static_cast<Size>(x.size - bytes);
  }
};

// NOLINTEND(misc-non-private-member-variables-in-classes)

// Asks for the whole huge pages inside a large block of fresh memory to be
// huge, where the system gives them on request: the block then takes one
// page fault per 2 MB rather than per 4 KB (a fault costs microseconds, as
// much as sorting a few hundred items).
inline void AdviseHugePages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHuge) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);  // NOLINT(*-reinterpret-cast)
  const std::uintptr_t begin = (at + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t end = (at + bytes) / kHuge * kHuge;
  // NOLINTNEXTLINE(*-reinterpret-cast,*-no-int-to-ptr): whole pages inside the block
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

// Raw storage for n objects of type A, and then, in the same bytes, for
// n objects of type B: the items a sort works on, then the elements it
// gathers in their place.  The caller makes and ends the objects.
template <class A, class B>
class Room {
 public:
  explicit Room(std::size_t n) : cells_(new Cell[n]) {
    AdviseHugePages(cells_.get(), n * sizeof(Cell));
  }

  // Where object i of an array of T (A or B) goes.
  template <class T>
  [[nodiscard]] void* At(std::size_t i) const noexcept {
    return reinterpret_cast<unsigned char*>(cells_.get()) + i * sizeof(T);  // NOLINT
  }

 private:
  struct alignas(alignof(A) > alignof(B) ? alignof(A) : alignof(B)) Cell {
    // Left uninitialised: each object is made before it is read.
    unsigned char bytes[sizeof(A) > sizeof(B) ? sizeof(A) : sizeof(B)];  // NOLINT
  };
  std::unique_ptr<Cell[]> cells_;  // NOLINT(modernize-avoid-c-arrays)
};

// Makes the n items make(i) of type It in `room`; returns the first.
template <class It, class Value, class Make>
It* MakeItems(const Room<It, Value>& room, std::size_t n, Make make) {
  for (std::size_t i = 0; i < n; ++i) ::new (room.template At<It>(i)) It(make(i));
  return std::launder(static_cast<It*>(room.template At<It>(0)));
}

// Makes n items of type It in `room`, left unset (to be written before
// read); returns the first.
template <class It, class Value>
It* StartItems(const Room<It, Value>& room, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) ::new (room.template At<It>(i)) It;
  return std::launder(static_cast<It*>(room.template At<It>(0)));
}

// Puts the n elements at `first` in the order of the n items in `room`
// (element i becomes the one at index_of(items[i])), moving each once into
// `room`, then back.  Element i is made where items at or above i lie
// when it is no larger than an item, else items at or below i, so the
// items are read from the first or from the last, each before it is
// overwritten.  Elements that may throw on moving are gathered into
// storage of their own.
template <class RandomIt, class It, class Value, class IndexOf>
void Gather(RandomIt first, std::size_t n, const Room<It, Value>& room, IndexOf index_of) {
  auto at = [first](std::size_t i) -> Value& { return first[static_cast<std::ptrdiff_t>(i)]; };
  const It* items = std::launder(static_cast<const It*>(room.template At<It>(0)));
  constexpr bool kInPlace =
      std::is_nothrow_move_constructible_v<Value> && std::is_nothrow_move_assignable_v<Value>;
  if constexpr (kInPlace) {
    constexpr bool kUp = sizeof(Value) <= sizeof(It);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = kUp ? k : n - 1 - k;
#if defined(__GNUC__) || defined(__clang__)
      // The elements are gathered in random order: fetch ahead.
      if (k + 16 < n) __builtin_prefetch(&at(index_of(items[kUp ? i + 16 : i - 16])));
#endif
      const std::size_t from = index_of(items[i]);
      ::new (room.template At<Value>(i)) Value(std::move(at(from)));
    }
    auto* out = std::launder(static_cast<Value*>(room.template At<Value>(0)));
    for (std::size_t i = 0; i < n; ++i) {
      at(i) = std::move(out[i]);
      out[i].~Value();
    }
  } else {
    std::vector<Value> sorted;
    sorted.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
#if defined(__GNUC__) || defined(__clang__)
      if (i + 16 < n) __builtin_prefetch(&at(index_of(items[i + 16])));
#endif
      sorted.push_back(std::move(at(index_of(items[i]))));
    }
    std::move(sorted.begin(), sorted.end(), first);
  }
}

// Groups of up to this many items are split through memory of their own
// (about twice as fast as moving them in place, the first split included).
inline constexpr std::size_t kSpare = std::size_t{1} << 20;

// Sorts the n elements at `first` on items whose lengths and places are
// of type Size, splitting groups of up to `spare_items` through memory of
// their own; returns false, sorting nothing, when one does not fit.
template <class Size, class RandomIt>
bool SortOn(RandomIt first, std::size_t n, bool utf8, std::size_t spare_items) {
  using Value = typename std::iterator_traits<RandomIt>::value_type;
  using It = Item<Size>;
  constexpr auto kMax = static_cast<std::size_t>(static_cast<Size>(-1));
  if (n > kMax) return false;
  auto at = [first](std::size_t i) -> Value& { return first[static_cast<std::ptrdiff_t>(i)]; };
  // Small items throughout; records that keep where each key goes on only
  // for groups whose first 8 key bytes are equal, when the keys are UTF-8
  // (Mac OS Roman keys are the texts' folded bytes, found again in place).
  const ViewPolicy<Size> policy{utf8, false, !utf8, true};
  const Engine<It, ViewPolicy<Size>> engine(policy);
  const Room<It, Value> room(n);
  bool fits = true;
  auto make = [&engine, &at, &fits, n](std::size_t i) {
#if defined(__GNUC__) || defined(__clang__)
    // Strings' bytes lie anywhere in memory: fetch ahead.
    if (i + 16 < n) __builtin_prefetch(std::string_view(at(i + 16)).data());
#endif
    const std::string_view v(at(i));
    fits = fits && v.size() <= kMax;
    return It{engine.Prefix(v), v.data(), static_cast<Size>(v.size()), static_cast<Size>(i)};
  };
  {
    const std::size_t spare_size = std::min(n, spare_items);
    const std::unique_ptr<It[]> spare(new It[spare_size]);  // NOLINT(modernize-avoid-c-arrays)
    AdviseHugePages(spare.get(), spare_size * sizeof(It));
    if (spare_size == n) {
      // Made in the spare memory: the first split moves them to the room.
      for (std::size_t i = 0; i < n; ++i) spare[i] = make(i);
      if (!fits) return false;
      It* items = StartItems(room, n);
      engine.SortInto(spare.get(), items, n, Spare<It>{spare.get(), n});
    } else {
      It* items = MakeItems(room, n, make);
      if (!fits) return false;
      engine.Sort(items, n, 0, Spare<It>{spare.get(), spare_size});
    }
  }
  Gather(first, n, room, [](const It& x) { return std::size_t{x.index}; });
  return true;
}

// Sorts [first, last), whose elements convert to std::string_view, by
// their keys (see Engine), stably, in place; groups larger than
// `spare_items` are split in place.
template <class RandomIt>
void SortRange(RandomIt first, RandomIt last, bool utf8, std::size_t spare_items = kSpare) {
  const auto n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  if (!SortOn<std::uint32_t>(first, n, utf8, spare_items)) {
    SortOn<std::size_t>(first, n, utf8, spare_items);
  }
}

}  // namespace diacase::radix_sort

#endif  // DIACASE_RADIX_SORT_HPP
