// kernel.h -- the internal interface between diacase's length-aware
// functions and the kernels that do their byte work.
//
// A kernel is a table of functions over plain byte ranges, each given its
// length: they may load whole words or vectors, but only inside the ranges
// they are given.  Every kernel returns exactly what the scalar kernel
// returns; the scalar kernel is the reference and runs everywhere.
#ifndef DIACASE_SRC_KERNELS_KERNEL_H
#define DIACASE_SRC_KERNELS_KERNEL_H

#include <cstddef>

namespace diacase::internal {

struct Kernel {
  // The kernel's name, as tests and benchmarks print it ("scalar", ...).
  const char* name;

  // Returns the first index i < n at which a[i] and b[i] fold to different
  // capitals, or n when there is none.  Reads a[0..n) and b[0..n) only.
  std::size_t (*mismatch)(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept;

  // Writes the capital of in[i] to out[i] for every i < n.  Reads in[0..n)
  // and writes out[0..n) only; in and out may be the same range.
  void (*fold)(const unsigned char* in, unsigned char* out, std::size_t n) noexcept;
};

extern const Kernel kScalarKernel;

// The kernel the library uses: the fastest one this CPU supports, chosen on
// the first call.  Safe to call from many threads at once.
const Kernel& ActiveKernel() noexcept;

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_KERNEL_H
