// kernel.h -- the internal interface between diacase's length-aware
// functions and the kernels that do their byte work.
//
// A kernel is a table of functions over plain byte ranges, each given its
// length: they may load whole words or vectors, but only inside the ranges
// they are given.  Every kernel returns exactly what the scalar kernel
// returns; the scalar kernel is the reference and runs everywhere.  One file
// holds each kernel; dispatch.cpp is the single place that picks one.
#ifndef DIACASE_SRC_KERNELS_KERNEL_H
#define DIACASE_SRC_KERNELS_KERNEL_H

#include <atomic>
#include <cstddef>

#if !defined(DIACASE_FORCE_SCALAR) && (defined(__x86_64__) || defined(_M_X64))
#define DIACASE_X86_KERNELS 1
#else
#define DIACASE_X86_KERNELS 0
#endif

// NEON is part of every AArch64 CPU; the kernel assumes little-endian lanes.
#if !defined(DIACASE_FORCE_SCALAR) && defined(__aarch64__) && !defined(__AARCH64EB__)
#define DIACASE_NEON_KERNEL 1
#else
#define DIACASE_NEON_KERNEL 0
#endif

namespace diacase::internal {

struct Kernel {
  // The kernel's name, as tests and benchmarks print it ("scalar", ...).
  const char* name;

  // Returns the first index i < n at which a[i] and b[i] fold to different
  // capitals, or n when there is none.  Reads a[0..n) and b[0..n) only.
  std::size_t (*mismatch)(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept;

  // Writes the capital of in[i] to out[i] for every i < n.  Reads in[0..n)
  // and writes out[0..n) only; in and out are the same range or disjoint.
  void (*fold)(const unsigned char* in, unsigned char* out, std::size_t n) noexcept;
};

extern const Kernel kScalarKernel;
#if DIACASE_X86_KERNELS
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
#endif
#if DIACASE_NEON_KERNEL
extern const Kernel kNeonKernel;
#endif

// The kernels this CPU can run, the reference first: `count` entries.
struct KernelList {
  const Kernel* kernels[3];
  std::size_t count;
};
KernelList SupportedKernels() noexcept;

// The fastest supported kernel; what ActiveKernel() settles on.
const Kernel& BestKernel() noexcept;

// Makes ActiveKernel() return `kernel` (nullptr: choose again).  For tests
// and benchmarks only; not to be called while other threads use diacase.
void SetKernelForTesting(const Kernel* kernel) noexcept;

extern std::atomic<const Kernel*> g_active_kernel;

// The kernel the library uses, chosen on the first call.  Many threads may
// make their first call at once: each finds the same kernel and stores the
// same pointer.
inline const Kernel& ActiveKernel() noexcept {
  const Kernel* kernel = g_active_kernel.load(std::memory_order_acquire);
  if (kernel == nullptr) {
    kernel = &BestKernel();
    g_active_kernel.store(kernel, std::memory_order_release);
  }
  return *kernel;
}

}  // namespace diacase::internal

#endif  // DIACASE_SRC_KERNELS_KERNEL_H
