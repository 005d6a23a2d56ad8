#include "lines.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "diacase.hpp"
#include "thread_pool.h"
#include "utf8_text.h"

namespace diacase_sort {

namespace {

constexpr std::size_t kSmall = 48;  // below this, a comparison sort

class Sorter {
 public:
  Sorter(const char* text, const Order& order)
      : text_(text),
        order_(order),
        whole_bytes_(order.by_whole_line_bytes()),
        deeper_(order.single_key()),
        utf8_(order.utf8()),
        reverse_(order.reverse()) {}

  // Order of two lines of a group whose prefixes are those of key bytes
  // [8 * level, 8 * level + 8) (level 0 unless single_key) and whose earlier
  // key bytes are equal.
  [[nodiscard]] bool Less(const Line& a, const Line& b, unsigned level) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const std::string_view x = TextOf(text_, a);
    const std::string_view y = TextOf(text_, b);
    int c = 0;
    if (whole_bytes_) {
      // The first `skip` bytes are equal folded in both.
      const std::size_t skip = std::min({x.size(), y.size(), std::size_t{8} * (level + 1)});
      c = diacase::compare(x.substr(skip), y.substr(skip));
      if (order_.reverse()) c = -c;
    } else {
      c = order_.CompareAfterPrefix(x, y);
    }
    if (c != 0) return c < 0;
    return a.offset < b.offset;
  }

  void ComparisonSort(Line* a, std::size_t n, unsigned level) const {
    std::sort(a, a + n, [this, level](const Line& x, const Line& y) { return Less(x, y, level); });
  }

  // Groups a[0, n), whose prefixes agree on their first `depth` bytes, by
  // the next `width` (1 or 2) bytes, in place; `bounds` gets the start of
  // every group and n.  Returns false (moving nothing) when all of them
  // fall in one group.
  // When they do, *common gets the number of leading prefix bytes that all
  // of them share.
  template <class Record>
  static bool Partition(Record* a, std::size_t n, unsigned depth, unsigned width,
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
      *common = differ == 0 ? 8U : static_cast<unsigned>(__builtin_clzll(differ)) / 8;
      return false;
    }
    for (std::size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
    std::copy(count, count + buckets, next);
    // Each value goes straight to its bucket's next free place; the one
    // found there moves on in turn (the American flag sort).
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::size_t end = count[b + 1];
      while (next[b] < end) {
        Record v = a[next[b]];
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

  // A line of a group whose first key bytes are all equal, with its place
  // in its key: the key is read on from where the last level stopped.
  struct Deep {
    std::uint64_t prefix;  // the key bytes of the current level, as Prefix()
    std::size_t pos;       // text offset where the key goes on: a unit boundary
    std::size_t end;       // text offset where the key ends
    std::uint64_t taken;   // key bytes taken (runs skipped by the whole group count 0)
    unsigned part;         // UTF-8: key bytes already taken of the unit at pos
    Line line;
  };

  // Takes the next 8 key bytes of d into d.prefix.
  void Next(Deep& d) const {
    std::uint64_t p = 0;
    std::size_t got = 0;
    if (utf8_) {
      diacase_key_cursor cursor = {0, d.part};
      got = diacase_utf8_key_next(text_ + d.pos, d.end - d.pos, &cursor, &p);
      d.pos += cursor.offset;
      d.part = cursor.taken;
    } else {
      got = std::min<std::size_t>(8, d.end - d.pos);
      p = diacase_key_prefix(text_ + d.pos, d.end - d.pos);
      d.pos += got;
    }
    d.taken += got;
    d.prefix = reverse_ ? ~p : p;
  }

  // Order of two records of a group whose key bytes before the current
  // level are equal (up to trailing zero bytes, which `taken` tells).
  [[nodiscard]] bool DeepLess(const Deep& a, const Deep& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    // Equal so far: the units from pos on decide; the one of a unit whose
    // key bytes were partly taken is whole in both and equal so far.
    const std::string_view x(text_ + a.pos, a.end - a.pos);
    const std::string_view y(text_ + b.pos, b.end - b.pos);
    int c = utf8_ ? diacase::utf8::compare(x, y) : diacase::compare(x, y);
    if (c == 0 && a.taken != b.taken) c = a.taken < b.taken ? -1 : 1;
    if (reverse_) c = -c;
    if (c != 0) return c < 0;
    return a.line.offset < b.line.offset;
  }

  // The length of the run of key bytes at d[i].pos that every record of
  // d[0, n) shares with d[0], when it is worth skipping (else 0): in the
  // UTF-8 case, cut back to a unit boundary that all of them share.
  std::size_t SharedRun(const Deep* d, std::size_t n) const {
    constexpr std::size_t kWorth = 64;
    std::size_t run = d[0].end - d[0].pos;
    for (std::size_t i = 0; i < n; ++i) {
      if (d[i].part != 0) return 0;
      run = std::min(run, d[i].end - d[i].pos);
    }
    const auto* first = reinterpret_cast<const unsigned char*>(text_ + d[0].pos);
    for (std::size_t i = 1; i < n && run >= kWorth; ++i) {
      const auto* other = reinterpret_cast<const unsigned char*>(text_ + d[i].pos);
      std::size_t k = 0;
      while (k + 8 <= run && std::memcmp(first + k, other + k, 8) == 0) k += 8;
      if (utf8_) {
        // Equal units need equal bytes here (an ASCII letter and its capital
        // are the only cheap exception, left to the levels).
        while (k < run && first[k] == other[k]) ++k;
      } else {
        while (k < run && _diacasemap[first[k]] == _diacasemap[other[k]]) ++k;
      }
      run = k;
    }
    if (run < kWorth) return 0;
    if (!utf8_) return run;
    // Between two ASCII bytes of the shared bytes lies a unit boundary of
    // every record: no unit spans it, and each unit before it reads no
    // byte past it.
    for (std::size_t c = run - 1; c + kWorth > run && c > 0; --c) {
      if (first[c - 1] < 0x80 && first[c] < 0x80) return c;
    }
    return 0;
  }

  // Moves every record of d[0, n) over the key bytes they all share.
  void SkipShared(Deep* d, std::size_t n) const {
    const std::size_t run = SharedRun(d, n);
    if (run == 0) return;
    for (std::size_t i = 0; i < n; ++i) d[i].pos += run;
  }

  // Sorts d[0, n), records whose prefixes agree on their first `depth`
  // bytes and whose key bytes before the current level are equal.  Each
  // level takes 8 more key bytes of every record from where it stopped, so
  // that the work stays linear in the key bytes that must be looked at.
  void DeepRadix(Deep* d, std::size_t n, unsigned depth) const {  // NOLINT(misc-no-recursion)
    std::vector<std::size_t> bounds;
    for (;;) {
      if (n < kSmall) {
        if (depth >= 8 && n > 1) SkipShared(d, n);
        std::sort(d, d + n, [this](const Deep& x, const Deep& y) { return DeepLess(x, y); });
        return;
      }
      if (depth >= 8) {
        // Records whose keys have ended sort before the rest (after, with
        // -r), among themselves by their lengths and then input order.
        Deep* mid = std::partition(d, d + n, [](const Deep& x) { return x.pos == x.end; });
        const auto ended = static_cast<std::size_t>(mid - d);
        if (ended > 0) {
          const bool reverse = reverse_;
          auto shorter = [reverse](const Deep& x, const Deep& y) {
            if (x.taken != y.taken) return (x.taken < y.taken) != reverse;
            return x.line.offset < y.line.offset;
          };
          if (!std::is_sorted(d, mid, shorter)) std::sort(d, mid, shorter);
          if (ended == n) return;
          if (reverse) {
            std::rotate(d, mid, d + n);
          } else {
            d = mid;
          }
          n -= ended;
          continue;
        }
        SkipShared(d, n);
        for (std::size_t i = 0; i < n; ++i) {
          if (i + 8 < n) __builtin_prefetch(text_ + d[i + 8].pos);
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
      if (size > 1) DeepRadix(d + bounds[g], size, depth + 1);
    }
  }

  // Sorts lines a[0, n) whose first 8 key bytes are all equal, by the rest
  // of their first key (the order is a single key's).
  void DeepSort(Line* a, std::size_t n) const {
    std::vector<Deep> d(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view key = order_.FirstKey(TextOf(text_, a[i]));
      const auto pos = static_cast<std::size_t>(key.data() - text_);
      d[i] = Deep{0, pos, pos + key.size(), 0, 0, a[i]};
      Next(d[i]);  // the 8 bytes that Prefix() took
    }
    DeepRadix(d.data(), n, 8);
    for (std::size_t i = 0; i < n; ++i) a[i] = d[i].line;
  }

  // Sorts a[0, n): lines whose prefixes (of bytes [8 * level, ...)) agree
  // on their first `depth` bytes, and whose earlier bytes are equal folded.
  // Recursion is at most 8 levels deep per 8 bytes of the longest line.
  void RadixSort(Line* a, std::size_t n, unsigned depth,  // NOLINT(misc-no-recursion)
                 unsigned level) const {
    std::vector<std::size_t> bounds;
    for (;;) {
      if (n < kSmall) {
        ComparisonSort(a, n, level);
        return;
      }
      if (depth >= 8) {
        if (!deeper_) {
          ComparisonSort(a, n, level);
          return;
        }
        const std::size_t from = std::size_t{8} * (level + 1);
        if (whole_bytes_) {
          // Equal on every byte so far: go on with the next 8 bytes, unless
          // no line has any, when only their lengths (trailing 0x00 bytes)
          // and input order are left to tell them apart.
          bool longer = false;
          for (std::size_t i = 0; i < n && !longer; ++i) longer = a[i].length > from;
          if (!longer) {
            const bool reverse = order_.reverse();
            auto less = [reverse](const Line& x, const Line& y) {
              if (x.length != y.length) return (x.length < y.length) != reverse;
              return x.offset < y.offset;
            };
            // Often all alike, and still in input order.
            if (!std::is_sorted(a, a + n, less)) std::sort(a, a + n, less);
            return;
          }
          ++level;
          for (std::size_t i = 0; i < n; ++i) {
            if (i + 8 < n) __builtin_prefetch(text_ + a[i + 8].offset + from);
            const std::string_view t = TextOf(text_, a[i]);
            const std::uint64_t p = t.size() > from ? FoldedPrefix(t.substr(from)) : 0;
            a[i].prefix = order_.reverse() ? ~p : p;
          }
        } else {
          // The same with the sort key of a single key or of UTF-8 text,
          // taken on from where each line's first 8 key bytes ended.
          DeepSort(a, n);
          return;
        }
        depth = 0;
        continue;
      }
      unsigned common = 0;
      if (Partition(a, n, depth, 1, bounds, &common)) break;
      depth = std::max(depth + 1, common);
    }
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
      const std::size_t size = bounds[g + 1] - bounds[g];
      if (size > 1) RadixSort(a + bounds[g], size, depth + 1, level);
    }
  }

  // Sorts a[0, n) with equal prefixes by the comparison alone, slices on
  // several threads, then merged pairwise.
  void ParallelComparisonSort(Line* a, std::size_t n, unsigned threads) const {
    std::vector<std::size_t> cuts;
    for (unsigned t = 0; t <= threads; ++t) cuts.push_back(n * t / threads);
    ParallelFor(threads, threads,
                [&](std::size_t t) { ComparisonSort(a + cuts[t], cuts[t + 1] - cuts[t], 0); });
    auto less = [this](const Line& x, const Line& y) { return Less(x, y, 0); };
    while (cuts.size() > 2) {
      const std::size_t pairs = (cuts.size() - 1) / 2;
      ParallelFor(pairs, threads, [&](std::size_t p) {
        std::inplace_merge(a + cuts[2 * p], a + cuts[2 * p + 1], a + cuts[2 * p + 2], less);
      });
      std::vector<std::size_t> next;
      for (std::size_t k = 0; k < cuts.size(); k += 2) next.push_back(cuts[k]);
      if (next.back() != cuts.back()) next.push_back(cuts.back());
      cuts = std::move(next);
    }
  }

  [[nodiscard]] bool deeper() const noexcept { return deeper_; }

 private:
  const char* text_;
  const Order& order_;
  bool whole_bytes_;  // the whole line is the key, compared by bytes
  bool deeper_;       // the sort may go on past 8 bytes by prefixes
  bool utf8_;
  bool reverse_;
};

}  // namespace

std::size_t CountByte(const char* data, std::size_t size, char byte) noexcept {
  // Eight bytes at a time: a byte of x is zero exactly where data matches,
  // and the top bit of each byte of `zero` marks those bytes.
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(byte);
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, data + i, 8);
    const std::uint64_t x = w ^ pattern;
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    // One bit in each marked byte: their sum lands in the top byte.
    count += static_cast<std::size_t>(((zero >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < size; ++i) count += data[i] == byte ? 1 : 0;
  return count;
}

namespace {

struct Task {
  Line* begin;
  std::size_t size;
  unsigned depth;
};

}  // namespace

std::size_t SplitLines(std::string_view text, char eol, const Order& order, bool check_utf8,
                       unsigned threads, Buffer<Line>& lines) {
  const std::size_t pieces = text.size() < (std::size_t{1} << 20) ? 1 : std::max(1U, threads);
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < pieces; ++k) {
    const std::size_t from = std::max(cuts.back(), text.size() * k / pieces);
    const void* at =
        from < text.size() ? std::memchr(text.data() + from, eol, text.size() - from) : nullptr;
    if (at == nullptr) break;
    cuts.push_back(static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) + 1);
  }
  cuts.push_back(text.size());
  const std::size_t count = cuts.size() - 1;
  std::vector<std::size_t> first(count + 1, 0);
  ParallelFor(count, threads, [&](std::size_t k) {
    first[k + 1] = CountByte(text.data() + cuts[k], cuts[k + 1] - cuts[k], eol);
  });
  for (std::size_t k = 0; k < count; ++k) first[k + 1] += first[k];
  lines.Clear();
  lines.Resize(first[count]);
  std::vector<std::size_t> bad(count, lines.size());
  ParallelFor(count, threads, [&](std::size_t k) {
    std::size_t at = cuts[k];
    for (std::size_t i = first[k]; i < first[k + 1]; ++i) {
      const char* end =
          static_cast<const char*>(std::memchr(text.data() + at, eol, cuts[k + 1] - at));
      const auto len = static_cast<std::size_t>(end - (text.data() + at));
      const std::string_view line(text.data() + at, len);
      if (check_utf8 && bad[k] == lines.size() && !utf8_text::Valid(line)) bad[k] = i;
      lines[i] =
          Line{order.Prefix(line), static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(len)};
      at += len + 1;
    }
  });
  return *std::min_element(bad.begin(), bad.end());
}

void SortLines(Line* lines, std::size_t n, const char* text, const Order& order, unsigned threads) {
  const Sorter sorter(text, order);
  if (threads <= 1 || n < (std::size_t{1} << 15)) {
    sorter.RadixSort(lines, n, 0, 0);
    return;
  }
  // Cut the lines into groups by their leading prefix bytes until each is
  // a small share of the whole, then sort the groups on every thread.
  const std::size_t share = std::max<std::size_t>(n / (std::size_t{threads} * 4), kSmall);
  std::vector<Task> tasks;
  std::vector<Task> equal;  // large groups whose prefixes are all equal
  std::vector<Task> pending{{lines, n, 0}};
  std::vector<std::size_t> bounds;
  while (!pending.empty()) {
    const Task t = pending.back();
    pending.pop_back();
    if (t.size <= share) {
      tasks.push_back(t);
      continue;
    }
    if (t.depth >= 8) {
      (sorter.deeper() ? tasks : equal).push_back(t);
      continue;
    }
    const unsigned width = t.depth == 0 ? 2 : 1;
    unsigned common = 0;
    if (!Sorter::Partition(t.begin, t.size, t.depth, width, bounds, &common)) {
      pending.push_back({t.begin, t.size, std::max(t.depth + width, common)});
      continue;
    }
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
      const std::size_t size = bounds[g + 1] - bounds[g];
      if (size > 1) pending.push_back({t.begin + bounds[g], size, t.depth + width});
    }
  }
  std::sort(tasks.begin(), tasks.end(),
            [](const Task& a, const Task& b) { return a.size > b.size; });
  ParallelFor(tasks.size(), threads, [&](std::size_t i) {
    sorter.RadixSort(tasks[i].begin, tasks[i].size, tasks[i].depth, 0);
  });
  for (const Task& t : equal) sorter.ParallelComparisonSort(t.begin, t.size, threads);
}

std::size_t UniqueLines(Line* lines, std::size_t n, const char* text, const Order& order) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Prefixes may be of different bytes by now (see RadixSort): compare
    // the lines themselves.
    if (kept > 0 && order.Compare(TextOf(text, lines[kept - 1]), TextOf(text, lines[i])) == 0) {
      continue;
    }
    lines[kept++] = lines[i];
  }
  return kept;
}

}  // namespace diacase_sort
