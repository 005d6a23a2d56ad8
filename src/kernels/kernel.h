// kernel.h -- the internal interface between diacase's functions and the
// kernels that do their byte work, and the one front door to them.
//
// A kernel is a table of functions over plain byte ranges, each given its
// length: they may load whole words or vectors, but only inside the ranges
// they are given.  Every kernel returns exactly what the scalar kernel
// returns, at every length; the scalar kernel is the reference and runs
// everywhere.  One file holds each kernel and compiles to nothing where its
// instruction set does not apply (the macros below, the compiler's own, are
// the only place that says where); dispatch.cpp is the single place that
// picks one.
//
// The library calls Mismatch() and Fold() below, never a kernel directly:
// ranges of up to kShortLimit bytes (names, keys) are settled inline by the
// short path of the active kernel's instruction set, with no call at all,
// and longer ones go to the active kernel.  Forcing a kernel therefore
// changes the code that runs at every length.
#ifndef DIACASE_SRC_KERNELS_KERNEL_H
#define DIACASE_SRC_KERNELS_KERNEL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernels/portable.h"
#include "kernels/swar.h"
#include "kernels/targets.h"

// The short path of the vector kernels of this build, if it has one: a
// header with inline `ShortMismatch(a, b, n)` for n <= its
// `kShortMismatchMax` (at most the kShortLimit below) and
// `ShortUtf8Agree(a, b, n, before)` for n <= its `kShortUtf8AgreeMax`, in
// the namespace `vector_short` names.
// A kernel uses it by setting its short_path to ShortPath::kVector.
#if DIACASE_X86_KERNELS
#include "kernels/sse2_short.h"
#include "kernels/sse2_utf8.h"
#define DIACASE_VECTOR_SHORT_PATH 1
namespace diacase::internal {
namespace vector_short = sse2;
}  // namespace diacase::internal
#elif DIACASE_NEON_KERNEL
#include "kernels/neon_short.h"
#define DIACASE_VECTOR_SHORT_PATH 1
namespace diacase::internal {
namespace vector_short = neon;
}  // namespace diacase::internal
#else
#define DIACASE_VECTOR_SHORT_PATH 0
#endif

namespace diacase::internal {

// Ranges up to this length are settled inline by the front door's short
// path (the vector short path may stop earlier: see
// vector_short::kShortMismatchMax).
constexpr std::size_t kShortLimit = 64;

// Which inline short path serves a kernel: the word code of swar.h, the
// vector short path of this build's instruction set, or none (the kernel's
// mismatch at every length; only the stand-in before the choice).
enum class ShortPath : unsigned char { kWords, kVector, kNone };

struct Kernel {
  // The kernel's name, as DIACASE_KERNEL, tests and benchmarks spell it.
  const char* name;

  // Returns the first index i < n at which a[i] and b[i] fold to different
  // capitals, or n when there is none.  Reads a[0..n) and b[0..n) only.
  // Correct at every length, though the front door sends it only ranges
  // longer than kShortLimit.
  std::size_t (*mismatch)(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept;

  // Writes the capital of in[i] to out[i] for every i < n.  Reads in[0..n)
  // and writes out[0..n) only; in and out are the same range or disjoint.
  void (*fold)(const unsigned char* in, unsigned char* out, std::size_t n) noexcept;

  // The short path that stands in for `mismatch` up to kShortLimit bytes.
  ShortPath short_path = ShortPath::kWords;

  // The UTF-8 step (utf8.cpp) -------------------------------------------
  // The first index i < n at which a[i] and b[i] stop agreeing as UTF-8
  // text by the rule of kernels/utf8_latin.h (equal bytes, or the two cases
  // of an ASCII letter or of a letter U+00C0-U+00FC; a lead byte other than
  // C2 and C3 stops), a[-1] being `before`; or n.  Reads a[0..n) and
  // b[0..n) only.  Every kernel's step takes every length itself.
  std::size_t (*utf8_agree)(const unsigned char* a, const unsigned char* b, std::size_t n,
                            unsigned char before) noexcept = nullptr;

  // --- Search (strdiacasestr, memdiacasemem, diacase::find; see search_kernels.h) ---

  // Returns the first offset i <= m - n at which h[i..i+n) and needle[0..n)
  // fold alike, or m when there is none.  Needs 1 <= n <= m.  Reads h[0..m)
  // and needle[0..n) only.
  std::size_t (*search)(const unsigned char* h, std::size_t m, const unsigned char* needle,
                        std::size_t n) noexcept = nullptr;

  // --- Hash (hash.cpp) ---

  // The short form of the hash (src/kernels/hash_mix.h) of the bytes of
  // p[0..n) through the hash's fold (kHashFold), 1 <= n <= kShortLimit,
  // from the seed state s: what the hash uses for views with a byte >= 0x80.
  // Reads p[0..n) only.  Kernels with no vector fold of their own fold into
  // a buffer (HashShortThroughFold).
  std::uint64_t (*hash_short)(const unsigned char* p, std::size_t n,
                              std::uint64_t s) noexcept = nullptr;

  // Writes kHashFold of in[i] to out[i] for every i < n: the hash's fold,
  // for views longer than kShortLimit.  Reads in[0..n) and writes
  // out[0..n) only; in and out are the same range or disjoint.
  void (*hash_fold)(const unsigned char* in, unsigned char* out, std::size_t n) noexcept = nullptr;

  // hash_short from the default seed's state (kHashDefaultState), for views
  // of one size class alone, indexed by HashSizeClass(n) (1-7, 8-16, 17-32
  // and 33-64 bytes): the hash has told the classes apart already, so the
  // kernel need not test the length again.
  std::uint64_t (*hash_short_zero[4])(const unsigned char* p, std::size_t n) noexcept = {};

  // True when the short forms fold every byte in the register, at about the
  // cost of the hash's own ASCII path from 17 bytes on: the default hash
  // then hands views of 17 to 64 bytes to hash_short_zero without testing
  // them for ASCII first.
  bool hash_short_in_register = false;
};

// The size class of a view of 1 to kShortLimit bytes, as hash_short_zero
// takes it: 0 for 1-7 bytes, 1 for 8-16, 2 for 17-32, 3 for 33-64.
constexpr std::size_t HashSizeClass(std::size_t n) {
  return n < 8 ? 0 : n <= 16 ? 1 : n <= 32 ? 2 : 3;
}

extern const Kernel kScalarKernel;

// The stand-in that g_active_kernel holds until the first call has chosen:
// its functions choose, then run the chosen kernel.  So the hot paths load
// the kernel and use it, with no test for "not chosen yet".
extern const Kernel kUnchosenKernel;

// The kernels this CPU can run, the reference first: `count` entries.
struct KernelList {
  static constexpr std::size_t kMax = 5;
  const Kernel* kernels[kMax];
  std::size_t count;
};
KernelList SupportedKernels() noexcept;

// The kernel the first call settles on: the one DIACASE_KERNEL names, if
// this CPU supports it, otherwise the fastest supported kernel.
const Kernel& ChooseKernel() noexcept;

// Chooses the kernel (ChooseKernel) and caches the choice in
// g_active_kernel: what the first call does.
const Kernel& SettleActiveKernel() noexcept;

// The scalar kernel's mismatch (swar::MismatchByWords out of line), called
// directly: the short path of the scalar kernel where the build also has a
// vector short path.
std::size_t ScalarMismatch(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept;

// The fastest supported kernel.
const Kernel& BestKernel() noexcept;

// Makes the library use `kernel` (nullptr: choose again at the next call).  For tests
// and benchmarks only; not to be called while other threads use diacase.
void SetKernelForTesting(const Kernel* kernel) noexcept;

// Hidden, so that the library's code reads it directly rather than
// through the global offset table.
#if DIACASE_GNU_COMPATIBLE
__attribute__((visibility("hidden")))
#endif
extern std::atomic<const Kernel*>
    g_active_kernel;

// The kernel in g_active_kernel: the chosen one, or kUnchosenKernel.
DIACASE_ALWAYS_INLINE const Kernel& CurrentKernel() noexcept {
  return *g_active_kernel.load(std::memory_order_acquire);
}

// The kernel the library uses, chosen on the first call.  Many threads may
// make their first call at once: each finds the same kernel and stores the
// same pointer.
inline const Kernel& ActiveKernel() noexcept {
  const Kernel& kernel = CurrentKernel();
  return &kernel == &kUnchosenKernel ? SettleActiveKernel() : kernel;
}

// The front door: the first index i < n at which a[i] and b[i] fold
// differently, or n.  Reads a[0..n) and b[0..n) only.  Inlined into every
// caller, with the vector short path; the word path is inlined only where
// it is the only short path (on builds with a vector one it serves just the
// forced scalar kernel, and a direct call keeps the callers small).
DIACASE_ALWAYS_INLINE std::size_t Mismatch(const unsigned char* a, const unsigned char* b,
                                           std::size_t n) noexcept {
  const Kernel& kernel = CurrentKernel();
  if (n > kShortLimit || kernel.short_path == ShortPath::kNone) return kernel.mismatch(a, b, n);
#if DIACASE_VECTOR_SHORT_PATH
  if (kernel.short_path == ShortPath::kVector) {
    if (n <= vector_short::kShortMismatchMax) return vector_short::ShortMismatch(a, b, n);
    return kernel.mismatch(a, b, n);
  }
  return ScalarMismatch(a, b, n);
#else
  return swar::MismatchByWords(a, b, n);
#endif
}

// What TryShortMismatch() returns when the caller must use Mismatch().
constexpr std::size_t kNoShortPath = ~std::size_t{0};

// The vector short path alone, for callers that want a leaf function on
// short ranges: Mismatch(a, b, n) when n <= vector_short::kShortMismatchMax and the active
// kernel's short path is the inline vector one, else kNoShortPath (then call
// Mismatch(), out of line, which runs the kernel or the word path).
DIACASE_ALWAYS_INLINE std::size_t TryShortMismatch(const unsigned char* a, const unsigned char* b,
                                                   std::size_t n) noexcept {
#if DIACASE_VECTOR_SHORT_PATH
  if (n <= vector_short::kShortMismatchMax && CurrentKernel().short_path == ShortPath::kVector) {
    return vector_short::ShortMismatch(a, b, n);
  }
#else
  static_cast<void>(a);
  static_cast<void>(b);
  static_cast<void>(n);
#endif
  return kNoShortPath;
}

// The front door of the UTF-8 step: kernel.utf8_agree(a, b, n, before),
// with ranges of up to vector_short::kShortUtf8AgreeMax bytes (names) settled
// inline by the vector short path when it serves `kernel`.
DIACASE_ALWAYS_INLINE std::size_t Utf8Agree(const Kernel& kernel, const unsigned char* a,
                                            const unsigned char* b, std::size_t n,
                                            unsigned char before) noexcept {
#if DIACASE_VECTOR_SHORT_PATH
  if (n <= vector_short::kShortUtf8AgreeMax && kernel.short_path == ShortPath::kVector) {
    return vector_short::ShortUtf8Agree(a, b, n, before);
  }
#endif
  return kernel.utf8_agree(a, b, n, before);
}

// The front door for folding: out[i] = capital of in[i] for i < n.
inline void Fold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  CurrentKernel().fold(in, out, n);
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_KERNEL_H
