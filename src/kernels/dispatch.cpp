// dispatch.cpp -- the one place that decides which kernel runs.
//
// The CPU is asked directly (cpuid and xgetbv) rather than through a
// runtime library's cached copy, so the choice touches no shared state and
// any number of threads may make it at once.

#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS
#include <cpuid.h>
#endif

namespace diacase::internal {

// The cache of the choice: written once per process (or by tests).
std::atomic<const Kernel*> g_active_kernel{nullptr};  // NOLINT(*-avoid-non-const-global-variables)

namespace {

#if DIACASE_X86_KERNELS
// AVX2 needs the instructions (cpuid leaf 7) and an operating system that
// saves the YMM registers (OSXSAVE, and XCR0 with SSE and AVX state).
bool CpuHasAvx2() noexcept {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  if (!osxsave || !avx) return false;
  unsigned xcr0_lo = 0;
  unsigned xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0x6U) != 0x6U) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX2) != 0;
}
#endif

KernelList Detect() noexcept {
  KernelList list{};
  list.kernels[list.count++] = &kScalarKernel;
#if DIACASE_X86_KERNELS
  list.kernels[list.count++] = &kSse2Kernel;  // part of every x86-64 CPU
  if (CpuHasAvx2()) list.kernels[list.count++] = &kAvx2Kernel;
#endif
#if DIACASE_NEON_KERNEL
  list.kernels[list.count++] = &kNeonKernel;  // part of every AArch64 CPU
#endif
  return list;
}

}  // namespace

// Asked afresh each time (it is cheap, and only tests and the first call
// ask), so that no function-local static needs the C++ runtime's guards:
// the static library links into C programs as it is.
KernelList SupportedKernels() noexcept { return Detect(); }

const Kernel& BestKernel() noexcept {
  const KernelList list = Detect();
  return *list.kernels[list.count - 1];
}

void SetKernelForTesting(const Kernel* kernel) noexcept {
  g_active_kernel.store(kernel, std::memory_order_release);
}

}  // namespace diacase::internal
