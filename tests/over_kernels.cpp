// over_kernels.cpp -- the kernel list and choice of over_kernels.h, over the
// library's internal interface.
#include "over_kernels.h"

#include "kernels/kernel.h"

namespace diacase_test {

std::vector<const Kernel*> SupportedKernels() {
  const auto list = diacase::internal::SupportedKernels();
  return {list.kernels, list.kernels + list.count};
}

const char* NameOf(const Kernel* kernel) { return kernel->name; }

void UseKernel(const Kernel* kernel) { diacase::internal::SetKernelForTesting(kernel); }

}  // namespace diacase_test
