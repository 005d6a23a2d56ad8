#include "lines.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "diacase.hpp"
#include "thread_pool.h"
#include "utf8_text.h"

namespace diacase_sort {

namespace {

using diacase::radix_sort::kSmall;  // below this, a comparison sort

// How the engine sees the lines of a chunk: their first key, their order
// by every key, input order for ties.  A plain aggregate.
// NOLINTBEGIN(misc-non-private-member-variables-in-classes)
struct LinePolicy {
  bool utf8;
  bool reverse;
  bool positional;  // the whole line is the key, by Mac OS Roman bytes
  bool single_key;
  const char* text;
  const Order* order;
  [[nodiscard]] std::string_view Key(const Line& x) const {
    return positional ? TextOf(text, x) : order->FirstKey(TextOf(text, x));
  }
  [[nodiscard]] const char* Text(const Line& x) const { return text + OffsetOf(x); }
  [[nodiscard]] int Compare(const Line& a, const Line& b) const {
    return order->CompareAfterPrefix(TextOf(text, a), TextOf(text, b));
  }
  [[nodiscard]] static std::uint64_t Tie(const Line& x) { return x.place; }
};
// NOLINTEND(misc-non-private-member-variables-in-classes)

class Sorter {
 public:
  // `long_lines`: some line is measured again each time its text is
  // wanted (see LengthOf), so its key is better found once.
  Sorter(const char* text, const Order& order, bool long_lines)
      : policy_{order.utf8(),
                order.reverse(),
                order.by_whole_line_bytes() && !long_lines,
                order.single_key(),
                text,
                &order},
        engine_(policy_) {}

  // Sorts a[0, n): lines whose prefixes agree on their first `depth` bytes.
  void RadixSort(Line* a, std::size_t n, unsigned depth) const { engine_.Sort(a, n, depth); }

  // Order of two lines with Prefix() values, by every key, then input order.
  [[nodiscard]] bool Less(const Line& a, const Line& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = policy_.Compare(a, b);
    if (c != 0) return c < 0;
    return a.place < b.place;
  }

  void ComparisonSort(Line* a, std::size_t n) const {
    std::sort(a, a + n, [this](const Line& x, const Line& y) { return Less(x, y); });
  }

  // Sorts a[0, n) with equal prefixes by the comparison alone, slices on
  // several threads, then merged pairwise.
  void ParallelComparisonSort(Line* a, std::size_t n, unsigned threads) const {
    std::vector<std::size_t> cuts;
    for (unsigned t = 0; t <= threads; ++t) cuts.push_back(n * t / threads);
    ParallelFor(threads, threads,
                [&](std::size_t t) { ComparisonSort(a + cuts[t], cuts[t + 1] - cuts[t]); });
    auto less = [this](const Line& x, const Line& y) { return Less(x, y); };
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

  [[nodiscard]] bool deeper() const noexcept { return policy_.single_key; }

 private:
  LinePolicy policy_;
  diacase::radix_sort::Engine<Line, LinePolicy> engine_;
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

// The pieces a thread SplitLines() cuts a large text into.
constexpr std::size_t kPiecesPerThread = 4;

struct Task {
  Line* begin;
  std::size_t size;
  unsigned depth;
};

}  // namespace

std::size_t SplitLines(std::string_view text, char eol, const Order& order, bool check_utf8,
                       unsigned threads, Buffer<Line>& lines, std::vector<std::size_t>* groups) {
  // Several pieces a thread, so that a thread held up does not hold up
  // the rest.
  const std::size_t pieces = text.size() < (std::size_t{1} << 20)
                                 ? 1
                                 : std::size_t{std::max(1U, threads)} * kPiecesPerThread;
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
  // Calls visit(index in the piece, line, offset) for each line of piece k.
  auto each_line = [&](std::size_t k, auto&& visit) {
    std::size_t at = cuts[k];
    for (std::size_t i = 0; at < cuts[k + 1]; ++i) {
      const char* end =
          static_cast<const char*>(std::memchr(text.data() + at, eol, cuts[k + 1] - at));
      const auto len = static_cast<std::size_t>(end - (text.data() + at));
      visit(i, std::string_view(text.data() + at, len), at);
      at += len + 1;
    }
  };
  std::vector<std::size_t> first(count + 1, 0);
  lines.Clear();
  if (groups != nullptr) groups->clear();
  // Grouping counts lines in 32 bits, and its second pass over the text
  // pays off only on large texts of many lines: their number is estimated
  // from the first MB.
  bool group = groups != nullptr && threads >= 2 && count >= 2 &&
               text.size() >= kGroupedSplitFrom && text.size() <= UINT32_MAX;
  if (group) {
    constexpr std::size_t kSample = std::size_t{1} << 20;
    const std::size_t sampled = CountByte(text.data(), kSample, eol);
    group = sampled * (text.size() / kSample) >= kGroupedSplitLines;
  }
  if (!group) {
    ParallelFor(count, threads, [&](std::size_t k) {
      first[k + 1] = CountByte(text.data() + cuts[k], cuts[k + 1] - cuts[k], eol);
    });
    for (std::size_t k = 0; k < count; ++k) first[k + 1] += first[k];
    lines.Resize(first[count]);
    std::vector<std::size_t> bad(count, lines.size());
    ParallelFor(count, threads, [&](std::size_t k) {
      each_line(k, [&](std::size_t i, std::string_view line, std::size_t at) {
        if (check_utf8 && bad[k] == lines.size() && !utf8_text::Valid(line)) bad[k] = first[k] + i;
        lines[first[k] + i] = Line{order.Prefix(line), PlaceOf(at, line.size(), eol)};
      });
    });
    return *std::min_element(bad.begin(), bad.end());
  }
  // Lines go straight to the group of the first prefix byte after those
  // that the lines of the first 64 KB all share (keys that begin with a
  // blank, say), in input order within it (the radix sort's first levels,
  // done here on every thread); lines without the shared bytes go to a
  // group before or after the rest.  Each piece counts its lines in each
  // group, then places them.  Each piece's counts are written by its own
  // thread only, its line count once at the end: pieces share no cache
  // line while they run.  (One byte: the counts of every piece take a few
  // KB, and the lines flow to few places at once.)
  constexpr std::size_t kGroups = 256 + 2;
  unsigned shared = 0;
  std::uint64_t head = 0;
  {
    constexpr std::size_t kLook = std::size_t{64} << 10;
    std::uint64_t differ = 0;
    std::uint64_t one = 0;
    std::size_t seen = 0;
    for (std::size_t at = 0; at < kLook;) {
      const auto* end = static_cast<const char*>(std::memchr(text.data() + at, eol, kLook - at));
      if (end == nullptr) break;
      const auto len = static_cast<std::size_t>(end - (text.data() + at));
      const std::uint64_t prefix = order.Prefix(std::string_view(text.data() + at, len));
      if (seen++ == 0) one = prefix;
      differ |= prefix ^ one;
      at += len + 1;
    }
    while (shared < 7 && seen >= 2 && (differ >> (56 - 8 * shared) & 0xFFU) == 0) ++shared;
    head = shared == 0 ? 0 : one >> (64 - 8 * shared);
  }
  const auto group_of = [shared, head](std::uint64_t prefix) -> std::size_t {
    const std::uint64_t h = shared == 0 ? 0 : prefix >> (64 - 8 * shared);
    if (h != head) return h < head ? 0 : kGroups - 1;
    return 1 + (prefix >> (56 - 8 * shared) & 0xFFU);
  };
  struct alignas(64) Counts {
    std::uint32_t n[kGroups];
  };
  std::vector<Counts> place(count);
  constexpr auto kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> bad(count, kNone);  // index in its piece
  std::vector<std::uint64_t> bad_place(count, 0);
  ParallelFor(count, threads, [&](std::size_t k) {
    Counts in{};
    std::size_t lines_here = 0;
    std::size_t bad_here = kNone;
    each_line(k, [&](std::size_t i, std::string_view line, std::size_t at) {
      if (check_utf8 && bad_here == kNone && !utf8_text::Valid(line)) {
        bad_here = i;
        bad_place[k] = PlaceOf(at, line.size(), eol);
      }
      ++in.n[group_of(order.Prefix(line))];
      lines_here = i + 1;
    });
    place[k] = in;
    first[k + 1] = lines_here;
    bad[k] = bad_here;
  });
  for (std::size_t k = 0; k < count; ++k) first[k + 1] += first[k];
  lines.Resize(first[count]);
  for (std::size_t k = 0; k < count; ++k) {
    if (bad[k] != kNone) {
      lines[first[k] + bad[k]] = Line{0, bad_place[k]};
      return first[k] + bad[k];
    }
  }
  // Group g of piece k starts after groups before g of every piece and
  // group g of the pieces before k.
  groups->assign(kGroups + 1, 0);
  std::size_t sum = 0;
  for (std::size_t g = 0; g < kGroups; ++g) {
    (*groups)[g] = sum;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t n = place[k].n[g];
      place[k].n[g] = static_cast<std::uint32_t>(sum);
      sum += n;
    }
  }
  (*groups)[kGroups] = sum;
  groups->push_back(shared + 1);
  ParallelFor(count, threads, [&](std::size_t k) {
    Counts next = place[k];
    each_line(k, [&](std::size_t, std::string_view line, std::size_t at) {
      const std::uint64_t prefix = order.Prefix(line);
      lines[next.n[group_of(prefix)]++] = Line{prefix, PlaceOf(at, line.size(), eol)};
    });
  });
  return lines.size();
}

void SortLines(Line* lines, std::size_t n, const char* text, const Order& order, unsigned threads,
               const std::vector<std::size_t>* groups, SortFollower* follower) {
  auto has_long = [](const Line* a, std::size_t size) {
    return std::any_of(a, a + size, [](const Line& l) { return IsLong(l); });
  };
  if (follower == nullptr && (threads <= 1 || n < (std::size_t{1} << 15))) {
    const Sorter sorter(text, order, has_long(lines, n));
    sorter.RadixSort(lines, n, 0);
    return;
  }
  // The lines are cut into groups by their leading prefix bytes until each
  // is a small share of the whole, and the groups are sorted, on every
  // thread.  Each thread takes the largest group waiting, whether it is to
  // be cut or sorted, so no thread waits for a round of cuts to end, and
  // the last groups to be sorted are small ones.  With a follower, the
  // first group waiting instead, so that the sorted lines grow from the
  // front, and in smaller groups, so that the front moves often.  A group
  // is checked for long lines when it is sorted (in cache then, and one
  // long line does not slow down the others).
  const std::size_t shares = std::size_t{std::max(threads, 1U)} * (follower != nullptr ? 16 : 4);
  const std::size_t share = std::max<std::size_t>(n / shares, kSmall);
  const Sorter cutter(text, order, true);  // only its prefixes are read
  const auto before = [follower](const Task& a, const Task& b) {
    return follower != nullptr ? a.begin > b.begin : a.size < b.size;
  };
  std::vector<Task> waiting;  // a heap: the one to take next on top
  std::vector<Task> equal;    // large groups whose prefixes are all equal
  if (groups != nullptr && !groups->empty()) {
    const std::size_t count = groups->size() - 2;
    const auto depth = static_cast<unsigned>(groups->back());
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t size = (*groups)[g + 1] - (*groups)[g];
      const bool outside = g == 0 || g + 1 == count;  // without the shared bytes
      if (size > 1) waiting.push_back({lines + (*groups)[g], size, outside ? 0 : depth});
    }
  } else if (n > 1) {
    waiting.push_back({lines, n, 0});
  }
  std::make_heap(waiting.begin(), waiting.end(), before);
  std::mutex mutex;
  std::condition_variable more;   // a group was added or done, or the follower moved on
  std::vector<const Line*> busy;  // the groups being worked on
  std::size_t helpers = 0;        // threads working here besides the caller
  bool stop = false;              // a thread failed
  // Lines [0, final) are sorted for good: those before the first group
  // waiting or being worked on (with `mutex` held).
  const auto final = [&]() -> std::size_t {
    const Line* front = lines + n;
    if (follower != nullptr && !waiting.empty()) front = waiting.front().begin;
    for (const Line* b : busy) front = std::min(front, b);
    return static_cast<std::size_t>(front - lines);
  };
  const auto work = [&](bool leader) {
    std::vector<std::size_t> bounds;
    std::vector<Task> cut;
    std::unique_lock<std::mutex> lock(mutex);
    if (!leader) ++helpers;
    for (;;) {
      if (stop) return;
      bool stepped = false;
      try {
        stepped = follower != nullptr && follower->Step(lock, final(), leader);
      } catch (...) {
        if (!lock.owns_lock()) lock.lock();
        stop = true;
        more.notify_all();
        throw;
      }
      if (stepped) {
        more.notify_all();
        continue;
      }
      // With a follower the caller writes, and sorts only while it is alone.
      const bool take = !waiting.empty() && (leader ? follower == nullptr || helpers == 0 : true);
      if (!take) {
        if (waiting.empty() && busy.empty() &&
            (follower == nullptr || follower->Finished(leader))) {
          return;
        }
        more.wait(lock);
        continue;
      }
      std::pop_heap(waiting.begin(), waiting.end(), before);
      const Task t = waiting.back();
      waiting.pop_back();
      busy.push_back(t.begin);
      lock.unlock();
      cut.clear();
      bool is_equal = false;
      try {
        if (t.size <= share || (t.depth >= 8 && cutter.deeper())) {
          const Sorter sorter(text, order, has_long(t.begin, t.size));
          sorter.RadixSort(t.begin, t.size, t.depth);
        } else if (t.depth >= 8) {
          is_equal = true;
        } else {
          const unsigned width = t.depth == 0 ? 2 : 1;
          unsigned common = 0;
          if (!diacase::radix_sort::Partition(t.begin, t.size, t.depth, width, bounds, &common)) {
            cut.push_back({t.begin, t.size, std::max(t.depth + width, common)});
          } else {
            for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
              const std::size_t size = bounds[g + 1] - bounds[g];
              if (size > 1) cut.push_back({t.begin + bounds[g], size, t.depth + width});
            }
          }
        }
        if (is_equal && follower != nullptr) {
          // Sorted here, on this thread: the follower waits for it.
          const Sorter sorter(text, order, has_long(t.begin, t.size));
          sorter.ComparisonSort(t.begin, t.size);
          is_equal = false;
        }
      } catch (...) {
        lock.lock();
        stop = true;
        more.notify_all();
        throw;
      }
      lock.lock();
      busy.erase(std::find(busy.begin(), busy.end(), t.begin));
      if (is_equal) equal.push_back(t);
      for (const Task& c : cut) {
        waiting.push_back(c);
        std::push_heap(waiting.begin(), waiting.end(), before);
      }
      more.notify_all();
    }
  };
  RunWithHelpers(
      threads, [&] { work(true); }, [&] { work(false); });
  // In input order of the groups, not that it matters: each is sorted alone.
  std::sort(equal.begin(), equal.end(),
            [](const Task& a, const Task& b) { return a.begin < b.begin; });
  for (const Task& t : equal) {
    const Sorter sorter(text, order, has_long(t.begin, t.size));
    sorter.ParallelComparisonSort(t.begin, t.size, threads);
  }
}

void MarkFirstOfRuns(const Line* lines, std::size_t begin, std::size_t end, std::size_t n,
                     const char* text, const Order& order, unsigned char* first) {
  if (begin >= end) return;
  if (!order.single_key()) {
    for (std::size_t i = begin; i < end; ++i) {
      if (i + 8 < n) __builtin_prefetch(text + OffsetOf(lines[i + 8]));
      first[i - begin] =
          order.Compare(TextOf(text, lines[i - 1]), TextOf(text, lines[i])) != 0 ? 1 : 0;
    }
    return;
  }
  // One key decides: each line's key is cut once, and only equality
  // matters.
  std::string_view before = order.FirstKey(TextOf(text, lines[begin - 1]));
  for (std::size_t i = begin; i < end; ++i) {
    if (i + 8 < n) __builtin_prefetch(text + OffsetOf(lines[i + 8]));
    const std::string_view key = order.FirstKey(TextOf(text, lines[i]));
    const bool same =
        order.utf8() ? diacase::utf8::equal(before, key) : diacase::equal(before, key);
    first[i - begin] = same ? 0 : 1;
    before = key;
  }
}

std::size_t UniqueLines(Line* lines, std::size_t n, const char* text, const Order& order,
                        unsigned threads) {
  if (n == 0) return 0;
  // In slices on every thread, each slice keeps the first of each run of
  // equal lines in place, at its own start, a block at a time: the block's
  // lines are marked first (each compared with the line before it, which
  // the keeping so far has not moved: it is kept at or before its own
  // place), then the marked ones kept.  Then the slices' kept lines are
  // moved together.  No memory a line: the records are the only copy.
  const std::size_t slices = n < (std::size_t{1} << 16) ? 1 : std::max(1U, threads);
  std::vector<std::size_t> begin(slices + 1);
  for (std::size_t k = 0; k <= slices; ++k) begin[k] = n * k / slices;
  // Whether each slice's first line begins a run (the first line does),
  // found before any slice moves lines: the line before it is another
  // slice's.
  std::vector<unsigned char> starts(slices, 1);
  for (std::size_t k = 1; k < slices; ++k) {
    MarkFirstOfRuns(lines, begin[k], begin[k] + 1, begin[k] + 1, text, order, &starts[k]);
  }
  std::vector<std::size_t> kept(slices, 0);
  ParallelFor(slices, threads, [&](std::size_t k) {
    constexpr std::size_t kBlock = 4096;
    std::array<unsigned char, kBlock> first{};
    const std::size_t end = begin[k + 1];
    Line* to = lines + begin[k] + (starts[k] != 0 ? 1 : 0);
    for (std::size_t from = begin[k] + 1; from < end; from += kBlock) {
      const std::size_t count = std::min(kBlock, end - from);
      // (Fetching ahead stays in the slice, whose lines no other thread
      // moves.)
      MarkFirstOfRuns(lines, from, from + count, end, text, order, first.data());
      for (std::size_t i = 0; i < count; ++i) {
        if (first[i] != 0) *to++ = lines[from + i];
      }
    }
    kept[k] = static_cast<std::size_t>(to - (lines + begin[k]));
  });
  std::size_t total = kept[0];
  for (std::size_t k = 1; k < slices; ++k) {
    if (total != begin[k]) std::memmove(lines + total, lines + begin[k], kept[k] * sizeof(Line));
    total += kept[k];
  }
  return total;
}

}  // namespace diacase_sort
