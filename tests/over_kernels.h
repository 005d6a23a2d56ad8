// over_kernels.h -- runs a test suite once with each kernel this CPU has, in
// one process: the library is made to use the suite's kernel for each test,
// so every public function runs each kernel's code at every length the test
// gives it.  The programs that use it are built with diacase_add_gtest's
// INTERNAL (the static library, and over_kernels.cpp).
//
//   class Compare : public diacase_test::OverKernels {};
//   DIACASE_TEST_OVER_KERNELS(Compare);
//   TEST_P(Compare, Cases) { ... }
//
// Only the kernels' type is named here, so that a test built with flags of
// its own (-funsigned-char) does not compile the kernels' headers with them.
#ifndef DIACASE_TESTS_OVER_KERNELS_H
#define DIACASE_TESTS_OVER_KERNELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diacase::internal {
struct Kernel;
}  // namespace diacase::internal

namespace diacase_test {

using diacase::internal::Kernel;

// The kernels this CPU runs, the scalar reference first.
std::vector<const Kernel*> SupportedKernels();

// The kernel's name, as DIACASE_KERNEL spells it.
const char* NameOf(const Kernel* kernel);

// Makes the library use `kernel`; nullptr makes it choose afresh
// (DIACASE_KERNEL, or the fastest) at its next call.
void UseKernel(const Kernel* kernel);

// The end of a test's name: Kernels/Compare.Cases/sse2.
inline std::string KernelName(const testing::TestParamInfo<const Kernel*>& param) {
  return NameOf(param.param);
}

// The fixture: the library uses GetParam() during each test.
class OverKernels : public testing::TestWithParam<const Kernel*> {
 protected:
  void SetUp() override { UseKernel(GetParam()); }
  void TearDown() override { UseKernel(nullptr); }
};

}  // namespace diacase_test

// Instantiates `suite` (a class derived from OverKernels) once per kernel.
#define DIACASE_TEST_OVER_KERNELS(suite)                                                        \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, testing::ValuesIn(diacase_test::SupportedKernels()), \
                           diacase_test::KernelName)

#endif  // DIACASE_TESTS_OVER_KERNELS_H
