// dispatch.cpp -- the one place that decides which kernel runs.
//
// Each kernel is registered here once, under the macro of kernel.h that
// says its file was built, with the test that says whether this CPU runs
// it.  The CPU is asked directly (cpuid and xgetbv on x86) rather than
// through a runtime library's cached copy, so the choice touches no shared
// state and any number of threads may make it at once.

#include <cstdlib>
#include <cstring>

#include "kernels/hash_mix.h"
#include "kernels/kernel.h"

#if DIACASE_X86_KERNELS
#include <cpuid.h>  // DIACASE_X86_KERNELS implies a GCC-compatible compiler
#endif

namespace diacase::internal {

#if DIACASE_X86_KERNELS
extern const Kernel kSse2Kernel;
extern const Kernel kAvx2Kernel;
extern const Kernel kAvx512Kernel;
#endif
#if DIACASE_NEON_KERNEL
extern const Kernel kNeonKernel;
#endif

namespace {

std::size_t ChooseThenMismatch(const unsigned char* a, const unsigned char* b,
                               std::size_t n) noexcept {
  return SettleActiveKernel().mismatch(a, b, n);
}

void ChooseThenFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  SettleActiveKernel().fold(in, out, n);
}

std::size_t ChooseThenUtf8Agree(const unsigned char* a, const unsigned char* b, std::size_t n,
                                unsigned char before) noexcept {
  return SettleActiveKernel().utf8_agree(a, b, n, before);
}

std::size_t ChooseThenSearch(const unsigned char* h, std::size_t m, const unsigned char* needle,
                             std::size_t n) noexcept {
  return SettleActiveKernel().search(h, m, needle, n);
}

std::uint64_t ChooseThenHashShort(const unsigned char* p, std::size_t n, std::uint64_t s) noexcept {
  return SettleActiveKernel().hash_short(p, n, s);
}

std::uint64_t ChooseThenHashShortZero(const unsigned char* p, std::size_t n) noexcept {
  return ChooseThenHashShort(p, n, kHashDefaultState);
}

void ChooseThenHashFold(const unsigned char* in, unsigned char* out, std::size_t n) noexcept {
  SettleActiveKernel().hash_fold(in, out, n);
}

}  // namespace

const Kernel kUnchosenKernel = {"unchosen",
                                ChooseThenMismatch,
                                ChooseThenFold,
                                ShortPath::kNone,
                                ChooseThenUtf8Agree,
                                // search
                                ChooseThenSearch,
                                // hash
                                ChooseThenHashShort,
                                ChooseThenHashFold,
                                {ChooseThenHashShortZero, ChooseThenHashShortZero,
                                 ChooseThenHashShortZero, ChooseThenHashShortZero}};

// The cache of the choice: written once per process (or by tests).
std::atomic<const Kernel*> g_active_kernel{// NOLINT(*-avoid-non-const-global-variables)
                                           &kUnchosenKernel};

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

// The VBMI hash needs AVX-512 F, BW, VL and VBMI, and an operating system
// that saves the mask and ZMM registers (XCR0 bits 5 to 7).
bool CpuHasAvx512Vbmi() noexcept {
  if (!CpuHasAvx2()) return false;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  unsigned xcr0_lo = 0;
  unsigned xcr0_hi = 0;
  __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0xE6U) != 0xE6U) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  const unsigned needed_ebx = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  return (ebx & needed_ebx) == needed_ebx && (ecx & bit_AVX512VBMI) != 0;
}
#endif

// The registrations: the scalar kernel first, then each faster kernel this
// CPU runs, slowest to fastest.
KernelList Detect() noexcept {
  KernelList list{};
  list.kernels[list.count++] = &kScalarKernel;
#if DIACASE_X86_KERNELS
  list.kernels[list.count++] = &kSse2Kernel;  // part of every x86-64 CPU
  if (CpuHasAvx2()) list.kernels[list.count++] = &kAvx2Kernel;
  if (CpuHasAvx512Vbmi()) list.kernels[list.count++] = &kAvx512Kernel;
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

// DIACASE_KERNEL=<name> picks a supported kernel by name; an unknown or
// unsupported name, or none, leaves the choice to BestKernel().
const Kernel& ChooseKernel() noexcept {
  const KernelList list = Detect();
  // Read once per choice, which the library makes on its first call.
  const char* wanted = std::getenv("DIACASE_KERNEL");  // NOLINT(concurrency-mt-unsafe)
  if (wanted != nullptr) {
    for (std::size_t i = 0; i < list.count; ++i) {
      if (std::strcmp(list.kernels[i]->name, wanted) == 0) return *list.kernels[i];
    }
  }
  return *list.kernels[list.count - 1];
}

const Kernel& SettleActiveKernel() noexcept {
  const Kernel& kernel = ChooseKernel();
  g_active_kernel.store(&kernel, std::memory_order_release);
  return kernel;
}

void SetKernelForTesting(const Kernel* kernel) noexcept {
  g_active_kernel.store(kernel != nullptr ? kernel : &kUnchosenKernel, std::memory_order_release);
}

}  // namespace diacase::internal
